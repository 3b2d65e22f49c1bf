// Math natives: bit shifts, hexadecimal issues, trigonometry in degrees or radians, logarithms,
// the exponential and the square root; and the builders of pairs and points from coordinates.
#include <cmath>

#include "core/builtin_args.h"
#include "core/context.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"
#include "eval/compiled.h"
#include "natives/natives.h"
#include "runtime/angle.h"

namespace kaz::natives {

namespace {

// The angle constants serve the degree conversions in arc and arctangent2, and half_pi is also the
// value that tangent compares against exactly.
constexpr double pi = 3.141592653589793;
constexpr double half_pi = pi / 2;
// Sine and cosine results whose magnitude is below this threshold become exactly 0.0.
constexpr double epsilon = 2.220446049250313e-16;

using builtin::arg;
using builtin::ref;
using builtin::ref_arg;

// Integer cells are converted to double, and every other cell is read through get_double; for
// example, integer 3 becomes 3.0.
double number_of(const cell* c) {
  return type_of(c) == type::integer ? double(integer_type::value_of(c)) : get_double(c);
}

// The result slot becomes float! holding d.
flow float_result(double d) {
  cell v;
  float_type::init_cell(&v, d);
  stack::set_result_only(&v);
  return flow::normal;
}

// The first argument in radians: as given with /radians, else degrees folded for the function.
// The natives that use it read the angle and /radians at the same places.
static_assert(same_ordinal({sine_arg::angle, cosine_arg::angle, tangent_arg::angle}) &&
              same_ordinal({sine_ref::radians, cosine_ref::radians, tangent_ref::radians}));
double angle_argument(const int32_t* refs, sysrt::angle_kind kind) {
  // The angle is read at sine's argument slot even for cosine and tangent, which the static_assert
  // above permits. With /radians the value is used unchanged.
  double a = number_of(arg(sine_arg::angle));
  return ref(refs, sine_ref::radians) ? a : sysrt::angle_mod_360(a, kind);
}

// sine and cosine: results below the double epsilon are exactly 0.0 (sine 180 is 0.0).
flow sine_or_cosine(const int32_t* refs, sysrt::angle_kind kind) {
  double a = angle_argument(refs, kind);
  double r = kind == sysrt::angle_kind::sine ? std::sin(a) : std::cos(a);
  // The test uses the absolute value, so tiny negative results also become 0.0.
  return float_result(std::fabs(r) < epsilon ? 0.0 : r);
}

// arcsine, arccosine, arctangent: radians, or degrees without /radians.
static_assert(
    same_ordinal({arcsine_arg::sine, arccosine_arg::cosine, arctangent_arg::tangent}) &&
    same_ordinal({arcsine_ref::radians, arccosine_ref::radians, arctangent_ref::radians}));
flow arc(const int32_t* refs, double (*f)(double)) {
  // The argument is read at arcsine's slot for all three inverse functions. Without /radians the
  // result is scaled by 180/pi; for example, arcsine 1 gives pi/2, which becomes 90.0.
  double r = f(number_of(arg(arcsine_arg::sine)));
  return float_result(ref(refs, arcsine_ref::radians) ? r : r * 180.0 / pi);
}

// The logarithms, exp and square-root read integer!, float! and percent! (50% is 0.5).
static_assert(same_ordinal({log_2_arg::value, log_10_arg::value, log_e_arg::value,
                            exp_arg::value, square_root_arg::value}));
flow unary_float(double (*f)(double)) {
  // The value is read at log_e's slot for all five natives. Zero and negative inputs follow the C
  // library (std::log 0 is -infinity, a negative gives NaN), and no error is raised here.
  return float_result(f(number_of(arg(log_e_arg::value))));
}
// The natural logarithm is divided by a fixed constant.
double log_2_of(double x) { return std::log(x) / 0.6931471805599453; }
double log_10_of(double x) { return std::log10(x); }
double log_e_of(double x) { return std::log(x); }
// A fixed base is raised to x through std::pow.
double exp_of(double x) { return std::pow(2.718281828459045, x); }
double square_root_of(double x) { return std::sqrt(x); }

// The same on a cell in place, for the evaluator's quiet calls (no error: NaN and the
// infinities are float! values).
template <double (*F)(double)>
bool quiet_unary(cell* c) {
  uint32_t t = type_of(c);
  // Other types return false, and the cell is left unchanged.
  if (t != type::integer && t != type::float_ && t != type::percent) return false;
  // The cell is overwritten in place with a float! result.
  float_type::init_cell(c, F(number_of(c)));
  return true;
}

// The value is narrowed to float, so precision beyond float is lost; for example, 16777217 becomes
// 16777216.0f.
float coordinate(const cell* c) { return static_cast<float>(number_of(c)); }

}  // namespace

flow shift(const int32_t* refs) {
  int32_t d = integer_type::value_of(arg(shift_arg::data));
  int32_t n = integer_type::value_of(arg(shift_arg::bits));
  // A negative count is treated as 0, which returns the data unshifted.
  if (n < 0) n = 0;
  int32_t r;
  // /left is tested before /logical, so giving both shifts left.
  if (ref(refs, shift_ref::left)) {
    // The shift goes through uint32_t so that sign bits can shift out. A count above 31 gives 0;
    // for example, 1 shifted left by 31 gives the most negative int32.
    r = n > 31 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(d) << n);
  } else if (ref(refs, shift_ref::logical)) {
    // The logical shift fills with zeros. For example, -8 (0xFFFFFFF8) shifted by 28 gives 15.
    r = n > 31 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(d) >> n);
  } else {
    // The arithmetic shift keeps the sign: -8 shifted by 2 gives -2. A count above 31 gives the
    // full sign fill, which is -1 for negatives and 0 otherwise.
    r = n > 31 ? (d < 0 ? -1 : 0) : d >> n;
  }
  cell v = integer_type::make(r);
  stack::set_result_only(&v);
  return flow::normal;
}

