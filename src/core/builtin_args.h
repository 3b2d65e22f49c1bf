// The arguments of a native's or an action's call as its entry reads them: the arguments from
// stack::arguments on (the first is also the result slot), and `refs`, one position per
// refinement in spec order (-1 when absent). Refinements are named by their generated ordinals
// (`natives::do__ref::next`), never by bare numbers.
#pragma once

#include <cstdint>

#include "core/stack.h"

namespace kaz::builtin {

// The argument at position i (0 the first).
inline cell* arg(uint32_t i) { return stack::arguments + i; }

// Whether refinement k was given.
inline bool ref(const int32_t* refs, uint32_t k) { return refs[k] >= 0; }

// The n-th argument (0 the first) of refinement k, or null when the refinement is absent.
inline cell* ref_arg(const int32_t* refs, uint32_t k, uint32_t n = 0) {
  return refs[k] >= 0 ? stack::arguments + static_cast<uint32_t>(refs[k]) + n : nullptr;
}

}  // namespace kaz::builtin
