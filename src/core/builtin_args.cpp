// The built-ins' shared validators (core/builtin_args.h).
#include "core/builtin_args.h"

#include "core/function.h"
#include "core/scalar_cell.h"

namespace kaz::builtin {

// The three cells are built on this frame and passed by address to fire; expect_arg is
// [[noreturn]], so fire never comes back here.
void expect_arg(const cell* value, uint32_t n) {
  cell name;
  stack::get_call_name(&name);
  cell dt = datatype_type::make(type_of(value));
  cell word;
  function::spec_word_at(n, &word);
  fire(err::script_expect_arg, &name, &dt, &word);
}

}  // namespace kaz::builtin
