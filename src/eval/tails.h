// The interpreter's walk taken up part way: where compiled code hands a block, an expression,
// a call or a conditional back to the interpreter, the interpreter goes on from the cursor as
// if it had walked there itself (nothing is evaluated twice).
#pragma once

#include <cstdint>

#include "core/evaluator.h"
#include "eval/interpreter.h"

namespace kaz::interp {

// The rest of a block's expressions from the cursor, in the current frame (`near` is the
// block's link in the chain of running code).
flow expressions_from(cursor& c, evaluator::code_link& near);

// A block's expressions in the current frame, as eval_body runs them once its checks passed
// (no trace active).
flow expressions_of(const cell* block);

// A block's expressions while a trace is active (eval_body's way).
flow eval_body_traced(const cell* block);

// The operators that follow the value just pushed, from the cursor (none: nothing done).
flow infix_from(cursor& c);

// An operator's call with both operands evaluated (the left one below the right one).
flow call_infix_evaluated(const cell* op, const cell* name);

// A prefix call from its fixed argument `first` on: the function pushed as its placeholder, its
// frame open and its arguments before `first` on the stack. (A conditional handed back part
// way goes on this way too: the native's own call gives what the inline one gives.) `first`
// equal to the number of fixed arguments binds the slots, the refinements `path` names after
// its head (when given) and their arguments, and makes the call.
flow call_from_argument(cursor& c, const cell* fn, const cell* name, uint32_t first,
                        const cell* path = nullptr);


}  // namespace kaz::interp
