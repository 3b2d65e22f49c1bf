// The evaluator's entry points as the layers beneath it reach them: an object's body, an error
// spec's set-words, change handlers, sort comparators and port actors run Kaz code through these.
// The evaluator installs them when it starts; nothing beneath it includes its headers.
#pragma once

#include "core/stack.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::evaluator {

struct entries {
  // Evaluates a whole block in a <body> frame (see interp::eval_block).
  flow (*eval_block)(const cell* block, bool to_result);
  // Calls a function value with its arguments on the stack from stack::arguments on.
  flow (*call_with_arguments)(const cell* fn, const cell* name);
  // Calls a function! in the current frame, resolving its words through `lookup` when given.
  flow (*call_function)(const cell* fn, node_t lookup);
  // Tells the trace hook about an error about to be raised (does nothing when not tracing).
  void (*trace_error)(const cell* error);
  // Whether evaluating a block now does more than its expressions: a trace sees each step, an
  // interrupt waits for its poll. Code beneath that would do a block's work itself evaluates
  // the block then.
  bool (*observed)();
};

extern entries installed;

/*
 * The code being evaluated, for the `near` of errors. Each block evaluation that runs
 * expressions links a record of its code and its running expression's index into a chain kept
 * on the native stack (innermost first), and unlinks it however it ends, an error's unwinding
 * included. Near is the innermost record whose block is not library code.
 */
struct code_link {
  code_link* outer;
  const cell* code;  // the block or paren evaluated: a cell on the native stack
  uint32_t start;    // the index of its running expression
};
extern code_link* code_chain;

// Links a record for its lifetime.
struct linked_code {
  code_link link;
  explicit linked_code(const cell* code, uint32_t start) : link{code_chain, code, start} {
    code_chain = &link;
  }
  ~linked_code() { code_chain = link.outer; }
  linked_code(const linked_code&) = delete;
  linked_code& operator=(const linked_code&) = delete;
};

// The user's code at its running expression, as a block! at that index; unset! when no user
// code runs.
void near_code(cell* out);

inline flow eval_block(const cell* block, bool to_result) {
  return installed.eval_block(block, to_result);
}
inline flow call_with_arguments(const cell* fn, const cell* name) {
  return installed.call_with_arguments(fn, name);
}
inline flow call_function(const cell* fn, node_t lookup) {
  return installed.call_function(fn, lookup);
}
inline bool observed() { return !installed.observed || installed.observed(); }
inline void trace_error(const cell* error) {
  if (installed.trace_error) installed.trace_error(error);
}

}  // namespace kaz::evaluator
