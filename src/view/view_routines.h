// The View layer's own routines, declared from its Kaz source by their number; the rows are in
// view_routines.def.
#pragma once

#include <cstdint>

#include "core/routine_numbers.h"

namespace kaz::view {

namespace routine_index {
enum : uint32_t {
#define ROUTINE(number, name, entry, word, arity, result) name = number,
#include "view/view_routines.def"
#undef ROUTINE
};
constexpr uint32_t numbers[] = {
#define ROUTINE(number, name, entry, word, arity, result) number,
#include "view/view_routines.def"
#undef ROUTINE
};
static_assert(routine_numbers::fit(routine_numbers::view, numbers),
              "a View layer routine's number is outside its range or taken twice");
}  // namespace routine_index

// Adds the View layer's entries to the routines table (start-up, before the library's top level).
void init_routines();

}  // namespace kaz::view
