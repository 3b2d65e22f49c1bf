// String storage: units and widening, positions, writing and removing, concatenation, loading
// encoded input, comparison and the parse matchers.
#include <cmath>
#include <cstring>

#include "../datatypes/string_test_support.h"
#include "core/actions.h"
#include "core/error.h"

namespace kaz {
namespace {

using StringStorage = testing::string_test;

TEST_F(StringStorage, AppendingWidensOnlyWhenNeeded) {
  cell* s = text("ab");
  EXPECT_EQ(unit_of(s), 1u);
  // 7Fh is still ASCII, so the 1-byte unit holds it and the text does not widen.
  string::append_code_point(s->data2, 0x7F);
  EXPECT_EQ(unit_of(s), 1u);
  string::append_code_point(s->data2, 0xE9);  // appending 80h-FFh makes the text 2 bytes wide
  EXPECT_EQ(unit_of(s), 2u);
  // Above FFFFh the unit becomes 4 bytes. The characters already stored survive this second
  // widening: a, b, 7Fh, é, then U+1F600.
  string::append_code_point(s->data2, 0x1F600);
  EXPECT_EQ(unit_of(s), 4u);
  EXPECT_EQ(str(s), "ab\x7F\xC3\xA9\xF0\x9F\x98\x80");

  cell* t = text("xyz");
  string::overwrite_char(t->data2, 1, 0xE9);  // writing Latin-1 keeps 1 byte
  EXPECT_EQ(unit_of(t), 1u);
  // Unlike append_code_point with E9h, overwriting or inserting a value up to FFh leaves the unit
  // at 1 byte.
  string::insert_code_point(t->data2, 0, 0xFF);
  EXPECT_EQ(unit_of(t), 1u);
  EXPECT_EQ(str(t), "\xC3\xBFx\xC3\xA9z");
  string::overwrite_char(t->data2, 5, '!');  // past the tail: the tail follows, the gap is NUL
  // The text ÿxéz had length 4, so writing at 5 fills position 4 with NUL and makes the length 6.
  EXPECT_EQ(string::length_from_head(t), 6u);
  EXPECT_EQ(string::char_at_absolute(t, 4), 0u);
  EXPECT_EQ(string::char_at_absolute(t, 5), uint32_t('!'));

  // The second argument of wide is the unit size, so this text starts in 2-byte units.
  cell* u = wide("a\xE2\x82\xAC", 2);  // a and the euro sign
  // Writing U+1F600 over a at position 0 widens the text to 4-byte units and keeps the euro sign
  // after it.
  string::write_code_point(u->data2, 0, 0x1F600);
  EXPECT_EQ(unit_of(u), 4u);
  EXPECT_EQ(str(u), "\xF0\x9F\x98\x80\xE2\x82\xAC");
}

TEST_F(StringStorage, HeadPastTheTailReadsAsEmpty) {
  cell* s = text("abcdef");
  // data1 is the head position. Once the buffer is cut to 2 units, a head of 4 lies beyond the
  // tail.
  s->data1 = 4;
  string::truncate_buffer(s->data2, 2);
  EXPECT_EQ(string::length_from_head(s), 0u);
  EXPECT_TRUE(string::at_tail_q(s));
  EXPECT_EQ(string::absolute_length(s), 2u);
  // rs_head answers the head limited to the tail, here head() + 2. data1 keeps its 4 until
  // clamp_head writes the tail into it.
  EXPECT_EQ(string::rs_head(s), string::buffer_of(s)->head() + 2);  // reading never moves it
  EXPECT_EQ(s->data1, 4u);
  string::clamp_head(s);
  EXPECT_EQ(s->data1, 2u);
  string::truncate_buffer(s->data2, 10);  // never extends
  EXPECT_EQ(string::absolute_length(s), 2u);
}

TEST_F(StringStorage, RemovingAndSearchingUnits) {
  cell* s = text("abcdef");
  // remove_part takes a position and a count: from abcdef, the 2 units at 1 (b and c) go.
  string::remove_part(s->data2, 1, 2);
  EXPECT_EQ(str(s), "adef");
  // A count past the tail is cut to it, so only f, the one unit from position 3, goes.
  string::remove_part(s->data2, 3, 10);
  EXPECT_EQ(str(s), "ade");
  string::remove_part(s->data2, 3, 1);  // at the tail: nothing
  string::remove_part(s->data2, 0, 1);
  EXPECT_EQ(str(s), "de");
  // The index counts from the head and matches case exactly. It is -1 when the character is
  // absent.
  EXPECT_EQ(string::index_of_char(s, 'e'), 1);
  EXPECT_EQ(string::index_of_char(s, 'E'), -1);
  EXPECT_TRUE(string::starts_with_c_string_q(s, "de"));
  EXPECT_FALSE(string::starts_with_c_string_q(s, "def"));

  cell* r = text("aXbYcX");
  // With a skip of 2, only positions 0, 2 and 4 are tested, that is a, b and c.
  EXPECT_TRUE(string::contains_char_skip_q(r, 'c', 2, false));
  EXPECT_FALSE(string::contains_char_skip_q(r, 'x', 2, false));  // X is never a record start
  // The last argument makes the match exact: with false, C finds c; with true, it does not.
  EXPECT_TRUE(string::contains_char_skip_q(r, 'C', 1, false));
  EXPECT_FALSE(string::contains_char_skip_q(r, 'C', 1, true));
}

TEST_F(StringStorage, ConcatenateAppendsInsertsAndOverwrites) {
  cell* t = text("xy");
  cell* src = wide("ab\xC3\xA9", 2);
  // A count of -1 takes the whole source. Appending a 2-byte source widens the target to 2-byte
  // units.
  string::concatenate(t, src, -1, 0, true, string::concat_mode::append);
  EXPECT_EQ(str(t), "xyab\xC3\xA9");
  EXPECT_EQ(unit_of(t), 2u);
  // Here 1 unit of the source, a, is inserted at position 1 from the head, turning xyabé into
  // xayabé.
  string::concatenate(t, src, 1, 1, true, string::concat_mode::insert);
  EXPECT_EQ(str(t), "xayab\xC3\xA9");
  t->data1 = 4;
  // With the head at 4 and offset 1, the whole source is written from position 5. The é there
  // becomes a, and the b and é that follow lengthen the text by two.
  string::concatenate(t, src, -1, 1, true, string::concat_mode::overwrite);  // runs past the tail
  // The head goes back to 0 before str, so the whole text is shown.
  t->data1 = 0;
  EXPECT_EQ(str(t), "xayabab\xC3\xA9");

  // A narrower source is widened in place without the convert flag; its text stays.
  cell* narrow = text("pq");
  string::concatenate(t, narrow, -1, 0, false, string::concat_mode::append);
  EXPECT_EQ(unit_of(narrow), 2u);
  EXPECT_EQ(str(narrow), "pq");

  // Inserting a string into its own buffer, the source straddling the insertion point.
  cell* self = text("abcd");
  // whole is a copy of the cell, so it names the same buffer as self.
  cell whole = *self;
  // All of abcd goes in at position 2, giving ab + abcd + cd. The inserted units are the original
  // ones even though the insertion shifts cd.
  string::concatenate(self, &whole, -1, 2, true, string::concat_mode::insert);
  EXPECT_EQ(str(self), "ababcdcd");
}

TEST_F(StringStorage, ExchangeAndMoveParts) {
  cell* s = text("abcXY");
  // The first 3 units and the 2 after them trade places: abc|XY becomes XY|abc.
  string::exchange_parts(string::buffer_of(s)->head_rw(), 3, 2);
  EXPECT_EQ(str(s), "XYabc");
  cell* from = wide("12\xE2\x82\xAC", 2);
  cell* to = text("ab");
  to->data1 = 1;
  // The 2 units at the source's head (1 and 2) are removed there and inserted at the target's
  // head, which is between a and b.
  string::move_part(from, to, 2);
  EXPECT_EQ(str(from), "\xE2\x82\xAC");
  to->data1 = 0;
  EXPECT_EQ(str(to), "a12b");
}

TEST_F(StringStorage, CopiesUnitsWidening) {
  cell* s = text("abcdef");
  // Rebuilt in place: "ab" kept, then "def" copied after it, all in 4-byte units.
  string::copy_units_widening(s->data2, 0, 64, 4, 3, 2, -1, false);
  EXPECT_EQ(unit_of(s), 4u);
  EXPECT_EQ(str(s), "abdef");
  cell* t = text("xy");
  // Here xy becomes xde, one unit longer than its old tail.
  string::copy_units_widening(s->data2, t->data2, 0, 4, 2, 1, 4, true);  // "de" over "y"
  EXPECT_EQ(unit_of(t), 4u);  // the target takes the source's wider unit
  EXPECT_EQ(str(t), "xde");
}

TEST_F(StringStorage, DecodesInput) {
  const uint8_t bom[] = {0xEF, 0xBB, 0xBF};
  // A byte-order mark alone decodes to an empty string, not to a character.
  cell* empty = string::decode_input_push(bom, 3, string::encoding::utf8);
  EXPECT_EQ(string::length_from_head(empty), 0u);
  const uint8_t e_acute[] = {0xC3, 0xA9};
  // é decodes into 1-byte units because it is at most FFh.
  cell* latin = string::decode_input_push(e_acute, 2, string::encoding::utf8);
  EXPECT_EQ(unit_of(latin), 1u);
  EXPECT_EQ(str(latin), "\xC3\xA9");
  const uint8_t pair[] = {0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00};  // U+1F600 and A, UTF-16LE
  // The length counts 16-bit units: 3 of them cover the 6 bytes, a surrogate pair followed by A.
  cell* utf16 = string::decode_input_push(pair, 3, string::encoding::utf16le);
  EXPECT_EQ(unit_of(utf16), 4u);
  EXPECT_EQ(str(utf16), "\xF0\x9F\x98\x80" "A");
  const uint8_t bad[] = {'a', 0xED, 0xB0, 0x80};  // DC00h is malformed
  // The whole decode fails even though the leading a is valid.
  EXPECT_EQ(error_of([&] { string::decode_input_push(bad, 4, string::encoding::utf8); }),
            "invalid-utf8");
}

TEST_F(StringStorage, LoadingUtf8ReportsTheRestOfTheInput) {
  const uint8_t text[] = {'a', 'b', 0xFF, 'c', 'd'};
  try {
    // a and b are valid, so the error's arg1 carries the input from FFh on.
    string::load_utf8_binary(text, sizeof text);
    FAIL() << "no error";
  } catch (const language_error& e) {
    EXPECT_EQ(e.id, err::access_invalid_utf8);
    cell arg = *error::field_of(&error::in_flight, error::field::arg1);
    ASSERT_EQ(type_of(&arg), type::binary);
    series_buffer* b = string::buffer_of(&arg);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->head()), b->used_bytes()), "\xFF" "cd");
  }
  const uint8_t cut[] = {'a', 0xE2, 0x82};  // an incomplete euro sign at the end
  // A sequence cut short at the end of input is an error too.
  EXPECT_EQ(error_of([&] { string::load_utf8_binary(cut, 3); }), "invalid-utf8");
  cell* ok = string::load_utf8_binary(reinterpret_cast<const uint8_t*>("h\xC3\xA9"), 3);
  EXPECT_EQ(str(ok), "h\xC3\xA9");
}

