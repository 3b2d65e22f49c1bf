// The interpreter: evaluating blocks expression by expression, words, paths, set-words, infix
// operators, calls with their arguments and refinements, and the chains of numbers.
#include "eval/interpreter.h"

#include <cstring>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/exit_in_flight.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/truth.h"
#include "core/typeset.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/series_common.h"
#include "datatypes/simple_types.h"
#include "eval/activation.h"
#include "eval/arguments.h"
#include "eval/call_end.h"
#include "eval/compiled.h"
#include "eval/control_inline.h"
#include "eval/eval_log.h"
#include "eval/fast_paths.h"
#include "eval/leaf_values.h"
#include "eval/number_chains.h"
#include "eval/tails.h"
#include "eval/trace.h"
#include "eval/vm.h"
#include "eval/word_values.h"
#include "memory/collector.h"
#include "runtime/fault_signals.h"
#include "runtime/fire.h"
#include "runtime/native_stack.h"

namespace kaz::interp {

cell throw_where = none_type::make();
cell throw_near = none_type::make();


namespace {

cell body_name;  // the word <body>, the name of block frames
cell anon_name;  // the word <anon>, for calls not made through a word
cell set_path_name;  // the word set-path, the name of a set-path's frame

void mark_roots() {
  collector::mark_values(&throw_where, &throw_where + 1);
  collector::mark_values(&throw_near, &throw_near + 1);
}

// A word's value for evaluation: unset! raises no-value.
inline const cell* word_value(const cell* w) {
  const cell* v = bound_value(w);
  if (!v) v = context::get_value(w);
  if (type_of(v) == type::unset) fire(err::script_no_value, w);
  return v;
}

inline bool typeset_has(const cell* ts, uint32_t t) { return typeset::has(ts, t); }

}  // namespace

[[noreturn]] void expect_arg(const cell* name, const cell* value, const cell* arg_word) {
  cell dt = datatype_type::make(type_of(value));
  cell w = *arg_word;
  if (is_any_word(type_of(&w))) set_type(&w, type::word);
  fire(err::script_expect_arg, name, &dt, &w);
}

namespace {

// The push event for the value just pushed, taken from position `at` of the code.
void trace_push(cursor& c, uint32_t at) {
  cell code = c.code();
  cell pushed = *stack::last_value();
  trace::fire(trace::event::push, &code, at, nullptr, &pushed);
  c.refresh();
}

// Fetches one argument described by `ts` from the code and pushes it. At the tail of the code
// only a quoted argument that admits unset! can be given (unset!); `missing` reports the rest.
template <bool Traced>
flow fetch_argument(cursor& c, const cell* ts_in, bool infix_right, bool& missing) {
  cell ts = *ts_in;
  uint32_t kind = arg_kind::of(&ts);
  missing = false;
  if (c.at_tail()) {
    if (kind == arg_kind::lit && typeset_has(&ts, type::unset)) {
      stack::push_unset();
    } else {
      missing = true;
    }
    return flow::normal;
  }
  switch (kind) {
    case arg_kind::normal:
      return eval_operand<Traced>(c, infix_right);
    case arg_kind::get:
      if (trace::now<Traced>()) [[unlikely]] {
        cell code = c.code();
        cell fetched = *c.value();
        trace::fire(trace::event::fetch, &code, c.pos, nullptr, &fetched);
        c.refresh();
      }
      frozen_runs::escape(stack::push(c.value()));
      c.pos++;
      if (trace::now<Traced>()) [[unlikely]] trace_push(c, c.pos - 1);
      return flow::normal;
    default: {  // lit
      cell v = *c.value();
      uint32_t t = type_of(&v);
      c.pos++;
      if (t == type::paren) {
        flow f = eval_block(&v, false);
        c.refresh();
        return f;
      }
      if (t == type::get_word) {
        stack::push(context::get_value(&v));
      } else if (t == type::get_path) {
        flow f = eval_path<Traced>(c, &v, false, true);
        c.refresh();
        return f;
      } else {
        frozen_runs::escape(stack::push(&v));
      }
      return flow::normal;
    }
  }
}

}  // namespace

flow halt_on_interrupt() {
  // An interrupt injected for a test (KAZ_INTERRUPT_AT) stays pending until its poll.
  if (sysrt::polls_to_interrupt) [[unlikely]] {
    if (--sysrt::polls_to_interrupt) return flow::normal;
  }
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::interrupt, nullptr);
  sysrt::interrupt_pending = 0;
  if (!stack::find_catch_frame(stack::current_frame())) return flow::normal;
  context::intern_global(symbol::make("halt-request"), &stack::flow_value);
  context::intern_global(symbol::make("console"), &stack::flow_name);
  stack::get_call_name(&throw_where);
  evaluator::near_code(&throw_near);
  return flow::throw_;
}

namespace {

// A value reached along a path that has no elements: names the path up to the element that
// gave the value, as a path!.
[[noreturn]] void bad_path_type(const cell* path_in, int32_t i, const cell* elem_in,
                                const cell* value) {
  cell path = *path_in;
  cell elem = *elem_in;
  cell dt = datatype_type::make(type_of(value));
  cell* so_far = block::push_only(static_cast<uint32_t>(i));
  set_type(so_far, type::path);
  for (int32_t k = 0; k < i; ++k) {
    cell e = *(block::rs_head(&path) + k);
    block::append_copy(so_far, &e);
  }
  cell s = *so_far;
  fire(err::script_bad_path_type, &elem, &dt, &s);
}

}  // namespace

flow call_infix_evaluated(const cell* op, const cell* name);

namespace {

// An infix operator after a number: its right operand is evaluated inside the operator's
// frame, as the call does (an error there names the operator), then both computed in place
// (eval/fast_paths.h) or handed to the call.
template <bool Traced>
[[gnu::always_inline]] inline flow infix_in_frame(cursor& c, const cell* op, const cell* name,
                                                  int fast) {
  // A right operand that is a number, or a word or two-element path holding one, runs no code
  // and cannot fail: computed without the frame, which nothing could see (but a full stack,
  // where opening it or pushing the operand overflows, as it does below).
  if (!Traced && stack::frame_top < stack::frame_limit && stack::top + 1 < stack::limit)
      [[likely]] {
    const cell* right = number_or_path_at(c.value());
    if (right && fast_paths::infix(fast, stack::top - 1, right)) {
      c.pos++;
      return flow::normal;
    }
  }
  stack::top--;
  stack::open_interpreted_native_frame(name);
  stack::top++;
  flow f = eval_operand<Traced>(c, true);
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  c.refresh();
  cell* right = stack::top - 1;
  if (!Traced && fast_paths::infix(fast, right - 1, right)) [[likely]] {
    stack::close_frame();
    return flow::normal;
  }
  cell* operands_top = stack::top;  // the call opens the frame again over both operands
  stack::close_frame_dropping();
  stack::top = operands_top;
  f = call_infix_evaluated(op, name);
  c.refresh();
  return f;
}


}  // namespace

