// The in-place, unstable sort.
#include "memory/sort_in_place.h"

namespace kaz::sort {

void in_place(uint8_t* base, size_t n, size_t w, int32_t op, uint32_t flags, compare_fn cb) {
  in_place_by(base, n, w, [=](const uint8_t* x, const uint8_t* y) { return cb(x, y, op, flags); });
}

}  // namespace kaz::sort
