// The natives: built-in functions whose work the runtime does itself. Each takes its arguments
// from stack::arguments on and one position per refinement (-1 when absent), read through
// core/builtin_args.h with the positions and ordinals of core/native_rows.h, and leaves its
// result in the result slot (stack::arguments).
#pragma once

#include <cstdint>
#include <string>

#include "core/native_rows.h"
#include "core/stack.h"

namespace kaz::natives {

#define NATIVE(index, cname, word, arity, result) flow cname(const int32_t* refs);
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef REF

// One non-blocking pass of the terminal GUI's event loop, which `wait` runs after sleeping; set
// by the back-end while it is active.
extern void (*do_events_once)();

// Fills the natives table from core/natives.def, and the evaluator's table of natives it may
// run quietly (install_quiet_math: the logarithms, exp and square-root; install_quiet_tests:
// not and zero?).
void init();
void install_quiet_math();
void install_quiet_tests();

// Compares every `word: make native! [spec index]` at the top level of a block of loaded code
// with its row: the index's word, arguments (words, order), refinements (names, order, argument
// counts) and result types. Adds a line per disagreement to `problems`; `seen` (count entries)
// marks the rows found.
void check_native_specs(const cell* code, std::string& problems, bool* seen);
// The rows no spec was seen for, one line each.
void check_all_seen(const bool* seen, std::string& problems);
// The same for `word: make action! [spec number]` and core/actions.def (`seen`: slot::count
// entries; the internal slots have no spec).
void check_action_specs(const cell* code, std::string& problems, bool* seen);
void check_all_actions_seen(const bool* seen, std::string& problems);

// Whether the last output of print and prin ended its line (print) or not (prin).
bool last_line_end();

// The word <body> (the name of loop and evaluation frames).
const cell* body_name();

}  // namespace kaz::natives
