// The routines' rows against the Kaz sources that declare them: each `word: make routine!
// [[spec] number]` has a row of that number naming that word, each row is declared somewhere,
// and the table refuses a number outside it or taken twice, and a spec whose return:, number
// of arguments or argument words differ from its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "../support/session.h"
#include "core/function.h"
#include "core/routine_numbers.h"
#include "library/routines.h"

namespace kaz {
namespace {

// Each site is one `make routine!` found in a Kaz source, with the file kept for SCOPED_TRACE
// messages.
struct site {
  std::string word;  // "" when no set-word comes before `make`
  int32_t number;    // -1 when not an integer!
  std::string file;
};

std::string read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// This walks a loaded block and its nested blocks, stopping below depth 64, and records a site for
// each `make routine! [spec number]` whose argument block has exactly two values. For example,
// `foo: make routine! [[a] 12]` gives {"foo", 12, file}.
void collect(cell blk, const std::string& file, std::vector<site>& out, int depth = 0) {
  if (depth > 64) return;
  int32_t n = block::rs_length(&blk);
  for (int32_t i = 0; i < n; ++i) {
    cell c = block::rs_head(&blk)[i];
    if (is_any_block(type_of(&c))) {
      collect(c, file, out, depth + 1);
      continue;
    }
    // The i + 2 >= n check skips a `make` that has fewer than two values after it.
    if (type_of(&c) != type::word || testing::molded(&c) != "make" || i + 2 >= n) continue;
    cell what = block::rs_head(&blk)[i + 1];
    cell arg = block::rs_head(&blk)[i + 2];
    if (type_of(&what) != type::word || testing::molded(&what) != "routine!" ||
        type_of(&arg) != type::block || block::rs_length(&arg) != 2)
      continue;
    site s{"", -1, file};
    cell number = block::rs_head(&arg)[1];
    // A number that is not an integer! literal, such as a word, leaves -1, and the test then
    // counts the site as computed.
    if (type_of(&number) == type::integer) s.number = static_cast<int32_t>(number.data2);
    if (i > 0 && type_of(&block::rs_head(&blk)[i - 1]) == type::set_word) {
      s.word = testing::molded(&block::rs_head(&blk)[i - 1]);
      // A molded set-word ends in a colon, so "foo:" becomes "foo".
      s.word.pop_back();
    }
    out.push_back(s);
  }
}

// Files are sorted so the sites come in a stable order, and the stack is unwound after each load
// so that it ends where it began.
std::vector<site> declaration_sites() {
  std::vector<site> sites;
  for (std::string_view folder : boot::library_folders) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KAZ_SOURCE_DIR) + "/" +
                                                               std::string(folder)))
      if (e.path().extension() == ".kaz") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
      stack::saved_state saved = stack::save();
      cell* code = stack::reserve_cell();
      lexer::load_text_block(read_file(p), code);
      collect(*code, p.filename().string(), sites);
      stack::unwind_to(saved);
    }
  }
  return sites;
}

TEST(RoutineRows, EveryDeclarationHasItsRowAndEveryRowIsDeclared) {
  testing::boot();
  std::vector<site> sites = declaration_sites();
  // The lower bound keeps the test from passing when the scan finds nothing.
  ASSERT_GT(sites.size(), 150u);
  std::set<uint32_t> declared;
  std::set<std::string> computed;  // words declared with a computed number
  for (const site& s : sites) {
    SCOPED_TRACE(s.file + ": " + s.word);
    // A computed number cannot be matched to a row, so only its word is kept for the check after
    // the loop.
    if (s.number < 0) {
      computed.insert(s.word);
      continue;
    }
    uint32_t n = static_cast<uint32_t>(s.number);
    const char* word = function::routine_word(n);
    ASSERT_NE(word, nullptr) << "no row has number " << n;
    // A site with no set-word only checks that its number has a row.
    if (!s.word.empty()) {
      EXPECT_EQ(s.word, word) << "number " << n;
    }
    declared.insert(n);
  }
  // Each row from 1 to max that has a word must be declared either by number or under that word
  // with a computed number.
  for (uint32_t n = 1; n <= routine_numbers::max; ++n) {
    const char* word = function::routine_word(n);
    if (!word || declared.count(n)) continue;
    EXPECT_TRUE(computed.count(word)) << "row " << n << " (" << word << ") is never declared";
  }
}

