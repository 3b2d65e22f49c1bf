// The routines of the terminal back-end, declared from src/view/10-backend.kaz by their number
// in the routines table; the rows are in tui_routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::tui {

namespace routine_index {
enum : uint32_t {
#define ROUTINE(number, name, entry, word, arity, result) name = number,
#include "view/tui_routines.def"
#undef ROUTINE
};
constexpr uint32_t numbers[] = {
#define ROUTINE(number, name, entry, word, arity, result) number,
#include "view/tui_routines.def"
#undef ROUTINE
};
static_assert(routine_numbers::fit(routine_numbers::tui, numbers),
              "a back-end routine's number is outside its range or taken twice");
}  // namespace routine_index

// Adds the back-end's entries to the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::tui