TEST_F(StringStorage, ComparesUnderEveryOperation) {
  using namespace actions::op;
  struct {
    const char* a;
    const char* b;
    int32_t op;
    bool prefix;
    int expected;  // sign
  } cases[] = {
      {"abc", "ABC", equal, false, 0},
      {"abc", "ABC", strict_equal, false, 1},
      {"abc", "abcd", lesser, false, -1},
      {"abcd", "abc", greater, false, 1},
      {"abc", "abcd", equal, false, 1},
      {"", "", equal, false, 0},
      {"b", "", lesser, false, 1},
      {"", "a", lesser, false, -1},
      {"abcd", "ABC", equal, true, 0},
      {"ab", "abc", equal, true, 1},
      {"ab", "", equal, true, 0},
      {"ab", "", find, true, 1},
      {"Zeta", "alpha", sort, false, 1},
      {"Zeta", "alpha", case_sort, false, -1},
  };
  for (auto& c : cases) {
    // With prefix set, a text starting with b answers 0, and the shorter ab against abc answers 1.
    // sort ignores case, so Zeta follows alpha; case_sort compares codes, where Z comes before a.
    int r = string::compare_strings(text(c.a), text(c.b), c.op, c.prefix);
    // Only the sign is checked, so the result is reduced to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << c.a << " " << c.b << " op " << c.op;
  }
  cell* s = text("abc");
  cell alias = *s;
  // same compares identity: a copy of the cell answers 0, while an equal text in another buffer
  // answers -1.
  EXPECT_EQ(string::compare_strings(s, &alias, same, false), 0);
  EXPECT_EQ(string::compare_strings(s, text("abc"), same, false), -1);
}

