// char!: one Unicode code point, 0 to 10FFFFh. Its arithmetic runs on the integer! core and
// must land inside that range; no case is folded anywhere here.
#include <cmath>

#include "core/actions.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/vector_math.h"
#include "memory/unicode_utf8.h"

namespace kaz::char_type {

namespace {

constexpr int32_t max_code_point = 0x10FFFF;

// Writes the char! header and the code point into data2, then returns the same cell so the makers
// can return it in one step.
cell* set(cell* c, int32_t v) {
  c->header = type::char_;
  c->data2 = static_cast<uint32_t>(v);
  return c;
}

// A number as a code point; outside the range raises out-of-range with the number.
int32_t checked(double d, const cell* spec) {
  // Truncation comes first, so 65.9 gives 65. The negated test also sends NaN to the error,
  // because NaN fails both comparisons.
  d = std::trunc(d);
  if (!(d >= 0 && d <= max_code_point)) fire(err::script_out_of_range, spec);
  return static_cast<int32_t>(d);
}

cell* make(cell* proto, cell* spec, uint32_t) {
  uint32_t st = type_of(spec);
  switch (st) {
    case type::char_:
    case type::integer:
      // A char! source goes through the integer core here too, so its code point is read the same
      // way as an integer!.
      return set(proto, checked(double(integer_type::value_of(spec)), spec));
    case type::float_:
    case type::percent:
      return set(proto, checked(get_double(spec), spec));
    case type::binary: {
      cell b = *spec;
      uint32_t n = string::length_from_head(&b);
      // An empty binary has nothing to decode and raises bad-to-arg. Otherwise only its first
      // UTF-8 sequence is read.
      if (n == 0) fire_with_type(err::script_bad_to_arg, type::char_, spec);
      const uint8_t* p = string::rs_head(&b);
      int32_t cp;
      unicode::fast_decode_utf8_char(p, p + n, cp);
      // A negative result from the decoder becomes 0xFFFE rather than failing.
      return set(proto, cp < 0 ? 0xFFFE : cp);
    }
    default: {
      if (!is_any_string(st)) fire_with_type(err::script_bad_to_arg, type::char_, spec);
      cell s = *spec;
      if (string::length_from_head(&s) == 0)
        fire_with_type(err::script_bad_to_arg, type::char_, spec);
      // Takes the character at the string's current index, not at its head. A zero length raises
      // first.
      return set(proto, static_cast<int32_t>(string::char_at_absolute(&s, series::index_of(&s))));
    }
  }
}

int32_t form(cell* v, cell* buffer, cell*, int32_t limit) {
  string::append_code_point(series::node_of(buffer), v->data2);
  // One code point counts as one unit against the limit.
  return limit - 1;
}

int32_t mold(cell* v, cell* buffer, const mold_options& how, int32_t limit, int32_t) {
  node_t out = series::node_of(buffer);
  uint32_t before = memory::buffer_of(out)->length();
  string::append_ascii(out, "#\"");
  string::append_escaped_char(out, v->data2, 253, how.all);
  string::append_ascii(out, "\"");
  // Counts against the limit what the buffer actually grew by: the #"..." wrapper plus however
  // long the escape came out.
  return limit - static_cast<int32_t>(memory::buffer_of(out)->length() - before);
}

int32_t compare(cell* a, cell* b, int32_t op) {
  uint32_t bt = type_of(b);
  // Strict equality, same and find with a non-char answer 1 (unequal). Plain comparison with an
  // integer! compares numbers, so #"A" equals 65.
  if ((op == actions::op::strict_equal || op == actions::op::same || op == actions::op::find) &&
      bt != type::char_)
    return 1;
  // Any other type is not comparable.
  if (bt != type::char_ && bt != type::integer) return -2;
  int32_t x = integer_type::value_of(a), y = integer_type::value_of(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

void math_dispatch(math op) {
  cell* a = stack::arguments;
  cell* b = a + 1;
  int32_t n;
  switch (type_of(b)) {
    case type::char_:
    case type::integer:
      n = integer_type::value_of(b);
      break;
    case type::float_: {
      double d = std::trunc(get_double(b));
      if (integer_type::float_out_of_range(d)) fire(err::math_overflow);
      n = static_cast<int32_t>(d);
      break;
    }
    case type::vector:
      // A vector! operand is handed to the vector code, which does the whole operation.
      vector::math::scalar_first(static_cast<int>(op));
      return;
    default:
      fire_with_type(err::script_invalid_type, type_of(b));
  }
  // Division always truncates: #"d" / 3 is #"!".
  cell scratch{type::integer, 0, 0, 0};
  // Only divide gets no scratch cell. For the other operations, a scratch whose type is no longer
  // integer! counts as overflow, as does a result outside 0 to 10FFFFh: #"a" - 98 gives -1 and
  // fires math-overflow.
  int32_t r = integer_type::math_op(integer_type::value_of(a), n, op,
                                    op == math::divide ? nullptr : &scratch);
  if (type_of(&scratch) != type::integer || r < 0 || r > max_code_point)
    fire(err::math_overflow);
  // The result replaces the first argument's code point in place; its header stays char!.
  a->data2 = static_cast<uint32_t>(r);
}


using entries = math_entries<math_dispatch>;

}  // namespace

void init() {
  registry::add(type::char_,
                {.make = make,
                 .to = make,
                 .form = form,
                 .mold = mold,
                 .compare = compare,
                 .add = entries::add,
                 .divide = entries::divide,
                 .multiply = entries::multiply,
                 .remainder = entries::remainder,
                 .subtract = entries::subtract,
                 .and_t = entries::and_t,
                 .or_t = entries::or_t,
                 .xor_t = entries::xor_t},
                inherited(slot::random, slot::absolute, slot::even_q, slot::odd_q));
}

}  // namespace kaz::char_type
