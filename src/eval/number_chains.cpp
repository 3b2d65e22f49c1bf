// The out-of-line steps of the number chains: a path's number and head value, the rest of a chain
// in a paren, the set of an object's word.
#include "eval/number_chains.h"

#include "core/object.h"

namespace kaz::interp {

cell* object_slot_to_set(const cell* w, cell* slot) {
  node_t ctx = word::context_of(w);
  const cell* owner = context::owner_cell(ctx);
  if (object::hooks_of(owner) != 0 && type_of(owner) == type::object) return nullptr;
  context::mark_set(ctx, word::index_of(w));
  return slot;
}

const cell* path_head_value(const cell* path) { return head_value_of(cells_of_path(path)); }

// The number such a path holds, or null.
const cell* path_number(const cell* path) {
  path_cells pc = cells_of_path(path);
  const cell* hv = head_value_of(pc);
  const cell* v = hv ? second_value_of(pc, hv) : nullptr;
  return v && fast_paths::number_operand(v) ? v : nullptr;
}

bool chain_paren_operand(const cell* paren, cell* out, int depth) {
  const cell *p, *end;
  if (depth == 0 || !chain_paren_cells(paren, p, end)) return false;
  return chain_operand(p, out, depth - 1) && chain_rest(p + 1, end, out, depth - 1) == end;
}

const cell* chain_rest(const cell* at, const cell* end, cell* acc, int depth) {
  return chain_steps(at, end, acc, depth);
}

}  // namespace kaz::interp
