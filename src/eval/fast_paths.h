// Work the interpreter does without a call: arithmetic and comparison of numbers by infix
// operators, and the fields of objects reached along paths. Each answers false (or null) where
// the generic way must run, which then gives exactly the same result, errors and events.
#pragma once

#include <cstdint>

#include "core/function.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "datatypes/integer.h"
#include "datatypes/simple_types.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::fast_paths {

enum : int { none = 0, add, subtract, multiply, divide, remainder, equal, not_equal, strict_equal,
             lesser, greater, lesser_or_equal, greater_or_equal };

// The comparison natives by table index, from equal? on, in the order of the kinds above.
constexpr uint32_t first_comparison_native = natives::id::equal_q;
constexpr uint32_t last_comparison_native = natives::id::greater_or_equal_q;
static_assert(natives::id::not_equal_q == first_comparison_native + (not_equal - equal) &&
                  natives::id::strict_equal_q == first_comparison_native + (strict_equal - equal) &&
                  natives::id::lesser_q == first_comparison_native + (lesser - equal) &&
                  natives::id::greater_q == first_comparison_native + (greater - equal) &&
                  natives::id::lesser_or_equal_q == first_comparison_native + (lesser_or_equal - equal) &&
                  last_comparison_native == first_comparison_native + (greater_or_equal - equal),
              "the comparison natives' rows follow the kinds' order");

namespace detail {

// Operators whose wrapped action or native evaluates both arguments and lets each be integer!
// or float!: computing inline then gives what the call gives. One made from a table entry with
// another spec keeps its own checks. By extra node; emptied at every collection.
struct operator_entry {
  node_t extra;
  bool plain;
};
constexpr uint32_t operator_cache_size = 64;
extern operator_entry operator_cache[operator_cache_size];
inline uint32_t operator_slot(node_t extra) { return (extra * 0x9E3779B1u) >> 26; }

}  // namespace detail

// Whether the op!'s spec takes two evaluated arguments that may each be integer! or float!.
bool learn_operator(const cell* op);
inline bool plain_operator(const cell* op) {
  node_t extra = function::extra_of(op);
  const detail::operator_entry& e = detail::operator_cache[detail::operator_slot(extra)];
  if (e.extra == extra) return e.plain;
  return learn_operator(op);
}

// The operation an op! runs without a call (the wrapped action or native), or 0.
inline int infix_kind(const cell* op) {
  uint32_t wrapped = function::op_wrapped_type(op);
  int kind = none;
  if (wrapped == type::action) {
    switch (function::table_index_of(op)) {
      case slot::add: kind = add; break;
      case slot::subtract: kind = subtract; break;
      case slot::multiply: kind = multiply; break;
      case slot::divide: kind = divide; break;
      case slot::remainder: kind = remainder; break;
      default: return none;
    }
  } else if (wrapped == type::native && function::table_index_of(op) >= first_comparison_native &&
             function::table_index_of(op) <= last_comparison_native) {
    kind = equal + static_cast<int>(function::table_index_of(op) - first_comparison_native);
  } else {
    return none;
  }
  return plain_operator(op) ? kind : none;
}

// A left operand the inline operations take: integer! or float!.
inline bool number_operand(const cell* v) {
  uint32_t t = type_of(v);
  return t == type::integer || t == type::float_;
}

// The result written over the left operand (its header flags dropped, as the call drops them).
inline void put_logic(cell* c, bool b) { *c = logic_type::make(b); }

// Two integers, as the integer! actions compute them: a sum, difference or product that
// overflows 32 bits is the float! of the exact result, an inexact quotient a float!.
[[gnu::always_inline]] inline bool integers(int kind, cell* left, const cell* right) {
  int32_t x = integer_type::value_of(left), y = integer_type::value_of(right);
  int32_t r = 0;
  bool overflow = false;
  switch (kind) {
    case add: overflow = __builtin_add_overflow(x, y, &r); break;
    case subtract: overflow = __builtin_sub_overflow(x, y, &r); break;
    case multiply: overflow = __builtin_mul_overflow(x, y, &r); break;
    case divide:
    case remainder:
      if (y == 0 || (x == INT32_MIN && y == -1)) return false;  // the action raises
      if (kind == remainder) {
        r = x % y;
      } else if (x % y != 0) {
        left->header = type::float_;
        put_double(left, double(x) / double(y));
        return true;
      } else {
        r = x / y;
      }
      break;
    case equal: case strict_equal: put_logic(left, x == y); return true;
    case not_equal: put_logic(left, x != y); return true;
    case lesser: put_logic(left, x < y); return true;
    case greater: put_logic(left, x > y); return true;
    case lesser_or_equal: put_logic(left, x <= y); return true;
    default: put_logic(left, x >= y); return true;
  }
  if (overflow) {
    double d = kind == add ? double(x) + y : kind == subtract ? double(x) - y : double(x) * y;
    left->header = type::float_;
    put_double(left, d);
    return true;
  }
  *left = integer_type::make(r);
  return true;
}

