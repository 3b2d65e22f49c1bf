// The library's routines table: C++ entries, each declared from Kaz with `make routine!` and
// its number while the library's top level runs. The rows are in routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::library {

// The rows' numbers by name (routine_index::quit_return ...), each routine's arguments'
// positions (routine_index::count_chars_arg::pos) and words (core/routine_rows.h).
namespace routine_index {
#define KAZ_ROUTINES_DEF "library/routines.def"
#include "core/routine_rows.h"
#undef KAZ_ROUTINES_DEF
static_assert(routine_numbers::fit(routine_numbers::library, numbers),
              "a library routine's number is outside the library's ranges or taken twice");
}  // namespace routine_index

// Fills the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::library
