// What the language cannot reach or show yet: handle! values, ports with a native actor table,
// the bytes of digests and of compressed data, and the print natives' line-end state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/actions.h"
#include "core/context.h"
#include "core/error.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "datatypes/handle.h"
#include "datatypes/port.h"
#include "eval/interpreter.h"
#include "library/library.h"
#include "loader/checksum.h"
#include "loader/lexer_transcode.h"
#include "memory/collector.h"
#include "memory/unicode_strings.h"
#include "natives/natives.h"
#include "runtime/native_stack.h"
#include "runtime/output_hooks.h"
#include "start/boot.h"

namespace kaz::testing {
namespace {

class SystemNatives : public ::testing::Test {
 protected:
  // The runtime is started only once per process. The library runs only while the global word
  // checksum is still unset, so later suites reuse what the first one loaded.
  static void SetUpTestSuite() {
    if (!error::ready()) {
      sysrt::enter_runtime_thread(__builtin_frame_address(0));
      boot::init_runtime();
    }
    cell w;
    context::intern_global(symbol::make("checksum"), &w);
    if (type_of(context::get_value(&w)) == type::unset) library::run_top_level(boot::library_folders);
  }

  // Evaluates source text; the result, or "!! category id" for an error.
  static cell eval(const std::string& source, std::string* error = nullptr) {
    // The stack is unwound on both paths, so cells reserved while loading or evaluating never
    // outlive the call.
    stack::saved_state saved = stack::save();
    cell result{type::unset, 0, 0, 0};
    try {
      cell* code = stack::reserve_cell();
      lexer::load_text_block(source, code);
      flow f = interp::do_block(code, &result);
      EXPECT_EQ(f, flow::normal);
    } catch (const language_error&) {
      // The error is read from error::in_flight, not from the caught exception. The result becomes
      // none, so callers look at the error text instead.
      cell e = error::in_flight;
      if (error) *error = std::string("!! ") + error::type_name(&e) + " " + error::id_name(&e);
      result.header = type::none;
    }
    stack::unwind_to(saved);
    return result;
  }

  // Formed, or molded (with /all when asked).
  static std::string text(const cell& v, bool mold, bool all = false) {
    // The buffer is pushed before molding or forming writes into it through held, and stack::top--
    // pops it again, restoring the stack depth.
    cell buffer;
    string::make_at(&buffer, 16);
    cell* held = stack::push(&buffer);
    cell value = v;
    if (mold) actions::mold(&value, held, {.all = all}, 0x7FFFFFFF, 0);
    else actions::form(&value, held, nullptr, 0x7FFFFFFF);
    std::string s = string::to_utf8(held);
    stack::top--;
    return s;
  }

  static std::vector<uint8_t> bytes(const cell& b) {
    EXPECT_EQ(type_of(&b), type::binary);
    // Only bytes from the value's head onward are returned.
    unicode::text_range r = unicode::bytes_from_head(&b);
    return {r.p, r.p + r.count};
  }

