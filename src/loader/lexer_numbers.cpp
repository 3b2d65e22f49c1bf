// Numbers and dates: the number syntax, the readers the conversions from text share, the date
// forms and the loaders of number-like tokens.
#include "loader/lexer_numbers.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string_view>

#include "core/string_storage.h"
#include "datatypes/calendar.h"
#include "datatypes/date.h"
#include "datatypes/integer.h"
#include "datatypes/money.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"
#include "datatypes/tuple.h"
#include "loader/lexer_state.h"
#include "runtime/float_text.h"

namespace kaz::lexer {

// ---------------------------------------------------------------------------------------------
// Number syntax: pure functions over a byte range that answer whether the text is valid and
// what it means.

namespace {

bool is_digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool is_letter(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }

// Reads a run of decimal digits as a double (exact up to 2^53); answers the end of the run.
const uint8_t* read_digits(const uint8_t* p, const uint8_t* end, double& v) {
  v = 0;
  while (p < end && is_digit(*p)) v = v * 10 + (*p++ - '0');
  return p;
}

}  // namespace

int_result parse_integer(const uint8_t* p, const uint8_t* end, int32_t& out) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  uint64_t v = 0;
  uint32_t significant = 0;
  bool any = false, after_apos = false;
  for (; p < end; ++p) {
    if (*p == '\'') {
      if (after_apos || !any) return int_result::invalid;
      after_apos = true;
      continue;
    }
    if (!is_digit(*p)) return int_result::invalid;
    after_apos = false;
    any = true;
    if (v == 0 && *p == '0') continue;
    if (++significant <= 10) v = v * 10 + uint64_t(*p - '0');
  }
  if (!any) return int_result::no_digits;
  if (significant > 10 || v > (negative ? 2147483648ull : 2147483647ull)) return int_result::too_big;
  out = negative ? int32_t(-int64_t(v)) : int32_t(v);
  return int_result::ok;
}

/*
 * The float syntax automaton. Columns: other, sign, digit, exponent letter, point, apostrophe;
 * the end of the text accepts in the states marked below. 9 = reject.
 */
bool float_syntax(const uint8_t* p, const uint8_t* end) {
  static const uint8_t next[9][6] = {
      {9, 0, 1, 9, 4, 9},  // F0 start
      {9, 9, 1, 6, 5, 2},  // F1 integer digits
      {9, 9, 1, 9, 9, 9},  // F2 after apostrophe
      {9, 9, 3, 6, 9, 4},  // F3 fraction digits
      {9, 9, 3, 9, 9, 9},  // F4 after leading point or fraction apostrophe
      {9, 9, 3, 9, 9, 9},  // F5 after digits and point
      {9, 7, 8, 9, 9, 9},  // F6 after exponent letter
      {9, 9, 8, 9, 9, 9},  // F7 after exponent sign
      {9, 9, 8, 9, 9, 9},  // F8 exponent digits
  };
  static const bool accepts[9] = {false, true, true, true, true, true, false, false, true};
  if (end - p > std::ptrdiff_t(max_float_text)) return false;
  uint8_t st = 0;
  for (; p < end; ++p) {
    uint8_t b = *p;
    uint32_t kind = b == '+' || b == '-'   ? 1
                    : is_digit(b)          ? 2
                    : b == 'e' || b == 'E' ? 3
                    : b == '.'             ? 4
                    : b == '\''            ? 5
                                           : 0;
    st = next[st][kind];
    if (st == 9) return false;
  }
  return accepts[st];
}

bool parse_float(const uint8_t* p, const uint8_t* end, int32_t exponent_adjustment, double& out) {
  if (end - p > std::ptrdiff_t(max_float_text) || p == end) return false;
  uint8_t text[max_float_text] = {};
  size_t n = 0;
  for (const uint8_t* q = p; q < end; ++q) text[n++] = *q == ',' ? uint8_t('.') : *q;
  if (!float_syntax(text, text + n)) return false;
  // More than one leading sign would not convert: refuse it rather than read a wrong value.
  if (n >= 2 && (text[0] == '+' || text[0] == '-') && (text[1] == '+' || text[1] == '-'))
    return false;
  size_t k = 0;
  for (size_t i = 0; i < n; ++i)
    if (text[i] != '\'') text[k++] = text[i];
  sysrt::float_scan r =
      sysrt::text_to_float(std::string_view(reinterpret_cast<const char*>(text), k),
                           exponent_adjustment);
  out = r.value;
  return true;
}

