// The conditionals if, unless and either run by the interpreter itself when the word still
// holds the native: no descriptor walk, and literal blocks taken as they stand, with the
// native's frame, argument order, truth rule, errors and exits (only while no trace is active).
#pragma once

#include <cstdint>

#include "core/function.h"
#include "eval/interpreter.h"
#include "eval/word_values.h"

namespace kaz::interp::control_inline {

namespace detail {

constexpr uint32_t max_arity = 3;

/*
 * What is known of the native value last met for each conditional (by its table index): its
 * extra block (the node of its descriptors) and its arguments' typesets, taken from the
 * descriptors once and checked to be the expected spec (only evaluated arguments, no
 * refinement). Emptied at every collection, after which a node may belong to another value.
 */
struct known_native {
  node_t extra;
  bool usable;
  cell typesets[max_arity];
};
extern known_native known[natives::id::either + 1];

}  // namespace detail

// The conditionals, each by its native's table index (kind_of).
enum : int { none = 0, if_, unless, either };
inline uint32_t arity_of(int kind) { return kind == either ? 3 : 2; }

// Whether the value at the cursor is a literal block that no operator follows: its evaluation
// is then the block itself.
[[gnu::always_inline]] inline bool literal_block_at(const cursor& c) {
  const cell* v = c.value();
  if (type_of(v) != type::block) return false;
  if (c.pos + 1 >= c.tail) return true;
  const cell* next = v + 1;
  if (type_of(next) != type::word) return true;
  const cell* value = bound_value(next);  // as the interpreter's look-ahead reads it
  return !value || type_of(value) != type::op;
}

// The conditional a native! value is (its own, not one made from its table entry with another
// spec), or 0: its table index, if_ to either (1 to 3).
int known_kind(const cell* fn);
[[gnu::always_inline]] inline int kind_of(const cell* fn) {
  uint32_t index = function::table_index_of(fn);
  static_assert(natives::id::if_ == 1 && natives::id::unless == 2 && natives::id::either == 3);
  if (index > natives::id::either) return 0;
  const detail::known_native& k = detail::known[index];
  if (k.extra == function::extra_of(fn) && index != 0) return k.usable ? int(index) : 0;
  return known_kind(fn);
}

// The call, in place of eval_call for a prefix call without a path, while no trace is active.
// It is the interpreter's (eval/interpreter.cpp), whose block evaluation runs its branch in place.
flow run(cursor& c, const cell* fn, const cell* name, int kind);

void init();

}  // namespace kaz::interp::control_inline
