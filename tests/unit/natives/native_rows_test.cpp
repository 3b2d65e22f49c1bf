// The natives' and actions' rows against specs: the check kaz-bootgen runs on the library's source, fed
// specs that agree and specs that do not; and the table registration's own checks.
#include <gtest/gtest.h>

#include <string>

#include "core/action_rows.h"
#include "core/function.h"
#include "natives/natives.h"
#include "../support/session.h"

namespace kaz::testing {
namespace {

// The problems the checks find in a piece of source.
std::string problems_in(const std::string& source) {
  // Each call boots, reserves a stack cell for the loaded source and runs both checks; unwinding
  // to saved at the end releases that cell between rows.
  boot();
  stack::saved_state saved = stack::save();
  cell* code = stack::reserve_cell();
  lexer::load_text_block(source, code);
  // The checks mark each row they meet in these arrays. A second spec for the same row is reported
  // as "made twice".
  bool natives_seen[natives::count] = {};
  bool actions_seen[slot::count] = {};
  std::string problems;
  natives::check_native_specs(code, problems, natives_seen);
  natives::check_action_specs(code, problems, actions_seen);
  stack::unwind_to(saved);
  return problems;
}

TEST(NativeRows, GeneratedOrdinalsFollowTheSpecs) {
  // Native ids start at 1 and apply is the last one, so arrays indexed by id use id - 1, as
  // UnseenRowsAreReported does. Refinement and argument ordinals start at 0: either's third
  // argument, false_blk, is 2.
  EXPECT_EQ(natives::id::if_, 1u);
  EXPECT_EQ(natives::id::apply, natives::count);
  EXPECT_EQ(natives::do__ref::expand, 0u);
  EXPECT_EQ(natives::do__ref::next, 2u);
  EXPECT_EQ(natives::do__ref::refinement_count, 4u);
  EXPECT_EQ(natives::if__ref::refinement_count, 0u);
  EXPECT_EQ(natives::either_arg::false_blk, 2u);
  EXPECT_EQ(natives::either_arg::argument_count, 3u);
  EXPECT_EQ(natives::stats_arg::argument_count, 0u);
  EXPECT_EQ(actions::find_ref::same, 3u);
  EXPECT_EQ(actions::find_ref::refinement_count, 11u);
  EXPECT_EQ(actions::find_arg::value, 1u);
  EXPECT_EQ(actions::eval_path_arg::argument_count, 0u);
}

// The wrong specs include a different name, arity or argument names, refinement argument counts, a
// return type, an index with no row, a duplicate and a malformed spec.
TEST(NativeRows, CheckTable) {
  struct row {
    const char* source;
    const char* problem;  // a part of the report, or "" for none
  } rows[] = {
      {"if: make native! [[cond [any-type!] then-blk [block!]] 1]", ""},
      {"get: make native! [[word /any /case return: [any-type!]] 21]", ""},
      {"not-if: make native! [[cond then-blk] 1]", "the spec of not-if"},
      {"if: make native! [[cond] 1]", "arity 1"},
      {"if: make native! [[condition then-blk] 1]", "arity 2 (condition then-blk)"},
      {"either: make native! [[cond false-blk true-blk] 3]", "(cond false-blk true-blk)"},
      {"repeat: make native! [['word value body] 9]", ""},
      {"do: make native! [[value /expand /args arg /trace c /next n] 20]", "/trace(1) /next(1)"},
      {"do: make native! [[value /expand /args /next n /trace c] 20]", "/args(0)"},
      {"get: make native! [[word /any /case return: [block!]] 21]", "return [block!]"},
      {"if: make native! [[c t] 108]", "no native's row"},
      {"if: make native! [[c t] 1] if: make native! [[c t] 1]", "made twice"},
      {"if: make native! [1]", "not [spec index]"},
      {"head: make action! [[series [series! port!] return: [series! port!]] 32]", ""},
      {"head: make action! [[series] 32]", "action 32: the spec of head"},
      {"swap: make action! [[series2 series1 return: [series! port!]] 47]", "(series2 series1)"},
      {"find: make action! [[series value /part range /only /case /any /same /with wild /skip size "
       "/last /reverse /tail /match] 31]",
       "/any(0) /same(0)"},
      {"set-path: make action! [[a b] 8]", "no action's row"},
      {"head: make action! [[series] 63]", "no action's row"},
  };
  for (const row& r : rows) {
    std::string p = problems_in(r.source);
    // An empty problem means the report must be empty; otherwise the fragment must appear
    // somewhere in it.
    if (*r.problem == 0)
      EXPECT_EQ(p, "") << r.source;
    else
      EXPECT_NE(p.find(r.problem), std::string::npos) << r.source << "\n" << p;
  }
}

TEST(NativeRows, UnseenRowsAreReported) {
  bool seen[natives::count];
  for (bool& s : seen) s = true;
  // Only apply is unseen, so exactly one line is expected.
  seen[natives::id::apply - 1] = false;
  std::string problems;
  natives::check_all_seen(seen, problems);
  EXPECT_EQ(problems, "native apply: no spec made it\n");
  bool actions_seen[slot::count] = {};
  for (bool& s : actions_seen) s = true;
  // set_path is unseen too, but no line is expected for it; only find is reported.
  actions_seen[slot::set_path - 1] = false;  // internal: no spec
  actions_seen[slot::find - 1] = false;
  problems.clear();
  natives::check_all_actions_seen(actions_seen, problems);
  EXPECT_EQ(problems, "action find: no spec made it\n");
}

// Index 0 and count + 1 lie outside the 1-based table. unless's slot already holds another
// function, and an action index past slot::count is refused.
TEST(NativeRowsDeathTest, RegistrationChecksRangeAndDuplicates) {
  boot();
  EXPECT_DEATH(function::register_native(0, natives::if_), "bad registration at index 0");
  EXPECT_DEATH(function::register_native(natives::count + 1, natives::if_), "bad registration");
  EXPECT_DEATH(function::register_native(natives::id::unless, natives::if_), "already taken");
  EXPECT_DEATH(function::register_action(slot::count + 1, natives::if_), "actions table");
  // Registering the same function at the same index again must not die.
  function::register_native(natives::id::if_, natives::if_);  // the same entry again
}

}  // namespace
}  // namespace kaz::testing
