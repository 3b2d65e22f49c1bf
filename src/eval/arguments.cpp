// The argument binder's out-of-line parts: errors naming an argument, the checks of arguments
// given on the stack, a function!'s refinement and local slots, refinements found by name.
#include "eval/arguments.h"

#include "core/symbol.h"
#include "eval/interpreter.h"

namespace kaz::interp::binder {

uint32_t word_index(const descriptors& d, const cell* at) {
  // return: has a descriptor but is not counted among the spec's words.
  uint32_t n = 0;
  for (const cell* x = d.first; x < at; ++x)
    if (!is_argument(x) || !is_return(x)) ++n;
  return n;
}

void wrong_type(const cell* fn, const cell* name, uint32_t n, const cell* value) {
  cell v = *value;
  cell aw;
  function::spec_word_of(fn, n, &aw);
  expect_arg(name, &v, &aw);
}

void missing(const cell* fn, const cell* name, uint32_t n) {
  cell aw;
  function::spec_word_of(fn, n, &aw);
  fire(err::script_no_arg, name, &aw);
}

void check_given(const cell* fn, const cell* name, const descriptors& d, uint32_t limit) {
  auto given = static_cast<uint32_t>(stack::top - stack::arguments);
  uint32_t k = 0;
  for (const cell* x = d.first; x < d.count && k < limit && is_argument(x); ++x) {
    if (is_return(x)) continue;
    if (k >= given) missing(fn, name, k);
    check(fn, name, x, stack::arguments + k, k);
    ++k;
  }
}

void push_refinement_slots(const descriptors& d) {
  bool seen_refinement = false;
  for (const cell* x = d.first; x < d.count; ++x) {
    if (type_of(x) == type::refinement) {
      seen_refinement = true;
      stack::push_logic(false);
    } else if (seen_refinement && !is_return(x)) {
      stack::push_none();
    }
  }
}

void push_locals_one_by_one(uint32_t slots, const cell* base) {
  stack::push_logic(false);  // the /local slot
  while (static_cast<uint32_t>(stack::top - base) < slots) stack::push_none();
}

const cell* find_refinement(const descriptors& d, uint32_t symbol) {
  // The same spelling first (the usual case); then any spelling of the same word.
  for (const cell* c = d.first; c < d.count; ++c)
    if (type_of(c) == type::refinement && word::symbol_of(c) == symbol) return c;
  uint32_t want = symbol::resolve(symbol);
  for (const cell* c = d.first; c < d.count; ++c)
    if (type_of(c) == type::refinement && symbol::resolve(word::symbol_of(c)) == want) return c;
  return nullptr;
}

}  // namespace kaz::interp::binder
