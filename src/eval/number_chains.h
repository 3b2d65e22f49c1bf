// Chains of numbers and operators on them (`x * x`, `i % 10`, `o/a + (x / r * dt)`), computed
// in place where the generic way would open frames that nothing could see; and the values of
// two-element paths that such chains and the interpreter read without the path's walk.
#pragma once

#include <cstdint>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/frozen_runs.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "eval/fast_paths.h"
#include "eval/interpreter.h"
#include "eval/leaf_values.h"
#include "eval/word_values.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::interp {

// A path's cells from its index: the first, and how many there are from it.
struct path_cells {
  const cell* head;
  int32_t length;
};
[[gnu::always_inline]] inline path_cells cells_of_path(const cell* path) {
  const series_buffer* s = memory::buffer_of(series::node_of(path));
  uint32_t index = series::index_of(path);
  return {s->cells() + index, static_cast<int32_t>(s->cell_count()) - static_cast<int32_t>(index)};
}

// The value of a path's head word where it is bound and set; null otherwise.
[[gnu::always_inline]] inline const cell* head_value_of(const path_cells& p) {
  if (p.length < 1 || type_of(p.head) != type::word) return nullptr;
  const cell* hv = bound_value(p.head);
  return hv && type_of(hv) != type::unset ? hv : nullptr;
}
const cell* path_head_value(const cell* path);  // (out of line: the compiled tier's callers)

// The value a two-element path reads without its walk (an object's field named by a word, a
// block's value at an integer), or null: the walk then runs, with its errors.
// `hv` is the value of its head word (path_head_value). Reading the head made no collection
// (a stand-in's copy is made without one), so the path's cells are where they were.
[[gnu::always_inline]] inline const cell* second_value_of(const path_cells& p, const cell* hv) {
  if (p.length != 2) return nullptr;
  const cell* elem = p.head + 1;
  if (type_of(hv) == type::object && type_of(elem) == type::word)
    return fast_paths::object_field(hv, elem);
  return fast_paths::block_pick(hv, elem);
}
inline const cell* two_element_value(const cell* path, const cell* hv) {
  return second_value_of(cells_of_path(path), hv);
}

// The number such a path holds, or null.
const cell* path_number(const cell* path);

// A number in the code, or the number a word holds; null for anything else. Reading it runs no
// code and cannot fail.
inline const cell* number_at(const cell* c) {
  if (type_of(c) == type::word) c = bound_value(c);
  return c && fast_paths::number_operand(c) ? c : nullptr;
}

// The same, or the number such a path holds.
inline const cell* number_or_path_at(const cell* c) {
  return type_of(c) == type::path ? path_number(c) : number_at(c);
}

// The value cell a set-word writes directly, or null: unbound, no values, or a word of an
// object (set the generic way, which runs its change handler).
inline cell* direct_slot(const cell* w) {
  cell* slot = bound_value_rw(w);
  return slot && context::kind(word::context_of(w)) != context::kind_object ? slot : nullptr;
}

// The value cell a set-word writes, or null where context::set_value must set it (unbound, no
// values, or a word of an object whose owner has a change handler). A word of an object is
// marked set here, as set_value marks it before writing.
cell* object_slot_to_set(const cell* w, cell* slot);  // (out of line: the object's way)
[[gnu::always_inline]] inline cell* slot_to_set(const cell* w) {
  cell* slot = bound_value_rw(w);
  if (!slot) return nullptr;
  if (context::kind(word::context_of(w)) != context::kind_object) [[likely]] return slot;
  return object_slot_to_set(w, slot);
}