TEST(RoutineRows, GeneratedPositionsAndWordsFollowTheRows) {
  namespace ri = library::routine_index;
  // These checks say count-chars takes start at position 0 and pos at position 1, which matches
  // its words " start pos", each word preceded by a space.
  EXPECT_EQ(ri::count_chars_arg::pos, 1u);
  EXPECT_EQ(ri::count_chars_arg::argument_count, 2u);
  EXPECT_EQ(ri::scan_csv_arg::ignore_empty, 7u);
  EXPECT_EQ(ri::last_lf_q_arg::argument_count, 0u);
  EXPECT_STREQ(ri::count_chars_words, " start pos");
  EXPECT_STREQ(ri::last_lf_q_words, "");
}

// This body only marks its result unset; the tests register it but never call it.
void no_entry(cell* a) { a->header = type::unset; }

// The death messages are regular expressions: number 1 already belongs to quit-return, and max + 1
// is reported as 401, outside 1-400.
TEST(RoutineRowsDeathTest, RegistrationRefusesATakenNumberOrOneOutsideTheTable) {
  testing::boot();
  EXPECT_DEATH(function::register_routine(1, no_entry, routine_numbers::own, "again", 0, ""),
               "routines quit-return and again both have number 1");
  EXPECT_DEATH(function::register_routine(routine_numbers::max + 1, no_entry,
                                          routine_numbers::own, "far", 0, ""),
               "routine far has number 401, outside 1-400");
  EXPECT_DEATH(function::register_routine(0, no_entry, routine_numbers::own, "none", 0, ""),
               "routine none has number 0");
}

TEST(RoutineRowsDeathTest, ASpecWhoseReturnDiffersFromItsRowIsRefused) {
  testing::boot();
  // In these patterns, ? and the parentheses are escaped because the messages are matched as
  // regular expressions.
  cell* spec = testing::eval("[return: [integer!]]");  // last-lf? declares no result
  cell out;
  EXPECT_DEATH(function::make_routine(&out, spec, 7),
               "routine last-lf\\? \\(number 7\\): its Kaz spec's return: and its row's result "
               "type differ");
  spec = testing::eval("[value [any-type!]]");  // bitset? declares logic!
  EXPECT_DEATH(function::make_routine(&out, spec, 101), "routine bitset\\? \\(number 101\\)");
}

TEST(RoutineRowsDeathTest, ASpecWithAnotherNumberOfArgumentsIsRefused) {
  testing::boot();
  cell* spec = testing::eval("[data [integer!] return: [integer!]]");  // count-chars takes two
  cell out;
  EXPECT_DEATH(function::make_routine(&out, spec, 16),
               "routine count-chars \\(number 16\\): its Kaz spec has 1 arguments, its row 2");
}

TEST(RoutineRowsDeathTest, ASpecWithOtherArgumentWordsIsRefused) {
  testing::boot();
  struct {
    const char* spec;
    uint32_t number;
    const char* message;
  } cases[] = {
      // count-chars: start pos
      {"[pos [binary!] start [binary!] return: [integer!]]", 16,
       "routine count-chars \\(number 16\\): its Kaz spec's arguments are \\(pos start\\), its "
       "row's \\(start pos\\)"},
      {"[start [binary!] position [binary!] return: [integer!]]", 16,
       "arguments are \\(start position\\), its row's \\(start pos\\)"},
      // quit-return: status
      {"[code [integer!]]", 1,
       "routine quit-return \\(number 1\\): .* \\(code\\), its row's \\(status\\)"},
  };
  // Each case is its own death test: swapped argument words, a renamed argument word, and a
  // one-argument spec whose word differs from its row's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.spec);
    cell* spec = testing::eval(c.spec);
    cell out;
    EXPECT_DEATH(function::make_routine(&out, spec, c.number), c.message);
  }
}

}  // namespace
}  // namespace kaz
