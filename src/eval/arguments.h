// The argument binder: how a call's arguments and refinements are checked and laid out on the
// stack, one way for the interpreter's calls, the infix calls, `apply` and calls from C++ code.
#pragma once

#include <cstdint>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/function.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/typeset.h"
#include "core/word.h"
#include "datatypes/simple_types.h"
#include "memory/series.h"
#include "runtime/cell.h"
#include "runtime/fire.h"

namespace kaz::interp::binder {

// Refinement positions a native's entry reads (`refs`).
constexpr uint32_t max_refinements = 32;

// Every refinement absent: what a call without a path gives a native.
struct absent_refinements {
  int32_t refs[max_refinements];
  constexpr absent_refinements() : refs{} {
    for (int32_t& r : refs) r = -1;
  }
};
inline constexpr absent_refinements no_refinements{};

/*
 * A function value's descriptor block (function::descriptors). It never changes once built, and
 * the pointers into it held on the native stack pin it: it is walked directly while arguments
 * are evaluated.
 */
struct descriptors {
  cell block;
  const cell* first;
  const cell* count;  // the count cell, past the last descriptor

  explicit descriptors(cell* fn) : block(*function::descriptors(fn)) {
    const series_buffer* s = memory::buffer_of(series::node_of(&block));
    first = s->cells();
    count = s->cells_tail() - 1;
  }
  uint32_t refinements() const { return descriptor::refinement_count(count); }
};

// Whether a descriptor is an argument's typeset (not a refinement, not the count cell).
inline bool is_argument(const cell* d) { return type_of(d) == type::typeset; }
inline bool is_return(const cell* d) { return arg_kind::of(d) == arg_kind::ret; }

// The position among the spec's argument words of the argument a descriptor describes.
uint32_t word_index(const descriptors& d, const cell* at);

// Raises expect-arg: argument `n` (among the spec's argument words) of the call got `value`.
[[noreturn]] void wrong_type(const cell* fn, const cell* name, uint32_t n, const cell* value);
// Raises no-arg for argument `n` of the call.
[[noreturn]] void missing(const cell* fn, const cell* name, uint32_t n);

[[gnu::always_inline]] inline void check(const cell* fn, const cell* name, const cell* d,
                                         const cell* value, uint32_t n) {
  if (!typeset::has(d, type_of(value))) [[unlikely]] wrong_type(fn, name, n, value);
}

// The arguments already on the stack from stack::arguments on against the fixed arguments'
// types, the first `limit` of them: one not given raises no-arg.
void check_given(const cell* fn, const cell* name, const descriptors& d, uint32_t limit);

// The slots of a function! after its fixed arguments: false for each refinement and none! for
// its arguments, then false for /local and none! for the other locals.
void push_refinement_slots(const descriptors& d);
// The locals' slots of a function with `slots` slots in all (its context's size), which begin
// at `base`; or of the function whose context is `ctx`.
// One push at a time, each checking the room (where it may overflow).
[[gnu::noinline, gnu::cold]] void push_locals_one_by_one(uint32_t slots, const cell* base);
[[gnu::always_inline]] inline void push_locals_up_to(uint32_t slots, const cell* base) {
  uint32_t have = static_cast<uint32_t>(stack::top - base);
  if (have < slots) {
    uint32_t n = slots - have;
    cell* c = stack::top;
    // Room for all of them checked once: where they would not all fit, the pushes overflow
    // where they would one by one.
    if (static_cast<size_t>(stack::limit - c) <= n) [[unlikely]]
      return push_locals_one_by_one(slots, base);
    logic_type::make_at(c, false);  // the /local slot
    for (uint32_t i = 1; i < n; ++i) none_type::make_at(c + i);
    stack::top = c + n;
  }
}
[[gnu::always_inline]] inline void push_local_slots(node_t ctx, const cell* base) {
  push_locals_up_to(context::size(ctx), base);
}
[[gnu::always_inline]] inline void push_function_slots(const cell* fn, const descriptors& d,
                                                       const cell* base) {
  if (d.refinements()) push_refinement_slots(d);
  push_local_slots(function::own_context_of(fn), base);
}

// The refinement of the descriptors naming `symbol` (any spelling), or null.
const cell* find_refinement(const descriptors& d, uint32_t symbol);

// Where refinements go: a function! gets each refinement's slot set and its arguments stored
// in the slots after it; a native, action or routine gets in `refs` the stack position where
// the refinement's arguments are pushed.
struct binding {
  const cell* fn;
  const cell* name;
  bool is_function;
  uint32_t base_index;  // the call's argument base
  int32_t* refs;
};

/*
 * Sets refinement `r` active or not and binds its arguments, each pushed by `next(descriptor)`
 * (which raises for a missing one). An inactive refinement's arguments are evaluated and
 * dropped. Answers a status other than normal as `next` gave it.
 */
template <class Next>
[[gnu::always_inline]] inline flow refine(const binding& b, const descriptors& d, const cell* r,
                                          bool active, Next&& next) {
  uint32_t slot = descriptor::slot(r);
  if (b.is_function)
    logic_type::make_at(stack::at_index(b.base_index + slot), active);
  else if (active)
    b.refs[descriptor::ordinal(r) - 1] =
        static_cast<int32_t>(stack::top - stack::at_index(b.base_index));
  uint32_t k = 1;
  for (const cell* a = r + 1; a < d.count && is_argument(a) && !is_return(a); ++a, ++k) {
    flow f = next(a);
    if (f != flow::normal) return f;
    if (active && !typeset::has(a, type_of(stack::last_value()))) [[unlikely]]
      wrong_type(b.fn, b.name, word_index(d, a), stack::last_value());
    if (b.is_function) {
      cell* to = stack::at_index(b.base_index + slot + k);
      --stack::top;
      if (active)
        *to = *stack::top;
      else
        none_type::make_at(to);
    } else if (!active) {
      --stack::top;
    }
  }
  return flow::normal;
}

/*
 * The refinements a path names after `path_pos`, active, with their arguments in path order.
 * A get-word names the refinement its value names; a refinement named twice raises dup-refine.
 */
template <class Next>
flow path_refinements(const binding& b, const descriptors& d, const cell* path_in,
                      uint32_t path_pos, Next&& next) {
  cell path = *path_in;
  uint32_t used = 0;  // bit per refinement ordinal (up to 32)
  for (uint32_t i = path_pos; static_cast<int32_t>(i) < block::rs_length(&path); ++i) {
    cell elem = *(block::rs_head(&path) + i);
    if (type_of(&elem) == type::get_word) elem = *context::get_value(&elem);
    if (!is_any_word(type_of(&elem))) fire(err::script_no_refine, b.name, &elem);
    const cell* r = find_refinement(d, word::symbol_of(&elem));
    if (!r) fire(err::script_no_refine, b.name, &elem);
    uint32_t ordinal = descriptor::ordinal(r);
    if (ordinal <= 32) {
      if (used & (1u << (ordinal - 1))) fire(err::script_dup_refine, &path);
      used |= 1u << (ordinal - 1);
    }
    flow f = refine(b, d, r, true, next);
    if (f != flow::normal) return f;
  }
  return flow::normal;
}

}  // namespace kaz::interp::binder