// The frame closed with the value set as the expression's value.
[[gnu::always_inline]] inline flow close_set_word(const cell& set_value) {
  *stack::arguments = set_value;
  stack::close_frame();
  return flow::normal;
}
// The generic way's part: the word set by context::set_value, which runs an object's change
// handler (on-change*), and the frame closed.
[[gnu::always_inline]] inline flow set_word_by_value_and_close(cell* w, const cell& set_value) {
  flow f = catching_exits([&] { context::set_value(w, &set_value); });
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  return close_set_word(set_value);
}
// A set-word's end, in its frame with `value` the last value pushed (above the word): the word
// set (the generic way, which runs an object's change handler, where it has no slot to set) and
// the frame closed, the value kept as the expression's value.
[[gnu::always_inline]] inline flow set_word_and_close(cell* w, const cell* value) {
  cell set_value = *value;
  if (cell* slot = slot_to_set(w)) {
    *slot = set_value;
    return close_set_word(set_value);
  }
  return set_word_by_value_and_close(w, set_value);
}

// The generic way opens frames and pushes values for a chain of numbers (a set-word's frame, an
// operator's, a paren's): the chains below are computed in place only with room for all of
// them, so that where the stacks are full the generic way overflows where it does. They are
// taken only by the untraced walk: while a trace is active every step is the generic one.
constexpr uint32_t number_headroom = 8;
// Parens nested in a chain that are computed in place.
constexpr int number_paren_depth = 2;

inline bool room_for_numbers() {
  return stack::frame_top + number_headroom < stack::frame_limit &&
         stack::top + number_headroom < stack::limit;
}

// chain_steps out of line, for parens.
const cell* chain_rest(const cell* at, const cell* end, cell* acc, int depth);

// The cells of a paren that may be a chain as a whole (a number, then operator and number
// pairs: an odd count); false for others.
inline bool chain_paren_cells(const cell* paren, const cell*& p, const cell*& end) {
  series_buffer* s = memory::buffer_of(series::node_of(paren));
  p = s->cells() + series::index_of(paren);
  end = s->cells_tail();
  return p < end && (end - p) % 2 == 1;
}

// A paren operand of a chain (chain_operand), out of line.
bool chain_paren_operand(const cell* paren, cell* out, int depth);

// One operand of a chain, copied to `out`: a number, a word or two-element path holding one, or
// a paren that is a chain as a whole. False where it is anything else.
[[gnu::always_inline]] inline bool chain_operand(const cell* at, cell* out, int depth) {
  if (type_of(at) != type::paren) {
    const cell* v = number_or_path_at(at);
    if (!v) return false;
    *out = *v;
    return true;
  }
  return chain_paren_operand(at, out, depth);
}

/*
 * A chain of numbers and operators on them (`x * x`, `i % 10`, `o/a + (x / r * dt)`): an
 * operand, then operator and operand pairs, up to the first cell that is not a word holding an
 * op!. Its value is computed in place when every operator takes the inline way: nothing in it
 * runs code or can fail, so the frames the generic way opens, which nothing could see, are not
 * opened. This takes the operator and operand pairs from `at` on, the value so far in `acc`,
 * and answers the position past the chain, or null where any of it must take the generic way.
 */
[[gnu::always_inline]] inline const cell* chain_steps(const cell* at, const cell* end, cell* acc,
                                                      int depth) {
  for (; at < end && type_of(at) == type::word; at += 2) {
    const cell* op = bound_value(at);
    if (!op || type_of(op) != type::op) break;
    cell right;
    if (at + 1 >= end || !chain_operand(at + 1, &right, depth)) return nullptr;
    int kind = fast_paths::infix_kind(op);
    if (!kind || !fast_paths::infix(kind, acc, &right)) return nullptr;
  }
  return at;
}


// A paren that is a chain as a whole, its value pushed. False: nothing was pushed. One without
// parens inside needs only a value's room (where the stacks are full, its frame's way
// overflows as it does); parens inside it are computed in place only with room to spare.
[[gnu::always_inline]] inline bool number_paren(const cell* paren) {
  const cell *p, *end;
  if (!chain_paren_cells(paren, p, end) || stack::frame_top >= stack::frame_limit || stack::top + 1 >= stack::limit)
    return false;
  int depth = room_for_numbers() ? number_paren_depth - 1 : 0;
  cell value;
  if (!chain_operand(p, &value, depth) || chain_rest(p + 1, end, &value, depth) != end)
    return false;
  stack::push(&value);
  return true;
}

