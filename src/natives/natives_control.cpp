// Control natives: conditionals, loops, switch and case.
#include <cmath>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/frozen_runs.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/truth.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/removal_batch.h"
#include "datatypes/series_common.h"
#include "datatypes/simple_types.h"
#include "eval/compiled.h"
#include "eval/loops.h"
#include "eval/vm.h"
#include "eval/interpreter.h"
#include "eval/leaf_values.h"
#include "natives/natives.h"
#include "runtime/fire.h"

namespace kaz::natives {

namespace {

using builtin::arg;
using builtin::ref;
using builtin::ref_arg;
using builtin::set_none;
using builtin::set_unset;

using interp::loops::count_of;
using interp::loops::series_remaining;
using interp::loops::set_words_from;

// Evaluates a block into the result slot of the current frame.
flow eval_into_result(const cell* block) { return interp::eval_body(block); }

// Runs a loop body once in the open loop frame (see loops::ends).
[[gnu::always_inline]] inline bool run_body(const cell* body, flow& out) {
  // Cutting the stack back to the frame's result slot before each round makes the body's value
  // land there, replacing the previous round's; loops::ends then reads the body's flow to tell
  // whether the loop stops, updating `out`.
  stack::top = stack::arguments;
  return interp::loops::ends(interp::eval_body(body), out);
}

// A step of a loop that sets its words: an object's change handler may run and raise an exit,
// which the loop takes as it takes its body's (see loops::ends); answers true when that ends the
// loop, false to go on (`skip` then tells whether the body must be skipped).
template <class Step>
bool step_ends(Step&& step, flow& out, bool& skip) {
  // catching_exits turns an exit raised while the words are set into a flow value instead of
  // letting it unwind. Any flow other than normal marks this round's body as skipped, but only a
  // flow that loops::ends takes as ending stops the loop.
  flow f = interp::catching_exits(step);
  skip = f != flow::normal;
  return skip && interp::loops::ends(f, out);
}

// Ends a loop: the loop frame's result becomes the native's result, or the flow goes on.
flow end_loop(flow f) {
  // Any flow other than normal, a return or throw for instance, drops the loop frame together with
  // its result and is passed up to the caller.
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  // On a normal end the loop frame's result slot becomes the native's own, and the stack is cut to
  // hold just that one value.
  stack::close_frame_to_result();
  stack::top = stack::arguments + 1;
  return flow::normal;
}

}  // namespace

// The word that names every loop frame these natives open.
const cell* body_name() { return interp::body_word(); }

flow if_(const int32_t*) {
  // A false condition answers none and the block is never evaluated.
  if (is_false(arg(if__arg::cond))) {
    set_none();
    return flow::normal;
  }
  // The block is copied out of its argument slot first, since evaluation writes the frame's result
  // slot and reuses the stack above it.
  cell body = *arg(if__arg::then_blk);
  return eval_into_result(&body);
}

flow unless(const int32_t*) {
  // The mirror of if: a true condition answers none without evaluating the block.
  if (is_true(arg(unless_arg::cond))) {
    set_none();
    return flow::normal;
  }
  cell body = *arg(unless_arg::then_blk);
  return eval_into_result(&body);
}

flow either(const int32_t*) {
  // Only the chosen block is copied and evaluated; the other is never touched.
  cell body = argument_true(arg(either_arg::cond)) ? *arg(either_arg::true_blk)
                                                    : *arg(either_arg::false_blk);
  return eval_into_result(&body);
}

flow any(const int32_t*) {
  cell code = *arg(any_arg::conds);
  stack::push(&code);  // keeps the code alive
  interp::cursor c(&code);
  while (!c.at_tail()) {
    // The stack height before each expression, so that its value can be dropped once it has been
    // tested.
    uint32_t mark = stack::index_of(stack::top);
    // Evaluates one expression at the cursor and pushes its value; any flow other than normal
    // stops any at once and is passed up.
    flow f = interp::eval_operand(c, false);
    if (f != flow::normal) return f;
    c.refresh();
    if (frozen_runs::body_made()) [[unlikely]] interp::to_made_body(c, nullptr);
    cell* v = stack::last_value();
    // The first true value is the answer and what follows is never evaluated: any [none 3 4]
    // answers 3 and never reaches 4.
    if (is_true(v)) {
      stack::set_result_only(v);
      return flow::normal;
    }
    stack::top = stack::at_index(mark);
  }
  // No true value, or an empty block, answers none.
  set_none();
  return flow::normal;
}

flow all(const int32_t*) {
  cell code = *arg(all_arg::conds);
  stack::push(&code);
  interp::cursor c(&code);
  // An empty block answers none rather than unset.
  if (c.at_tail()) {
    set_none();
    return flow::normal;
  }
  // Holds the latest value; the block is not empty here, so the loop runs at least once and either
  // answers or overwrites this.
  cell last = unset_type::make();
  while (!c.at_tail()) {
    uint32_t mark = stack::index_of(stack::top);
    flow f = interp::eval_operand(c, false);
    if (f != flow::normal) return f;
    c.refresh();
    if (frozen_runs::body_made()) [[unlikely]] interp::to_made_body(c, nullptr);
    cell* v = stack::last_value();
    // The first false value answers none and stops evaluation: all [1 none 2] never reaches 2.
    if (is_false(v)) {
      set_none();
      return flow::normal;
    }
    last = *v;
    stack::top = stack::at_index(mark);
  }
  // When every value was true the last one is the answer, so all [1 2 3] gives 3.
  stack::set_result_only(&last);
  return flow::normal;
}

// Each loop runs from code where the tier has it (vm::run_loop); else here, its body
// evaluated round by round, in a function of its own: the native's frame lives as long as the
// loop, and locals it held unwritten while the code ran would keep whatever stale node ids the
// stack left there alive for the stack scan.
#define LOOP_NATIVE(name, kind)                                              \
  [[gnu::noinline]] static flow name##_rounds();                             \
  flow name(const int32_t*) {                                                \
    flow from_code;                                                          \
    if (interp::vm::run_loop(interp::compiled::loop_kind::kind, from_code))  \
      return from_code;                                                      \
    return name##_rounds();                                                  \
  }                                                                          \
  static flow name##_rounds()

// Evaluates the condition block, then the body, round after round until the condition is false or
// the body breaks. A normal end always answers unset: neither a break's value nor the last body
// value is kept. Break and continue inside the condition raise an error; any other flow from
// either block leaves through end_loop and is passed up.
LOOP_NATIVE(while_, while_) {
  cell cond = *arg(while__arg::cond);
  cell body = *arg(while__arg::body);
  stack::open_loop_frame(body_name());
  for (;;) {
    stack::top = stack::arguments;
    flow f = eval_into_result(&cond);
    if (f == flow::break_ || f == flow::continue_) fire(err::throw_while_cond);
    if (f != flow::normal) return end_loop(f);
    // The condition's value landed in the result slot, where argument_true reads it.
    if (!argument_true(stack::arguments)) break;
    stack::top = stack::arguments;
    f = eval_into_result(&body);
    // A body's continue, like a normal end, goes straight back to the condition.
    if (f == flow::break_) break;
    if (f == flow::continue_ || f == flow::normal) continue;
    return end_loop(f);
  }
  stack::close_frame_dropping();
  set_unset();
  return flow::normal;
}

// Runs the body until its value is true, and that value is the answer, so until [n: n + 1 n > 2]
// answers true. A break ends it with the break's value instead; a continue skips the test for that
// round, so it never ends the loop.
LOOP_NATIVE(until, until) {
  cell body = *arg(until_arg::body);
  stack::open_loop_frame(body_name());
  for (;;) {
    stack::top = stack::arguments;
    flow f = eval_into_result(&body);
    // break_ left its /return value, or unset, in flow_value; it becomes the loop's result.
    if (f == flow::break_) {
      *stack::arguments = stack::flow_value;
      stack::top = stack::arguments + 1;
      break;
    }
    if (f == flow::continue_) {
      stack::arguments->header = type::unset;
      continue;
    }
    if (f != flow::normal) return end_loop(f);
    if (argument_true(stack::arguments)) break;
  }
  return end_loop(flow::normal);
}

LOOP_NATIVE(loop, loop) {
  // count_of turns the count argument into a whole round count.
  int32_t n = count_of(arg(loop_arg::count));
  cell body = *arg(loop_arg::body);
  // A count below one answers none and opens no frame: loop 0 [...] and loop -2 [...] run nothing.
  if (n < 1) {
    set_none();
    return flow::normal;
  }
  stack::open_loop_frame(body_name());
  // The result slot starts unset; each round's body value replaces it, so a normal end answers the
  // last round's value.
  stack::arguments->header = type::unset;
  flow out = flow::normal;
  for (int32_t i = 0; i < n; ++i)
    if (run_body(&body, out)) break;
  return end_loop(out);
}

LOOP_NATIVE(repeat, repeat) {
  cell word = *arg(repeat_arg::word);
  int32_t n = count_of(arg(repeat_arg::value));
  cell body = *arg(repeat_arg::body);
  // As with loop, a count of zero or less answers none and opens no frame.
  if (n <= 0) {
    set_none();
    return flow::normal;
  }
  stack::open_loop_frame(body_name());
  stack::arguments->header = type::unset;
  flow out = flow::normal;
  // The counter runs from 1 through n, so repeat i 3 [...] sets i to 1, 2 and 3 in turn.
  for (int32_t i = 1; i <= n; ++i) {
    cell counter = integer_type::make(i);
    bool skip;
    // Setting the word can run a change handler; an exit it raises ends the loop or skips this
    // round's body, as step_ends decides.
    if (step_ends([&] { context::set_value(&word, &counter); }, out, skip)) break;
    if (!skip && run_body(&body, out)) break;
  }
  return end_loop(out);
}

LOOP_NATIVE(forever, forever) {
  cell body = *arg(forever_arg::body);
  stack::open_loop_frame(body_name());
  flow out = flow::normal;
  // Nothing counts rounds or tests a condition: only a flow that loops::ends takes as ending stops
  // this loop.
  while (!run_body(&body, out)) {
  }
  return end_loop(out);
}

LOOP_NATIVE(foreach, foreach) {
  cell words_arg = *arg(foreach_arg::word);
  cell series = *arg(foreach_arg::series);
  cell body = *arg(foreach_arg::body);
  // foreach_start checks the words and the series and answers n, the count handed to foreach_step
  // every round.
  uint32_t n = interp::loops::foreach_start(&words_arg, &series);
  // Working cells below the loop frame: the series position and the words.
  cell* pos = stack::push(&series);
  // The position is kept as a stack index and looked up each round, never through a pointer held
  // across the body's evaluation.
  uint32_t pos_index = stack::index_of(pos);
  stack::push(&words_arg);
  stack::open_loop_frame(body_name());
  stack::arguments->header = type::unset;
  // Keeps the unset result slot on the stack, above the working cells.
  stack::top = stack::arguments + 1;
  flow out = flow::normal;
  // Maps are stepped differently from other series, so foreach_step is told which kind it has.
  bool is_map = type_of(&series) == type::map;
  for (;;) {
    flow f;
    // foreach_step sets the words from the current position and moves it on, answering false once
    // the series is done; f carries any exit raised while the words were set.
    if (!interp::loops::foreach_step(stack::at_index(pos_index), n, is_map, f)) break;
    if (f != flow::normal) {
      // Such an exit either ends the loop or skips just this round's body.
      if (interp::loops::ends(f, out)) break;
      continue;
    }
    if (run_body(&body, out)) break;
  }
  return end_loop(out);
}

LOOP_NATIVE(forall, forall) {
  cell word = *arg(forall_arg::word);
  cell body = *arg(forall_arg::body);
  // The word must already hold the series; its starting position is saved so it can be put back at
  // the end.
  cell start = *context::get_value(&word);
  interp::loops::forall_start(&word, &start);
  stack::open_loop_frame(body_name());
  stack::arguments->header = type::unset;
  flow out = flow::normal;
  bool broke = false;
  for (;;) {
    cell cur = *context::get_value(&word);
    // The loop ends once the word's series has no values left from its current position.
    if (series_remaining(&cur) <= 0) break;
    if (run_body(&body, out)) {
      broke = true;
      break;
    }
    // forall_next moves the word's position on; setting it may run a handler whose exit counts as
    // the body's.
    flow f = interp::loops::forall_next(&word, &start);
    if (f != flow::normal && interp::loops::ends(f, out)) {
      broke = true;
      break;
    }
  }
  // Only a loop that ran to its end puts the word back at its starting position; after a break or
  // another ending flow the word stays where the loop stopped.
  if (!broke) {
    bool skip;
    // A handler's exit here still reaches out through step_ends; skip is of no use once the loop
    // is over.
    step_ends([&] { context::set_value(&word, &start); }, out, skip);
  }
  return end_loop(out);
}

flow remove_each(const int32_t*) {
  cell words_arg = *arg(remove_each_arg::word);
  cell series = *arg(remove_each_arg::data);
  cell body = *arg(remove_each_arg::body);
  // words_per_step answers n, how many values each round sets into the words and, on removal,
  // takes.
  uint32_t n = interp::loops::words_per_step(&words_arg);
  // The position lives on the stack below the loop frame and is read by index, as in foreach.
  cell* pos = stack::push(&series);
  uint32_t pos_index = stack::index_of(pos);
  stack::open_loop_frame(body_name());
  stack::arguments->header = type::unset;
  flow out = flow::normal;
  // Removals are made together at the end, in one pass, unless the series is owned (its owner
  // hears of each one as it happens). A body that changes the series' length has the removals
  // decided so far made first.
  series::removal_batch batch;
  // batchable decides for this series whether its removals can wait; an owned one cannot.
  bool batched = series::removal_batch::batchable(&series);
  try {
    for (;;) {
      cell* p = stack::at_index(pos_index);
      if (series_remaining(p) <= 0) break;
      cell at = *p;
      // Taken each round so that a body which grows or shrinks the series can be detected.
      uint32_t length_before = series::absolute_length(&series);
      // Setting the words and removing may run an object's handlers, whose exits count as the
      // body's.
      flow f = interp::catching_exits([&] { set_words_from(&words_arg, &at, n); });
      // A flow from setting the words stands in for the body's, and the body is then not run.
      if (f == flow::normal) {
        stack::top = stack::arguments;
        f = eval_into_result(&body);
      }
      // A break ends the loop normally: the decided removals are still made and the series is the
      // answer.
      if (f == flow::break_) break;
      // Any other flow but continue, such as a return or throw, is kept in out and handed up only
      // after the removals are made.
      if (f != flow::normal && f != flow::continue_) {
        out = f;
        break;
      }
      // flush, given the current item's index, makes the removals decided so far and answers a
      // count; the position moves back by that count so it keeps naming the same item: with 2
      // removed, index 5 becomes 3.
      if (batched && series::absolute_length(&series) != length_before)
        kaz::series::shift_index(stack::at_index(pos_index),
                                 -int32_t(batch.flush(&series, kaz::series::index_of(&at))));
      cell* cur = stack::at_index(pos_index);
      int32_t left = series_remaining(cur);
      // take is n, or fewer at the tail: three words with two values left take two.
      uint32_t take = left < static_cast<int32_t>(n) ? static_cast<uint32_t>(left) : n;
      // Only a normal round whose body value is true removes; after a continue the values are
      // kept.
      if (f == flow::normal && is_true(stack::arguments)) {
        if (batched) {
          // The range is recorded and the position steps past it; the values leave the series only
          // at a flush.
          batch.add(kaz::series::index_of(cur), take);
          kaz::series::shift_index(cur, int32_t(take));
          continue;
        }
        // Without batching, the type's own remove action takes the values at once at the current
        // position, so the position is not moved: the following values slide into it.
        cell target = *cur;
        const action_row& row = registry::row(type_of(&target));
        // A series type with no remove action raises an error here.
        if (!row.remove) actions::unsupported(&target, slot::remove);
        cell part = integer_type::make(int32_t(take));
        f = interp::catching_exits(
            [&] { row.remove(&target, take > 1 ? &part : nullptr, nullptr); });
        if (f == flow::break_) break;
        if (f != flow::normal && f != flow::continue_) {
          out = f;
          break;
        }
      } else {
        // A false value, or a continue, keeps the values and steps over them.
        kaz::series::shift_index(stack::at_index(pos_index), int32_t(take));
      }
    }
  } catch (...) {
    batch.flush(&series);  // what was decided before the error stays done
    throw;
  }
  // The batched removals are made in one pass before the answer is given.
  batch.flush(&series);
  if (out != flow::normal) {
    stack::close_frame_dropping();
    return out;
  }
  stack::close_frame_dropping();
  // The answer is the series cell as it was passed in, at its original position.
  stack::set_result_only(&series);
  return flow::normal;
}

flow switch_(const int32_t* refs) {
  cell value = *arg(switch__arg::value);
  cell cases = *arg(switch__arg::cases);
  const cell* found = nullptr;
  // A block value is never searched for, so switching on a block goes straight to /default or
  // none.
  if (type_of(&value) != type::block) {
    int32_t n = block::rs_length(&cases);
    for (int32_t i = 0; i < n; ++i) {
      const cell* c = block::rs_head(&cases) + i;
      // Only a case of the same datatype is compared, so 1 does not match 1.0.
      if (type_of(c) != type_of(&value)) continue;
      if (!actions::compare(c, &value, actions::op::equal)) continue;
      // The body is the first block after the matched value, so several values can share one:
      // switch 2 [1 2 ["a"]] evaluates ["a"].
      for (int32_t k = i + 1; k < n; ++k) {
        const cell* b = block::rs_head(&cases) + k;
        if (type_of(b) == type::block) {
          found = b;
          break;
        }
      }
      // A match with no block after it answers none, even when /default is given.
      if (!found) {
        set_none();
        return flow::normal;
      }
      break;
    }
  }
  if (found) {
    cell b = *found;
    return eval_into_result(&b);
  }
  // With no match, /default's block runs when it was given.
  if (ref(refs, switch__ref::default_)) {
    cell b = *ref_arg(refs, switch__ref::default_);
    return eval_into_result(&b);
  }
  set_none();
  return flow::normal;
}

flow case_(const int32_t* refs) {
  // With /all the body of every true condition runs, not only the first one's.
  bool all = ref(refs, case__ref::all);
  cell code = *arg(case__arg::cases);
  // An empty block answers none.
  if (block::rs_length(&code) <= 0) {
    set_none();
    return flow::normal;
  }
  stack::push(&code);
  interp::cursor c(&code);
  cell result = none_type::make();
  while (!c.at_tail()) {
    uint32_t mark = stack::index_of(stack::top);
    flow f = interp::eval_operand(c, false);
    if (f != flow::normal) return f;
    c.refresh();
    // A condition with nothing after it raises a need-value error naming case.
    if (c.at_tail()) {
      cell w;
      words::global_word(words::sym.case_, &w);
      fire(err::script_need_value, &w);
    }
    // The truth is read before the condition's value is dropped from the stack.
    bool truthy = argument_true(stack::last_value());
    stack::top = stack::at_index(mark);
    // With /all the answer goes back to none at every condition, so it keeps a body's value only
    // if the last condition is true: case/all [true [1] false [2]] answers none.
    if (all) result.header = type::none;
    if (truthy) {
      const cell* next = c.value();
      // A block after a true condition is evaluated as a block; any other value there is evaluated
      // as one expression.
      if (type_of(next) == type::block) {
        cell b = *next;
        c.pos++;
        flow g = interp::eval_block(&b, false);
        if (g != flow::normal) return g;
      } else {
        flow g = interp::eval_expression(c, false);
        if (g != flow::normal) return g;
      }
      c.refresh();
      result = *stack::last_value();
      stack::top = stack::at_index(mark);
      // Without /all the first true condition's body value is the answer.
      if (!all) break;
    } else {
      c.pos++;  // the body is skipped, not evaluated
    }
  }
  stack::set_result_only(&result);
  return flow::normal;
}

}  // namespace kaz::natives
