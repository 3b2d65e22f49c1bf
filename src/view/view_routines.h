// The View layer's own routines, declared from its Kaz source by their number; the rows are in
// view_routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::view {

// The rows' numbers by name, each routine's arguments' positions
// (routine_index::stand_in_handle_arg::n) and words (core/routine_rows.h).
namespace routine_index {
#define KAZ_ROUTINES_DEF "view/view_routines.def"
#include "core/routine_rows.h"
#undef KAZ_ROUTINES_DEF
static_assert(routine_numbers::fit(routine_numbers::view, numbers),
              "a View layer routine's number is outside its range or taken twice");
}  // namespace routine_index

// Adds the View layer's entries to the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::view