bool parse_special_float(const uint8_t* p, const uint8_t* end, double& out) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (end - p != 6 || p[0] != '1' || p[1] != '.' || p[2] != '#') return false;
  char w[3];
  for (int i = 0; i < 3; ++i) {
    uint8_t b = p[3 + i];
    w[i] = char(b >= 'A' && b <= 'Z' ? b + 32 : b);
  }
  if (w[0] == 'n' && w[1] == 'a' && w[2] == 'n') {
    uint64_t bits = 0x7FF8000000000000ull;
    std::memcpy(&out, &bits, sizeof out);
    return true;
  }
  if (w[0] == 'i' && w[1] == 'n' && w[2] == 'f') {
    out = negative ? -std::numeric_limits<double>::infinity()
                   : std::numeric_limits<double>::infinity();
    return true;
  }
  return false;
}

bool parse_hex_integer(const uint8_t* p, const uint8_t* end, int32_t& out) {
  std::ptrdiff_t n = end - p;
  if (n < 2 || n > 8) return false;
  uint32_t v = 0;
  for (; p < end; ++p) {
    uint8_t b = *p;
    uint32_t d = is_digit(b) ? uint32_t(b - '0') : (b >= 'A' && b <= 'F') ? uint32_t(b - 'A' + 10)
                                                                         : 16u;
    if (d > 15) return false;
    v = v * 16 + d;
  }
  out = int32_t(v);
  return true;
}

bool parse_tuple(const uint8_t* p, const uint8_t* end, cell& out) {
  uint8_t bytes[12];
  uint32_t count = 0;
  while (true) {
    if (p >= end || !is_digit(*p)) return false;  // empty component
    uint32_t v = 0;
    while (p < end && is_digit(*p)) {
      v = v * 10 + uint32_t(*p++ - '0');
      if (v > 255) return false;
    }
    if (count == 12) return false;
    bytes[count++] = uint8_t(v);
    if (p == end) break;
    if (*p++ != '.') return false;
  }
  if (count < 3) return false;
  tuple_type::init_cell(&out, bytes, count);
  return true;
}

bool parse_pair(const uint8_t* p, const uint8_t* end, cell& out) {
  if (std::memchr(p, '.', size_t(end - p))) return false;
  const uint8_t* x = p + 1;
  while (x < end && *x != 'x' && *x != 'X') ++x;
  if (x >= end) return false;
  int32_t a, b;
  if (parse_integer(p, x, a) != int_result::ok) return false;
  if (parse_integer(x + 1, end, b) != int_result::ok) return false;
  out = pair_type::make(a, b);
  return true;
}

bool parse_time(const uint8_t* p, const uint8_t* end, double& seconds) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  double a, b;
  const uint8_t* q = read_digits(p, end, a);
  if (q == p || q >= end || *q != ':') return false;
  const uint8_t* r = read_digits(q + 1, end, b);
  if (r == q + 1) return false;
  if (r == end) {
    seconds = a * 3600 + b * 60;
  } else if (*r == '.' || *r == ',') {
    // minutes:seconds.fraction
    for (const uint8_t* f = r + 1; f < end; ++f)
      if (!is_digit(*f)) return false;
    double s;
    if (!parse_float(q + 1, end, 0, s)) return false;
    seconds = a * 60 + s;
  } else if (*r == ':') {
    double c;
    const uint8_t* t = read_digits(r + 1, end, c);
    if (t == r + 1) return false;  // a trailing ":" or no seconds
    if (t < end) {
      if (*t != '.' && *t != ',') return false;
      for (const uint8_t* f = t + 1; f < end; ++f)
        if (!is_digit(*f)) return false;
      if (!parse_float(r + 1, end, 0, c)) return false;
    }
    seconds = a * 3600 + b * 60 + c;
  } else {
    return false;
  }
  // The whole hours must fit the hour field's 32 bits: beyond, the double no longer holds
  // the time written.
  if (!(std::trunc(seconds / 3600) <= (negative ? 2147483648.0 : 2147483647.0))) return false;
  if (negative) seconds = -seconds;
  return true;
}

/*
 * Money text. A "'" separator stands only between two digits. Leading zeros are skipped; the
 * amount must fit the 17 integer and 5 fraction digits of the cell.
 */