// A set-path of an object and one word set to `value` in place where no change handler can see
// it; false, nothing done, for any other set-path.
[[gnu::always_inline]] inline bool set_object_path(const cell* target, const cell* value) {
  const cell* object = path_head_value(target);
  if (!object || type_of(object) != type::object || block::rs_length(target) != 2) return false;
  const cell* field = block::rs_abs_at(target, series::index_of(target)) + 1;
  return type_of(field) == type::word && fast_paths::set_object_field(object, field, value);
}

// Whether the cell after a leaf is a word holding an op! (the leaf is then an operand).
[[gnu::always_inline]] inline bool op_follows(const cell* next, const cell* end) {
  if (next >= end || type_of(next) != type::word) return false;
  const cell* v = bound_value(next);
  return v && type_of(v) == type::op;
}

// A method that a set-word's two-element path reads (number_set found it on its way): the
// object, its field holding the function, and the path's element naming it.
struct method_read {
  const cell* object = nullptr;
  const cell* field = nullptr;
  const cell* element = nullptr;
};

/*
 * A set-word or a set-path to an object's field, and a chain (`n: n + 1`, `o/a: o/a + 1`) or
 * a leaf that no operator follows (`p: q`, `x: [1 2]`), taken in place: the word or field set
 * and the value pushed, as the generic way leaves them. A field whose owner has a change
 * handler is set the generic way. False: nothing was changed. The first operand is looked at
 * here, so that a set-word before a call costs little; a method its path reads is left in
 * `method`, for the call to take.
 */
[[gnu::always_inline]] inline bool number_set(cursor& c, method_read* method = nullptr) {
  const cell* target = c.value();
  const cell* at = target + 1;
  const cell* end = c.head + c.tail;
  if (at >= end) return false;
  uint32_t t = type_of(at);
  const cell* first = at;
  if (t == type::word) {
    first = bound_value(at);
    if (!first) return false;
    t = type_of(first);
  }
  cell value;
  const cell* past;
  if (t == type::integer || t == type::float_ || t == type::path) {
    if (!room_for_numbers()) return false;
    if (type_of(at) == type::path) {
      path_cells pc = cells_of_path(at);
      const cell* hv = head_value_of(pc);
      const cell* v = hv ? second_value_of(pc, hv) : nullptr;
      if (!v) return false;
      if (!fast_paths::number_operand(v)) {
        if (method && type_of(hv) == type::object && function::is_any_function(type_of(v)))
          *method = {hv, v, pc.head + 1};
        return false;
      }
      value = *v;
    } else if (t == type::path) {
      return false;  // a word holding a path
    } else {
      value = *first;
    }
    past = chain_steps(at + 1, end, &value, number_paren_depth);
    if (!past) return false;
  } else {
    // Another leaf: a word's plain value, or a value that evaluates to itself.
    if (!leaf::plain_value(t) || (first == at && !leaf::self_evaluating(t))) return false;
    // (a literal of a frozen body run for a method copy is taken the general way: escape)
    if (first == at && frozen_runs::active() && frozen_runs::needs_escape(at)) [[unlikely]]
      return false;
    past = at + 1;
    if (op_follows(past, end) || !room_for_numbers()) return false;
    value = *first;
  }
  if (type_of(target) == type::set_word) {
    cell* slot = slot_to_set(target);
    if (!slot) return false;
    *slot = value;
  } else if (!set_object_path(target, &value)) {
    return false;
  }
  stack::push(&value);
  c.pos = static_cast<uint32_t>(past - c.head);
  return true;
}

}  // namespace kaz::interp
