// The console's routines: the C++ entries of `ask`, `input`, the raw standard-input readers,
// the console engine and its settings, declared from the console's Kaz source by their number;
// the rows are in console_routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::console {

// The rows' numbers by name, each routine's arguments' positions
// (routine_index::read_stdin_arg::buflen) and words (core/routine_rows.h).
namespace routine_index {
#define KAZ_ROUTINES_DEF "console/console_routines.def"
#include "core/routine_rows.h"
#undef KAZ_ROUTINES_DEF
static_assert(routine_numbers::fit(routine_numbers::console, numbers),
              "a console routine's number is outside its range or taken twice");
}  // namespace routine_index

// Adds the console's entries to the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::console
