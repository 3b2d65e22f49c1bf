// pair!: two 32-bit integers x and y (10x20). Arithmetic that cannot stay integral (an
// overflow, an inexact division, a float factor) gives a point2D!.
#include <cmath>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/number_text.h"
#include "datatypes/point.h"
#include "datatypes/random.h"
#include "datatypes/scalar_types.h"

namespace kaz::pair_type {

namespace {

// Each component is kept as the unsigned bits of an int32 in data2 (x) and data3 (y); the cast
// turns them back into signed values.
inline int32_t x_of(const cell* c) { return static_cast<int32_t>(c->data2); }
inline int32_t y_of(const cell* c) { return static_cast<int32_t>(c->data3); }

// Rewrites the header to pair! and clears data1, so a cell of any type can be reused. It returns
// the same cell so that callers can return it directly.
cell* set(cell* c, int32_t x, int32_t y) {
  c->header = type::pair;
  c->data1 = 0;
  c->data2 = static_cast<uint32_t>(x);
  c->data3 = static_cast<uint32_t>(y);
  return c;
}

// A float used as a component: infinities and NaN are refused, the rest truncated and checked.
int32_t component_of(const cell* f) {
  double d = get_double(f);
  if (!std::isfinite(d)) fire(err::script_invalid_arg, f);
  return integer_type::from_double(d);
}

// Runs the operation again in floats, both operands made point2D!.
void as_points(math op) {
  // Only the first argument is always converted. A pair! operand is converted too, while integer!,
  // float! and percent! operands are left for the point math to take as they are.
  cell* a = stack::arguments;
  point::from_pair(a);
  if (type_of(a + 1) == type::pair) point::from_pair(a + 1);
  // With the first argument now a point2D!, the operation runs again on the converted stack
  // arguments.
  number_dispatch::run_math_slot(op);
}

// Takes its operands from the stack: the pair is at stack::arguments and the operand at the next
// cell. The result is written over the first argument.
void math_dispatch(math op) {
  cell* a = stack::arguments;
  cell* b = a + 1;
  int32_t x2, y2;
  switch (type_of(b)) {
    case type::pair:
      x2 = x_of(b);
      y2 = y_of(b);
      break;
    // An integer applies to both components: 10x20 * 3 gives x2 = y2 = 3 and the result 30x60.
    case type::integer:
      x2 = y2 = integer_type::value_of(b);
      break;
    // Against a point2D! the whole operation runs in floats.
    case type::point2d:
      as_points(op);
      return;
    case type::float_:
    case type::percent: {
      double d = get_double(b);
      // A float factor or divisor goes straight to floats: 10x20 * 1.5 gives a point2D!. NaN is
      // refused for both operations. Infinity is refused only as a factor, so dividing by an
      // infinity goes on to the float math.
      if (op == math::multiply || op == math::divide) {
        if (std::isnan(d) || (op == math::multiply && std::isinf(d)))
          fire(err::script_invalid_arg, b);
        as_points(op);
        return;
      }
      // Other operations take the float as an integer on both sides: 10x20 + 2.7 adds 2 to each
      // component and gives 12x22.
      x2 = y2 = component_of(b);
      break;
    }
    default:
      fire_with_type(err::script_invalid_type, type_of(b));
  }
  // integer_type::math_op reports through scratch's type whether its result stayed integral (it
  // does not on an overflow or an inexact division).
  cell scratch{type::integer, 0, 0, 0};
  int32_t x = integer_type::math_op(x_of(a), x2, op, &scratch);
  bool exact = type_of(&scratch) == type::integer;
  // y is computed only when x stayed exact; otherwise it is never used.
  int32_t y = exact ? integer_type::math_op(y_of(a), y2, op, &scratch) : 0;
  // The first argument is still untouched here, so the operation can start again in floats. b is
  // rewritten as the pair of the resolved operands, so an integer operand n becomes nxn. For
  // example, 10x20 / 4: 10 / 4 is inexact, b becomes 4x4, and the float run gives 2.5 and 5.
  if (!exact || type_of(&scratch) != type::integer) {
    set(b, x2, y2);
    as_points(op);
    return;
  }
  set(a, x, y);
}


// make and to.
cell* make(cell* proto, cell* spec, uint32_t) {
  // Serves as both make and to (see init). The returned cell is proto, or spec itself for a pair.
  switch (type_of(spec)) {
    case type::pair:
      return spec;
    // make pair! 5 gives 5x5.
    case type::integer: {
      int32_t n = integer_type::value_of(spec);
      return set(proto, n, n);
    }
    case type::float_: {
      int32_t n = integer_type::from_double(get_double(spec));
      return set(proto, n, n);
    }
    // Copies of spec only provide cell storage. Each coordinate is put into a float! cell so that
    // component_of can refuse non-finite values and truncate the rest.
    case type::point2d: {
      cell x = *spec, y = *spec;
      float_type::init_cell(&x, point::coord(spec, 0));
      float_type::init_cell(&y, point::coord(spec, 1));
      return set(proto, component_of(&x), component_of(&y));
    }
    case type::block: {
      cell b = *spec;
      // At least two values are needed. Any values past the first two are ignored.
      if (block::rs_length(&b) < 2) fire(err::syntax_malconstruct, spec);
      int32_t v[2];
      for (uint32_t i = 0; i < 2; ++i) {
        // Each of the first two values must be an integer! or a float!; a float is converted
        // through integer_type::from_double.
        cell e = block::rs_head(&b)[i];
        if (type_of(&e) == type::integer) v[i] = integer_type::value_of(&e);
        else if (type_of(&e) == type::float_) v[i] = integer_type::from_double(get_double(&e));
        else fire(err::syntax_malconstruct, spec);
      }
      return set(proto, v[0], v[1]);
    }
    case type::string: {
      cell v;
      // The text must scan as a number literal whose type is pair!, so "3x4" is accepted and "3"
      // is refused.
      if (!number_text::scan_value(spec, &v) || type_of(&v) != type::pair)
        fire_with_type(err::script_bad_to_arg, type::pair, spec);
      return set(proto, x_of(&v), y_of(&v));
    }
    default:
      fire_with_type(err::script_bad_to_arg, type::pair, spec);
  }
}

const cell* random(cell* v, random_options how) {
  if (how.seed) {
    // The two components XORed together make the seed. The cell is left unset rather than holding
    // a pair.
    random::seed(v->data2 ^ v->data3);
    v->header = type::unset;
    return v;
  }
  // x is drawn first: the order of a call's arguments is the compiler's to choose.
  int32_t x = random::next_in_range(x_of(v), how.secure);
  int32_t y = random::next_in_range(y_of(v), how.secure);
  return set(v, x, y);
}

// Two int32 decimals of at most 11 characters each, plus the 'x', fit in 23 of the 26 bytes. The
// returned limit is reduced by the characters written: 10x-3 writes 5.
int32_t form(cell* v, cell* buffer, cell*, int32_t limit) {
  char text[26];
  size_t n = integer_type::to_decimal(text, x_of(v));
  text[n++] = 'x';
  n += integer_type::to_decimal(text + n, y_of(v));
  string::append_ascii(series::node_of(buffer), std::string_view(text, n));
  return limit - static_cast<int32_t>(n);
}

int32_t mold(cell* v, cell* buffer, const mold_options& how, int32_t limit, int32_t) {
  return form(v, buffer, how.part, limit);
}

// Returns 0 for equal, -1 or 1 for order, and -2 for values that cannot be compared. Strict
// equality, sameness and find treat any non-pair as unequal (1).
int32_t compare(cell* a, cell* b, int32_t op) {
  uint32_t tb = type_of(b);
  if (tb != type::pair && (op == actions::op::strict_equal || op == actions::op::same ||
                           op == actions::op::find))
    return 1;
  // For the other operations a copy of the pair is turned into a point2D! and compared as a point,
  // so 1x2 can equal a point2D! with the same coordinates.
  if (tb == type::point2d) {
    cell p = *a;
    point::from_pair(&p);
    return point::compare(&p, b, op);
  }
  if (tb != type::pair) return -2;
  // Orders by x first and by y only on a tie: 1x9 sorts before 2x0.
  int32_t x1 = x_of(a), x2 = x_of(b);
  if (x1 != x2) return x1 < x2 ? -1 : 1;
  int32_t y1 = y_of(a), y2 = y_of(b);
  return y1 < y2 ? -1 : y1 > y2 ? 1 : 0;
}

// The component an index or a field word names: 1 x, 2 y, 0 for anything else.
uint32_t field_of(const cell* element) {
  uint32_t t = type_of(element);
  if (t == type::integer) {
    int32_t i = integer_type::value_of(element);
    return i == 1 || i == 2 ? static_cast<uint32_t>(i) : 0;
  }
  // The limit of 2 makes z name no field of a pair.
  if (is_any_word(t) && t != type::issue && t != type::refinement)
    return point::field_index(element, 2);
  return 0;
}

const cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t,
                bool, bool, bool) {
  uint32_t f = field_of(element);
  if (f == 0) fire(err::script_invalid_path, path, element);
  // When setting, only an integer! may be stored, written as bits into the chosen component.
  if (value) {
    if (type_of(value) != type::integer) fire_with_type(err::script_invalid_type, type_of(value));
    (f == 1 ? parent->data2 : parent->data3) = static_cast<uint32_t>(integer_type::value_of(value));
    return value;
  }
  // A read returns one shared static cell, so each read overwrites the previous result.
  static cell component;
  return integer_type::init_cell(&component, f == 1 ? x_of(parent) : y_of(parent));
}

const cell* pick(cell* v, int32_t index, cell* boxed) {
  uint32_t f;
  if (is_any_word(type_of(boxed))) {
    f = point::field_index(boxed, 2);
    if (f == 0) fire(err::script_cannot_use, boxed, v);
  } else {
    if (index != 1 && index != 2) fire(err::script_out_of_range, boxed);
    f = static_cast<uint32_t>(index);
  }
  int32_t c = f == 1 ? x_of(v) : y_of(v);
  // The pair cell itself becomes the integer! result.
  v->header = type::integer;
  v->data2 = static_cast<uint32_t>(c);
  return v;
}

void absolute() {
  cell* a = stack::arguments;
  set(a, integer_type::abs(x_of(a)), integer_type::abs(y_of(a)));
}

// Both components negated in two's complement: -2147483648 stays.
cell* negate(cell* v) {
  // Negating through unsigned arithmetic avoids signed overflow: 3 becomes 0u - 3 = 4294967293,
  // which reads back as -3.
  auto wrap = [](int32_t n) { return static_cast<int32_t>(0u - static_cast<uint32_t>(n)); };
  return set(v, wrap(x_of(v)), wrap(y_of(v)));
}

// 10x20 becomes 20x10.
cell* reverse(cell* v, cell*, cell*) { return set(v, y_of(v), x_of(v)); }

// Each component rounded as an integer! with the same refinements; a float scale's result is
// truncated back to an integer.
int32_t round_component(int32_t n, cell* scale, const round_flags& f) {
  // With no scale or an integer scale the component is rounded as an integer, with a default scale
  // of 1.
  if (!scale || type_of(scale) == type::integer)
    return integer_type::round_value(n, scale ? integer_type::value_of(scale) : 1, f);
  cell v{type::float_, 0, 0, 0};
  float_type::init_cell(&v, double(n));
  cell* r = float_type::round_cell(&v, scale, f);
  // Float rounding may already give an integer!, which is taken as it is. Otherwise the float is
  // truncated and must fit an int32.
  if (type_of(r) == type::integer) return integer_type::value_of(r);
  double d = std::trunc(get_double(r));
  if (integer_type::float_out_of_range(d)) fire(err::math_overflow);
  return static_cast<int32_t>(d);
}

cell* round(cell* v, cell* scale, const round_flags& f) {
  if (scale && type_of(scale) == type::money) fire_not_related_here(type::money);
  // A pair scale rounds each component by its own component: 17x23 with a scale of 5x10 rounds 17
  // to a multiple of 5 and 23 to a multiple of 10.
  if (scale && type_of(scale) == type::pair) {
    cell sx{type::integer, 0, scale->data2, 0}, sy{type::integer, 0, scale->data3, 0};
    return set(v, round_component(x_of(v), &sx, f), round_component(y_of(v), &sy, f));
  }
  return set(v, round_component(x_of(v), scale, f), round_component(y_of(v), scale, f));
}

using entries = math_entries<math_dispatch>;

}  // namespace

void init() {
  // make also serves for to, so both accept the same specs.
  registry::add(type::pair, {.make = make,
                             .random = random,
                             .to = make,
                             .form = form,
                             .mold = mold,
                             .eval_path = eval_path,
                             .compare = compare,
                             .absolute = absolute,
                             .add = entries::add,
                             .divide = entries::divide,
                             .multiply = entries::multiply,
                             .negate = negate,
                             .remainder = entries::remainder,
                             .round = round,
                             .subtract = entries::subtract,
                             .and_t = entries::and_t,
                             .or_t = entries::or_t,
                             .xor_t = entries::xor_t,
                             .pick = pick,
                             .reverse = reverse});
}

}  // namespace kaz::pair_type

namespace kaz::point {

void from_pair(cell* c) {
  // Both components are read before init_cell runs, because init_cell clears data3 (where y lives)
  // and writes y into data2. Values beyond 2^24 lose precision as floats: 16777217 becomes
  // 16777216.
  int32_t x = static_cast<int32_t>(c->data2), y = static_cast<int32_t>(c->data3);
  init_cell(c, type::point2d, static_cast<float>(x), static_cast<float>(y));
}

}  // namespace kaz::point
