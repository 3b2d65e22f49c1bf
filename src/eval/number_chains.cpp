// The out-of-line steps of the number chains: a path's number, the rest of a chain in a paren.
#include "eval/number_chains.h"

namespace kaz::interp {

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