namespace {

template <bool Traced>
flow eval_set_word(cursor& c);

// A set-word's expression as eval_expression takes it, with one activation fewer: operators
// after it are applied to its value (a word the set made an op! is one).
template <bool Traced>
inline flow set_word_expression(cursor& c) {
  flow f = eval_set_word<Traced>(c);
  if (f != flow::normal) return f;
  const cell* op = op_at(c);
  return op ? eval_infix<Traced>(c, op) : flow::normal;
}

// One expression of a block at the cursor, its value alone in the frame.
template <bool Traced>
[[gnu::always_inline]] inline flow expression_in_block(cursor& c, evaluator::code_link& near) {
  stack::top = stack::arguments;
  near.start = c.pos;
  return type_of(c.value()) == type::set_word && !Traced ? set_word_expression<Traced>(c)
                                                         : eval_operand<Traced>(c, false);
}

// The expressions of a block, in the current frame.
template <bool Traced>
[[gnu::always_inline]] inline flow eval_expressions(const cell* block) {
  cell code = *block;
  cursor c(&code);
  if (trace::now<Traced>()) [[unlikely]]
    trace::fire(trace::event::enter, &code, c.pos, nullptr, nullptr);
  if (c.at_tail()) {
    stack::arguments->header = type::unset;
    stack::top = stack::arguments + 1;
    if (trace::now<Traced>()) [[unlikely]]
      trace::fire(trace::event::exit, &code, c.tail, nullptr, stack::arguments);
    return flow::normal;
  }
  evaluator::linked_code near(&code, c.pos);  // the running expression, for errors
  do {
    flow f = expression_in_block<Traced>(c, near.link);
    if (f != flow::normal) [[unlikely]]
      return f;
    if (trace::now<Traced>()) [[unlikely]]
      trace::fire(trace::event::expr, &code, c.pos, nullptr, stack::arguments);
    if (frozen_runs::body_made()) [[unlikely]] to_made_body(c, &code);
  } while (!c.at_tail());
  if (trace::now<Traced>()) [[unlikely]]
    trace::fire(trace::event::exit, &code, c.tail, nullptr, stack::arguments);
  return flow::normal;
}

}  // namespace

/*
 * While tracing, any event's callback may raise an exit, from C++ code that runs between the
 * expressions (see exit_in_flight): each block then takes it back as a status, at the innermost
 * block evaluation, inside every target. The stacks go back to where the block began; the top
 * has no meaning after an exit, since every caller drops its frame's values.
 */
[[gnu::noinline]] flow eval_body_traced(const cell* block) {
  call_frame* saved_frame_top = stack::frame_top;
  try {
    return eval_expressions<true>(block);
  } catch (const exit_in_flight& e) {
    // The base this block ran on is what the first frame opened since then saved.
    cell* base = stack::frame_top > saved_frame_top ? stack::at_index(saved_frame_top->saved_base)
                                                    : stack::arguments;
    stack::unwind_to({base, base, saved_frame_top});
    return e.status;
  }
}

namespace {

[[gnu::always_inline]] inline flow body(const cell* block) {
  sysrt::check_native_stack();
  if (sysrt::interrupt_pending) [[unlikely]] {
    if (halt_on_interrupt() != flow::normal) return flow::throw_;
  }
  if (trace::active) [[unlikely]] return eval_body_traced(block);
  return eval_expressions<false>(block);
}

}  // namespace

flow eval_body(const cell* block) { return body(block); }

flow expressions_from(cursor& c, evaluator::code_link& near) {
  while (!c.at_tail()) {
    if (frozen_runs::body_made()) [[unlikely]] {
      to_made_body(c, nullptr);  // (near maps a frozen block itself)
      if (c.at_tail()) break;
    }
    flow f = expression_in_block<false>(c, near);
    if (f != flow::normal) return f;
  }
  return flow::normal;
}

flow expressions_of(const cell* block) { return eval_expressions<false>(block); }

flow infix_from(cursor& c) {
  const cell* op = op_at(c);
  return op ? eval_infix<false>(c, op) : flow::normal;
}

// The conditionals' inline call (eval/control_inline.h): the branch it runs is evaluated here
// as eval_body would, in place.
namespace control_inline {

flow run(cursor& c, const cell* fn_in, const cell* name_in, int kind) {
  cell fn = *fn_in;
  cell name = *name_in;
  cell typesets[detail::max_arity];
  std::memcpy(static_cast<void*>(typesets), detail::known[kind].typesets, sizeof typesets);
  uint32_t arity = arity_of(kind);
  stack::push(&fn);  // the call's placeholder
  stack::open_interpreted_native_frame(&name);
  for (uint32_t i = 0; i < arity; ++i) {
    if (c.at_tail()) [[unlikely]] {
      cell aw;
      function::spec_word_of(&fn, i, &aw);
      fire(err::script_no_arg, &name, &aw);
    }
    if (i > 0 && literal_block_at(c)) {
      stack::push(c.value());
      c.pos++;
    } else {
      flow f = eval_operand<false>(c, false);
      if (f != flow::normal) [[unlikely]] {
        stack::close_frame_dropping();
        stack::top--;  // the placeholder
        return f;
      }
    }
    cell* got = stack::last_value();
    if (!typeset::has(&typesets[i], type_of(got))) [[unlikely]] {
      cell aw;
      function::spec_word_of(&fn, i, &aw);
      expect_arg(&name, got, &aw);
    }
  }
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, &fn);
  flow f = catching_exits_flow([&]() __attribute__((always_inline)) {
    cell* args = stack::arguments;
    bool run_first;
    switch (kind) {
      case if_: run_first = !is_false(args); break;
      case unless: run_first = !is_true(args); break;
      default: run_first = argument_true(args); break;
    }
    if (kind != either && !run_first) {
      stack::arguments->header = type::none;
      stack::top = stack::arguments + 1;
      return flow::normal;
    }
    cell branch = run_first ? args[1] : args[2];
    return body(&branch);
  });
  return end_call<false>(c, f, &name, true);
}

}  // namespace control_inline