// Two numbers of which one is a float!: arithmetic as float! computes it (the result a float!);
// a float! ordered against a number as the comparison natives order it (every ordering with a
// NaN false, as C++'s). False where it is no such operation (equality, near-equality of
// floats, among them): mixed() then takes it.
[[gnu::always_inline]] inline bool floats(int kind, cell* left, const cell* right) {
  uint32_t tl = type_of(left), tr = type_of(right);
  if (tl == type::float_ && (tr == type::float_ || tr == type::integer) && kind >= lesser) {
    double x = get_double(left);
    double y = tr == type::integer ? double(integer_type::value_of(right)) : get_double(right);
    bool b = kind == lesser ? x < y : kind == greater ? x > y : kind == lesser_or_equal ? x <= y
                                                                                       : x >= y;
    put_logic(left, b);
    return true;
  }
  if (kind <= divide && kind != none &&
      ((tl == type::float_ && (tr == type::float_ || tr == type::integer)) ||
       (tl == type::integer && tr == type::float_))) {
    double x = tl == type::integer ? double(integer_type::value_of(left)) : get_double(left);
    double y = tr == type::integer ? double(integer_type::value_of(right)) : get_double(right);
    double r = kind == add ? x + y : kind == subtract ? x - y : kind == multiply ? x * y : x / y;
    set_type(left, type::float_);
    put_double(left, r);
    return true;
  }
  return false;
}

// Operands other than two integers (out of line: floats() first).
bool mixed(int kind, cell* left, const cell* right);

// A comparison of two integers (kind from equal on), without a jump through the kinds: each
// comparison is the set of the three orders it holds for (bit 0 less, 1 equal, 2 greater).
[[gnu::always_inline]] inline bool compare_integers(int kind, int32_t x, int32_t y) {
  static constexpr uint8_t orders[] = {0, 0, 0, 0, 0, 0,
                                       0b010, 0b101, 0b010, 0b001, 0b100, 0b011, 0b110};
  unsigned order = unsigned(x > y) + unsigned(x >= y);
  return (orders[kind] >> order) & 1;
}

// infix() with the commonest operations of two integers first (a comparison, an addition or
// a subtraction that does not overflow), the rest as infix() takes them.
[[gnu::always_inline]] inline bool infix_first(int kind, cell* left, const cell* right) {
  if (type_of(left) == type::integer && type_of(right) == type::integer) [[likely]] {
    int32_t x = integer_type::value_of(left), y = integer_type::value_of(right), r;
    if (kind >= equal) {
      put_logic(left, compare_integers(kind, x, y));
      return true;
    }
    if (kind == add && !__builtin_add_overflow(x, y, &r)) {
      *left = integer_type::make(r);
      return true;
    }
    if (kind == subtract && !__builtin_sub_overflow(x, y, &r)) {
      *left = integer_type::make(r);
      return true;
    }
    return integers(kind, left, right);
  }
  return mixed(kind, left, right);
}

// Two operands in place on the stack: the result replaces the left one. False where the call
// must run (other types, a division by zero, an overflow that raises).
[[gnu::always_inline]] inline bool infix(int kind, cell* left, const cell* right) {
  if (type_of(left) == type::integer && type_of(right) == type::integer) [[likely]]
    return integers(kind, left, right);
  return mixed(kind, left, right);
}

/*
 * An object's field named by a path element, for reading (`get`, `tail` as the path walker
 * passes them): the value cell, or null where the generic step must run (a field absent or
 * unset, `self`). The element's slot is found through a cache of (context, symbol) lookups.
 */
const cell* object_field(const cell* object, const cell* element);

// Sets an object's field named by a path element when no change handler can see it: false
// where the generic step must run.
bool set_object_field(const cell* object, const cell* element, const cell* value);
// The same in two steps: the field's index where set_object_field may set it (-1: never), and
// the setting of the field at that index of the object's context (false, nothing done, where
// a change handler must see it).
int32_t settable_field(const cell* object, const cell* element);
bool set_field_at(node_t ctx, int32_t index, const cell* value);

// A block's value at a 1-based integer path element inside it, or null (other types, other
// positions: the pick action's rules then apply).
// A block's value at position `k` (from 1) from its index, or null past its tail.
[[gnu::always_inline]] inline const cell* block_at(const cell* block, int32_t k) {
  series_buffer* s = memory::buffer_of(series::node_of(block));
  uint64_t at = uint64_t(series::index_of(block)) + uint64_t(k) - 1;
  if (at >= s->cell_count()) return nullptr;
  return s->cells() + at;
}
inline const cell* block_pick(const cell* parent, const cell* element) {
  if (type_of(parent) != type::block || type_of(element) != type::integer) return nullptr;
  int32_t k = integer_type::value_of(element);
  if (k < 1) return nullptr;
  return block_at(parent, k);
}

// The same cell for a poke that nothing else sees (no owner to tell), or null: the poke
// action's checks, owners and errors then apply.
inline cell* block_poke_slot(const cell* parent, const cell* element) {
  const cell* at = block_pick(parent, element);
  series_buffer* s = memory::buffer_of(series::node_of(parent));
  if (!at || (s->flags & series_flag::owned)) return nullptr;
  return s->cells_rw() + (at - s->cells());
}

void init();

}  // namespace kaz::fast_paths
