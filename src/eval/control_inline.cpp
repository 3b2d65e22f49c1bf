// if, unless and either run inside the interpreter: what is known of each conditional's native
// value, its spec checked once per value (the call itself runs with the interpreter).
#include "eval/control_inline.h"

#include <cstring>

#include "core/function.h"
#include "core/series_cell.h"
#include "memory/collector.h"

namespace kaz::interp::control_inline {

namespace detail {
known_native known[natives::id::either + 1];
}  // namespace detail

namespace {

using detail::known;
using detail::known_native;
using detail::max_arity;

// The natives' table indexes (kind_of in the header knows the highest) and arities.
constexpr uint32_t if_index = natives::id::if_, unless_index = natives::id::unless,
                   either_index = natives::id::either;
// A kind is its native's table index (kind_of in the header).
static_assert(if_index == if_ && unless_index == unless && either_index == either);

void forget() { std::memset(static_cast<void*>(known), 0, sizeof known); }

void learn(cell* fn, int kind, known_native& k) {
  cell desc_block = *function::descriptors(fn);
  const cell* d = memory::buffer_of(series::node_of(&desc_block))->cells();
  const cell* end =
      memory::buffer_of(series::node_of(&desc_block))->cells_tail() - 1;  // the count cell
  known_native n{};
  n.extra = function::extra_of(fn);
  uint32_t count = 0;
  for (; d < end && type_of(d) == type::typeset; ++d) {
    if (arg_kind::of(d) != arg_kind::normal || count == max_arity) break;
    n.typesets[count++] = *d;
  }
  n.usable = count == arity_of(kind) && d == end && descriptor::refinement_count(end) == 0;
  k = n;
}

}  // namespace

int known_kind(const cell* fn) {
  int kind;
  switch (function::table_index_of(fn)) {
    case if_index: kind = if_; break;
    case unless_index: kind = unless; break;
    case either_index: kind = either; break;
    default: return none;
  }
  known_native& k = known[kind];
  if (k.extra != function::extra_of(fn)) {
    cell f = *fn;
    learn(&f, kind, k);
  }
  return k.usable ? kind : none;
}

void init() {
  forget();
  collector::add_mark_callback(forget);
}

}  // namespace kaz::interp::control_inline
