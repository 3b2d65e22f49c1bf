// The string! actions other than searching: make and to, form and mold, comparison,
// append/insert/change, sort, trim, swap, the set operations; tag!, email! and ref!.
#include <string>

#include "core/block_storage.h"
#include "core/symbol.h"
#include "datatypes/string_actions.h"
#include "string_test_support.h"

namespace kaz {
namespace {

// Fixture that adds builders for word, block and binary values on the evaluation stack, and a
// reader that ignores a string's own index. Everything these push is unwound by the shared fixture
// after each test.
class StringActions : public testing::string_test {
 protected:
  static cell* word(const char* name) {
    // The symbol goes in data2; value pushes the cell, so the pointer returned is a stack cell and
    // not the local.
    return value(cell{type::word, 0, symbol::make(name), 0xFFFFFFFF});
  }
  // Appends a copy of each given value, in order, to a new block on the stack, so the block holds
  // its own cells rather than the pointers passed in.
  static cell* block_of(std::initializer_list<cell*> values) {
    cell* b = block::push_only(4);
    for (cell* v : values) block::append_copy(b, v);
    return b;
  }
  // Builds a binary! holding exactly the given bytes. It starts from an empty string, retypes it,
  // then writes the bytes straight into reserved tail space, so bytes that do not form UTF-8, such
  // as the lone 0xFF used below, reach the buffer as they are.
  static cell* binary_of(std::string_view bytes) {
    cell* b = text("");
    b->header = type::binary;
    series_buffer* s = string::buffer_of(b);
    s = memory::reserve_tail(s, static_cast<uint32_t>(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), s->head_rw());
    return b;
  }
  // Reads the whole text from index 0 on a copy, so the value's own index (data1) is left
  // unchanged. The tests below move data1 and check both the text and the index.
  static std::string from_head(const cell* v) {
    cell c = *v;
    c.data1 = 0;
    return str(&c);
  }
};

TEST_F(StringActions, MakeAndTo) {
  // An integer given to make yields an empty string, not its digits: make with 10 answers length
  // 0.
  cell* r = string_type::make(stack::reserve_cell(), integer(10), type::string);
  EXPECT_EQ(type_of(r), type::string);
  EXPECT_EQ(string::length_from_head(r), 0u);
  EXPECT_EQ(error_of([&] { string_type::make(stack::reserve_cell(), integer(-1), type::string); }),
            "out-of-range");
  // A float too large for a length, 1e12 here, is refused like a negative integer.
  cell* big = value(cell{type::float_, 0, 0, 0});
  put_double(big, 1e12);
  EXPECT_EQ(error_of([&] { string_type::make(stack::reserve_cell(), big, type::string); }),
            "out-of-range");

  // Converting a block joins each element's formed text with no separator: word a, "b" and 1 give
  // "ab1".
  cell* b = block_of({word("a"), text("b"), integer(1)});
  EXPECT_EQ(str(string_type::to(stack::reserve_cell(), b, type::string)), "ab1");
  cell* copy = string_type::to(stack::reserve_cell(), text("x y"), type::tag);
  EXPECT_EQ(type_of(copy), type::tag);
  EXPECT_EQ(str(copy), "x y");
  EXPECT_EQ(str(string_type::to(stack::reserve_cell(), integer(42), type::string)), "42");
  // The slash of a refinement is dropped for string! but kept for file!.
  cell* refinement = value(cell{type::refinement, 0, symbol::make("ref"), 0xFFFFFFFF});
  EXPECT_EQ(str(string_type::to(stack::reserve_cell(), refinement, type::string)), "ref");
  EXPECT_EQ(str(string_type::to(stack::reserve_cell(), refinement, type::file)), "/ref");
  // make decodes a binary's UTF-8 bytes into characters, here h followed by é; to refuses bytes
  // that do not form UTF-8.
  EXPECT_EQ(str(string_type::make(stack::reserve_cell(), binary_of("h\xC3\xA9"), type::string)),
            "h\xC3\xA9");
  EXPECT_EQ(error_of([&] { string_type::to(stack::reserve_cell(), binary_of("a\xFF"), type::string); }),
            "invalid-utf8");
  // none cannot be converted to file!.
  cell* none = value(cell{type::none, 0, 0, 0});
  EXPECT_EQ(error_of([&] { string_type::to(stack::reserve_cell(), none, type::file); }),
            "bad-to-arg");
}

TEST_F(StringActions, FormMoldAndCompare) {
  // With the index at 1, only the text from the quote on is formed, and molding wraps that text in
  // braces.
  cell* s = text("a\"b");
  s->data1 = 1;
  EXPECT_EQ(formed(s), "\"b");
  EXPECT_EQ(molded(s), "{\"b}");
  cell* out = text("");
  // A part limit of 1, held in data2, writes only the first character. The answer is -1: the limit
  // 1 minus the 2 characters the full form needs. The tag case further down gives 3 - 5 = -2 the
  // same way.
  cell part{type::integer, 0, 1, 0};
  EXPECT_EQ(string_type::form(s, out, &part, 1), -1);
  EXPECT_EQ(str(out), "\"");

  using namespace actions::op;
  // equal ignores both case and the string-family type, so "abc" and the file Abc compare equal.
  // strict_equal and lesser across those two types, and any comparison with an integer, answer -2.
  cell* f = text("Abc", type::file);
  EXPECT_EQ(string_type::compare(text("abc"), f, equal), 0);
  EXPECT_EQ(string_type::compare(text("abc"), f, strict_equal), -2);
  EXPECT_EQ(string_type::compare(text("abc"), f, lesser), -2);
  EXPECT_EQ(string_type::compare(text("abc"), integer(1), equal), -2);
  EXPECT_LT(string_type::compare(text("abc"), text("abd"), lesser), 0);
}

TEST_F(StringActions, AppendInsertAndChange) {
  // append is insert with its last argument true; part defaults to -1, meaning none, and dup to 1.
  auto append = [&](cell* s, cell* v, int32_t part = -1, int32_t dup = 1, bool only = false) {
    return string_type::insert(s, v, {.part = part, .only = only, .dup = dup}, true);
  };
  // append answers the string at its head: the result's data1 is 0 though s was at index 1, and
  // "ab" three times lands at the tail.
  cell* s = text("x");
  s->data1 = 1;
  EXPECT_EQ(append(s, text("ab"), -1, 3)->data1, 0u);
  EXPECT_EQ(str(s), "xababab");
  cell* e = text("x");
  // Appending é (0xE9) widens the one-byte string to two-byte units.
  append(e, ch(0xE9));
  EXPECT_EQ(unit_of(e), 2u);
  cell* t = text("x");
  // A tag is appended with its angle brackets.
  append(t, text("b", type::tag));
  EXPECT_EQ(str(t), "x<b>");
  append(t, text("bc", type::tag), 2);  // the opening bracket counts against the part
  EXPECT_EQ(str(t), "x<b><b");
  cell* unchanged = text("ab");
  unchanged->data1 = 1;
  EXPECT_EQ(append(unchanged, text(""))->data1, 1u);  // nothing appended: the head stays
  cell* forms = text("");
  append(forms, block_of({word("a"), text("b"), integer(1)}), 2);  // part counts the elements
  EXPECT_EQ(str(forms), "ab");
  append(forms, block_of({text("cde"), text("fg")}), 4, 1, true);  // with /only, the characters
  EXPECT_EQ(str(forms), "abcdef");
  // dup repeats a formed integer as it does text.
  append(forms, integer(7), -1, 3);
  EXPECT_EQ(str(forms), "abcdef777");

  cell* i = text("xy");
  // insert at the head with part 2 takes "ab" of "abcd" and answers the position just after what
  // it inserted, index 2.
  cell* r = string_type::insert(i, text("abcd"), {.part = 2}, false);
  EXPECT_EQ(from_head(r), "abxy");
  EXPECT_EQ(r->data1, 2u);
  cell* mid = text("ad");
  mid->data1 = 1;
  // "42" inserted twice at index 1 leaves the answer at 1 + 4 = 5.
  string_type::insert(mid, integer(42), {.dup = 2}, false);
  EXPECT_EQ(from_head(mid), "a4242d");
  EXPECT_EQ(mid->data1, 5u);
  cell* self = text("abc");
  self->data1 = 1;
  // whole is a copy of self's cell reset to index 0, so it names the very buffer being inserted
  // into.
  cell whole = *self;
  whole.data1 = 0;
  string_type::insert(self, &whole, {}, false);  // its own text, read before it moves
  EXPECT_EQ(from_head(self), "aabcbc");

  cell* c = text("abcdef");
  // change overwrites as many characters as the value has and answers the position after them:
  // "XY" over "ab" gives index 2.
  EXPECT_EQ(string_type::change(c, text("XY"), {})->data1, 2u);
  EXPECT_EQ(from_head(c), "XYcdef");
  cell* c2 = text("abcdef");
  // With part 3 the first three characters go and the one X replaces them.
  string_type::change(c2, text("X"), {.part = 3});
  EXPECT_EQ(from_head(c2), "Xdef");
  cell* c3 = text("ab");
  c3->data1 = 1;
  string_type::change(c3, text("XYZ"), {});  // a longer value extends the string
  EXPECT_EQ(from_head(c3), "aXYZ");
  cell* c4 = text("ab");
  c4->data1 = 2;
  // At the tail, change adds text: two '!' after "ab", and the answer is at 4.
  string_type::change(c4, ch('!'), {.dup = 2});
  EXPECT_EQ(from_head(c4), "ab!!");
  EXPECT_EQ(c4->data1, 4u);
  cell* c5 = text("abcdef");
  c5->data1 = 1;
  // The integer is formed as "9" and replaces the three characters bcd from index 1.
  string_type::change(c5, integer(9), {.part = 3});
  EXPECT_EQ(from_head(c5), "a9ef");
  cell* c6 = text("abcdef");
  // front copies c6 while it is still at index 0; c6 then moves to 3. So "de" at 3-4 is replaced
  // by all six characters of the original text and the final f remains: "abc" + "abcdef" + "f".
  cell front = *c6;
  c6->data1 = 3;
  string_type::change(c6, &front, {.part = 2});  // replaced by its own text
  EXPECT_EQ(from_head(c6), "abcabcdeff");

  cell* huge = text("ab");
  // 0x40000000 copies of two characters is 2^31 characters; the call raises no-memory and the
  // string keeps its text.
  EXPECT_EQ(error_of([&] { append(huge, text("xy"), -1, 0x40000000); }), "no-memory");
  EXPECT_EQ(str(huge), "ab");
}

// A sort's refinements, with counts for their arguments.
struct sort_case {
  bool case_ = false;
  // Zero leaves skip, compare and part out, because the sort helper passes nullptr for a zero
  // count.
  int32_t skip = 0;
  int32_t compare = 0;
  int32_t part = 0;
  bool all = false, reverse = false, stable = false;
  // head is stored in data1 before sorting, so the sort starts there; from_head then shows the
  // whole string.
  uint32_t head = 0;
};

TEST_F(StringActions, Sort) {
  auto sort = [&](cell* s, sort_case o = {}) {
    s->data1 = o.head;
    string_type::sort(s, {.case_ = o.case_,
                          .skip = o.skip ? integer(o.skip) : nullptr,
                          .compare = o.compare ? integer(o.compare) : nullptr,
                          .part = o.part ? integer(o.part) : nullptr,
                          .all = o.all,
                          .reverse = o.reverse,
                          .stable = o.stable});
    return from_head(s);
  };
  EXPECT_EQ(sort(text("dcba")), "abcd");
  EXPECT_EQ(sort(text("abc"), {.reverse = true}), "cba");
  EXPECT_EQ(sort(text("BbAa"), {.stable = true}), "AaBb");  // a and A equal, kept in order
  EXPECT_EQ(sort(text("bBaA"), {.stable = true}), "aAbB");
  // case_ sorts by code, upper case before lower: "ABab".
  EXPECT_EQ(sort(text("bBaA"), {.case_ = true}), "ABab");
  // With skip 2 the text is sorted as two-character records keyed by their first character: b2,
  // a1, c0 become a1, b2, c0.
  EXPECT_EQ(sort(text("b2a1c0"), {.skip = 2}), "a1b2c0");
  // compare 2 keys the records on their second character, 0 < 1 < 2, giving c0 a1 b2.
  EXPECT_EQ(sort(text("b2a1c0"), {.skip = 2, .compare = 2}), "c0a1b2");
  // all compares the whole record, so a1 comes before a2 though both start with a.
  EXPECT_EQ(sort(text("a2a1"), {.skip = 2, .all = true}), "a1a2");
  // A case-sensitive record sort puts B0 before b1.
  EXPECT_EQ(sort(text("b1B0"), {.case_ = true, .skip = 2, .stable = true}), "B0b1");
  // part 2 sorts only the first two characters: "dc" becomes "cd".
  EXPECT_EQ(sort(text("dcba"), {.part = 2}), "cdba");
  // A negative part counts back from the head: from index 4, -2 covers "ba", which becomes "ab".
  EXPECT_EQ(sort(text("dcba"), {.part = -2, .head = 4}), "dcab");
  // From index 2, a part of -9 reaches back past the start, and the text is left as it was.
  EXPECT_EQ(sort(text("dcba"), {.part = -9, .head = 2}), "dcba");
  // Units of two bytes fold to upper case; units of one byte fold only "A" to "Z", to lower case.
  EXPECT_EQ(sort(wide("_a\xC3\xA9Z", 2)), "aZ_\xC3\xA9");
  EXPECT_EQ(sort(wide("_a\xC3\xA9Z", 1)), "_aZ\xC3\xA9");

  // A skip of 3 over the four characters is refused as a refinement argument.
  EXPECT_EQ(error_of([&] { sort(text("dcba"), {.skip = 3}); }), "invalid-refine-arg");
  // all or compare without skip is refused as a bad combination of refinements.
  EXPECT_EQ(error_of([&] { sort(text("dcba"), {.all = true}); }), "bad-refines");
  EXPECT_EQ(error_of([&] { sort(text("dcba"), {.compare = 1}); }), "bad-refines");
  // A compare offset of 3 lies outside a record of 2 characters.
  EXPECT_EQ(error_of([&] { sort(text("dcba"), {.skip = 2, .compare = 3}); }), "out-of-range");
  cell* s = text("ab");
  // A compare argument given as text is refused.
  EXPECT_EQ(error_of([&] { string_type::sort(s, {.compare = text("x")}); }), "invalid-refine-arg");
}

TEST_F(StringActions, Trim) {
  // The flags are positional in the order head, tail, auto, lines, all, with; with all of them
  // false, trim uses its default rule.
  auto trim = [&](const char* in, bool head = false, bool tail = false, bool auto_ = false,
                  bool lines = false, bool all = false, cell* with = nullptr) {
    cell* s = text(in);
    string_type::trim(s, {head, tail, auto_, lines, all, with});
    return str(s);
  };
  const char* spaced = "  a  b \n  c \n   ";
  // By default each line loses the spaces at both ends. The last line holds only spaces and
  // becomes empty, so the result ends with the line break after c.
  EXPECT_EQ(trim(spaced), "a  b\nc\n");
  // head trims only before the first character.
  EXPECT_EQ(trim(spaced, true), "a  b \n  c \n   ");
  // tail trims trailing spaces and line breaks, back to c.
  EXPECT_EQ(trim(spaced, false, true), "  a  b \n  c");
  // lines makes one line of the text, each run of spaces and line breaks between words becoming
  // one space.
  EXPECT_EQ(trim(spaced, false, false, false, true), "a b c");
  // all removes every whitespace character, inner ones included.
  EXPECT_EQ(trim(spaced, false, false, false, false, true), "abc");
  // with removes every occurrence of the given character anywhere in the text. Given text, it
  // removes every character that text contains, and an empty text removes nothing.
  EXPECT_EQ(trim("a-b-c", false, false, false, false, false, ch('-')), "abc");
  EXPECT_EQ(trim("a-b_c", false, false, false, false, false, text("_-")), "abc");
  EXPECT_EQ(trim("a-b", false, false, false, false, false, text("")), "a-b");
  EXPECT_EQ(trim("\xE3\x80\x80" "a\xC2\xA0"), "a");  // Unicode spaces at the ends
  // auto is refused as not done.
  EXPECT_EQ(error_of([&] { trim("\n  if x\n    y", false, false, true); }), "not-done");
  // with also works on two-byte units: the euro sign (U+20AC) is removed from a widened string.
  cell* w = wide("a\xE2\x82\xAC" "b", 2);
  string_type::trim(w, {.with = ch(0x20AC)});
  EXPECT_EQ(str(w), "ab");
}

TEST_F(StringActions, SetOperations) {
  // set_operation takes its two series from stack::arguments. The helper pushes a and then b into
  // adjacent stack cells and points stack::arguments at the first. It restores the old pointer on
  // return and also on any exception, since error_of catches errors the call raises.
  auto set_op = [&](const char* a, const char* b, int32_t op, bool case_ = false,
                    int32_t skip = 0) {
    cell* saved = stack::arguments;
    cell* x = text(a);
    // The result is not kept: b only has to occupy the cell right after x.
    text(b);
    cell* k = skip ? integer(skip) : nullptr;
    stack::arguments = x;
    std::string r;
    try {
      r = str(string_type::set_operation(case_, k, op));
    } catch (...) {
      stack::arguments = saved;
      throw;
    }
    stack::arguments = saved;
    return r;
  };
  using namespace string_type::set_op;
  // unique ignores case by default and keeps the first of each pair, so aAbB gives ab; with case_
  // all four characters stay.
  EXPECT_EQ(set_op("aAbB", "", unique), "ab");
  EXPECT_EQ(set_op("aAbB", "", unique, true), "aAbB");
  // union keeps the first text's characters and adds those of the second not already present,
  // ignoring case: only D.
  EXPECT_EQ(set_op("abc", "BCD", union_), "abcD");
  // intersect answers each shared character once, in the first text's order, though b repeats
  // there.
  EXPECT_EQ(set_op("abcb", "bcd", intersect), "bc");
  EXPECT_EQ(set_op("abc", "bcd", exclude), "a");
  // difference keeps what is in only one of the two: a from the first, d from the second.
  EXPECT_EQ(set_op("abc", "bcd", difference), "ad");
  // With skip 2 the records a1, b2, a3 are compared by their first character, so a3 is dropped as
  // a repeat of a1.
  EXPECT_EQ(set_op("a1b2a3", "", unique, false, 2), "a1b2");
  // Folding covers é and É: "été" and "Ée" share only é, which is answered once.
  EXPECT_EQ(set_op("\xC3\xA9t\xC3\xA9", "\xC3\x89" "e", intersect), "\xC3\xA9");
  EXPECT_EQ(error_of([&] { set_op("ab", "", unique, false, -1); }), "invalid-refine-arg");
}

TEST_F(StringActions, Swap) {
  // swap exchanges the characters at the two series' current positions: first a and x.
  cell* a = text("abc");
  cell* b = wide("x\xE2\x82\xAC", 2);
  string_type::swap(a, b);
  EXPECT_EQ(str(a), "xbc");
  EXPECT_EQ(str(b), "a\xE2\x82\xAC");
  // b is now at index 1, the euro sign.
  b->data1 = 1;
  string_type::swap(a, b);  // the euro sign widens a
  EXPECT_EQ(unit_of(a), 2u);
  EXPECT_EQ(str(a), "\xE2\x82\xAC" "bc");
  cell* bytes = binary_of("A");
  // A binary or a non-string argument is refused.
  EXPECT_EQ(error_of([&] { string_type::swap(bytes, a); }), "invalid-arg");
  EXPECT_EQ(error_of([&] { string_type::swap(a, integer(1)); }), "invalid-arg");
  // An empty string has no character at its position; the swap answers it and leaves it empty.
  cell* empty = text("");
  EXPECT_EQ(str(string_type::swap(empty, a)), "");
}

TEST_F(StringActions, TagEmailAndRef) {
  // A tag forms and molds the same, with its brackets.
  cell* tag = text("a b", type::tag);
  EXPECT_EQ(formed(tag), "<a b>");
  EXPECT_EQ(molded(tag), "<a b>");
  cell* out = text("");
  cell part{type::integer, 0, 3, 0};
  EXPECT_EQ(actions::form(tag, out, &part, 3), -2);  // both brackets count against the limit
  // A ref molds with @ in front and the quote unescaped; forming drops the @.
  cell* ref = text("x\"y", type::ref);
  EXPECT_EQ(molded(ref), "@x\"y");
  EXPECT_EQ(formed(ref), "x\"y");
  cell* mail = text("me@host.org", type::email);
  EXPECT_EQ(molded(mail), "me@host.org");

  // The email row's eval_path is called directly. Reading calls pass no value and a true where
  // setting calls pass false.
  slot_fn::eval_path path = registry::row(type::email).eval_path;
  auto get = [&](cell* e, const char* field) {
    const cell* r = path(e, word(field), nullptr, nullptr, nullptr, nullptr, 0, false, true, false);
    EXPECT_EQ(type_of(r), type::string);
    return str(r);
  };
  EXPECT_EQ(get(mail, "user"), "me");
  // Field names are matched without regard to case.
  EXPECT_EQ(get(mail, "HOST"), "host.org");
  cell* plain = text("nobody", type::email);
  // With no @ the whole text is the user and the host is empty.
  EXPECT_EQ(get(plain, "user"), "nobody");
  EXPECT_EQ(get(plain, "host"), "");
  // Setting a field replaces that part of the email in place.
  path(mail, word("user"), text("you"), nullptr, nullptr, nullptr, 0, false, false, false);
  EXPECT_EQ(str(mail), "you@host.org");
  path(mail, word("host"), text("x.net"), nullptr, nullptr, nullptr, 0, false, false, false);
  EXPECT_EQ(str(mail), "you@x.net");
  // An unknown field name, or a selector that is not a word, raises invalid-path.
  EXPECT_EQ(error_of([&] { get(mail, "domain"); }), "invalid-path");
  EXPECT_EQ(error_of([&] {
              path(mail, text("x"), nullptr, nullptr, nullptr, nullptr, 0, false, true, false);
            }),
            "invalid-path");

  // What the three refuse.
  for (uint32_t t : {type::tag, type::email, type::ref}) {
    // A null slot in a type's registry row means the type lacks that action; each of the three
    // keeps find.
    EXPECT_EQ(registry::row(t).sort, nullptr);
    EXPECT_EQ(registry::row(t).trim, nullptr);
    EXPECT_EQ(registry::row(t).random, nullptr);
    EXPECT_NE(registry::row(t).find, nullptr);
  }
  // ref can be neither appended to nor pathed, while tag can be appended to.
  EXPECT_EQ(registry::row(type::ref).append, nullptr);
  EXPECT_EQ(registry::row(type::ref).eval_path, nullptr);
  EXPECT_NE(registry::row(type::tag).append, nullptr);
}

}  // namespace
}  // namespace kaz