bool parse_money(const uint8_t* p, const uint8_t* end, cell& out) {
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const uint8_t* dollar = p;
  while (dollar < end && *dollar != '$') ++dollar;
  if (dollar >= end) return false;
  uint32_t currency = 0;
  if (dollar != p) {
    if (dollar - p != 3) return false;
    for (const uint8_t* c = p; c < dollar; ++c)
      if (!is_letter(*c)) return false;
    int32_t index =
        money_type::currency_index(std::string_view(reinterpret_cast<const char*>(p), 3));
    if (index < 1 || index > 255) return false;
    currency = uint32_t(index);
  }
  uint8_t integer[17], fraction[5];
  uint32_t n_int = 0, n_frac = 0;
  bool in_fraction = false, any = false;
  for (const uint8_t* q = dollar + 1; q < end; ++q) {
    uint8_t b = *q;
    if (b == '\'') {
      if (q + 1 >= end || !is_digit(q[-1]) || !is_digit(q[1])) return false;
      continue;
    }
    if (b == '.' || b == ',') {
      if (in_fraction || !any) return false;
      in_fraction = true;
      continue;
    }
    if (!is_digit(b)) return false;
    any = true;
    if (in_fraction) {
      if (n_frac == 5) return false;
      fraction[n_frac++] = uint8_t(b - '0');
    } else if (n_int > 0 || b != '0') {
      if (n_int == 17) return false;
      integer[n_int++] = uint8_t(b - '0');
    }
  }
  if (!any) return false;
  uint8_t digits[money_type::digit_count] = {};
  for (uint32_t i = 0; i < n_int; ++i) digits[17 - n_int + i] = integer[i];
  for (uint32_t i = 0; i < n_frac; ++i) digits[17 + i] = fraction[i];
  money_type::init_cell(&out, negative, currency, digits);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Date syntax: day-month-year and year-month-day with "-" or "/", month names, ISO basic, week
// and ordinal dates, each with an optional time and zone.

namespace {

uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? uint8_t(b + 32) : b; }

const char* const month_names[12] = {"january", "february", "march",     "april",
                                     "may",     "june",     "july",      "august",
                                     "september", "october", "november", "december"};

// A cursor over the token.
struct reader {
  const uint8_t* p;
  const uint8_t* end;

  bool at_end() const { return p >= end; }
  bool peek(uint8_t b) const { return p < end && *p == b; }
  bool take(uint8_t b) {
    if (!peek(b)) return false;
    ++p;
    return true;
  }
  // A run of digits: its value and length (at most `max` digits, 0 when none).
  uint32_t digits(int32_t& value, uint32_t max) {
    uint32_t n = 0;
    value = 0;
    // One digit past `max` is counted (the caller refuses it) but not added: with max 9 the
    // value would overflow.
    while (p < end && is_digit(*p) && n < max + 1) {
      if (n < max) value = value * 10 + (*p - '0');
      ++p;
      ++n;
    }
    return n;
  }
  // Exactly n digits.
  bool fixed(int32_t& value, uint32_t n) {
    if (end - p < std::ptrdiff_t(n)) return false;
    value = 0;
    for (uint32_t i = 0; i < n; ++i) {
      if (!is_digit(p[i])) return false;
      value = value * 10 + (p[i] - '0');
    }
    p += n;
    return true;
  }
};

struct time_part {
  bool present = false;
  double seconds = 0;
  bool zone_negative = false;
  int32_t zone_hours = 0;
  int32_t zone_minutes = 0;
};

// Seconds with an optional fraction: digits ["." digits].
bool read_seconds(reader& r, double& s, bool two_digits) {
  const uint8_t* start = r.p;
  int32_t whole;
  uint32_t n = two_digits ? (r.fixed(whole, 2) ? 2 : 0) : r.digits(whole, 9);
  if (n == 0) return false;
  // More digits than an int32 holds, or a fraction: read as a float.
  bool as_float = n > 9;
  while (as_float && !r.at_end() && is_digit(*r.p)) ++r.p;
  if (r.take('.')) {
    while (!r.at_end() && is_digit(*r.p)) ++r.p;
    as_float = true;
  }
  if (as_float) return parse_float(start, r.p, 0, s);
  s = whole;
  return true;
}

// Z, or a sign, hours (1-2 digits), an optional ":" and minutes; "+0130" reads as 1:30.
bool read_zone(reader& r, time_part& t, bool basic) {
  if (r.take('Z')) return true;
  if (!r.peek('+') && !r.peek('-')) return true;
  t.zone_negative = *r.p++ == '-';
  if (basic) {
    if (!r.fixed(t.zone_hours, 2) || !r.fixed(t.zone_minutes, 2)) return false;
  } else {
    int32_t v;
    uint32_t n = r.digits(v, 4);
    if (n == 0 || n > 4) return false;
    if (n <= 2) {
      t.zone_hours = v;
      if (r.take(':') && r.digits(t.zone_minutes, 2) == 0) return false;
    } else {
      t.zone_hours = v / 100;
      t.zone_minutes = v % 100;
    }
  }
  return t.zone_hours <= 15 && t.zone_minutes < 60;
}

// hh:mm[:ss[.f]][zone], or the basic hhmm[ss[.f]][zone].
bool read_time(reader& r, time_part& t, bool basic) {
  int32_t h, m;
  double s = 0;
  if (basic) {
    if (!r.fixed(h, 2) || !r.fixed(m, 2)) return false;
    if (!r.at_end() && is_digit(*r.p) && !read_seconds(r, s, true)) return false;
  } else {
    uint32_t nh = r.digits(h, 2);
    if (nh == 0 || nh > 2 || !r.take(':')) return false;
    uint32_t nm = r.digits(m, 2);
    if (nm == 0 || nm > 2) return false;
    if (r.take(':') && !read_seconds(r, s, false)) return false;
  }
  if (h > 23 || m > 59 || !(s < 60)) return false;
  t.present = true;
  t.seconds = h * 3600.0 + m * 60.0 + s;
  return read_zone(r, t, basic) && r.at_end();
}

// A month name of 3 to 9 letters that begins a month's name, in any case.
int32_t month_by_name(reader& r) {
  const uint8_t* start = r.p;
  while (!r.at_end() && lower(*r.p) >= 'a' && lower(*r.p) <= 'z') ++r.p;
  std::ptrdiff_t n = r.p - start;
  if (n < 3 || n > 9) return 0;
  for (int32_t m = 0; m < 12; ++m) {
    const char* name = month_names[m];
    std::ptrdiff_t i = 0;
    while (i < n && name[i] && lower(start[i]) == uint8_t(name[i])) ++i;
    if (i == n) return m + 1;
  }
  return 0;
}

bool build(int32_t year, int32_t month, int32_t day, const time_part& t, cell& out) {
  if (year < -9999 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > calendar::days_in_month(year, month))
    return false;
  date_type::init_cell(&out, year, month, day, t.present, t.seconds, t.zone_negative,
                       uint32_t(t.zone_hours), uint32_t(t.zone_minutes));
  return true;
}

bool from_day_number(int64_t days, const time_part& t, cell& out) {
  int32_t y, m, d;
  calendar::from_days(days, y, m, d);
  return build(y, m, d, t, out);
}

// An optional "T" (or "/" when allowed) and a time, then the end.
bool optional_time(reader& r, time_part& t, bool slash_allowed) {
  if (r.at_end()) return true;
  if (!r.take('T') && !(slash_allowed && r.take('/'))) return false;
  return read_time(r, t, false);
}

}  // namespace