namespace {

// A block in a <body> frame of its own (eval_block).
[[gnu::always_inline]] inline flow block_in_frame(const cell* block, bool to_result) {
  stack::open_block_frame(&body_name);
  flow f = body(block);
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    return f;
  }
  if (to_result)
    stack::close_frame_to_result();
  else
    stack::close_frame();
  return flow::normal;
}

}  // namespace

flow eval_block(const cell* block, bool to_result) { return block_in_frame(block, to_result); }

namespace {

template <bool Traced, bool Ends = false>
flow call_method(cursor& c, const cell* object, const cell* field, cell elem, const cell* path,
                 uint32_t path_pos);

// The expression after a set-word that begins with a path calling an object's method, which
// number_set found: the call made as eval_expression makes it, then the operators after it.
// Nothing was allocated since number_set read the path: its cells are where they were.
[[gnu::always_inline]] inline flow method_operand(cursor& c, const method_read& m) {
  cell p = *c.value();
  c.pos++;
  flow f = call_method<false, true>(c, m.object, m.field, *m.element, &p, 2);
  if (f != flow::normal) return f;  // (the call's end refreshed the cursor)
  const cell* op = op_at(c);
  return op ? eval_infix<false>(c, op) : flow::normal;
}

// A set-word and the expression whose value it takes (the set-word at the cursor): in a frame
// named after it, the word kept on the stack under the value being evaluated.
template <bool Traced>
[[gnu::noinline]] flow eval_set_word(cursor& c) {
  method_read m;
  if (!Traced && number_set(c, &m)) return flow::normal;
  const cell* v = c.value();
  cell w = *v;
  c.pos++;
  if (c.at_tail()) fire(err::script_need_value, &w);
  stack::open_native_frame(&w);
  stack::push(&w);
  if (trace::now<Traced>()) [[unlikely]] trace_push(c, c.pos - 1);
  flow f = !Traced && m.field ? method_operand(c, m) : eval_operand<Traced>(c, false);
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  cell* value = stack::last_value();
  if (type_of(value) == type::unset) fire(err::script_need_value, &w);
  if (trace::now<Traced>()) [[unlikely]] {
    cell set_value = *value;
    trace::fire(trace::event::set, nullptr, 0, &w, &set_value);
    value = stack::last_value();
  }
  if (!Traced) {
    // A word with a slot of its own is set without running code: the cursor stands.
    cell set_value = *value;
    if (cell* slot = slot_to_set(&w)) [[likely]] {
      *slot = set_value;
      return close_set_word(set_value);
    }
    f = set_word_by_value_and_close(&w, set_value);
  } else {
    f = set_word_and_close(&w, value);
  }
  if (f != flow::normal) return f;
  c.refresh();
  return flow::normal;
}

// Infix operators chain left to right, with no precedence, after the value just pushed; `val`
// is the op! value the word at the cursor holds (op_at found it).
template <bool Traced>
[[gnu::always_inline]] inline flow infix_chain_from(cursor& c, const cell* val) {
  do {
    cell op = *val;
    cell name = *c.value();
    c.pos++;
    // Fast path: numbers computed inline (eval/fast_paths.h), the call made only where they
    // decline; the right operand is evaluated inside the operator's frame, as the call would
    // (infix_in_frame).
    int fast = Traced ? 0 : fast_paths::infix_kind(&op);
    if (fast && !c.at_tail()) {
      uint32_t left_type = type_of(stack::top - 1);
      if (left_type == type::integer || left_type == type::float_ || left_type == type::char_) {
        flow f = infix_in_frame<Traced>(c, &op, &name, fast);
        if (f != flow::normal) return f;
        continue;
      }
    }
    flow f = eval_call<Traced>(c, &op, &name, true, nullptr, 0, 0);
    if (f != flow::normal) return f;
  } while ((val = op_at(c)));
  return flow::normal;
}

template <bool Traced>
[[gnu::always_inline]] inline flow infix_chain(cursor& c) {
  const cell* val = op_at(c);
  return val ? infix_chain_from<Traced>(c, val) : flow::normal;
}

}  // namespace

template <bool Traced>
flow eval_infix(cursor& c, const cell* op) {
  return infix_chain_from<Traced>(c, op);
}

