// A function's activation and the end of its body's run, shared by the interpreter's calls and
// compiled ones.
#pragma once

#include "core/context.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/stack.h"
#include "eval/compiled.h"
#include "eval/eval_log.h"
#include "eval/interpreter.h"
#include "eval/trace.h"

namespace kaz::interp {

/*
 * A function's activation: its context's values put back however the call ends (an error or
 * an exit out of a trace event crosses this frame, and the outer activation of a recursive
 * function must read its own values again). The traced instance also sets the tracing state
 * the function asks for and puts the caller's back.
 */
template <bool Traced>
struct activation {
  node_t ctx;
  uint32_t values;
  // Its values begin at stack index `index` (the caller's kept to be put back).
  [[gnu::always_inline]] activation(node_t c, const cell&, uint32_t index) : ctx(c) {
    cell* h = context::header_cell_rw(c);
    values = context::values_index_of(h);
    context::set_values_index_of(h, index);
  }
  [[gnu::always_inline]] ~activation() { context::set_values_index(ctx, values); }
};
template <>
struct activation<true> : activation<false> {
  bool tracing;
  bool builtin;
  activation(node_t c, const cell& fn, uint32_t index)
      : activation<false>(c, fn, index),
        tracing(trace::tracing),
        builtin((fn.header & function_flag::builtin) != 0) {
    if (fn.header & (function_flag::no_trace | function_flag::builtin)) trace::tracing = false;
    if (fn.header & function_flag::trace) trace::tracing = trace::active;
  }
  ~activation() {
    trace::tracing = tracing;
    if (builtin && trace::switched) [[unlikely]] {
      trace::tracing = trace::traced();  // `trace true/false` returns to the traced code
      trace::switched = false;
    }
  }
};

// Whether a call of a function whose body waits runs from the copy's frozen body: in the
// default tier (the reference runs every body as made), with no trace or log observing.
inline bool frozen_call(const cell* fn) {
  return compiled::mode == compiled::tier::standard && !trace::active && !eval_log::on &&
         frozen_runs::may_run(fn);
}
// That run, in the callee's frame (its own context's values at its arguments).
flow run_frozen(const cell& fn);

// A body's status as its function's call ends: `return` gives its value, `exit` unset!.
[[gnu::always_inline]] inline flow function_result(flow f) {
  if (f == flow::return_) {
    stack::set_last(&stack::flow_value);
    stack::top = stack::arguments + 1;
    return flow::normal;
  }
  if (f == flow::exit) {
    stack::arguments->header = type::unset;
    stack::top = stack::arguments + 1;
    return flow::normal;
  }
  return f;
}

}  // namespace kaz::interp
