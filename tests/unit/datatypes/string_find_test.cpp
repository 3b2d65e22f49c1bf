// find and select in strings: every refinement, the kinds of searched values.
#include <string>

#include "core/symbol.h"
#include "datatypes/string_actions.h"
#include "string_test_support.h"

namespace kaz {
namespace {

// Test-side options: a part of -1 and a skip of 0 leave the refinement out, a non-null with
// becomes a text value, and head is stored as the searched string's index.
struct options {
  int32_t part = -1;
  bool case_ = false, any = false;
  const char* with = nullptr;
  int32_t skip = 0;
  bool last = false, reverse = false, tail = false, match = false;
  uint32_t head = 0;
};

class StringFind : public testing::string_test {
 protected:
  // The 1-based index find answers, or "none".
  static std::string find(const char* in, cell* value, options o = {}) {
    // Builds the string, converts each option to the cell or nullptr that string_type::find
    // expects, and turns the answer into text.
    cell* s = text(in);
    s->data1 = o.head;
    find_options how;
    how.part = o.part >= 0 ? integer(o.part) : nullptr;
    how.case_ = o.case_;
    how.any = o.any;
    how.with = o.with ? text(o.with) : nullptr;
    how.skip = o.skip ? integer(o.skip) : nullptr;
    how.last = o.last;
    how.reverse = o.reverse;
    how.tail = o.tail;
    how.match = o.match;
    cell* r = string_type::find(s, value, how);
    // The found position in data1 is 0-based, so 1 is added; an answer of none reads "none".
    return type_of(r) == type::none ? "none" : std::to_string(r->data1 + 1);
  }
  static std::string find(const char* in, const char* pattern, options o = {}) {
    return find(in, text(pattern), o);
  }
};

TEST_F(StringFind, TextPatterns) {
  // Matching ignores case unless case_ is given.
  EXPECT_EQ(find("abcabc", "BC"), "2");
  EXPECT_EQ(find("abcabc", "BC", {.case_ = true}), "none");
  EXPECT_EQ(find("abcabc", "bc", {.case_ = true}), "2");
  // last finds the final match, at index 4.
  EXPECT_EQ(find("abcabc", "BC", {.last = true}), "5");
  // tail answers the position just past the match: "BC" at index 1 gives 3, read as "4".
  EXPECT_EQ(find("abcabc", "BC", {.tail = true}), "4");
  // match succeeds only at the head and answers it; with tail it answers the position just past
  // "ab", read as "3".
  EXPECT_EQ(find("abc", "ab", {.match = true}), "1");
  EXPECT_EQ(find("abc", "ab", {.tail = true, .match = true}), "3");
  EXPECT_EQ(find("abc", "bc", {.match = true}), "none");
  // reverse searches backward from before the head. From index 4, the second b, it finds the b at
  // index 1, so the head position itself is not tried; from index 0 nothing lies before.
  EXPECT_EQ(find("abcabc", "b", {.reverse = true, .head = 4}), "2");
  EXPECT_EQ(find("abcabc", "bc", {.reverse = true, .head = 4}), "2");
  EXPECT_EQ(find("abcabc", "b", {.reverse = true, .head = 0}), "none");
  // part counts characters from the head, and the match must lie within them. d is the fourth
  // character, so part 3 misses it and part 4 finds it; part 0 searches nothing.
  EXPECT_EQ(find("abcdef", "d", {.part = 3}), "none");
  EXPECT_EQ(find("abcdef", "d", {.part = 4}), "4");
  EXPECT_EQ(find("abcdef", "cd", {.part = 3}), "none");  // the match must end inside the part
  EXPECT_EQ(find("abcdef", "b", {.part = 0}), "none");
  // With part 4 and last, the search covers "abca", whose last a is the fourth character.
  EXPECT_EQ(find("abcabc", "a", {.part = 4, .last = true}), "4");
  EXPECT_EQ(find("aXbXcX", "X", {.skip = 2}), "none");  // only positions 1, 3 and 5
  // c sits at index 4, one of the positions a skip of 2 visits.
  EXPECT_EQ(find("aXbXcX", "c", {.skip = 2}), "5");
  // An empty pattern, an empty string, or a head already at the tail finds nothing.
  EXPECT_EQ(find("abc", ""), "none");
  EXPECT_EQ(find("", "a"), "none");
  EXPECT_EQ(find("abc", "a", {.head = 3}), "none");
  // Folding at every width: a 4-byte pattern in 1-byte text.
  EXPECT_EQ(find("x\xC3\xA9t\xC3\xA9", wide("\xC3\x89T", 4)), "2");
}

TEST_F(StringFind, KindsOfValues) {
  // A char is matched without case unless case_ is given.
  EXPECT_EQ(find("abc", ch('C')), "3");
  EXPECT_EQ(find("abc", ch('C'), {.case_ = true}), "none");
  EXPECT_EQ(find("x<b>y", text("b", type::tag)), "2");  // a tag is looked for with its brackets
  EXPECT_EQ(find("a12b", integer(12)), "2");               // other values are formed
  // A word is looked for by its spelling, found at the third character.
  EXPECT_EQ(find("a-word-b", value(cell{type::word, 0, symbol::make("word"), 0xFFFFFFFF})), "3");
  // A file's text is searched without a leading %.
  EXPECT_EQ(find("ab", text("b", type::file)), "2");
  cell* bytes = text("b");
  bytes->header = type::binary;
  // A binary value is refused.
  EXPECT_EQ(error_of([&] { find("abc", bytes); }), "invalid-arg");
}

// Wildcards are not supported: /any and /with are refused before anything is searched.
TEST_F(StringFind, WildcardsAreNotDone) {
  EXPECT_EQ(error_of([&] { find("abcdef", "c*e", {.any = true}); }), "not-done");
  EXPECT_EQ(error_of([&] { find("a*c abc", "b%c", {.with = "%_"}); }), "not-done");
  EXPECT_EQ(error_of([&] { find("", "x", {.any = true}); }), "not-done");
}

TEST_F(StringFind, RefinementErrors) {
  // A negative skip is out of range.
  EXPECT_EQ(error_of([&] { find("abc", "a", {.skip = -1}); }), "out-of-range");
  cell* s = text("abc");
  // other is a separate buffer with the same text, so it cannot serve as a part.
  cell* other = text("abc");
  EXPECT_EQ(error_of([&] { string_type::find(s, ch('a'), {.part = other}); }),
            "invalid-refine-arg");
  // A part given as a position in the same buffer.
  cell* end = value(*s);
  // end is a copy of s at index 2. As part it limits the search to "ab", so c is not found.
  end->data1 = 2;
  cell* r = string_type::find(s, ch('c'), {.part = end});
  EXPECT_EQ(type_of(r), type::none);
}

TEST_F(StringFind, SelectAnswersTheCharacterAfterTheMatch) {
  // select answers a char!, whose code is read from data2.
  auto select = [&](const char* in, cell* v, bool last = false) -> std::string {
    cell* s = text(in);
    cell* r = string_type::select(s, v, {.last = last});
    if (type_of(r) == type::none) return "none";
    EXPECT_EQ(type_of(r), type::char_);
    return std::string(1, static_cast<char>(r->data2));
  };
  // The character after "=" is "1"; after "KEY:", found without case, it is the space.
  EXPECT_EQ(select("a=1", ch('=')), "1");
  EXPECT_EQ(select("key: val", text("KEY:")), " ");
  EXPECT_EQ(select("abc", text("bc")), "none");  // the match ends at the tail
  // With last the final a, at index 2, is used, and the b after it is answered.
  EXPECT_EQ(select("abab", ch('a'), true), "b");
  EXPECT_EQ(select("abc", ch('x')), "none");
}

}  // namespace
}  // namespace kaz