template <bool Traced>
flow eval_expression(cursor& c, bool no_infix, bool literal_functions) {
  if (trace::now<Traced>()) [[unlikely]] {
    cell code = c.code();
    cell fetched = *c.value();
    trace::fire(trace::event::fetch, &code, c.pos, nullptr, &fetched);
    c.refresh();
  }
  const cell* v = c.value();
  uint32_t t = type_of(v);
  // Each type of leaf::detail::evaluated_types has its case; any other is pushed as it stands.
  switch (t) {
    case type::paren: {
      cell p = *v;
      c.pos++;
      if (!Traced && number_paren(&p)) break;
      flow f = block_in_frame(&p, false);  // eval_block, in place
      c.refresh();
      if (f != flow::normal) return f;
      break;
    }
    case type::word: {
      const cell* val = word_value(v);
      uint32_t vt = type_of(val);
      if (calls_value(vt)) {
        flow f = call_through_word<Traced>(c, v, val);
        if (f != flow::normal) return f;
      } else if (vt == type::op) {
        fire(err::script_no_op_arg, v);
      } else {
        stack::push(val);
        c.pos++;
        if (trace::now<Traced>()) [[unlikely]] trace_push(c, c.pos - 1);
      }
      break;
    }
    case type::set_word: {
      flow f = eval_set_word<Traced>(c);
      if (f != flow::normal) return f;
      break;
    }
    case type::lit_word:
    case type::lit_path: {
      // A quoted word or path evaluates to the plain word or path.
      cell* r = stack::push(v);
      set_type(r, t == type::lit_word ? type::word : type::path);
      frozen_runs::escape(r);
      c.pos++;
      break;
    }
    case type::get_word: {
      cell w = *v;
      stack::push(context::get_value(&w));
      c.pos++;
      break;
    }
    case type::issue: {
      if (word::symbol_of(v) == words::sym.system || word::symbol_of(v) == words::sym.system_global)
        fire(err::internal_kaz_system);
      stack::push(v);
      c.pos++;
      break;
    }
    case type::native:
    case type::action:
    case type::function:
    case type::routine: {
      cell fn = *v;
      c.pos++;
      if (literal_functions) {
        stack::push(&fn);
      } else {
        flow f = eval_call<Traced>(c, &fn, &anon_name, false, nullptr, 0, 0);
        if (f != flow::normal) return f;
      }
      break;
    }
    case type::op:
      fire(err::internal_not_done);
    case type::path: {
      cell p = *v;
      c.pos++;
      // The commonest paths without the walk's set-up: a function called with refinements, an
      // object's field or a block's value read (as eval_path takes them).
      path_cells pc = cells_of_path(&p);
      if (const cell* hv = Traced ? nullptr : head_value_of(pc)) {
        if (function::is_any_function(type_of(hv))) {
          cell fn = *hv;
          cell head = *pc.head;
          flow f = eval_call<Traced>(c, &fn, &head, false, &p, 1, 0);
          if (f != flow::normal) return f;
          c.refresh();
          break;
        }
        const cell* read = second_value_of(pc, hv);
        if (read) {
          if (!function::is_any_function(type_of(read))) {
            stack::push(read);
            break;
          }
          // A method of an object, called as eval_path calls it.
          if (type_of(hv) == type::object) {
            flow f = call_method<Traced, true>(c, hv, read, pc.head[1], &p, 2);
            if (f != flow::normal) return f;  // (the call's end refreshed the cursor)
            break;
          }
        }
      }
      flow f = eval_path<Traced>(c, &p, false, false);
      if (f != flow::normal) return f;
      c.refresh();
      break;
    }
    case type::get_path: {
      cell p = *v;
      c.pos++;
      flow f = eval_path<Traced>(c, &p, false, true);
      if (f != flow::normal) return f;
      c.refresh();
      break;
    }
    case type::set_path: {
      if (!Traced && number_set(c)) break;
      cell p = *v;
      c.pos++;
      if (c.at_tail()) fire(err::script_need_value, &p);
      stack::open_native_frame(&set_path_name);
      flow f = eval_operand<Traced>(c, false);
      if (f == flow::normal && trace::now<Traced>()) [[unlikely]] {
        cell set_value = *stack::last_value();
        trace::fire(trace::event::set, nullptr, 0, &p, &set_value);
        c.refresh();
      }
      // Setting may run an owner's handler: its exit crosses the path's C++ code.
      if (f == flow::normal) f = catching_exits_flow([&] { return eval_path<Traced>(c, &p, true, false); });
      if (f != flow::normal) {
        stack::close_frame_dropping();
        return f;
      }
      // eval_path pushed the assigned value above the evaluated one; keep one.
      cell result = *stack::last_value();
      stack::top = stack::arguments;
      stack::push(&result);
      stack::close_frame();
      c.refresh();
      break;
    }
    default:
      if (!leaf::self_evaluating(t)) [[unlikely]] fire(err::internal_not_done);  // no case
      frozen_runs::escape(stack::push(v));
      c.pos++;
      if (trace::now<Traced>()) [[unlikely]] trace_push(c, c.pos - 1);
      break;
  }

  // Every path above leaves the cursor refreshed after anything that could run code.
  if (no_infix) return flow::normal;
  return infix_chain<Traced>(c);
}

void to_made_body(cursor& c, cell* code) {
  if (!(memory::buffer_of(c.node)->flags & series_flag::frozen)) return;
  node_t twin = frozen_runs::made_block(c.node);
  if (!twin) return;
  c.node = twin;
  c.refresh();
  if (code) *code = series::make(type::block, twin, c.index);
}

flow run_frozen(const cell& fn) {
  frozen_runs::note_ran(fn);
  frozen_runs::scope run(fn, context::values_index(function::own_context_of(&fn)));
  // (the frozen body's code, where it has one, serves every copy)
  vm::code* code = compiled::on && vm::look_for_code(false)
                       ? vm::for_body(&run.body, run.frame_context())
                       : nullptr;
  if (code) return vm::run_body(*code, &run.body);
  return block_in_frame(&run.body, true);
}

namespace {

// call_function's work, inline in the interpreter's own calls.
template <bool Traced>
[[gnu::always_inline]] inline flow function_call(const cell* fn_in, node_t lookup) {
  cell fn = *fn_in;
  node_t ctx = function::own_context_of(&fn);
  activation<Traced> outer(ctx, fn, stack::index_of(stack::arguments));
  stack::set_top_body_flag(true);
  if (!Traced && function::body_pending(&fn) && frozen_call(&fn)) [[unlikely]]
    return function_result(run_frozen(fn));
  bool made_now;
  cell body = function::body_noting(&fn, &made_now);
  cell name = none_type::make();
  if (trace::now<Traced>()) [[unlikely]] {
    call_frame* f = stack::current_frame();
    context::word_of_symbol(f->name_context, stack::frame_symbol(f), &name);
    trace::fire(trace::event::prolog, nullptr, 0, &name, &fn);
  }
  flow f = flow::normal;
  if (type_of(&body) == type::block) {
    vm::code* code =
        !Traced && compiled::on && vm::look_for_code(made_now) ? vm::for_body(&body, ctx) : nullptr;
    if (code)
      f = vm::run_body(*code, &body);
    else
      f = block_in_frame(&body, true);  // above the arguments and locals, which live in this frame
  } else {
    stack::arguments->header = type::unset;
  }
  if (trace::now<Traced>()) [[unlikely]] {
    if (type_of(&name) == type::none) {  // tracing began inside the body
      call_frame* f = stack::current_frame();
      context::word_of_symbol(f->name_context, stack::frame_symbol(f), &name);
    }
    trace::fire(trace::event::epilog, nullptr, 0, &name, &fn);
  }
  (void)lookup;
  return function_result(f);
}

}  // namespace

flow call_function(const cell* fn_in, node_t lookup) {
  return trace::active ? function_call<true>(fn_in, lookup) : function_call<false>(fn_in, lookup);
}

flow call_infix_evaluated(const cell* op_in, const cell* name_in) {
  cell fn = *op_in;
  cell name = *name_in;
  function::retype_op_as_wrapped(&fn);  // a native or action: the fast paths take no other
  cell* left = stack::top - 2;
  stack::top = left;
  stack::open_interpreted_native_frame(&name);
  stack::top = left + 2;
  binder::check_given(&fn, &name, binder::descriptors(&fn), 2);
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, &fn);
  flow f = catching_exits_flow([&] { return function::entry_of(&fn)(binder::no_refinements.refs); });
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  stack::close_frame();
  return flow::normal;
}

