// The table of evaluator entry points that the interpreter installs at start-up.
#include "core/evaluator.h"

namespace kaz::evaluator {

entries installed{};
cell current_code{};

}  // namespace kaz::evaluator
