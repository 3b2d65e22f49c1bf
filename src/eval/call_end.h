// The end of a call made from the code at a cursor, shared by the interpreter and its inline
// conditionals: the frame closed (its result kept, or dropped with an exit or error status),
// the cursor refreshed, the trace's return event, the placeholder replaced.
#pragma once

#include "core/stack.h"
#include "eval/interpreter.h"
#include "eval/trace.h"

namespace kaz::interp {

// A prefix call's frame closed and its result moved into the place of the function pushed below
// the frame as a placeholder (no trace event to fire).
[[gnu::always_inline]] inline void close_prefix_frame() {
  call_frame* fr = --stack::frame_top;
  cell* base = stack::arguments;
  stack::arguments = stack::at_index(fr->saved_base);
  base[-1] = *base;
  stack::top = base;
}

// A prefix call's end in compiled code (no trace event, no cursor to refresh): its frame closed,
// its result in the placeholder's place, or both dropped with an exit or error status.
[[gnu::always_inline]] inline flow end_prefix_call(flow f) {
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    stack::top--;
    return f;
  }
  close_prefix_frame();
  return flow::normal;
}

// A prefix call's result then replaces the function pushed below its frame as a placeholder.
template <bool Traced>
inline flow end_call(cursor& c, flow f, const cell* name, bool prefix) {
  if (f != flow::normal) {
    stack::close_frame_dropping();
    if (prefix) stack::top--;
    return f;
  }
  if (!trace::now<Traced>()) [[likely]] {
    // The frame closed and the result moved down in one step.
    if (prefix)
      close_prefix_frame();
    else
      stack::close_frame();
    c.refresh();
    return flow::normal;
  }
  stack::close_frame();
  c.refresh();
  cell r = *(stack::top - 1);
  cell code = c.code();
  trace::fire(trace::event::return_, &code, c.pos, name, &r);
  c.refresh();
  if (prefix) {
    stack::top--;
    stack::top[-1] = *stack::top;
  }
  return flow::normal;
}

}  // namespace kaz::interp
