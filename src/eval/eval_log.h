// The observation log (KAZ_EVAL_LOG=file): a line at each entry of a native, action or routine,
// each error raised, each collection and each poll that finds an interrupt, with hashes of what
// any code outside the evaluator could observe there: the frame stack, the value stack, its
// top and argument base, Near, the values index of every running function, and the callee.
// Two runs of one program under different evaluators must write the same log.
#pragma once

#include "runtime/cell.h"

namespace kaz::interp::eval_log {

extern bool on;

// What a line records.
enum class site : char { call = 'c', raise = 'r', collect = 'g', interrupt = 'i' };

// Writes the line of a site; `value` is the callee or the error (null for the others).
void record(site s, const cell* value);

// Opens the log named by KAZ_EVAL_LOG, if set.
void init();

}  // namespace kaz::interp::eval_log