bool parse_date(const uint8_t* p, const uint8_t* end, cell& out) {
  reader r{p, end};
  time_part t;
  bool negative_first = r.take('-');
  int32_t first;
  const uint8_t* first_start = r.p;
  uint32_t n1 = r.digits(first, 8);
  if (n1 == 0 || n1 > 8) return false;

  // ISO basic: yyyymmddThhmm...
  if (r.peek('T') && n1 >= 5) {
    reader d{first_start, first_start + n1};
    int32_t year, month, day;
    if (!d.fixed(year, n1 - 4) || !d.fixed(month, 2) || !d.fixed(day, 2)) return false;
    if (negative_first) year = -year;
    ++r.p;
    if (!read_time(r, t, true)) return false;
    return build(year, month, day, t, out);
  }
  if (n1 > 4) return false;

  if (r.at_end() || (*r.p != '-' && *r.p != '/')) return false;
  uint8_t sep = *r.p++;
  int32_t year = negative_first ? -first : first;

  if (sep == '-' && n1 == 4 && r.take('W')) {
    // Week date: yyyy-Www[-d]
    int32_t week, weekday = 1;
    if (!r.fixed(week, 2)) return false;
    if (r.take('-') && (!r.fixed(weekday, 1) || weekday < 1 || weekday > 7)) return false;
    if (!optional_time(r, t, false)) return false;
    return from_day_number(calendar::isoweek_start(year) + 7 * (week - 1) + (weekday - 1), t,
                           out);
  }
  if (sep == '-' && n1 == 4 && end - r.p >= 3 && is_digit(r.p[0]) && is_digit(r.p[1]) &&
      is_digit(r.p[2]) && (r.p + 3 == end || r.p[3] == 'T')) {
    // Ordinal date: yyyy-ddd
    int32_t yearday;
    r.fixed(yearday, 3);
    if (yearday == 0) return false;
    if (!optional_time(r, t, false)) return false;
    return from_day_number(calendar::year_start(year) + yearday - 1, t, out);
  }

  // Day, month and year (or year, month and day) with one separator used twice.
  int32_t month;
  if (!r.at_end() && is_digit(*r.p)) {
    uint32_t nm = r.digits(month, 2);
    if (nm > 2) return false;
  } else {
    month = month_by_name(r);
    if (!month) return false;
  }
  if (!r.take(sep)) return false;
  bool third_negative = r.take('-');
  int32_t third;
  uint32_t n3 = r.digits(third, 4);
  if (n3 == 0 || n3 > 4) return false;

  int32_t day;
  if (negative_first || first > 31 || n1 > 2) {
    if (third_negative || n3 > 2) return false;
    day = third;
  } else {
    day = first;
    year = third_negative ? -third : third;
    if (n3 <= 2 && !third_negative) year += year > 49 ? 1900 : 2000;
  }
  if (!optional_time(r, t, true)) return false;
  return build(year, month, day, t, out);
}

