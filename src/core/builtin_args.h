// The arguments of a built-in's call as its entry reads them, for natives, actions and every
// layer's routines alike. The arguments are consecutive cells; the first is also the result
// slot. Natives and actions read them from stack::arguments on (`arg(i)`), at their generated
// positions (`natives::either_arg::cond`, `actions::find_arg::value`), and are given `refs`, one
// position per refinement in spec order (-1 when absent), named by their generated ordinals
// (`natives::do__ref::next`, `actions::find_ref::same`); bare numbers only for a computed
// position or an internal action slot, which has no spec. A routine is handed its first
// argument's cell and reads from it at its layer's generated positions
// (`arg(a, library::routine_index::count_chars_arg::pos)`).
//
// The validators raise the error themselves, so that an entry's body reads straight.
#pragma once

#include <cstdint>

#include "core/scalar_cell.h"
#include "core/stack.h"
#include "runtime/cell.h"
#include "runtime/fire.h"

namespace kaz::builtin {

// ------------------------------------------------------------------ natives and actions

// The argument at position i (0 the first).
inline cell* arg(uint32_t i) { return stack::arguments + i; }

// Whether refinement k was given.
inline bool ref(const int32_t* refs, uint32_t k) { return refs[k] >= 0; }

// The n-th argument (0 the first) of refinement k, or null when the refinement is absent.
inline cell* ref_arg(const int32_t* refs, uint32_t k, uint32_t n = 0) {
  return refs[k] >= 0 ? stack::arguments + static_cast<uint32_t>(refs[k]) + n : nullptr;
}

// The call's result is unset! or none!: its slot alone stays on the stack.
inline void set_unset() {
  stack::arguments->header = type::unset;
  stack::top = stack::arguments + 1;
}
inline void set_none() {
  stack::arguments->header = type::none;
  stack::top = stack::arguments + 1;
}

// ------------------------------------------------------------------ routines

// Argument i of the routine whose first argument is a.
inline cell* arg(cell* a, uint32_t i) { return a + i; }

// Whether argument i is true (a logic! true; anything else counts as false).
inline bool logic_arg(const cell* a, uint32_t i) {
  return type_of(a + i) == type::logic && logic_type::value_of(a + i) != 0;
}

// ------------------------------------------------------------------ results

// The result, written into the slot a over the first argument (its header flags dropped).
inline void set_unset(cell* a) { a->header = type::unset; }
inline void set_logic(cell* a, bool v) { logic_type::make_at(a, v); }
inline void set_integer(cell* a, int32_t v) {
  set_unset(a);
  integer_type::init_cell(a, v);
}

// ------------------------------------------------------------------ validators

// expect-arg naming the running call, the value's datatype and the word of argument n (0 the
// first) in the call's spec.
[[noreturn]] void expect_arg(const cell* value, uint32_t n);

// expect-arg for argument n unless it is accepted.
inline void expect(bool accepted, const cell* value, uint32_t n) {
  if (!accepted) [[unlikely]]
    expect_arg(value, n);
}

// Argument i when its datatype is t; else expect-arg naming it.
inline cell* typed_arg(uint32_t i, uint32_t t) {
  cell* v = arg(i);
  expect(type_of(v) == t, v, i);
  return v;
}
inline cell* typed_arg(cell* a, uint32_t i, uint32_t t) {
  cell* v = arg(a, i);
  expect(type_of(v) == t, v, i);
  return v;
}

// Argument i of the routine whose first argument is a when its datatype is t; else
// invalid-arg naming it.
inline cell* valid_arg(cell* a, uint32_t i, uint32_t t) {
  cell* v = arg(a, i);
  if (type_of(v) != t) [[unlikely]]
    fire(err::script_invalid_arg, v);
  return v;
}

// An integer!'s value when it is at least `least`; else error e naming the value.
inline int32_t integer_at_least(const cell* v, int32_t least, err e = err::script_invalid_arg) {
  int32_t n = integer_type::value_of(v);
  if (n < least) [[unlikely]]
    fire(e, v);
  return n;
}

}  // namespace kaz::builtin
