// The library's routines table: C++ entries, each declared from Kaz with `make routine!` and
// its number while the library's top level runs. The rows are in routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::library {

// The rows' numbers by name (routine_index::quit_return ...).
namespace routine_index {
enum : uint32_t {
#define ROUTINE(number, name, entry, word, arity, result) name = number,
#include "library/routines.def"
#undef ROUTINE
};
constexpr uint32_t numbers[] = {
#define ROUTINE(number, name, entry, word, arity, result) number,
#include "library/routines.def"
#undef ROUTINE
};
static_assert(routine_numbers::fit(routine_numbers::library, numbers),
              "a library routine's number is outside the library's ranges or taken twice");
}  // namespace routine_index

// Fills the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::library
