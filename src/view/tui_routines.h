// The routines of the terminal back-end, declared from src/view/10-backend.kaz by their number
// in the routines table; the rows are in tui_routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::tui {

// The rows' numbers by name, each routine's arguments' positions
// (routine_index::size_text_arg::value) and words (core/routine_rows.h).
namespace routine_index {
#define KAZ_ROUTINES_DEF "view/tui_routines.def"
#include "core/routine_rows.h"
#undef KAZ_ROUTINES_DEF
static_assert(routine_numbers::fit(routine_numbers::tui, numbers),
              "a back-end routine's number is outside its range or taken twice");
}  // namespace routine_index

// Adds the back-end's entries to the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::tui
