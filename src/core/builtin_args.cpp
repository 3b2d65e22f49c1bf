// The built-ins' shared validators (core/builtin_args.h).
#include "core/builtin_args.h"

#include "core/function.h"

namespace kaz::builtin {

void expect_arg(const cell* value, uint32_t n) {
  cell name;
  stack::get_call_name(&name);
  cell dt{type::datatype_, type_of(value), 0, 0};
  cell word;
  function::spec_word_at(n, &word);
  fire(err::script_expect_arg, &name, &dt, &word);
}

}  // namespace kaz::builtin
