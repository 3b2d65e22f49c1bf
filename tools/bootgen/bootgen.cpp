// kaz-bootgen: a build step. Lexes the library's Kaz source files and writes a C++ file that
// holds each one as a KAZBIN image (compact layout, words bound to the global context written
// unbound, new-line markers kept) with the private words its header lists, and the one symbol
// table the images share, for start-up to decode. Fails when a native's or an action's spec in
// the source disagrees with its row in core/natives.def or core/actions.def, and when a file
// names a private word of a later file.
//
//   kaz-bootgen <output.cpp> <source root> <file.kaz>...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/block_storage.h"
#include "core/error.h"
#include "core/registry.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/word.h"
#include "loader/kazbin.h"
#include "loader/lexer_transcode.h"
#include "memory/series.h"
#include "natives/natives.h"
#include "runtime/build_info.h"
#include "runtime/embedded.h"
#include "runtime/native_stack.h"
#include "runtime/os_setup.h"
#include "start/boot.h"

namespace kaz {
// This program makes the images: it has none of its own, nor any build data.
const boot_image boot_images[] = {{nullptr, nullptr, 0, nullptr, 0}};
const uint8_t boot_symbol_table[] = {0};
const std::size_t boot_symbol_table_length = 0;
namespace build_info {
const char* const commit = "";
const char* const branch = "";
const char* const tag = "";
const char* const ahead = "";
const char* const date = "";
const char* const message = "";
const char* const built = "";
}  // namespace build_info
}  // namespace kaz

namespace {

using namespace kaz;

bool read_file(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

void write_array(std::ostringstream& out, const std::string& name, const std::string& bytes) {
  out << "const uint8_t " << name << "[] = {";
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    if (k % 24 == 0) out << "\n";
    out << unsigned(static_cast<uint8_t>(bytes[k])) << ",";
  }
  out << "};\n";
}

// Natives and actions whose spec was met; the problems found in the sources (specs that
// disagree with their rows, misplaced private words).
bool natives_seen[natives::count];
bool actions_seen[slot::count];
std::string problems;

// A private word of a file: its entry in the shared table and its name.
struct private_word {
  uint32_t entry;
  std::string name;
};

// The words a file's header (`Kaz [...]`) lists under `Private:`; false when the list is not a
// block of words.
bool private_words_of(const cell* code, std::vector<std::string>& out) {
  if (block::rs_length(code) < 2) return true;
  const cell* head = block::rs_head(code);
  if (type_of(head) != type::word || symbol::spelling(word::symbol_of(head)) != "Kaz" ||
      type_of(head + 1) != type::block)
    return true;
  cell header = head[1];
  for (int32_t i = 0; i + 1 < block::rs_length(&header); ++i) {
    const cell* field = block::rs_head(&header) + i;
    if (type_of(field) != type::set_word || symbol::spelling(word::symbol_of(field)) != "Private")
      continue;
    if (type_of(field + 1) != type::block) return false;
    cell list = field[1];
    for (int32_t k = 0; k < block::rs_length(&list); ++k) {
      const cell* w = block::rs_head(&list) + k;
      if (type_of(w) != type::word) return false;
      out.emplace_back(symbol::spelling(word::symbol_of(w)));
    }
  }
  return true;
}

// The image of one source file's values; its native specs are checked against their rows.
// Its private words are named first in it: an earlier file that names one is a problem.
std::string image_of(const std::string& text, const std::string& rel,
                     std::vector<private_word>& privates) {
  cell* code = stack::reserve_cell();
  lexer::load_text_block(text, code);
  natives::check_native_specs(code, problems, natives_seen);
  natives::check_action_specs(code, problems, actions_seen);
  std::vector<std::string> names;
  if (!private_words_of(code, names))
    problems += rel + ": Private: is not a block of words\n";
  uint32_t known = kazbin::boot_symbol_count();
  std::vector<uint8_t> image = kazbin::encode_boot(code);
  for (const std::string& name : names) {
    int64_t entry = kazbin::boot_symbol_entry(symbol::make(name));
    if (entry < known)
      problems += rel + ": the private word " + name + " is named by an earlier file\n";
    else
      privates.push_back({static_cast<uint32_t>(entry), name});
  }
  stack::top = code;
  return std::string(image.begin(), image.end());
}

int run(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kaz-bootgen <output.cpp> <source root> <file.kaz>...\n");
    return 2;
  }
  std::string root = argv[2];
  if (!root.empty() && root.back() != '/') root += '/';
  std::ostringstream body, table;
  body << "// Generated by kaz-bootgen; do not edit.\n#include \"runtime/embedded.h\"\n\n"
          "namespace kaz {\n\nnamespace {\n";
  for (int i = 3; i < argc; ++i) {
    std::string path = argv[i];
    std::string text;
    if (!read_file(path, text)) {
      std::fprintf(stderr, "kaz-bootgen: cannot read %s\n", path.c_str());
      return 1;
    }
    std::string rel = path.compare(0, root.size(), root) == 0 ? path.substr(root.size()) : path;
    std::string bytes;
    std::vector<private_word> privates;
    try {
      bytes = image_of(text, rel, privates);
    } catch (const language_error&) {
      std::fprintf(stderr, "kaz-bootgen: %s:\n", rel.c_str());
      error::report_uncaught();
    }
    write_array(body, "image_" + std::to_string(i), bytes);
    std::string private_array = "nullptr";
    if (!privates.empty()) {
      private_array = "privates_" + std::to_string(i);
      body << "const boot_private " << private_array << "[] = {\n";
      for (const private_word& p : privates)
        body << "    {" << p.entry << ", \"" << p.name << "\"},\n";
      body << "};\n";
    }
    table << "    {\"" << rel << "\", image_" << i << ", " << bytes.size() << ", " << private_array
          << ", " << privates.size() << "},\n";
  }
  natives::check_all_seen(natives_seen, problems);
  natives::check_all_actions_seen(actions_seen, problems);
  if (!problems.empty()) {
    std::fprintf(stderr, "kaz-bootgen: the sources have problems:\n%s",
                 problems.c_str());
    return 1;
  }
  body << "}  // namespace\n\nconst boot_image boot_images[] = {\n"
       << table.str() << "    {nullptr, nullptr, 0, nullptr, 0}};\n\n";
  std::vector<uint8_t> names = kazbin::boot_symbol_table();
  write_array(body, "boot_symbol_table", std::string(names.begin(), names.end()));
  body << "const std::size_t boot_symbol_table_length = " << names.size() << ";\n\n"
       << "}  // namespace kaz\n";
  std::string out = argv[1];
  std::ofstream f(out + ".tmp", std::ios::binary);
  f << body.str();
  f.close();
  if (!f || std::rename((out + ".tmp").c_str(), out.c_str()) != 0) {
    std::fprintf(stderr, "kaz-bootgen: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  sysrt::init_os(argc, argv);
  sysrt::enter_runtime_thread(__builtin_frame_address(0));
  boot::init_runtime();
  return run(argc, argv);
}
