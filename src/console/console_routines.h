// The console's routines: the C++ entries of `ask`, `input`, the raw standard-input readers,
// the console engine and its settings, declared from the console's Kaz source by their number;
// the rows are in console_routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::console {

namespace routine_index {
enum : uint32_t {
#define ROUTINE(number, name, entry, word, arity, result) name = number,
#include "console/console_routines.def"
#undef ROUTINE
};
constexpr uint32_t numbers[] = {
#define ROUTINE(number, name, entry, word, arity, result) number,
#include "console/console_routines.def"
#undef ROUTINE
};
static_assert(routine_numbers::fit(routine_numbers::console, numbers),
              "a console routine's number is outside its range or taken twice");
}  // namespace routine_index

// Adds the console's entries to the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::console
