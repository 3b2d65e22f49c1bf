// The routines table's size and which layer owns which of its numbers. Each layer lists its
// rows in a .def file (ROUTINE(number, name, entry, "kaz-word", arity, result), then a
// ROUTINE_ARG row per argument; core/routine_rows.h makes their constants); the rows are checked
// against the layer's ranges when they compile, and registration refuses a number out of the
// table or taken twice.
#pragma once

#include <cstddef>
#include <iterator>
#include <cstdint>

namespace kaz::routine_numbers {

constexpr uint32_t max = 400;  // table slots, numbered from 1

// A row's result when the Kaz spec declares none or any-type!: the entry sets its own result.
constexpr int32_t own = -1;

struct range {
  uint32_t first;
  uint32_t last;
};

// Each layer's numbers. The numbers are those the Kaz sources pass to `make routine!`.
constexpr range library[] = {{1, 199}, {230, 239}};  // services, predicates, codecs; tools
constexpr range console[] = {{200, 229}};
constexpr range view[] = {{240, 255}};
constexpr range datatypes[] = {{256, 299}};  // event!'s registration
constexpr range tui[] = {{300, 399}};

namespace detail {
constexpr range all[] = {library[0], library[1], console[0], view[0], datatypes[0], tui[0]};
constexpr bool disjoint_and_inside() {
  for (size_t i = 0; i < std::size(all); ++i) {
    if (all[i].first < 1 || all[i].first > all[i].last || all[i].last > max) return false;
    for (size_t j = i + 1; j < std::size(all); ++j)
      if (all[i].first <= all[j].last && all[j].first <= all[i].last) return false;
  }
  return true;
}
static_assert(disjoint_and_inside(), "routine ranges overlap or leave the table");
}  // namespace detail

// True when every number lies in one of the ranges and no number comes twice.
template <size_t R, size_t N>
constexpr bool fit(const range (&ranges)[R], const uint32_t (&numbers)[N]) {
  for (size_t i = 0; i < N; ++i) {
    bool inside = false;
    for (size_t r = 0; r < R; ++r)
      inside = inside || (numbers[i] >= ranges[r].first && numbers[i] <= ranges[r].last);
    if (!inside) return false;
    for (size_t j = i + 1; j < N; ++j)
      if (numbers[i] == numbers[j]) return false;
  }
  return true;
}

}  // namespace kaz::routine_numbers
