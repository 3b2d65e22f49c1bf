// Tests over a value of any datatype that read its payload directly: same? and zero?.
#pragma once

#include "runtime/cell.h"

namespace kaz::value_tests {

// Whether two values are the same value: equal payloads (the same series at the same head, the
// same context, the same number bits); tuple! and money! by strict equality.
bool same(const cell* a, const cell* b);
// Whether a number-like value is zero (every component for pair!, tuple! and the points);
// false for other datatypes.
bool zero(const cell* v);

}  // namespace kaz::value_tests
