// The file layer against a temporary directory: reads and writes with every refinement and
// failure, listings, entries. Values are made and inspected from C++, as the file! datatype
// hands them over.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "library/library.h"
#include "memory/collector.h"
#include "memory/unicode_strings.h"
#include "platform/files.h"
#include "runtime/native_stack.h"
#include "start/boot.h"

namespace kaz::files {
namespace {

// Reads the whole file as raw bytes, with no newline translation, so a test can compare exactly
// what write_value left on disk.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Truncates on open, so each table row starts from exactly its own bytes, even when an earlier row
// wrote a longer file under the same name.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class Files : public ::testing::Test {
 protected:
  // Boots the runtime once for the whole process; the context::global check skips it when another
  // suite has already booted. The steps run in order: enter the runtime thread, initialise, run
  // the library's top level, then switch the collector on.
  static void SetUpTestSuite() {
    if (!context::global) {
      sysrt::enter_runtime_thread(__builtin_frame_address(0));
      boot::init_runtime();
      library::run_top_level(boot::library_folders);
      collector::set_active(true);
    }
  }

  void SetUp() override {
    // mkdtemp fills in the XXXXXX in place, so after the call tmpl holds the name of the directory
    // it created. The trailing "/" added below lets file() simply append a name.
    char tmpl[] = "/tmp/kaz-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = std::string(tmpl) + "/";
    // Every cell a test pushes lies above this mark, so TearDown can drop all of them at once.
    saved = stack::save();
  }
  void TearDown() override {
    // Cells are unwound before the directory goes, so no value on the stack outlives the test that
    // made it.
    stack::unwind_to(saved);
    // The path is quoted for the shell; a mkdtemp name under /tmp contains no single quote that
    // could end the quoting.
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // A file! (or string!) of a path, on the value stack.
  cell* value(const std::string& text, uint32_t type_id = type::file) {
    // The string is sized for text.size() + 1 units before the UTF-8 is appended. The pushed copy
    // stays on the stack until TearDown unwinds it.
    cell c;
    string::make_at(&c, static_cast<uint32_t>(text.size() + 1), type_id);
    string::append_utf8(c.data2, text);
    return stack::push(&c);
  }
  // Names relative to the test's temporary directory, e.g. "d/in" becomes "/tmp/kaz-files-…/d/in".
  cell* file(const std::string& name) { return value(dir + name); }
  cell* integer(int32_t n) {
    // The number is stored as its 32-bit pattern in the third field, so a negative count such as
    // -5 still reaches the callee as a distinct value.
    cell c{type::integer, 0, static_cast<uint32_t>(n), 0};
    return stack::push(&c);
  }

  // What a call raised: "category id", or "" when nothing.
  template <typename F>
  std::string raised(F&& f) {
    // The stack is saved before the call so that cells left pushed by a throw are unwound before
    // the error is read. When nothing is thrown, the stack is left as f left it.
    stack::saved_state s = stack::save();
    try {
      f();
      return "";
    } catch (const language_error&) {
      stack::unwind_to(s);
      // Yields, for example, "access cannot-open" or "script invalid-refine-arg".
      return error::type_name(&error::in_flight) + " " + error::id_name(&error::in_flight);
    }
  }

  // A read's result as text: a string's UTF-8, a binary's bytes, a block's strings joined by |.
  std::string read(const std::string& name, cell* part = nullptr, cell* seek = nullptr,
                   bool binary = false, bool lines = false) {
    // The result cell is reserved on the stack before the call, so read_path has a place to write
    // to that lives until TearDown.
    cell* out = stack::reserve_cell();
    read_path(file(name), part, seek, binary, lines, out);
    return shown(out);
  }
  // A binary is prefixed with "#", so an empty binary ("#") is told apart from an empty text ("").
  // A block becomes "[a|b]", so "[]" means no lines at all and "[a||b]" means one empty line
  // between a and b.
  std::string shown(cell* v) {
    switch (type_of(v)) {
      case type::binary: {
        unicode::text_range b = unicode::bytes_from_head(v);
        return "#" + std::string(reinterpret_cast<const char*>(b.p), b.count);
      }
      case type::block: {
        std::string s = "[";
        for (int32_t i = 0; i < block::rs_length(v); ++i) {
          // Each item is copied into a local cell before it is converted.
          cell item = *(block::rs_head(v) + i);
          s += (i ? "|" : "") + string::to_utf8(&item);
        }
        return s + "]";
      }
      default:
        return string::to_utf8(v);
    }
  }

  void write(const std::string& name, cell* data, cell* part = nullptr, cell* seek = nullptr,
             bool binary = false, bool append = false, bool lines = false) {
    // Adds the directory to the name and passes each refinement on unchanged; append and seek may
    // both be set.
    write_value(file(name), data, part, seek, binary, append, lines);
  }

  // The block starts with room for 4 items and is pushed before anything is appended, so each item
  // is copied into the cell that stays on the stack.
  cell* block_of(std::initializer_list<cell*> items) {
    cell b;
    block::init_cell(&b, 4);
    cell* held = stack::push(&b);
    for (cell* i : items) block::append_copy(held, i);
    return held;
  }

  std::string dir;
  stack::saved_state saved;
};

// Each row overwrites "f" and reads it back. Traces: in lines mode "\r\n" ends a line but a lone
// "\r" stays inside it; "\n" gives "[]", so a final newline adds no empty line, while "a" without
// one still gives "[a]". In text mode "\r\n" is kept, and a leading EF BB BF is dropped.
TEST_F(Files, ReadsTextBinaryAndLines) {
  struct row {
    std::string bytes;
    bool binary, lines;
    std::string expected;
  } rows[] = {
      {"", false, false, ""},
      {"", true, false, "#"},
      {"", false, true, "[]"},
      {"a\r\nb\n", false, true, "[a|b]"},
      {"a\n\nb", false, true, "[a||b]"},
      {"a", false, true, "[a]"},
      {"\n", false, true, "[]"},
      {"a\rb\n", false, true, "[a\rb]"},
      {"caf\xC3\xA9\r\n", false, false, "caf\xC3\xA9\r\n"},
      {"\xEF\xBB\xBFx", false, false, "x"},
      {std::string("\x00\xFF\x80", 3), true, false, std::string("#\x00\xFF\x80", 4)},
  };
  // The file's bytes are printed on failure to show which row broke.
  for (const row& r : rows) {
    spit(dir + "f", r.bytes);
    EXPECT_EQ(read("f", nullptr, nullptr, r.binary, r.lines), r.expected) << r.bytes;
  }
}

// part is a byte count and seek a byte offset. Traces on the 10-byte file: part 2 with seek 4
// gives "45"; part 20 stops at the end; seek 10 or 99 gives ""; part -5 reads everything.
TEST_F(Files, ReadsPartsAndOffsets) {
  spit(dir + "f", "0123456789");
  struct row {
    int32_t part, seek;  // -1: absent
    std::string expected;
  } rows[] = {
      {3, -1, "012"}, {0, -1, ""},   {20, -1, "0123456789"}, {-1, 4, "456789"},
      {2, 4, "45"},   {-1, 10, ""},  {-1, 99, ""},           {-1, 0, "0123456789"},
      {-5, -1, "0123456789"},
  };
  for (const row& r : rows) {
    cell* part = r.part == -1 ? nullptr : integer(r.part);
    cell* seek = r.seek == -1 ? nullptr : integer(r.seek);
    EXPECT_EQ(read("f", part, seek), r.expected) << r.part << " " << r.seek;
  }
  // A character cut by /part is left out of the text; the bytes are all there in binary.
  spit(dir + "u", "a\xC3\xA9");
  // Two bytes cut the two-byte é in half, so the text keeps only "a", while binary keeps the lone
  // lead byte C3.
  EXPECT_EQ(read("u", integer(2)), "a");
  EXPECT_EQ(read("u", integer(2), nullptr, true), "#a\xC3");
}

TEST_F(Files, ReadsWhatReportsNoSize) {
  // /proc files report a size of 0 and are read to their end.
  cell* out = stack::reserve_cell();
  read_path(value("/proc/self/status"), nullptr, nullptr, false, false, out);
  EXPECT_NE(string::to_utf8(out).find("Name:"), std::string::npos);
  // seek 1 skips the "N" of "Name:", and part 5 takes "ame:" and the tab after it.
  read_path(value("/proc/self/status"), integer(5), integer(1), false, false, out);
  EXPECT_EQ(string::to_utf8(out), "ame:\t");
  // A pipe is read until its writer closes it, /seek bytes skipped.
  std::string fifo = dir + "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string big(200000, 'x');
  // Opening a FIFO for writing blocks until a reader opens it, and read_path blocks until the
  // writer closes, so the writer has to run on its own thread.
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY);
    std::string text = "12" + big;
    // write may take fewer bytes than asked, so the loop goes on from where the last write
    // stopped.
    for (size_t done = 0; done < text.size();) done += ::write(fd, text.data() + done, text.size() - done);
    ::close(fd);
  });
  // seek 2 skips the "12" prefix, so what arrives is exactly big.
  read_path(file("pipe"), nullptr, integer(2), false, false, out);
  writer.join();
  EXPECT_EQ(string::to_utf8(out), big);
}

