// Hand-overs: where compiled code cannot go on (a guard failed, a block changed, a type the
// operation does not take), the interpreter's walk takes the rest of each construct around the
// point, innermost first, through its resumable tails (eval/tails.h), until a construct whose
// rest compiled code can take again or the body's end. Nothing is evaluated twice: each tail
// begins where the loop stopped.
#include "core/stack.h"
#include "core/truth.h"
#include "eval/arguments.h"
#include "eval/call_end.h"
#include "eval/fast_paths.h"
#include "eval/leaf_values.h"
#include "eval/number_chains.h"
#include "eval/tails.h"
#include "eval/vm.h"
#include "eval/vm_code.h"

namespace kaz::interp::vm {

namespace {

// A cursor on a block of the code at a position (the block's cell copied to the native stack,
// which keeps it alive while the interpreter walks it).
struct walk_cursor {
  cell block;
  cursor c;
  walk_cursor(const cell& b, uint32_t pos) : block(b), c(&block, cursor::unread{}) {
    c.pos = pos;
    c.refresh();
  }
  void reset(const cell& b, uint32_t pos) {
    block = b;
    c = cursor(&block, cursor::unread{});
    c.pos = pos;
    c.refresh();
  }
};

// The rest of all's or any's loop, its frame open, from the value of the expression before the
// cursor (last on the stack), as the native goes on: its result set.
flow all_any_rest(cursor& c, bool any) {
  cell last;
  for (;;) {
    cell* v = stack::top - 1;
    if (any ? is_true(v) : is_false(v)) {
      if (any) {
        stack::set_result_only(v);
      } else {
        stack::arguments->header = type::none;
        stack::top = stack::arguments + 1;
      }
      return flow::normal;
    }
    last = *v;
    --stack::top;
    if (c.at_tail()) break;
    flow f = eval_operand(c, false);
    if (f != flow::normal) return f;
    c.refresh();
  }
  if (any) {
    stack::arguments->header = type::none;
    stack::top = stack::arguments + 1;
  } else {
    stack::set_result_only(&last);
  }
  return flow::normal;
}

void unlink_one() {
  evaluator::code_chain = evaluator::code_chain->outer;
  --detail::link_top;
}

}  // namespace

uint32_t handover(code& co, uint32_t site_index, evaluator::code_link* link_base, flow& f) {
  const site s = co.sites[site_index];
  uint32_t lv = s.level;
  walk_cursor w(co.k[co.levels[lv].kblock], s.pos);
  cursor& c = w.c;
  bool may_resume = true;
  f = flow::normal;
  ++compiled::handovers[static_cast<int>(compiled::handover::operand)];
  if (co.redo_in && --co.redo_in == 0) relearn_body(&co, co.context);  // (not resumed then)
  switch (s.kind) {
    case start::fallback:
      f = eval_operand<false>(c, s.no_infix);
      break;
    case start::at:
      may_resume = false;  // (the level's own work is what failed)
      break;
    case start::infix_call: {
      cell op = co.k[s.kfn], name = co.k[s.kname];
      f = eval_call<false>(c, &op, &name, true, nullptr, 0, 0);
      break;
    }
    case start::hand_back: {
      cell fn = co.k[s.kfn], name = co.k[s.kname];
      f = call_from_argument(c, &fn, &name, s.arg);
      break;
    }
  }
  if (f != flow::normal) return 0;
  for (;;) {
    const level l = co.levels[lv];
    if (l.kind == lk::call_from && l.check) {
      cell* v = stack::top - 1;
      if (!((co.masks[l.mask] >> (type_of(v) & 63)) & 1)) {
        cell fn = l.method ? stack::arguments[-1] : co.k[l.kfn], name = co.k[l.kname];
        binder::wrong_type(&fn, &name, l.arg - 1, v);
      }
    }
    if (l.kind == lk::top || l.kind == lk::round) return l.resume;
    if (may_resume && l.resume && (l.expect == none || c.pos == l.expect) && holds(co))
      return l.resume;
    may_resume = true;
    switch (l.kind) {
      case lk::top:
      case lk::round:
        break;
      case lk::block:
        ++compiled::handovers[static_cast<int>(compiled::handover::block)];
        f = expressions_from(c, link_base[l.arg]);
        break;
      case lk::infix:
        ++compiled::handovers[static_cast<int>(compiled::handover::infix)];
        f = infix_from(c);
        break;
      case lk::step: {
        cell op = co.k[l.kfn], name = co.k[l.kname];
        cell* r = stack::top - 1;
        int fast = l.fast ? l.fast : fast_paths::infix_kind(&op);
        if (fast && fast_paths::infix(fast, r - 1, r)) {
          stack::close_frame();
        } else {
          cell* operands_top = stack::top;
          stack::close_frame_dropping();
          stack::top = operands_top;
          f = call_infix_evaluated(&op, &name);
          c.refresh();
        }
        break;
      }
      case lk::call_from: {
        ++compiled::handovers[static_cast<int>(compiled::handover::call)];
        cell fn = l.method ? stack::arguments[-1] : co.k[l.kfn], name = co.k[l.kname];
        cell path = l.kpath != none ? co.k[l.kpath] : cell{};
        f = call_from_argument(c, &fn, &name, l.arg, l.kpath != none ? &path : nullptr);
        break;
      }
      case lk::paren:
      case lk::branch: {
        if (l.kind == lk::paren)
          stack::close_frame();
        else
          close_prefix_frame();
        if (l.linked) unlink_one();
        w.reset(co.k[co.levels[l.parent].kblock], l.end);
        break;
      }
      case lk::case_end: {
        cell r = stack::top[-1];
        stack::set_result_only(&r);
        close_prefix_frame();
        w.reset(co.k[co.levels[l.parent].kblock], l.end);
        break;
      }
      case lk::all_rest: {
        bool any = l.fast;
        f = end_prefix_call(catching_exits_flow([&] { return all_any_rest(c, any); }));
        if (f == flow::normal) w.reset(co.k[co.levels[l.parent].kblock], l.end);
        break;
      }
      case lk::set_word: {
        cell word = co.k[l.kname];
        cell* v = stack::top - 1;
        if (type_of(v) == type::unset) fire(err::script_need_value, &word);
        f = set_word_and_close(&word, v);
        c.refresh();
        break;
      }
    }
    if (f != flow::normal) return 0;
    lv = l.parent;
  }
}

}  // namespace kaz::interp::vm