// ---------------------------------------------------------------------------------------------
// The number readers that the conversions from text share with the lexer: a run of string
// units of any width, failure reported instead of raised.

namespace {

// Number text is short and ASCII: the units are narrowed into a byte buffer, or refused.
struct ascii_text {
  uint8_t bytes[max_float_text];
  uint32_t size = 0;
  bool ok = false;

  ascii_text(const uint8_t* units, uint32_t count, uint32_t unit) {
    if (count > max_float_text) return;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t c = string::get_char(units + size_t(i) * unit, unit);
      if (c == 0 || c >= 0x80) return;
      bytes[i] = uint8_t(c);
    }
    size = count;
    ok = true;
  }
  const uint8_t* begin() const { return bytes; }
  const uint8_t* end() const { return bytes + size; }
};

}  // namespace

int32_t scan_integer(const uint8_t* units, uint32_t count, uint32_t unit, int32_t& error) {
  ascii_text t(units, count, unit);
  int32_t v = 0;
  if (!t.ok) {
    error = scan_invalid;
    return 0;
  }
  switch (parse_integer(t.begin(), t.end(), v)) {
    case int_result::ok:
      error = 0;
      return v;
    case int_result::no_digits:
      error = scan_no_digits;
      return 0;
    default:
      error = scan_invalid;
      return 0;
  }
}

double text_to_float(const uint8_t* units, uint32_t count, uint32_t unit, int32_t& error) {
  ascii_text t(units, count, unit);
  double v;
  if (t.ok && parse_float(t.begin(), t.end(), 0, v)) {
    error = 0;
    return v;
  }
  error = count == 0 ? scan_no_digits : scan_invalid;
  return std::numeric_limits<double>::quiet_NaN();
}

bool scan_tuple(const uint8_t* units, uint32_t count, uint32_t unit, cell* out) {
  ascii_text t(units, count, unit);
  return t.ok && parse_tuple(t.begin(), t.end(), *out);
}

bool text_to_money(const uint8_t* units, uint32_t count, uint32_t unit, cell* out) {
  ascii_text t(units, count, unit);
  return t.ok && parse_money(t.begin(), t.end(), *out);
}

// ---------------------------------------------------------------------------------------------
// Cell makers of points.

// ---------------------------------------------------------------------------------------------
// Loaders of the number-like tokens: integers, floats, percents, tuples, pairs, points, times,
// dates and money.