TEST_F(Files, ReadFailures) {
  ::mkdir((dir + "sub").c_str(), 0700);
  // The byte FF is never valid in UTF-8, so decoding "a\xFF" as text fails.
  spit(dir + "bad", "a\xFF");
  cell* out = stack::reserve_cell();
  struct row {
    std::string name;
    std::string expected;
  } rows[] = {
      {"missing", "access cannot-open"},
      {"sub", "access cannot-open"},  // a directory named as a file
      {"bad", "access invalid-utf8"},
  };
  for (const row& r : rows)
    EXPECT_EQ(raised([&] { read_path(file(r.name), nullptr, nullptr, false, false, out); }),
              r.expected)
        << r.name;
  // A path with an embedded NUL is refused as cannot-open; it is not cut short at the NUL.
  std::string nul("x\0y", 3);
  EXPECT_EQ(raised([&] { read_path(file(nul), nullptr, nullptr, false, false, out); }),
            "access cannot-open");
  // A string given for /part is refused as a script error, not as invalid UTF-8, so refinements
  // are checked before the file's bytes are decoded.
  EXPECT_EQ(raised([&] { read_path(file("bad"), value("2", type::string), nullptr, false, false, out); }),
            "script invalid-refine-arg");
}

TEST_F(Files, ListsDirectories) {
  // The directories are made in reverse order, so the listing's a-before-b order comes from
  // sorting.
  for (const char* d : {"b-dir", "a-dir"}) ::mkdir((dir + d).c_str(), 0700);
  for (const char* f : {"z", "c.txt", "\xFFraw"}) spit(dir + f, "");
  ::symlink((dir + "a-dir").c_str(), (dir + "link").c_str());
  cell* out = stack::reserve_cell();
  read_dir(value(dir), out);
  std::string listed = shown(out);
  // Only the first five entries are compared as text; the sixth, the raw name, sorts after "z" and
  // is checked through its characters below.
  EXPECT_EQ(listed.substr(0, listed.rfind('|') + 1), "[a-dir/|b-dir/|c.txt|link/|z|");
  // A name that is not UTF-8 keeps its stray byte FFh as U+DCFF and goes back to the system
  // as it came.
  cell raw = *(block::rs_head(out) + 5);
  unicode::text_range t = unicode::text_from_head(&raw);
  // Four characters: U+DCFF standing in for the byte FF, then "raw".
  ASSERT_EQ(t.count, 4u);
  EXPECT_EQ(string::get_char(t.p, t.unit), 0xDCFFu);
  std::string path;
  ASSERT_TRUE(os_path(&raw, path));
  EXPECT_EQ(path, "\xFFraw");
  // read of a directory path lists it, whatever the refinements.
  read_path(value(dir + "a-dir/"), integer(1), nullptr, true, false, out);
  EXPECT_EQ(shown(out), "[]");
  // "." and ".." are directories by their text.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  // The working directory is changed so that "." and ".." resolve inside a-dir; ".." is then the
  // test directory with its six entries. The old directory is restored before the test ends.
  ASSERT_EQ(::chdir((dir + "a-dir").c_str()), 0);
  read_path(value(".."), nullptr, nullptr, false, false, out);
  EXPECT_EQ(block::rs_length(out), 6);
  read_path(value("."), nullptr, nullptr, false, false, out);
  EXPECT_EQ(shown(out), "[]");
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(raised([&] { read_dir(file("none/"), out); }), "access cannot-open");
}

