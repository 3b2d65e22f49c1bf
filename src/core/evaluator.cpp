// The table of evaluator entry points that the interpreter installs at start-up, and the chain
// of code being evaluated that errors read their `near` from.
#include "core/evaluator.h"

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
    return;
  }
  *out = unset_type::make();
}

}  // namespace kaz::evaluator
