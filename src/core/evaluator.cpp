// The table of evaluator entry points that the interpreter installs at start-up, and the chain
// of code being evaluated that errors read their `near` from.
#include "core/evaluator.h"

#include "core/frozen_runs.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"

namespace kaz::evaluator {

entries installed{};
code_link* code_chain = nullptr;

void near_code(cell* out) {
  for (const code_link* l = code_chain; l; l = l->outer) {
    if (memory::buffer_of(series::node_of(l->code))->flags & series_flag::library) continue;
    *out = *l->code;
    set_type(out, type::block);  // a paren's code too
    out->data1 = l->start;
    // A frozen body's block run for a method copy: the copy's own (core/frozen_runs.h).
    if (memory::buffer_of(series::node_of(out))->flags & series_flag::frozen) [[unlikely]] {
      cell held = *out;
      if (node_t twin = frozen_runs::near_block(series::node_of(&held)))
        *out = series::make(type::block, twin, series::index_of(&held));
    }
    return;
  }
  *out = unset_type::make();
}

}  // namespace kaz::evaluator