// Decided from the text alone: a trailing "/", or a last component of "." or "..". "a.", "a.." and
// "" are not directory paths.
TEST_F(Files, DirectoryPaths) {
  struct row {
    const char* path;
    bool dir;
  } rows[] = {{"a/", true},  {".", true},   {"..", true}, {"a/.", true}, {"a/..", true},
              {"a.", false}, {"a..", false}, {"", false}, {"a", false},  {".a", false}};
  for (const row& r : rows) EXPECT_EQ(dir_path_q(r.path), r.dir) << r.path;
}

TEST_F(Files, WritesValues) {
  cell* text = value("a\nb\xC3\xA9", type::string);
  cell* one = integer(1);
  cell* x = value("x", type::string);
  struct row {
    cell* data;
    bool binary, lines;
    std::string expected;
  } rows[] = {
      {text, false, false, "a\nb\xC3\xA9"},
      {text, true, false, "a\nb\xC3\xA9"},
      {block_of({one, x}), false, true, "1\nx\n"},
      {x, false, true, "x\n"},
      {block_of({one, integer(2)}), false, false, "[1 2]"},
  };
  for (const row& r : rows) {
    write("out", r.data, nullptr, nullptr, r.binary, false, r.lines);
    EXPECT_EQ(slurp(dir + "out"), r.expected);
  }
}

