// The out-of-line steps of the number chains: a path's number, the rest of a chain in a paren.
#include "eval/number_chains.h"

namespace kaz::interp {

// The number such a path holds, or null.
const cell* path_number(const cell* path) {
  const cell* hv = path_head_value(path);
  const cell* v = hv ? two_element_value(path, hv) : nullptr;
  return v && fast_paths::number_operand(v) ? v : nullptr;
}

const cell* chain_rest(const cell* at, const cell* end, cell* acc, int depth) {
  return chain_steps(at, end, acc, depth);
}

}  // namespace kaz::interp
