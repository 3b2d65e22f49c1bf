// A block's stamp through the language: every action that changes a block gives it a new
// stamp, and reading it (evaluating it too) keeps the stamp it had.
#include "../support/session.h"
#include "core/series_cell.h"
#include "memory/series.h"

namespace kaz {
namespace {

class BlockStamps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::boot(); }

  // The stamp of the block `b` holds (its buffer, as the word holds it now).
  static uint32_t stamp_of_b() {
    stack::saved_state saved = stack::save();
    uint32_t s = memory::buffer_of(series::node_of(testing::eval("b")))->stamp;
    stack::unwind_to(saved);
    return s;
  }
};

struct stamp_case {
  const char* setup;
  const char* code;
};

const stamp_case changes[] = {
    {"b: [1 2 3]", "append b 4"},
    {"b: [1 2 3]", "insert b 0"},
    {"b: [1 2 3]", "poke b 2 9"},
    {"b: [1 2 3]", "b/2: 9"},
    {"b: [1 2 3]", "change next b 7"},
    {"b: [1 2 3]", "remove b"},
    {"b: [1 2 3]", "clear next b"},
    {"b: [1 2 3]", "take/last b"},
    {"b: [3 1 2]", "sort b"},
    {"b: [1 2 3]", "reverse b"},
    {"b: [x y]", "bind b context [x: 1 y: 2]"},
    {"a: [1 [2]] b: a/2", "append a/2 3"},
};

TEST_F(BlockStamps, ChangesRenewTheStamp) {
  for (const stamp_case& c : changes) {
    SCOPED_TRACE(c.code);
    testing::run(c.setup);
    uint32_t before = stamp_of_b();
    testing::run(c.code);
    EXPECT_NE(stamp_of_b(), before);
  }
}

TEST_F(BlockStamps, ReadingKeepsTheStamp) {
  const char* reads[] = {
      "pick b 2", "b/2", "first b", "find b 2", "select b 2", "length? b", "copy b",
      "mold b", "foreach x b [x]", "do b", "reduce b", "equal? b [1 2 3]", "parse b [some integer!]",
  };
  testing::run("b: [1 2 3]");
  for (const char* code : reads) {
    SCOPED_TRACE(code);
    uint32_t before = stamp_of_b();
    testing::run(code);
    EXPECT_EQ(stamp_of_b(), before);
  }
}

// A watched block counts every change in the count of its kind, and only there.
TEST_F(BlockStamps, WatchedBlocksCountTheirChanges) {
  auto buffer_of_b = [] {
    stack::saved_state saved = stack::save();
    series_buffer* s = memory::buffer_of(series::node_of(testing::eval("b")));
    stack::unwind_to(saved);
    return s;
  };
  for (const stamp_case& c : changes) {
    SCOPED_TRACE(c.code);
    testing::run(c.setup);
    memory::watch(buffer_of_b(), series_flag::watched);
    uint64_t code = memory::watched_writes(), values = memory::watched_value_writes();
    testing::run(c.code);
    EXPECT_GT(memory::watched_writes(), code);
    EXPECT_EQ(memory::watched_value_writes(), values);
    EXPECT_LT(static_cast<int32_t>(buffer_of_b()->stamp), 0);  // still in the watched half
    memory::unwatch(buffer_of_b());
  }
  testing::run("b: [1 2 3]");
  uint64_t code = memory::watched_writes();
  testing::run("append b 4");
  EXPECT_EQ(memory::watched_writes(), code);
}

// A watched stamp stays in its half, wrapping there (a new epoch), and counts each write; a
// values watch written too often is dropped.
TEST_F(BlockStamps, WatchedStampsWrapInTheirHalf) {
  testing::run("b: [1 2 3]");
  stack::saved_state saved = stack::save();
  series_buffer* s = memory::buffer_of(series::node_of(testing::eval("b")));
  stack::unwind_to(saved);
  uint32_t epoch = memory::stamp_epoch();
  memory::watch(s, series_flag::watched_values);
  s->stamp = 0xFFFFFFFE;
  uint64_t values = memory::watched_value_writes();
  s->renew_stamp();
  s->renew_stamp();
  EXPECT_EQ(s->stamp, 0x80000002u);
  EXPECT_EQ(memory::watched_value_writes(), values + 2);
  EXPECT_EQ(memory::stamp_epoch(), epoch + 1);

  uint32_t dropped = memory::value_watches_dropped();
  s->stamp = memory::watched_stamp | (memory::noisy_writes - 1);
  s->renew_stamp();
  EXPECT_EQ(s->flags & series_flag::watched_values, 0u);
  EXPECT_EQ(s->stamp, memory::noisy_writes);
  EXPECT_EQ(memory::value_watches_dropped(), dropped + 1);
  EXPECT_EQ(memory::watched_value_writes(), values + 3);
  s->renew_stamp();
  EXPECT_EQ(memory::watched_value_writes(), values + 3);
}

}  // namespace
}  // namespace kaz