flow to_hex(const int32_t* refs) {
  std::string digits = string::hex_int32(integer_type::value_of(arg(to_hex_arg::value)), false);
  if (ref(refs, to_hex_ref::size)) {
    int32_t n = builtin::integer_at_least(ref_arg(refs, to_hex_ref::size), 1);
    // /size requires at least 1. Below 8, leading characters are dropped so that n remain out of
    // eight; for example, /size 2 keeps the last two digits. A size of 8 or more keeps all digits.
    if (n < 8) digits.erase(0, 8 - static_cast<size_t>(n));
  }
  cell v;
  // The digits are interned as a global word, and the cell is then retyped to issue!.
  context::intern_global(symbol::make(digits), &v);
  set_type(&v, type::issue);
  stack::set_result_only(&v);
  return flow::normal;
}

flow sine(const int32_t* refs) { return sine_or_cosine(refs, sysrt::angle_kind::sine); }
flow cosine(const int32_t* refs) { return sine_or_cosine(refs, sysrt::angle_kind::cosine); }

// The quarter turns give infinities: tangent 90 is +infinity, -90 and 270 are -infinity.
flow tangent(const int32_t* refs) {
  double a = angle_argument(refs, sysrt::angle_kind::tangent);
  // The comparison is exact, so only an angle that equals half_pi bit for bit gives an infinity.
  if (a == half_pi) return float_result(HUGE_VAL);
  if (a == -half_pi) return float_result(-HUGE_VAL);
  return float_result(std::tan(a));
}

flow arcsine(const int32_t* refs) { return arc(refs, std::asin); }
flow arccosine(const int32_t* refs) { return arc(refs, std::acos); }
flow arctangent(const int32_t* refs) { return arc(refs, std::atan); }

flow arctangent2(const int32_t* refs) {
  // The arguments are passed to atan2 as y then x, so the quadrant is kept. For example, y 1 and x
  // -1 gives 135 degrees.
  double r = std::atan2(number_of(arg(arctangent2_arg::y)), number_of(arg(arctangent2_arg::x)));
  return float_result(ref(refs, arctangent2_ref::radians) ? r : r * 180.0 / pi);
}

flow log_2(const int32_t*) { return unary_float(log_2_of); }
flow log_10(const int32_t*) { return unary_float(log_10_of); }
flow log_e(const int32_t*) { return unary_float(log_e_of); }
flow exp(const int32_t*) { return unary_float(exp_of); }
flow square_root(const int32_t*) { return unary_float(square_root_of); }

void install_quiet_math() {
  using interp::compiled::quiet_calls;
  using interp::compiled::quiet_position;
  using interp::compiled::type_bit;
  // This mask matches exactly the types that quiet_unary accepts.
  constexpr uint64_t numbers = type_bit(type::integer) | type_bit(type::float_) |
                               type_bit(type::percent);
  // Each entry holds the in-place function, an argument count of 1 and that argument's type mask,
  // stored at the quiet position of the native's id.
  quiet_calls[quiet_position(false, id::log_2)] = {quiet_unary<log_2_of>, 1, {numbers}};
  quiet_calls[quiet_position(false, id::log_10)] = {quiet_unary<log_10_of>, 1, {numbers}};
  quiet_calls[quiet_position(false, id::log_e)] = {quiet_unary<log_e_of>, 1, {numbers}};
  quiet_calls[quiet_position(false, id::exp)] = {quiet_unary<exp_of>, 1, {numbers}};
  quiet_calls[quiet_position(false, id::square_root)] = {quiet_unary<square_root_of>, 1, {numbers}};
}

flow as_pair(const int32_t*) {
  int32_t c[2];
  for (uint32_t i = 0; i < 2; ++i) {
    // The two coordinates are read by raw index, 0 and then 1.
    cell* v = arg(i);
    if (type_of(v) == type::integer) {
      c[i] = integer_type::value_of(v);
      continue;
    }
    // A NaN or infinite value fires invalid-arg before from_double sees it.
    if (!std::isfinite(get_double(v))) fire(err::script_invalid_arg, v);
    c[i] = integer_type::from_double(get_double(v));
  }
  cell p = pair_type::make(c[0], c[1]);
  stack::set_result_only(&p);
  return flow::normal;
}

flow as_point2d(const int32_t*) {
  cell p;
  point::init_cell(&p, type::point2d, coordinate(arg(as_point2d_arg::x)),
                   coordinate(arg(as_point2d_arg::y)));
  stack::set_result_only(&p);
  return flow::normal;
}

flow as_point3d(const int32_t*) {
  cell p;
  point::init_cell(&p, type::point3d, coordinate(arg(as_point3d_arg::x)),
                   coordinate(arg(as_point3d_arg::y)), coordinate(arg(as_point3d_arg::z)));
  stack::set_result_only(&p);
  return flow::normal;
}

}  // namespace kaz::natives
