// Registration of the scalar datatypes, one init per datatype file.
#pragma once

#include <cstdint>

#include "core/scalar_cell.h"
#include "runtime/cell.h"

namespace kaz {
namespace integer_type { void init(); }
namespace char_type {
void init();
}  // namespace char_type
namespace float_type { void init(); }
namespace percent_type { void init(); }
namespace pair_type {
void init();
// A pair! keeps x in data2 and y in data3 as the unsigned bits of signed values; x_of and y_of
// cast them back, so a data2 of 0xFFFFFFFF reads as -1.
inline int32_t x_of(const cell* p) { return static_cast<int32_t>(p->data2); }
inline int32_t y_of(const cell* p) { return static_cast<int32_t>(p->data3); }
// Changes x alone; data1 and data3 keep what the cell held.
inline void set_x(cell* p, int32_t x) { p->data2 = static_cast<uint32_t>(x); }
// A pair! cell.
constexpr cell make(int32_t x, int32_t y) {
  // Built as a constant expression with data1 always 0, so pair! values can be made at compile
  // time.
  return cell{type::pair, 0, static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
}
}  // namespace pair_type
namespace point2d_type { void init(); }
namespace point3d_type { void init(); }
namespace triple_type { void init(); }
namespace bitset_type { void init(); }
namespace tuple_type { void init(); }
namespace time_type { void init(); }
namespace date_type { void init(); }
namespace money_type { void init(); }
}  // namespace kaz