namespace {

// What a call's code was built for: any callee, or one kind known where the call began.
enum class only : uint8_t { any, native, function };

// Runs a function whose arguments are bound: the function's body, a native's or action's
// entry with its refinement positions, or a routine.
template <bool Traced, only Only = only::any>
[[gnu::always_inline]] inline flow invoke(uint32_t t, const cell* fn, const int32_t* refs,
                                          node_t lookup) {
  if (eval_log::on && t != type::function) [[unlikely]] eval_log::record(eval_log::site::call, fn);
  if constexpr (Only == only::native) return function::entry_of(fn)(refs);
  if constexpr (Only == only::function) return function_call<Traced>(fn, lookup);
  switch (t) {
    case type::function:
      return function_call<Traced>(fn, lookup);
    case type::native:
    case type::action:
      return function::entry_of(fn)(refs);
    case type::routine:
      return call_routine(fn);
    default:
      fire(err::internal_not_done);
  }
}

}  // namespace

namespace {
template <bool Traced, only Only = only::any>
flow arguments_and_invoke(cursor& c, cell& fn, cell& name, uint32_t t, bool infix,
                          const cell* path, uint32_t path_pos, node_t lookup, uint32_t first);
}  // namespace

flow native_word_call(cursor& c, const cell* fn_in, const cell* name_in) {
  sysrt::check_native_stack();
  cell fn = *fn_in;
  cell name = *name_in;
  if (type_of(&fn) == type::native) {
    if (int kind = control_inline::kind_of(&fn)) return control_inline::run(c, &fn, &name, kind);
  }
  stack::push(&fn);
  stack::open_interpreted_native_frame(&name);
  return arguments_and_invoke<false, only::native>(c, fn, name, type_of(&fn), false, nullptr, 0,
                                                  0, 0);
}

namespace {

// An untraced call of a function!: eval_call's way without its tests for operators, inline
// conditionals, trace events and infix frames.
[[gnu::always_inline]] inline flow plain_function_call(cursor& c, cell fn, cell name,
                                                       const cell* path, uint32_t path_pos,
                                                       node_t lookup) {
  sysrt::check_native_stack();
  stack::push(&fn);
  stack::open_interpreted_function_frame(&name);
  return arguments_and_invoke<false, only::function>(c, fn, name, type::function, false, path,
                                                     path_pos, lookup, 0);
}

}  // namespace

flow function_word_call(cursor& c, const cell* fn_in, const cell* name_in) {
  return plain_function_call(c, *fn_in, *name_in, nullptr, 0, 0);
}

template <bool Traced>
flow eval_call(cursor& c, const cell* fn_in, const cell* name_in, bool infix, const cell* path,
               uint32_t path_pos, node_t lookup) {
  sysrt::check_native_stack();
  cell fn = *fn_in;
  cell name = *name_in;
  function::unwrap_op(&fn);
  uint32_t t = type_of(&fn);
  // Fast path: if, unless and either run inline (eval/control_inline.h).
  if (!Traced && t == type::native && !infix && !path) {
    if (int kind = control_inline::kind_of(&fn)) return control_inline::run(c, &fn, &name, kind);
  }
  if (trace::now<Traced>()) [[unlikely]] {
    cell code = c.code();
    uint32_t at = c.pos > c.index ? c.pos - 1 : c.pos;  // the word or path that called
    trace::fire(trace::event::open, &code, at, &name, &fn);
    c.refresh();
  }
  // The call's frame: an infix call's frame begins at its left operand, which its result
  // replaces; a prefix call first pushes the function as a placeholder, which its result
  // replaces (end_call).
  if (infix)
    stack::top--;
  else
    stack::push(&fn);
  if (t == type::function)
    stack::open_interpreted_function_frame(&name);
  else
    stack::open_interpreted_native_frame(&name);
  if (infix) stack::top++;
  return arguments_and_invoke<Traced>(c, fn, name, t, infix, path, path_pos, lookup, 0);
}

namespace {

// While a method copy runs from its frozen body (core/frozen_runs.h): a literal block taken as
// it stands (pushed, the cursor past it) where the callee only evaluates it in place (the
// conditionals, `any`, `all`) or `make` binds it to a new object; false, nothing done, else.
[[gnu::noinline]] bool frozen_literal(cursor& c, const cell* fn, uint32_t i) {
  if (type_of(fn) == type::action) {  // make's spec
    const cell* type = stack::arguments;
    if (i != 1 || !(type_of(type) == type::object || (type_of(type) == type::datatype_ &&
                                                      datatype_type::id_of(type) == type::object)))
      return false;
  }
  if (!control_inline::literal_block_at(c)) return false;
  stack::push(c.value());
  c.pos++;
  return true;
}
// The callees frozen_literal takes literals for.
[[gnu::always_inline]] inline bool keeps_frozen_literals(uint32_t t, const cell* fn) {
  static_assert(natives::id::if_ == 1 && natives::id::all == 5);
  uint32_t index = function::table_index_of(fn);
  return frozen_runs::active() && ((t == type::native && index >= natives::id::if_ &&
                                    index <= natives::id::all) ||
                                   (t == type::action && index == 1));
}

// A call from its fixed argument `first` on (an index among its descriptors), its frame open
// and the arguments before `first` on the stack.
template <bool Traced, only Only>
[[gnu::always_inline]] inline flow arguments_and_invoke(cursor& c, cell& fn, cell& name,
                                                        uint32_t t, bool infix, const cell* path,
                                                        uint32_t path_pos, node_t lookup,
                                                        uint32_t first) {
  auto fail = [&](flow f) {
    stack::close_frame_dropping();
    if (!infix) stack::top--;  // the placeholder
    return f;
  };

  binder::descriptors desc(&fn);
  bool keeps = !Traced && Only != only::function && keeps_frozen_literals(t, &fn);
  // Fixed arguments.
  {
    uint32_t i = first;
    const cell* d = desc.first + first;
    if (infix) {
      // The left operand, on the stack already, is the first argument.
      for (; d < desc.count && binder::is_argument(d); ++d, ++i) {
        if (binder::is_return(d)) continue;
        binder::check(&fn, &name, d, stack::arguments, 0);
        ++d, ++i;
        break;
      }
    }
    // The leading plain arguments without the walk's tests of each descriptor's kind.
    for (const cell* plain_end = desc.first + descriptor::plain_arguments(desc.count);
         d < plain_end; ++d, ++i) {
      if (c.at_tail()) [[unlikely]] binder::missing(&fn, &name, i);
      flow f = keeps && frozen_literal(c, &fn, i) ? flow::normal : eval_operand<Traced>(c, infix);
      if (f != flow::normal) [[unlikely]] return fail(f);
      binder::check(&fn, &name, d, stack::last_value(), i);
    }
    for (; d < desc.count && binder::is_argument(d); ++d, ++i) {
      if (binder::is_return(d)) continue;
      bool missing = false;
      flow f = (!c.at_tail() && arg_kind::of(d) == arg_kind::normal)
                   ? (keeps && frozen_literal(c, &fn, i) ? flow::normal
                                                         : eval_operand<Traced>(c, infix))
                   : fetch_argument<Traced>(c, d, infix, missing);
      if (missing) [[unlikely]] binder::missing(&fn, &name, i);
      if (f != flow::normal) [[unlikely]] return fail(f);
      binder::check(&fn, &name, d, stack::last_value(), i);
    }
  }

  // Refinement slots: function! lays out every slot of its context; natives get positions,
  // every one absent until a path names it (a native made at run time may have fewer
  // refinements in its spec than its entry reads).
  if (desc.refinements() > binder::max_refinements) [[unlikely]] fire(err::internal_limit_hit);
  int32_t refs[binder::max_refinements];
  cell* base = stack::arguments;
  if (t == type::function)
    binder::push_function_slots(&fn, desc, base);
  else if (path)
    for (int32_t& r : refs) r = -1;

  if (path && static_cast<int32_t>(path_pos) < block::rs_length(path)) {
    binder::binding b{&fn, &name, t == type::function, stack::index_of(base), refs};
    flow f = binder::path_refinements(b, desc, path, path_pos, [&](const cell* d) {
      bool missing;
      flow g = fetch_argument<Traced>(c, d, infix, missing);
      c.refresh();
      if (missing) [[unlikely]] binder::missing(&fn, &name, binder::word_index(desc, d));
      return g;
    });
    if (f != flow::normal) return fail(f);
  }

  // The call. An exit raised in C++ code that it runs (a comparator, a change handler) comes
  // back here as a status: this call is not its target.
  if (trace::now<Traced>()) [[unlikely]] {
    cell code = c.code();
    trace::fire(trace::event::call, &code, c.pos, &name, &fn);
  }
  flow f = catching_exits_flow(
      [&]() __attribute__((always_inline)) {
        return invoke<Traced, Only>(t, &fn, path ? refs : binder::no_refinements.refs, lookup);
      });
  return end_call<Traced>(c, f, &name, !infix);
}

}  // namespace