TEST_F(StringStorage, CaseFoldingIsTheSameAtEveryWidth) {
  // Latin-1 text stored in 1, 2 and 4 bytes compares equal to its upper case in any width.
  for (uint32_t ua : {1u, 2u, 4u}) {
    for (uint32_t ub : {1u, 2u, 4u}) {
      cell* a = wide("\xC3\xA9t\xC3\xA9", ua);   // été
      cell* b = wide("\xC3\x89T\xC3\x89", ub);   // ÉTÉ
      // Every pair of widths is compared, nine in all.
      EXPECT_EQ(string::compare_strings(a, b, actions::op::equal, false), 0) << ua << ub;
    }
  }
  EXPECT_EQ(string::fold(0xFF), 0x178u);  // ÿ folds to Ÿ, beyond Latin-1
  EXPECT_EQ(string::fold(0xDF), 0x53u);   // sharp s to S
  EXPECT_EQ(string::fold(0x10428), 0x10400u);
}

TEST_F(StringStorage, MatchersOfParse) {
  using namespace actions::op;
  cell* s = text("<b>Bold");
  cell* tag = text("B", type::tag);
  // The tag B matches the brackets <b> at the head, case aside.
  EXPECT_TRUE(string::tag_brackets_at_q(s, tag));
  EXPECT_TRUE(string::match_at_head_q(s, tag, equal));
  // strict_equal makes case count, so b against B fails.
  EXPECT_FALSE(string::match_at_head_q(s, tag, strict_equal));
  // A string matches when the head starts with it, case ignored: <B>b against <b>Bold.
  EXPECT_TRUE(string::match_at_head_q(s, text("<B>b"), equal));
  EXPECT_TRUE(string::match_at_head_q(s, ch('<'), strict_equal));
  EXPECT_FALSE(string::match_at_head_q(text(""), ch('<'), equal));
  // An integer is not taken as a character code.
  EXPECT_FALSE(string::match_at_head_q(s, integer(60), equal));

  // A bitset of the characters a-c: bit (80h >> (c & 7)) of byte c >> 3.
  node_t bits = memory::alloc_bytes(13);
  series_buffer* b = memory::buffer_of(bits);
  std::memset(b->head_rw(), 0, 13);
  for (uint32_t c = 'a'; c <= 'c'; ++c) b->head_rw()[c >> 3] |= 0x80 >> (c & 7);
  b->tail = b->offset + 13;
  cell* set = value(cell{type::bitset, 0, bits, 0});
  // Only the head character is tested: b is in the set, z is not.
  EXPECT_TRUE(string::head_char_in_bitset_q(text("bz"), set));
  EXPECT_FALSE(string::head_char_in_bitset_q(text("zb"), set));
  // 2000h lies past the 104 bits held, so it reads as absent.
  EXPECT_FALSE(string::bitset_has(set, 0x2000));
  memory::buffer_of(bits)->flags |= series_flag::complement;  // beyond the bits: the flag
  EXPECT_TRUE(string::bitset_has(set, 0x2000));
}

