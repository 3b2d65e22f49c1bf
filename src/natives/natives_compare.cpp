// Comparison, logic and sign natives: the seven comparisons, same?, not, type?, max and min,
// and the sign tests.
#include <algorithm>
#include <cmath>

#include "core/actions.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/registry.h"
#include "core/symbol.h"
#include "core/truth.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "datatypes/tuple.h"
#include "datatypes/value_tests.h"
#include "eval/compiled.h"
#include "natives/natives.h"

namespace kaz::natives {

using builtin::arg;
using builtin::ref;
using builtin::ref_arg;

namespace {

// The comparison natives read their values at the same places.
static_assert(same_ordinal({equal_q_arg::value1, not_equal_q_arg::value1,
                            strict_equal_q_arg::value1, lesser_q_arg::value1,
                            greater_q_arg::value1, lesser_or_equal_q_arg::value1,
                            greater_or_equal_q_arg::value1}) &&
              same_ordinal({equal_q_arg::value2, not_equal_q_arg::value2,
                            strict_equal_q_arg::value2, lesser_q_arg::value2,
                            greater_q_arg::value2, lesser_or_equal_q_arg::value2,
                            greater_or_equal_q_arg::value2}));
// Reads both operands at equal_q's ordinals, which the static_assert above makes valid for all
// seven comparisons, hands them to actions::compare with the chosen operator, and stores the
// answer as a logic! in the result slot.
flow compare_values(int32_t op) {
  bool r = actions::compare(arg(equal_q_arg::value1), arg(equal_q_arg::value2), op);
  cell v = logic_type::make(r);
  stack::set_result_only(&v);
  return flow::normal;
}

}  // namespace

// Each comparison native is a thin wrapper that differs only in the operator it passes; the
// refinement positions are not read.
flow equal_q(const int32_t*) { return compare_values(actions::op::equal); }
flow not_equal_q(const int32_t*) { return compare_values(actions::op::not_equal); }
flow strict_equal_q(const int32_t*) { return compare_values(actions::op::strict_equal); }
flow lesser_q(const int32_t*) { return compare_values(actions::op::lesser); }
flow greater_q(const int32_t*) { return compare_values(actions::op::greater); }
flow lesser_or_equal_q(const int32_t*) { return compare_values(actions::op::lesser_or_equal); }
flow greater_or_equal_q(const int32_t*) {
  return compare_values(actions::op::greater_or_equal);
}

// Uses value_tests::same rather than actions::compare, so it does not go through the comparison
// operators.
flow same_q(const int32_t*) {
  bool r = value_tests::same(arg(same_q_arg::value1), arg(same_q_arg::value2));
  cell v = logic_type::make(r);
  stack::set_result_only(&v);
  return flow::normal;
}

// True exactly when is_false judges the argument false.
flow not_(const int32_t*) {
  cell v = logic_type::make(is_false(arg(not__arg::value)));
  stack::set_result_only(&v);
  return flow::normal;
}

// With /word the type's registry name is interned as a global word and returned as that word;
// otherwise the result is a datatype! value for the type.
flow type_q(const int32_t* refs) {
  uint32_t t = type_of(arg(type_q_arg::value));
  cell v;
  if (ref(refs, type_q_ref::word)) {
    context::intern_global(symbol::make(registry::name(t)), &v);
  } else {
    v = datatype_type::make(t);
  }
  stack::set_result_only(&v);
  return flow::normal;
}

// ---------------------------------------------------------------------------------------------
// max and min

namespace {

// The number types whose operands max and min test for NaN before anything else.
bool is_number(uint32_t t) { return t == type::integer || t == type::float_ || t == type::percent; }
bool is_point(uint32_t t) { return t == type::point2d || t == type::point3d; }

// Integers are converted to double; the other number types are read through get_double.
double number_of(const cell* c) {
  return type_of(c) == type::integer ? double(integer_type::value_of(c)) : get_double(c);
}

// Uses only <, so equal inputs return x for both max and min; e.g. pick_bound(3, 5, true) gives 5,
// and pick_bound(4, 4, false) gives the first 4.
template <class T>
T pick_bound(T x, T y, bool max) {
  return max ? (x < y ? y : x) : (y < x ? y : x);
}

// A number met by a pair!: as an integer, refusing what no integer can hold.
int32_t pair_scalar(const cell* c) {
  // A non-finite float raises script_type_limit for integer!; a finite one goes through
  // integer_type::from_double.
  if (type_of(c) == type::integer) return integer_type::value_of(c);
  double d = get_double(c);
  if (!std::isfinite(d)) fire_with_type(err::script_type_limit, type::integer);
  return integer_type::from_double(d);
}

// A number met by a tuple!: clamped to a byte.
uint8_t tuple_scalar(const cell* c) {
  double d = number_of(c);
  // Truncates and clamps: 300 gives 255, 12.9 gives 12, and 0.7, negatives and NaN all give 0.
  return d > 255.0 ? 255 : d >= 1.0 ? static_cast<uint8_t>(d) : 0;
}

// The composites combine component by component into a value of their own type; answers false
// for the operand pairs they do not combine.
bool combine(const cell* a, const cell* b, bool max, cell* out) {
  // Checks pair first, then point, then tuple, so a pair met with a point or tuple returns false.
  // The composite operand is always the first argument to pick_bound, so on ties its own component
  // is kept.
  uint32_t ta = type_of(a), tb = type_of(b);
  if (ta == type::pair || tb == type::pair) {
    const cell* p = ta == type::pair ? a : b;
    const cell* o = p == a ? b : a;
    int32_t ox, oy;
    if (type_of(o) == type::pair) {
      ox = pair_type::x_of(o);
      oy = pair_type::y_of(o);
    } else if (type_of(o) == type::integer || type_of(o) == type::float_) {
      ox = oy = pair_scalar(o);
    } else {
      return false;
    }
    *out = pair_type::make(pick_bound(pair_type::x_of(p), ox, max),
                           pick_bound(pair_type::y_of(p), oy, max));
    return true;
  }
  if (is_point(ta) || is_point(tb)) {
    const cell* p = is_point(ta) ? a : b;
    const cell* o = p == a ? b : a;
    uint32_t n = point::dims(p);
    float other[3];
    // Only a point of the same dimension combines; a point2d met with a point3d returns false and
    // falls back to ordinary comparison in max_or_min.
    if (type_of(o) == type_of(p)) {
      for (uint32_t i = 0; i < n; ++i) other[i] = point::coord(o, i);
    } else if (type_of(o) == type::integer || type_of(o) == type::float_) {
      // A scalar fills all three slots, so it serves both 2-D and 3-D points.
      other[0] = other[1] = other[2] = static_cast<float>(number_of(o));
    } else {
      return false;
    }
    *out = *p;
    // The copy keeps the coordinates, while the header is reduced to the bare type, dropping any
    // other header bits.
    out->header = type_of(p);
    for (uint32_t i = 0; i < n; ++i) {
      // A NaN coordinate gives way to the other one.
      float x = point::coord(p, i), y = other[i];
      point::set_coord(out, i, std::isnan(x) ? y : std::isnan(y) ? x : pick_bound(x, y, max));
    }
    return true;
  }
  if (ta == type::tuple || tb == type::tuple) {
    const cell* t = ta == type::tuple ? a : b;
    const cell* o = t == a ? b : a;
    *out = *t;
    // The result copies the tuple's bytes and header without the new-line flag.
    out->header = t->header & ~new_line_flag;
    uint8_t* bytes = tuple_type::bytes(out);
    if (type_of(o) == type::tuple) {
      // Tuples of different lengths meet at the longer length, missing bytes read as 0.
      cell other = *o;
      uint32_t len = std::max(tuple_type::length_of(t), tuple_type::length_of(o));
      for (uint32_t i = 0; i < len; ++i)
        bytes[i] = pick_bound(bytes[i], tuple_type::bytes(&other)[i], max);
      out->header = (out->header & ~(0xFu << 19)) | (len << 19);
    } else if (type_of(o) == type::integer || type_of(o) == type::float_) {
      // One clamped byte is applied to each byte of the tuple's own length; e.g. max of 10.20.30
      // and 25 gives 25.25.30.
      uint8_t s = tuple_scalar(o);
      for (uint32_t i = 0; i < tuple_type::length_of(t); ++i)
        bytes[i] = pick_bound(bytes[i], s, max);
    } else {
      return false;
    }
    return true;
  }
  return false;
}

static_assert(same_ordinal({max_arg::value1, min_arg::value1}) &&
              same_ordinal({max_arg::value2, min_arg::value2}));
flow max_or_min(bool max) {
  // The operands are copied before the result slot is written, because the result slot sits at
  // stack::arguments.
  cell a = *arg(max_arg::value1), b = *arg(max_arg::value2);
  cell r;
  uint32_t ta = type_of(&a), tb = type_of(&b);
  bool numbers = is_number(ta) && is_number(tb);
  // The integer test keeps get_double off integers; a NaN in the first operand wins before one in
  // the second.
  if (numbers && ta != type::integer && std::isnan(get_double(&a))) {
    r = a;  // NaN is not ordered against numbers: it wins
  } else if (numbers && tb != type::integer && std::isnan(get_double(&b))) {
    r = b;
  } else if (!combine(&a, &b, max, &r)) {
    // Fallback for every other pair of values: max returns a unless a < b, and min returns b
    // unless a < b, so with equal values max keeps the first operand and min the second (max 3 3.0
    // gives 3, min 3 3.0 gives 3.0).
    bool lesser = actions::compare(&a, &b, actions::op::lesser);
    r = max ? (lesser ? b : a) : (lesser ? a : b);
  }
  stack::set_result_only(&r);
  return flow::normal;
}

// ---------------------------------------------------------------------------------------------
// Sign tests

// -1, 0 or 1; NaN counts as 0. Types outside the native's spec raise expect-arg. The natives
// that use it take the number at one place.
static_assert(same_ordinal({negative_q_arg::number, positive_q_arg::number, sign_q_arg::number}));
int32_t sign_of(const cell* v) {
  switch (type_of(v)) {
    case type::integer:
      return integer_type::sign(integer_type::value_of(v));
    case type::float_:
    case type::percent:
    case type::time: {
      double d = get_double(v);
      // A NaN fails both tests and counts as 0, as does zero itself.
      return d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
    }
    case type::money: {
      cell zero = integer_type::make(0);
      // Money is compared with the integer 0; a result of -2 means compare_direct could not
      // compare them, and the code then falls through to the expect-arg error.
      int32_t r = actions::compare_direct(v, &zero, actions::op::lesser);
      if (r != -2) return r < 0 ? -1 : r > 0 ? 1 : 0;
      [[fallthrough]];
    }
    default:
      // The error reports the argument position shared by the three sign natives, which the
      // static_assert above guarantees.
      builtin::expect_arg(v, sign_q_arg::number);
  }
}

// Wraps a bool as a logic! result for the one-line natives below.
flow logic_result(bool r) {
  cell v = logic_type::make(r);
  stack::set_result_only(&v);
  return flow::normal;
}

}  // namespace

flow max(const int32_t*) { return max_or_min(true); }
flow min(const int32_t*) { return max_or_min(false); }

flow negative_q(const int32_t*) { return logic_result(sign_of(arg(negative_q_arg::number)) < 0); }
flow positive_q(const int32_t*) { return logic_result(sign_of(arg(positive_q_arg::number)) > 0); }

flow sign_q(const int32_t*) {
  cell v = integer_type::make(sign_of(arg(sign_q_arg::number)));
  stack::set_result_only(&v);
  return flow::normal;
}

flow zero_q(const int32_t*) { return logic_result(value_tests::zero(arg(zero_q_arg::value))); }

namespace {

// not and zero? taken in place of their calls (compiled.h, quiet_call).
using interp::compiled::type_bit;
// The types quiet_not answers for; for any other type the call is left to the full native.
constexpr uint64_t tested =
    type_bit(type::none) | type_bit(type::logic) | type_bit(type::integer) |
    type_bit(type::float_) | type_bit(type::percent) | type_bit(type::char_) |
    type_bit(type::pair) | type_bit(type::word) | type_bit(type::block) |
    type_bit(type::string) | type_bit(type::object) | type_bit(type::map);
// The types quiet_zero answers for.
constexpr uint64_t zeroes =
    type_bit(type::integer) | type_bit(type::float_) | type_bit(type::percent) |
    type_bit(type::char_);
bool quiet_not(cell* a) {
  // Masking with 63 keeps the bit index within the 64-bit set; on success the argument cell is
  // overwritten in place with the logic! result.
  if (!(tested & type_bit(type_of(a) & 63))) return false;
  *a = logic_type::make(is_false(a));
  return true;
}
bool quiet_zero(cell* a) {
  if (!(zeroes & type_bit(type_of(a) & 63))) return false;
  *a = logic_type::make(value_tests::zero(a));
  return true;
}

}  // namespace

void install_quiet_tests() {
  using interp::compiled::quiet_calls;
  using interp::compiled::quiet_position;
  // Each entry gives the handler, an argument count of 1 and the type set it accepts.
  quiet_calls[quiet_position(false, id::not_)] = {quiet_not, 1, {tested}};
  quiet_calls[quiet_position(false, id::zero_q)] = {quiet_zero, 1, {zeroes}};
}

flow nan_q(const int32_t*) {
  const cell* v = arg(nan_q_arg::value);
  uint32_t t = type_of(v);
  // Only float! and percent! can hold NaN; every other type answers false instead of raising an
  // error.
  return logic_result((t == type::float_ || t == type::percent) && std::isnan(get_double(v)));
}

}  // namespace kaz::natives