flow call_from_argument(cursor& c, const cell* fn_in, const cell* name_in, uint32_t first,
                        const cell* path) {
  cell fn = *fn_in;
  cell name = *name_in;
  return arguments_and_invoke<false>(c, fn, name, type_of(&fn), false, path, path ? 1 : 0, 0,
                                     first);
}

flow call_routine(const cell* fn) {
  uint32_t index = function::routine_number_of(fn);
  routine_entry e = function::routine_table_entry(index);
  if (!e) fire(err::internal_routines);
  // Without arguments the result slot lies at the top: taken in, so what a routine builds
  // there stays in the collector's sight.
  if (stack::top == stack::arguments) stack::push_unset();
  e(stack::arguments);
  stack::top = stack::arguments + 1;
  return flow::normal;
}

namespace {

// A function found in an object's field by a path element, called as the object's own path
// step leads to it: the element bound to the field's slot, the object's context for lookups.
// `Ends`: the caller knows the path ends at the method (no refinements to walk for).
template <bool Traced, bool Ends>
flow call_method(cursor& c, const cell* object, const cell* field, cell elem, const cell* path,
                 uint32_t path_pos) {
  node_t ctx = object::context_of(object);
  word::bind(&elem, ctx, static_cast<uint32_t>(field - context::values_held(ctx)));
  cell fn = *field;
  if (Traced || type_of(&fn) != type::function) [[unlikely]]
    return eval_call<Traced>(c, &fn, &elem, false, path, path_pos, ctx);
  return plain_function_call(c, fn, elem, Ends ? nullptr : path, path_pos, ctx);
}

// The walk of a path from its head's value: each value reached and the selector that reached it
// kept on the stack, each step taken by the parent's datatype (out of line: the common paths
// are answered before it).
template <bool Traced>
[[gnu::noinline]] flow walk_path(cursor& c, cell path, cell head, const cell* hv, int32_t len, bool set,
                                 bool get, bool case_) {
  // The value to store in set mode is the last pushed value.
  cell to_set;
  if (set) to_set = *stack::last_value();

  // Walk: each value reached and the selector that reached it are kept on the stack (so the
  // collector sees them, and a scalar changed in place can be stored back into its container).
  uint32_t start = stack::index_of(stack::top);
  stack::push(hv);   // value 0
  stack::push(&head);  // its selector: the head word
  auto value_at = [&](int32_t k) { return stack::at_index(start + 2 * uint32_t(k)); };
  auto selector_at = [&](int32_t k) { return stack::at_index(start + 2 * uint32_t(k) + 1); };
  for (int32_t i = 1; i < len; ++i) {
    cell elem = *(block::rs_head(&path) + i);
    uint32_t at = series::index_of(&path) + static_cast<uint32_t>(i);
    if (trace::now<Traced>()) [[unlikely]] trace::fire(trace::event::fetch, &path, at, nullptr, &elem);
    uint32_t et = type_of(&elem);
    if (et == type::get_word) {
      elem = *context::get_value(&elem);
    } else if (et == type::paren) {
      flow f = eval_block(&elem, false);
      if (f != flow::normal) {
        stack::top = stack::at_index(start);
        return f;
      }
      elem = *stack::last_value();
      stack::top--;
    }
    if (trace::now<Traced>()) [[unlikely]] trace::fire(trace::event::push, &path, at, nullptr, &elem);
    if (type_of(&elem) == type::unset) fire(err::script_invalid_path, &path, &elem);
    bool last = i == len - 1;
    cell* parent = value_at(i - 1);
    cell* gparent = i >= 2 ? value_at(i - 2) : nullptr;
    // Fast path: an object's field through the lookup cache (eval/fast_paths.h).
    if (type_of(parent) == type::object) {
      if (last && set) {
        if (fast_paths::set_object_field(parent, &elem, &to_set)) {
          stack::top = stack::at_index(start);
          stack::push(&to_set);
          return flow::normal;
        }
      } else if (const cell* field = fast_paths::object_field(parent, &elem)) {
        cell next = *field;
        if (!(function::is_any_function(type_of(&next)) && !set && !get)) {
          stack::push(&next);
          stack::push(&elem);
          continue;
        }
        stack::top = stack::at_index(start);
        return call_method<Traced>(c, parent, field, elem, &path, static_cast<uint32_t>(i + 1));
      }
    }
    // Fast path: a block's value picked by an integer within it.
    if (!(last && set)) {
      if (const cell* picked = fast_paths::block_pick(parent, &elem)) {
        cell next = *picked;
        if (!(function::is_any_function(type_of(&next)) && !set && !get)) {
          stack::push(&next);
          stack::push(&elem);
          continue;
        }
      }
    }
    const action_row& row = registry::row(type_of(parent));
    if (!row.eval_path) bad_path_type(&path, i, &elem, parent);
    const cell* r = row.eval_path(parent, &elem, (last && set) ? &to_set : nullptr, &path, gparent,
                            nullptr, i, case_, get, last);
    if (last && set) {
      // A value held by value (a scalar) changed in place is stored back into what holds it,
      // up the path until a series or object (changed in place) or the head word.
      for (int32_t k = i - 1; k >= 0; --k) {
        cell* changed = value_at(k);
        uint32_t t = type_of(changed);
        bool by_reference = is_any_block(t) || is_any_string(t) || t == type::object ||
                            t == type::error || t == type::port || t == type::map ||
                            t == type::binary || t == type::vector || t == type::image ||
                            t == type::bitset || t == type::hash;
        if (by_reference) break;
        if (k == 0) {
          cell w = *selector_at(0);
          context::set_value(&w, changed);
          break;
        }
        cell* holder = value_at(k - 1);
        cell key = *selector_at(k);
        cell value = *changed;
        const action_row& hrow = registry::row(type_of(holder));
        if (!hrow.eval_path) break;
        hrow.eval_path(holder, &key, &value, &path, k >= 2 ? value_at(k - 2) : nullptr, nullptr,
                       k, case_, false, true);
      }
      stack::top = stack::at_index(start);
      stack::push(&to_set);
      return flow::normal;
    }
    cell next = *r;
    if (function::is_any_function(type_of(&next)) && !set && !get) {
      node_t lookup = type_of(parent) == type::object ? object::context_of(parent) : 0;
      stack::top = stack::at_index(start);
      return eval_call<Traced>(c, &next, &elem, false, &path, static_cast<uint32_t>(i + 1), lookup);
    }
    stack::push(&next);
    stack::push(&elem);
  }
  cell result = *value_at(len - 1);
  stack::top = stack::at_index(start);
  stack::push(&result);
  return flow::normal;
}

}  // namespace

