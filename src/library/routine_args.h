// What a routine's entry works with, for every layer's routines: its arguments are consecutive
// cells from the first, which is also the result slot the entry writes.
#pragma once

#include <cstdint>

#include "datatypes/integer.h"
#include "datatypes/simple_types.h"
#include "runtime/cell.h"

namespace kaz::routine_args {

// Argument i (0-based).
inline cell* arg(cell* a, uint32_t i) { return a + i; }
inline bool logic_arg(const cell* a, uint32_t i) {
  return type_of(a + i) == type::logic && logic_type::value_of(a + i) != 0;
}

// The result, written into the slot over the first argument (its header flags dropped).
inline void set_unset(cell* a) { a->header = type::unset; }
inline void set_logic(cell* a, bool v) { logic_type::make_at(a, v); }
inline void set_integer(cell* a, int32_t v) {
  set_unset(a);
  integer_type::init_cell(a, v);
}

}  // namespace kaz::routine_args
