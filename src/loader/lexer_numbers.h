// Number syntax shared by the lexer's loaders and the conversions from text, and the cells
// the lexer makes of numbers.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz::lexer {

// ---------------------------------------------------------------------------------------------
// Number syntax shared by the lexer's loaders and the conversions from text: pure functions over
// a byte range that answer whether the text is valid and what it means.

// Longest text the float syntax accepts.
constexpr uint32_t max_float_text = 312;

enum class int_result : uint8_t {
  ok,
  too_big,    // well-formed, but more than 32 bits (the lexer loads a float!)
  invalid,
  no_digits,  // no digit at all
};

// Optional sign, decimal digits with single "'" separators between them. "-2147483648" fits.
int_result parse_integer(const uint8_t* p, const uint8_t* end, int32_t& out);

// The float syntax: digits with an optional point and fraction, an optional exponent, "'"
// separators; any number of leading signs. At most 312 bytes.
bool float_syntax(const uint8_t* p, const uint8_t* end);

// Text to double: "," counts as the decimal point, "'" separators are dropped, the syntax is
// checked. `exponent_adjustment` is -2 for percents.
bool parse_float(const uint8_t* p, const uint8_t* end, int32_t exponent_adjustment, double& out);

// Optional sign, "1.#", then NAN or INF in any case.
bool parse_special_float(const uint8_t* p, const uint8_t* end, double& out);

// Two to eight digits 0-9 A-F before the "h" (not included in the range).
bool parse_hex_integer(const uint8_t* p, const uint8_t* end, int32_t& out);

// Three to twelve components 0-255 separated by single points.
bool parse_tuple(const uint8_t* p, const uint8_t* end, cell& out);

// Two integers separated by x or X, no point.
bool parse_pair(const uint8_t* p, const uint8_t* end, cell& out);

// [sign] hours ":" minutes [":" seconds [("." | ",") fraction]], or [sign] minutes ":" seconds
// ("." | ",") fraction, whose whole hours fit 32 bits. Answers the seconds.
bool parse_time(const uint8_t* p, const uint8_t* end, double& seconds);

// [sign] [3-letter currency] "$" digits ["." | "," decimals], within the 17 integer and 5
// fraction digits of money!.
bool parse_money(const uint8_t* p, const uint8_t* end, cell& out);

// A date token (all the written forms); the cell on success.
bool parse_date(const uint8_t* p, const uint8_t* end, cell& out);

// ---------------------------------------------------------------------------------------------
// The number readers that the conversions from text share with the lexer (make and to of
// integer!, float!, tuple! and money!). They read a run of string units of any width and
// report failure instead of raising: the calling conversion raises its own error.

constexpr int32_t scan_invalid = -1;    // not a valid number (or out of range)
constexpr int32_t scan_no_digits = -2;  // no digit at all

// Optional sign, decimal digits with "'" separators; a 32-bit overflow is invalid.
// "-2147483648" fits. `error` is 0 on success.
int32_t scan_integer(const uint8_t* units, uint32_t count, uint32_t unit, int32_t& error);

// At most 312 units of float text ("," as the decimal point, "'" separators); NaN and the
// error flag set on failure.
double text_to_float(const uint8_t* units, uint32_t count, uint32_t unit, int32_t& error);

// Tuple text (3 to 12 components 0-255) into a tuple! cell; false when invalid.
bool scan_tuple(const uint8_t* units, uint32_t count, uint32_t unit, cell* out);

// Money text ([sign][currency]$digits[.decimals]) into a money! cell; false when invalid,
// including an unknown currency.
bool text_to_money(const uint8_t* units, uint32_t count, uint32_t unit, cell* out);

// ---------------------------------------------------------------------------------------------
// The cell maker for the double-holding values the lexer builds; the other number cells come
// from their datatypes' own makers.

// float!, percent! (1.0 = 100%) and time! (seconds) keep a double in data2/data3.
inline cell double_cell(uint32_t type_id, double v) {
  cell c{type_id, 0, 0, 0};
  put_double(&c, v);
  return c;
}

}  // namespace kaz::lexer