template <bool Traced>
flow eval_path(cursor& c, const cell* path_in, bool set, bool get, bool case_) {
  cell path = *path_in;
  int32_t len = block::rs_length(&path);
  if (len <= 0) fire(err::script_empty_path);
  cell head = *block::rs_head(&path);
  if (trace::now<Traced>()) [[unlikely]] {
    trace::fire(trace::event::enter, &path, series::index_of(&path), nullptr, nullptr);
    trace::fire(trace::event::fetch, &path, series::index_of(&path), nullptr, &head);
  }
  if (type_of(&head) != type::word) fire(err::script_word_first, &path);
  const cell* hv = bound_value(&head);
  if (!hv) hv = context::get_value(&head);
  if (type_of(hv) == type::unset) fire(err::script_unset_path, &path, &head);
  if (function::is_any_function(type_of(hv))) {
    if (set) fire(err::script_invalid_path_set, &path);
    if (get) fire(err::script_invalid_path_get, &path);
    cell fn = *hv;
    flow f = eval_call<Traced>(c, &fn, &head, false, &path, 1, 0);
    if (f == flow::normal && trace::now<Traced>()) [[unlikely]] {
      cell result = *stack::last_value();
      trace::fire(trace::event::exit, &path, series::index_of(&path) + uint32_t(len), nullptr,
                  &result);
      c.refresh();
    }
    return f;
  }
  // Fast path: block/integer and block/:word read or set without the walk (eval/fast_paths.h).
  if (!Traced && len == 2 && type_of(hv) == type::block) {
    cell elem = *(block::rs_head(&path) + 1);
    // A get-word is read again by the walk when this declines: reading changes nothing.
    if (type_of(&elem) == type::get_word) elem = *context::get_value(&elem);
    if (set) {
      if (type_of(&elem) == type::integer) {
        // The block's own path step: poke, with its checks, owners and errors.
        cell target = *hv;
        cell value = *stack::last_value();
        series::poke(&target, integer_type::value_of(&elem), &value, &elem);
        stack::push(&value);
        return flow::normal;
      }
    } else if (const cell* picked = fast_paths::block_pick(hv, &elem)) {
      cell next = *picked;
      if (!(function::is_any_function(type_of(&next)) && !get)) {
        stack::push(&next);
        return flow::normal;
      }
    }
  }
  // Fast path: object/field read or set without the walk (eval/fast_paths.h).
  if (!Traced && len == 2 && type_of(hv) == type::object) {
    cell elem = *(block::rs_head(&path) + 1);
    if (type_of(&elem) == type::word) {
      if (set) {
        cell value = *stack::last_value();
        if (fast_paths::set_object_field(hv, &elem, &value)) {
          stack::push(&value);
          return flow::normal;
        }
      } else if (const cell* field = fast_paths::object_field(hv, &elem)) {
        cell next = *field;
        if (!(function::is_any_function(type_of(&next)) && !get)) {
          stack::push(&next);
          return flow::normal;
        }
        return call_method<false, true>(c, hv, field, elem, &path, 2);
      }
    }
  }
  return walk_path<Traced>(c, path, head, hv, len, set, get, case_);
}

flow eval_next(const cell* block, uint32_t& index_out) {
  cell code = *block;
  cursor c(&code);
  stack::open_native_frame(&body_name);
  if (c.at_tail()) {
    stack::arguments->header = type::unset;
    stack::top = stack::arguments + 1;
    stack::close_frame_to_result();
    index_out = c.pos;
    return flow::normal;
  }
  flow f = eval_expression(c, false);
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  index_out = c.pos;
  *stack::arguments = *stack::last_value();
  stack::top = stack::arguments + 1;
  stack::close_frame_to_result();
  return flow::normal;
}

flow call_with_arguments(const cell* fn_in, const cell* name) {
  cell fn = *fn_in;
  function::unwrap_op(&fn);
  uint32_t t = type_of(&fn);
  if (eval_log::on && t == type::routine) [[unlikely]]
    eval_log::record(eval_log::site::call, &fn);
  switch (t) {
    case type::function: {
      binder::push_function_slots(&fn, binder::descriptors(&fn), stack::arguments);
      return call_function(&fn, 0);
    }
    case type::native:
    case type::action:
      // Natives take their types as checked (an integer given to `if` was run as a block),
      // so a value of another type is the caller's error, as is a missing one.
      binder::check_given(&fn, name, binder::descriptors(&fn), UINT32_MAX);
      if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, &fn);
      return function::entry_of(&fn)(binder::no_refinements.refs);
    case type::routine:
      return call_routine(&fn);
    default:
      fire(err::internal_not_done);
  }
}

