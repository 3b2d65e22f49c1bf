// Number readers over string units of any width, for the conversions from text.
#include "loader/lexer_number_helpers.h"

#include <limits>

#include "core/string_storage.h"
#include "loader/lexer_numbers.h"

namespace kaz::lexer {

namespace {

// Number text is short and ASCII: the units are narrowed into a byte buffer, or refused.
struct ascii_text {
  // Holds at most max_float_text narrowed characters, so the constructor refuses longer text
  // before copying.
  uint8_t bytes[max_float_text];
  uint32_t size = 0;
  bool ok = false;

  ascii_text(const uint8_t* units, uint32_t count, uint32_t unit) {
    if (count > max_float_text) return;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t c = string::get_char(units + size_t(i) * unit, unit);
      // A NUL or a unit at or above 80h stops narrowing with ok still false, so every reader below
      // reports failure.
      if (c == 0 || c >= 0x80) return;
      bytes[i] = uint8_t(c);
    }
    // size is set only once every unit has passed. For example, two-byte units holding "12" give
    // bytes "12" and size 2.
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
  // parse_integer's too_big and invalid results both end as scan_invalid; only no_digits keeps its
  // own code.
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
  // Empty text reports scan_no_digits and any other failure reports scan_invalid, with NaN as the
  // value either way.
  error = count == 0 ? scan_no_digits : scan_invalid;
  return std::numeric_limits<double>::quiet_NaN();
}

bool scan_tuple(const uint8_t* units, uint32_t count, uint32_t unit, cell* out) {
  ascii_text t(units, count, unit);
  // When narrowing fails, the parse is skipped and out is not written.
  return t.ok && parse_tuple(t.begin(), t.end(), *out);
}

bool text_to_money(const uint8_t* units, uint32_t count, uint32_t unit, cell* out) {
  ascii_text t(units, count, unit);
  return t.ok && parse_money(t.begin(), t.end(), *out);
}

}  // namespace kaz::lexer