// Each step works on the file the previous step left, so the order of the writes matters.
TEST_F(Files, WritesPartsOffsetsAndAppends) {
  cell* text = value("hello", type::string);
  write("f", text);
  write("f", value("HE", type::string), nullptr, integer(0));
  EXPECT_EQ(slurp(dir + "f"), "HEllo");  // positioned: overwrites, never truncates
  write("f", value("LO", type::string), nullptr, integer(3));
  EXPECT_EQ(slurp(dir + "f"), "HElLO");
  write("f", value("!", type::string), nullptr, nullptr, false, true);
  EXPECT_EQ(slurp(dir + "f"), "HElLO!");
  // With append set, seek 0 is ignored and the text still goes at the end.
  write("f", value("!", type::string), nullptr, integer(0), false, true);  // append wins
  EXPECT_EQ(slurp(dir + "f"), "HElLO!!");
  // part 2 writes "he" of "hello", and a write without seek cuts the file to that length.
  write("f", text, integer(2));
  EXPECT_EQ(slurp(dir + "f"), "he");  // a plain write truncates
  write("f", text, integer(0));
  EXPECT_EQ(slurp(dir + "f"), "");
  write("f", text);
  // The file keeps "hello" from the write just before, so a negative count neither writes nor
  // truncates.
  write("f", text, integer(-1));
  EXPECT_EQ(slurp(dir + "f"), "hello");  // a negative count writes nothing
  // In lines mode part counts items: 2 of the 3 numbers become two lines.
  write("f", block_of({integer(1), integer(2), integer(3)}), integer(2), nullptr, false, false, true);
  EXPECT_EQ(slurp(dir + "f"), "1\n2\n");
  EXPECT_EQ(raised([&] { write("f", text, value("2", type::string)); }), "script invalid-refine-arg");
  EXPECT_EQ(raised([&] { write("f", text, nullptr, value("2", type::string)); }),
            "script invalid-refine-arg");
  ::mkdir((dir + "d").c_str(), 0700);
  // A directory, a directory path and a missing parent all fail in the same way.
  EXPECT_EQ(raised([&] { write("d", text); }), "access cannot-open");
  EXPECT_EQ(raised([&] { write("d/", text); }), "access cannot-open");
  EXPECT_EQ(raised([&] { write("no/such", text); }), "access cannot-open");
  // A long text crosses the encoder's chunks whole.
  std::string long_text;
  // 40000 three-byte euro signs make 120000 bytes of UTF-8.
  for (int i = 0; i < 40000; ++i) long_text += "\xE2\x82\xAC";
  write("f", value(long_text, type::string));
  EXPECT_EQ(slurp(dir + "f"), long_text);
}

TEST_F(Files, Entries) {
  spit(dir + "a", "1");
  spit(dir + "b", "2");
  ::mkdir((dir + "d").c_str(), 0700);
  spit(dir + "d/in", "");
  // b keeps its "2" afterwards, so a failed rename leaves the target untouched.
  EXPECT_FALSE(rename_file(file("a"), file("b")));  // never replaces
  EXPECT_EQ(slurp(dir + "b"), "2");
  EXPECT_TRUE(rename_file(file("a"), file("c")));
  EXPECT_TRUE(rename_file(file("c"), file("d/c")));  // moves across directories
  EXPECT_FALSE(rename_file(file("missing"), file("x")));
  // d still holds "in", so it cannot be removed yet.
  EXPECT_FALSE(delete_file(file("d/")));  // not empty
  EXPECT_TRUE(delete_file(file("d/in")));
  EXPECT_TRUE(delete_file(file("d/c")));
  EXPECT_FALSE(delete_file(file("d")));  // a directory is deleted through its "/" path
  EXPECT_TRUE(delete_file(file("d/")));
  // The second delete of the same directory fails because it is already gone.
  EXPECT_FALSE(delete_file(file("d/")));
  EXPECT_TRUE(make_dir(file("n")));
  EXPECT_FALSE(make_dir(file("n")));
  EXPECT_FALSE(make_dir(file("x/y/")));
  EXPECT_TRUE(exists_q(file("n")));
  EXPECT_TRUE(exists_q(file("n/")));
  EXPECT_TRUE(exists_q(file("b")));
  // "b/" names a directory path, but b is a plain file.
  EXPECT_FALSE(exists_q(file("b/")));
  EXPECT_FALSE(exists_q(file(std::string("b\0", 2))));
  cell* out = stack::reserve_cell();
  // A missing entry, or a file named with a directory path, gives none; an existing file or
  // directory gives a date.
  query_file(file("missing"), out);
  EXPECT_EQ(type_of(out), type::none);
  query_file(file("b/"), out);
  EXPECT_EQ(type_of(out), type::none);
  query_file(file("b"), out);
  EXPECT_EQ(type_of(out), type::date);
  query_file(file("n/"), out);
  EXPECT_EQ(type_of(out), type::date);
}

}  // namespace
}  // namespace kaz::files
