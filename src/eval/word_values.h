// Reading a word's value as the interpreter reads it: shared by the interpreter and its inline
// paths.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/context.h"
#include "core/stack.h"
#include "core/word.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::interp {

// The value cell of a bound word, or null when it cannot be read without an error; with
// `write`, a cell to write a new value into (context::slot_to_write).
template <bool write>
[[gnu::always_inline]] inline std::conditional_t<write, cell*, const cell*> bound_slot(
    const cell* w) {
  node_t ctx = word::context_of(w);
  if (ctx == 0 || word::index_of(w) == word::unbound_index) return nullptr;
  const cell* h = context::header_cell(ctx);
  if (h->header & context_flag::on_stack) {
    uint32_t values = context::values_index_of(h);
    if (values == context::no_values) return nullptr;
    return stack::at_index(values + word::index_of(w));
  }
  node_t values = context::values_index_of(h);  // a context's values node
  if (values == 0) return nullptr;
  series_buffer* s = memory::buffer_of(values);
  if constexpr (write) {
    return context::slot_to_write(s, word::index_of(w));
  } else {
    const cell* v = s->cells() + word::index_of(w);
    if (type_of(v) == type::stand_in) [[unlikely]] return context::make_stand_in(ctx, word::index_of(w));
    return v;
  }
}
[[gnu::always_inline]] inline const cell* bound_value(const cell* w) { return bound_slot<false>(w); }
[[gnu::always_inline]] inline cell* bound_value_rw(const cell* w) { return bound_slot<true>(w); }

}  // namespace kaz::interp