  static void set_global(const char* name, const cell& value) {
    context::put_word_value(context::global, symbol::make(name), &value);
  }
};

TEST_F(SystemNatives, HandleText) {
  cell h;
  handle_type::init_cell(&h, 0x10A2C, handle_type::class_::window);
  // Formed, a handle shows its value as eight hex digits and an h. Plain mold gives only the type
  // name, and /all adds the class, except for the null class.
  EXPECT_EQ(text(h, false), "00010A2Ch");
  EXPECT_EQ(text(h, true), "handle!");
  EXPECT_EQ(text(h, true, true), "#[handle! 00010A2Ch window]");
  handle_type::init_cell(&h, 0, handle_type::class_::null);
  EXPECT_EQ(text(h, true, true), "#[handle! 00000000h]");
  handle_type::init_cell(&h, 0xFFFFFFFF, handle_type::class_::rich_text);
  EXPECT_EQ(text(h, true, true), "#[handle! FFFFFFFFh rich-text]");
  set_global("h", h);
  // mold inside the language yields the string "handle!", which text then forms without quotes.
  EXPECT_EQ(text(eval("mold h"), false), "handle!");
}

TEST_F(SystemNatives, HandleComparison) {
  cell a, b, c;
  handle_type::init_cell(&a, 7, handle_type::class_::font);
  handle_type::init_cell(&b, 7, handle_type::class_::window);
  handle_type::init_cell(&c, 9, handle_type::class_::font);
  set_global("ha", a);
  set_global("hb", b);
  // a and b share the value 7 but differ in class, and a = b holds. Ordering follows the value,
  // and a handle never equals an integer.
  set_global("hc", c);
  struct row {
    const char* code;
    const char* result;
  } rows[] = {
      {"ha = hb", "true"}, {"ha = hc", "false"}, {"ha < hc", "true"}, {"ha = 7", "false"},
      {"type? ha", "handle!"},
  };
  for (const row& r : rows) EXPECT_EQ(text(eval(r.code), true), r.result) << r.code;
  std::string err;
  // make handle! and arithmetic on a handle both raise script expect-arg.
  eval("make handle! 1", &err);
  EXPECT_EQ(err, "!! script expect-arg");
  err.clear();
  eval("ha + 1", &err);
  EXPECT_EQ(err, "!! script expect-arg");
}

// A native actor: a table of which only length? and pick exist.
const cell* table_pick(cell* series, int32_t index, cell*) {
  *series = cell{type::integer, 0, static_cast<uint32_t>(index * 10), 0};
  // The series cell itself is overwritten and returned, holding index * 10, so pick np 4 gives 40.
  return series;
}
int32_t table_length(cell*) { return 99; }
// Only length? and pick are filled in. Every other entry stays empty, which is why append and
// open? raise no-port-action.
const action_row native_table{.length_q = table_length, .pick = table_pick};

TEST_F(SystemNatives, PortWithNativeActor) {
  // The value returned by registration is wrapped in a null-class handle and given as the scheme's
  // actor.
  uint32_t value = port_type::register_native_actor(&native_table);
  cell actor;
  handle_type::init_cell(&actor, value, handle_type::class_::null);
  set_global("native-actor", actor);
  // Builds a system object with the standard port and url-parts objects and one native scheme,
  // enough for make port! to run.
  eval(R"(
    system: make object! [
      standard: make object! [
        port: make object! [spec: scheme: actor: awake: state: data: extra: none]
        url-parts: make object! [scheme: user-info: host: port: path: target: query: fragment: ref: none]
      ]
      schemes: reduce ['native make object! [name: 'native actor: native-actor]]
    ]
    np: make port! [scheme: 'native]
  )");
  EXPECT_EQ(text(eval("length? np"), true), "99");
  EXPECT_EQ(text(eval("pick np 4"), true), "40");
  std::string err;
  eval("append np 1", &err);
  EXPECT_EQ(err, "!! access no-port-action");
  err.clear();
  eval("open? np", &err);  // taken from the table, where it is empty
  EXPECT_EQ(err, "!! access no-port-action");
  // Actions up to 24 are port! slots as for any type.
  err.clear();
  // negate is checked as it would be for any type, so it raises expect-arg instead of
  // no-port-action.
  eval("negate np", &err);
  EXPECT_EQ(err, "!! script expect-arg");
  // A handle that designates no table takes no action.
  handle_type::init_cell(&actor, 12345, handle_type::class_::null);
  set_global("native-actor", actor);
  eval("system/schemes: reduce ['native make object! [actor: native-actor]] np2: make port! [scheme: 'native]");
  err.clear();
  eval("length? np2", &err);
  EXPECT_EQ(err, "!! access no-port-action");
}

TEST_F(SystemNatives, DigestBytes) {
  uint8_t expected[checksum::max_digest_size];
  checksum::digest_out out(expected, checksum::max_digest_size);
  const uint8_t abc[] = {'a', 'b', 'c'};
  struct row {
    const char* code;
    checksum::method m;
  } rows[] = {{"md5", checksum::method::md5},       {"sha1", checksum::method::sha1},
              {"sha256", checksum::method::sha256}, {"sha384", checksum::method::sha384},
              {"sha512", checksum::method::sha512}};
  for (const row& r : rows) {
    // out is reused for every row; n is the digest size of that method, and only those bytes are
    // compared.
    size_t n = checksum::crypto_api_hash(abc, r.m, out);
    std::vector<uint8_t> want(expected, expected + n);
    EXPECT_EQ(bytes(eval(std::string("checksum \"abc\" '") + r.code)), want) << r.code;
    // A string and a binary with the same bytes, and a key given either way, must give the same
    // digest as the direct call.
    EXPECT_EQ(bytes(eval(std::string("checksum #{616263} '") + r.code)), want) << r.code;
    const uint8_t key[] = {'k'};
    n = checksum::hmac(abc, key, r.m, out);
    want.assign(expected, expected + n);
    EXPECT_EQ(bytes(eval(std::string("checksum/with \"abc\" '") + r.code + " \"k\"")), want);
    EXPECT_EQ(bytes(eval(std::string("checksum/with \"abc\" '") + r.code + " #{6B}")), want);
  }
  // A string is summed as UTF-8.
  EXPECT_EQ(bytes(eval("checksum \"é\" 'md5")), bytes(eval("checksum #{C3A9} 'md5")));
}

TEST_F(SystemNatives, CompressRoundTrips) {
  for (const char* method : {"zlib", "deflate", "gzip"}) {
    std::string m = std::string(" '") + method;
    std::string code = "decompress compress \"hello hello hello é\"" + m + m;
    std::vector<uint8_t> got = bytes(eval(code));
    std::string want = "hello hello hello \xC3\xA9";
    EXPECT_EQ(std::string(got.begin(), got.end()), want) << method;
    // An empty input and a /size that is too small or too large.
    EXPECT_TRUE(bytes(eval("decompress compress \"\"" + m + m)).empty()) << method;
    // A /size of 1 is too small, yet the whole text still comes back. A /size of 1000 is too
    // large, yet only the real bytes come back.
    got = bytes(eval("decompress/size compress \"abcabcabc\"" + m + m + " 1"));
    EXPECT_EQ(std::string(got.begin(), got.end()), "abcabcabc") << method;
    got = bytes(eval("decompress/size compress \"abc\"" + m + m + " 1000"));
    EXPECT_EQ(std::string(got.begin(), got.end()), "abc") << method;
    std::string err;
    // Five bytes that form no valid stream raise script invalid-data for every method.
    eval("decompress #{0102030405}" + m, &err);
    EXPECT_EQ(err, "!! script invalid-data") << method;
  }
  // The known zlib stream of "abc" with the fixed codes.
  std::vector<uint8_t> z = bytes(eval("compress \"abc\" 'zlib"));
  // 6 is the 2-byte zlib header plus the 4-byte checksum at the end.
  ASSERT_GE(z.size(), 6u);
  EXPECT_EQ(z[0], 0x78);
  EXPECT_EQ(std::vector<uint8_t>(z.end() - 4, z.end()),
            (std::vector<uint8_t>{0x02, 0x4D, 0x01, 0x27}));  // Adler-32 of "abc"
}

TEST_F(SystemNatives, PrintSetsLastLineEnd) {
  // prin without a line end leaves the state false; print sets it, even for an empty string.
  eval("prin \"\"");
  EXPECT_FALSE(natives::last_line_end());
  eval("print \"\"");
  EXPECT_TRUE(natives::last_line_end());
}

}  // namespace
}  // namespace kaz::testing