namespace {

// Appends the value when loading (checking is all the parse did otherwise).
void put(lexer_state& s, bool load, const cell& v) {
  if (load) append_value(s, v);
}

void load_double(lexer_state& s, bool load, uint32_t type_id, int32_t adjustment,
                 const uint8_t* end) {
  double v;
  if (!parse_float(s.token_start, end, adjustment, v)) throw_error(s, type::float_);
  put(s, load, double_cell(type_id, v));
}

}  // namespace

void load_integer(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  // One digit: the common case.
  if (s.token_end - p == 1) {
    put(s, load, integer_type::make(*p - '0'));
    return;
  }
  int32_t v = 0;
  switch (parse_integer(p, s.token_end, v)) {
    case int_result::ok:
      put(s, load, integer_type::make(v));
      return;
    case int_result::too_big: {
      double d;
      if (!parse_float(p, s.token_end, 0, d)) throw_error(s, type::integer);
      s.token_type = type::float_;
      put(s, load, double_cell(type::float_, d));
      return;
    }
    default:
      throw_error(s, type::integer);
  }
}

// FFh: two to eight digits and capital letters before the h.
void load_hex_integer(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  const uint8_t* body_end = s.token_end - 1;
  if (body_end - p == 1 && !(*p >= '0' && *p <= '9')) throw_error(s, type::word);
  int32_t v;
  if (!parse_hex_integer(p, body_end, v)) throw_error(s, type::integer);
  put(s, load, integer_type::make(v));
}

void load_float(lexer_state& s, bool load) { load_double(s, load, type::float_, 0, s.token_end); }

// 50% is 0.5.
void load_percent(lexer_state& s, bool load) {
  load_double(s, load, type::percent, -2, s.token_end - 1);
}

void load_special_float(lexer_state& s, bool load) {
  double v;
  if (!parse_special_float(s.token_start, s.token_end, v)) throw_error(s, type::float_);
  put(s, load, double_cell(type::float_, v));
}

void load_tuple(lexer_state& s, bool load) {
  cell v;
  if (!parse_tuple(s.token_start, s.token_end, v)) throw_error(s, type::tuple);
  put(s, load, v);
}

void load_pair(lexer_state& s, bool load) {
  cell v;
  if (!parse_pair(s.token_start, s.token_end, v)) throw_error(s, type::pair);
  put(s, load, v);
}

void load_time(lexer_state& s, bool load) {
  double seconds;
  if (!parse_time(s.token_start, s.token_end, seconds)) throw_error(s, type::time);
  put(s, load, double_cell(type::time, seconds));
}

void load_date(lexer_state& s, bool load) {
  cell v;
  if (!parse_date(s.token_start, s.token_end, v)) throw_error(s, type::date);
  put(s, load, v);
}

void load_money(lexer_state& s, bool load) {
  cell v;
  if (!parse_money(s.token_start, s.token_end, v)) throw_error(s, type::money);
  put(s, load, v);
}

/*
 * (x, y) or (x, y, z), the token running from after "(" to the ")". Numbers may have blanks
 * around them; one holding "#" is a special float. The open point is closed by the scanner.
 */
void load_point(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  const uint8_t* end = s.token_end;  // at the ")" + 1
  double v[3];
  uint32_t n = 0;
  while (true) {
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    const uint8_t* start = p;
    bool special = false;
    while (p < end && *p != ',' && *p != ')' && *p != ' ' && *p != '\t') special |= *p++ == '#';
    const uint8_t* stop = p;
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (start == stop) throw_error(s, n == 2 ? type::point3d : type::point2d);
    if (n == 3) throw_error(s, type::point3d);
    bool ok = special ? parse_special_float(start, stop, v[n]) : parse_float(start, stop, 0, v[n]);
    if (!ok) throw_error(s, type::float_);
    ++n;
    if (p >= end) throw_error(s, n == 3 ? type::point3d : type::point2d);
    if (*p == ')') break;
    if (*p != ',') throw_error(s, n == 3 ? type::point3d : type::point2d);
    ++p;
  }
  if (n < 2) throw_error(s, type::point2d);
  if (n == 3) s.token_type = type::point3d;
  put(s, load,
      point::make(n == 2 ? type::point2d : type::point3d, float(v[0]), float(v[1]),
                  n == 2 ? 0.0f : float(v[2])));
}

}  // namespace kaz::lexer