flow apply(const cell* fn_in, const cell* name_in, const cell* args_in, bool all, bool safer,
           const cell* path, uint32_t path_pos) {
  cell fn = *fn_in;
  cell name = *name_in;
  cell args = *args_in;
  function::unwrap_op(&fn);
  uint32_t t = type_of(&fn);
  bool is_fn = t == type::function;
  // The call's placeholder, as the interpreter pushes it (the argument block stays alive as
  // the caller's argument).
  cell* placeholder = stack::push(&fn);
  uint32_t placeholder_index = stack::index_of(placeholder);
  if (is_fn)
    stack::open_interpreted_function_frame(&name);
  else
    stack::open_interpreted_native_frame(&name);
  uint32_t base = stack::index_of(stack::arguments);
  binder::descriptors desc(&fn);
  cursor c(&args);

  auto fail = [&](flow f) {
    stack::close_frame_dropping();
    stack::top = stack::at_index(placeholder_index);
    return f;
  };
  // The next argument: an expression of the block, or none!/false past its end.
  auto next_value = [&](bool truth) -> flow {
    if (c.at_tail()) {
      if (truth)
        stack::push_logic(false);
      else
        stack::push_none();
      return flow::normal;
    }
    flow f = eval_expression(c, false);
    c.refresh();
    return f;
  };

  // Fixed arguments.
  const cell* d = desc.first;
  uint32_t arg_index = 0;
  for (; d < desc.count && binder::is_argument(d); ++d) {
    if (binder::is_return(d)) continue;
    if (c.at_tail() && !all) binder::missing(&fn, &name, arg_index);
    flow f = next_value(false);
    if (f != flow::normal) return fail(f);
    binder::check(&fn, &name, d, stack::last_value(), arg_index++);
  }
  const cell* refinements_start = d;
  int32_t refs[binder::max_refinements];
  for (int32_t& r : refs) r = -1;
  if (desc.refinements() > binder::max_refinements) fire(err::internal_limit_hit);
  if (is_fn) binder::push_function_slots(&fn, desc, stack::at_index(base));
  binder::binding b{&fn, &name, is_fn, base, refs};
  auto next = [&](const cell*) { return next_value(false); };
  // A refinement set from the block: its truth value first, then its arguments (skipped, not
  // evaluated, when it is inactive under safer).
  auto refine_from_block = [&](const cell* r) -> flow {
    flow f = next_value(true);
    if (f != flow::normal) return f;
    bool active = !is_false(stack::last_value());
    stack::top--;
    if (active || !safer) return binder::refine(b, desc, r, active, next);
    if (is_fn) logic_type::make_at(stack::at_index(base + descriptor::slot(r)), false);
    for (const cell* a = r + 1; a < desc.count && binder::is_argument(a) && !binder::is_return(a);
         ++a)
      if (!c.at_tail()) c.pos++;
    return flow::normal;
  };
  // Refinements named by the path are active.
  if (path) {
    flow f = binder::path_refinements(b, desc, path, path_pos, next);
    if (f != flow::normal) return fail(f);
  }
  if (all) {
    for (const cell* r = refinements_start; r < desc.count; ++r) {
      if (type_of(r) != type::refinement) continue;
      flow f = refine_from_block(r);
      if (f != flow::normal) return fail(f);
    }
  } else {
    while (!c.at_tail()) {
      cell r = *c.value();
      if (type_of(&r) != type::refinement) fire(err::script_invalid_arg, &r);
      c.pos++;
      const cell* found = binder::find_refinement(desc, word::symbol_of(&r));
      if (!found) fire(err::script_no_refine, &name, &r);
      flow f = refine_from_block(found);
      if (f != flow::normal) return fail(f);
    }
  }
  flow f = catching_exits_flow([&] {
    return trace::active ? invoke<true>(t, &fn, refs, 0) : invoke<false>(t, &fn, refs, 0);
  });
  if (f != flow::normal) return fail(f);
  stack::close_frame();
  cell* p = stack::at_index(placeholder_index);
  *p = *(stack::top - 1);
  stack::top = p + 1;
  return flow::normal;
}

flow do_block(const cell* block, cell* out) {
  cell b = *block;
  stack::open_native_frame(&body_name);
  flow f = eval_block(&b, true);
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  *out = *stack::arguments;
  stack::close_frame_dropping();
  return flow::normal;
}

flow do_value(const cell* value) {
  cell v = *value;
  uint32_t t = type_of(&v);
  if (t == type::block || t == type::paren) return eval_block(&v, false);
  // One value as its own code: a block holding it.
  cell* b = block::push_only(1);
  block::append_copy(b, &v);
  cell code = *b;
  stack::top--;
  stack::push(&code);  // keep the code block alive while it runs
  cursor c(&code);
  flow f = eval_expression(c, false);
  if (f != flow::normal) return f;
  cell result = *stack::last_value();
  stack::top -= 2;
  stack::push(&result);
  return flow::normal;
}

// The instances other files call.
template flow eval_expression<true>(cursor&, bool, bool);
template flow eval_expression<false>(cursor&, bool, bool);
template flow eval_infix<true>(cursor&, const cell*);
template flow eval_infix<false>(cursor&, const cell*);
template flow eval_call<true>(cursor&, const cell*, const cell*, bool, const cell*, uint32_t, node_t);
template flow eval_call<false>(cursor&, const cell*, const cell*, bool, const cell*, uint32_t, node_t);
template flow eval_path<true>(cursor&, const cell*, bool, bool, bool);
template flow eval_path<false>(cursor&, const cell*, bool, bool, bool);

const cell* body_word() { return &body_name; }

void init() {
  evaluator::installed = {eval_block, call_with_arguments, call_function, trace::error_raised,
                          [] { return trace::active || sysrt::interrupt_pending != 0; }};
  words::rooted_global_word(words::sym.body_, &body_name);
  words::rooted_global_word(words::sym.anon, &anon_name);
  words::rooted_global_word(words::sym.set_path, &set_path_name);
  fast_paths::init();
  control_inline::init();
  compiled::init();
  vm::init();
  eval_log::init();
  compiled::quiet_at_calls = eval_log::on || compiled::testing;
  collector::add_mark_callback(mark_roots);
}

}  // namespace kaz::interp