TEST_F(StringStorage, HexDigits) {
  EXPECT_EQ(string::hex_byte(0x0A).view(), "0A");
  EXPECT_EQ(string::hex_int32(0x1E, false).view(), "0000001E");
  EXPECT_EQ(string::hex_int32(-1, false).view(), "FFFFFFFF");
  // The short form drops leading zeros but writes 00 for zero, and 1F600 keeps its five digits.
  EXPECT_EQ(string::hex_int32(0x85, true).view(), "85");
  EXPECT_EQ(string::hex_int32(0x1F600, true).view(), "1F600");
  EXPECT_EQ(string::hex_int32(0, true).view(), "00");
  // -16 is FFFFFFF0h: the low digit 0 is written, then only -1 is left.
  EXPECT_EQ(string::hex_int32(-16, true).view(), "0");  // digits until -1 remains
}

TEST_F(StringStorage, ScansFloats) {
  const char* t = "12.5e1";
  EXPECT_EQ(string::scan_float(reinterpret_cast<const uint8_t*>(t), 6), 125.0);
  // The whole length must scan, so the x after 1 makes the result NaN rather than 1.
  EXPECT_TRUE(std::isnan(string::scan_float(reinterpret_cast<const uint8_t*>("1x"), 2)));
}

}  // namespace
}  // namespace kaz
