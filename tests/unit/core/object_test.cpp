// Objects: what the language cannot reach yet (the language-level cases are in
// tests/scripts/core/objects.kaz).
#include <gtest/gtest.h>

#include "../support/session.h"
#include "core/context.h"
#include "core/object.h"
#include "core/object_internal.h"
#include "core/ownership.h"
#include "core/typeset.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/series.h"

namespace kaz::testing {
namespace {

class Objects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { boot(); }
};

TEST_F(Objects, CopyWithTypesCopiesOnlyThoseValues) {
  stack::saved_state saved = stack::save();
  run("p: make object! [b: [x] s: \"t\" inner: make object! [c: [y]]]");
  cell* p = stack::reserve_cell();
  cell w;
  context::intern_global(symbol::make("p"), &w);
  *p = *context::get_value(&w);
  cell types;
  typeset::clear(&types);
  typeset::add(&types, type::string);
  typeset::add(&types, type::object);
  cell* copy = stack::reserve_cell();
  object::copy_context(p, copy, true, &types, true);
  auto field = [](const cell* o, const char* name) {
    cell k{type::word, 0, symbol::make(name), 0};
    cell v;
    object::select_word(o, &k, &v);
    return v;
  };
  EXPECT_EQ(field(copy, "b").data2, field(p, "b").data2);  // block! not in the types
  EXPECT_NE(field(copy, "s").data2, field(p, "s").data2);
  cell ci = field(copy, "inner"), pi = field(p, "inner");
  EXPECT_NE(ci.data1, pi.data1);                            // nested objects copied too
  EXPECT_EQ(field(&ci, "c").data2, field(&pi, "c").data2);  // but not their blocks

  // An object met again inside itself cannot be copied this way.
  run("p/inner/c: p");
  *p = *context::get_value(&w);
  EXPECT_THROW(object::copy_context(p, copy, true, &types, true), language_error);
  EXPECT_EQ(error::id_name(&error::in_flight), "no-cycle");
  stack::unwind_to(saved);
}

TEST_F(Objects, OnDeepChangeHearsOfOwnedSeries) {
  run("log: none o: make object! [b: [1 2] on-deep-change*: func [o w t a n i p] "
      "[log: reduce [w a :n i p]]]");
  EXPECT_EQ(run("reflect o 'owner"), "true");
  object::install_deep_change_handler();  // another suite may have put its own in
  stack::saved_state saved = stack::save();
  cell* b = stack::reserve_cell();
  lexer::load_text_block("o/b", b);
  interp::cursor c(b);
  ASSERT_EQ(interp::eval_expression(c, false), flow::normal);
  cell series = *stack::last_value();
  cell action = words::word.appended;
  cell now{type::integer, 0, 3, 0};
  EXPECT_TRUE(ownership::check(&series, &action, &now, 2, 1));
  EXPECT_EQ(run("log"), "[b appended 3 2 1]");
  stack::unwind_to(saved);
}

// Whether a make plans a prototype and keeps its frozen bodies depends only on what was made
// before, never on which node ids share a table slot, nor on other buffers' stamps wrapping.
TEST_F(Objects, PlansForgetNothingBetweenCollections) {
  run("plan-protos: copy [] repeat i 1000 [append plan-protos make object! [a: i m: func [] [a]]]");
  cell w;
  context::intern_global(symbol::make("plan-protos"), &w);
  const cell* ps = context::get_value(&w);
  ASSERT_EQ(type_of(ps), type::block);
  const uint32_t n = block::length_from_head(ps);
  std::vector<node_t> protos;
  for (uint32_t i = 0; i < n; ++i)
    protos.push_back(object::context_of(memory::buffer_of(series::node_of(ps))->cells() +
                                        series::index_of(ps) + i));
  bool active = collector::active();
  collector::set_active(false);  // (plans last until the next collection)
  uint32_t generation = object::plans_generation();
  object::object_plan plan;
  for (node_t p : protos) EXPECT_FALSE(object::plan_object(p, &plan));  // copied once
  std::vector<node_t> frozen;
  for (node_t p : protos) {
    ASSERT_TRUE(object::plan_object(p, &plan));
    ASSERT_EQ(plan.methods, 1u);
    frozen.push_back(object::planned_at(plan, 0).plan.frozen);
    EXPECT_NE(frozen.back(), 0u);
  }
  // Another buffer's watch wraps its stamp (a new stamp epoch): the plans hold.
  series_buffer* other = memory::buffer_of(series::node_of(ps));
  uint32_t stamp = other->stamp, epoch = memory::stamp_epoch();
  other->stamp = UINT32_MAX - 3;
  memory::watch(other, series_flag::watched_values);
  EXPECT_NE(memory::stamp_epoch(), epoch);
  memory::unwatch(other);
  other->stamp = stamp;
  for (size_t i = 0; i < protos.size(); ++i) {
    ASSERT_TRUE(object::plan_object(protos[i], &plan));
    EXPECT_EQ(object::planned_at(plan, 0).plan.frozen, frozen[i]);  // not frozen again
  }
  EXPECT_EQ(object::plans_generation(), generation);
  collector::set_active(active);
  run("plan-protos: none");
}

}  // namespace
}  // namespace kaz::testing
