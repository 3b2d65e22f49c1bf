// The lexer's automaton: the byte classes (the columns of the transition table), the
// token classes, the working states and the tables that drive the scanning loop.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::lexer {

// ---------------------------------------------------------------------------------------------
// The lexer's byte classes: every input byte maps to one of 40 classes (the columns of the
// transition table) and to the token flags it contributes.

// Byte classes, the columns of the transition table.
namespace cls {
enum : uint8_t {
  ws = 0,       // tab, CR, space
  lf = 1,       // line feed
  digit = 2,    // 1-9
  zero = 3,     // 0
  lbracket = 4,
  rbracket = 5,
  lparen = 6,
  rparen = 7,
  lbrace = 8,
  rbrace = 9,
  quote = 10,   // "
  hash = 11,
  apos = 12,    // '
  colon = 13,
  x = 14,       // x X
  T = 15,
  h = 16,
  e = 17,
  E = 18,
  hex_lower = 19,  // a b c d f
  hex_upper = 20,  // A B C D F
  slash = 21,
  backslash = 22,
  less = 23,
  greater = 24,
  equal = 25,
  percent = 26,
  comma = 27,
  semicolon = 28,
  at = 29,
  dot = 30,
  dollar = 31,
  plus = 32,
  minus = 33,
  caret = 34,
  control = 35,  // 01h-08h, 0Bh, 0Ch, 0Eh-1Fh
  high = 36,     // 7Fh and the continuation bytes 80h-BFh
  word = 37,     // word punctuation, the other letters and UTF-8 lead bytes C2h-F7h
  bad = 38,      // C0h, C1h, F8h-FFh: never valid in UTF-8
  nul = 39,      // NUL, and the end of the input
};
constexpr uint32_t count = 40;
}  // namespace cls

/*
 * Token flags: the class entries of every byte of a token are OR-ed together, so scanners and
 * loaders know without looking again whether a token holds an escape, a colon, an exponent
 * letter and so on. Bits 30-31 give the widest UTF-8 lead byte met: 1 for a 2- or 3-byte lead,
 * 2 for a 4-byte lead, from which string loaders pick their unit width.
 */
namespace flag {
constexpr uint32_t greater = 0x00080000;  // >
constexpr uint32_t less = 0x00100000;     // <
constexpr uint32_t percent = 0x00040000;  // %
constexpr uint32_t sign = 0x00200000;     // + or -
constexpr uint32_t nul = 0x00400000;      // NUL
constexpr uint32_t hash = 0x00800000;     // #
constexpr uint32_t exponent = 0x01000000; // e or E
constexpr uint32_t apos = 0x02000000;     // '
constexpr uint32_t colon = 0x04000000;    // :
constexpr uint32_t comma = 0x08000000;    // ,
constexpr uint32_t dot = 0x10000000;      // .
constexpr uint32_t caret = 0x20000000;    // ^ (an escape)
constexpr uint32_t lead2 = 0x40000000;    // a 2- or 3-byte UTF-8 lead byte
constexpr uint32_t lead4 = 0x80000000;    // a 4-byte UTF-8 lead byte
constexpr uint32_t class_mask = 0xFF;
}  // namespace flag

// The class table: low 8 bits the class, the rest the flags.
extern const std::array<uint32_t, 256> byte_classes;

inline uint8_t class_of(uint8_t b) { return static_cast<uint8_t>(byte_classes[b] & flag::class_mask); }

// The string unit width the lead bytes of a token call for: 1, 2 or 4.
inline uint32_t unit_for_flags(uint32_t flags) {
  uint32_t w = flags >> 30;
  return w == 0 ? 1 : w == 1 ? 2 : 4;
}

// Bytes that end a value when they follow it: whitespace, line feed, brackets, parens, braces,
// the double quote, the semicolon, control bytes and NUL (the end of the input).
bool is_delimiter_class(uint8_t c);

// ---------------------------------------------------------------------------------------------
// The lexer's automaton: 65 working states, 36 final states (one per token class) and the
// tables that drive the scanning loop.

// Token classes: a final state is the class + 65.
namespace token {
enum : uint8_t {
  end = 1,          // end of input
  error = 2,        // no rule of the automaton fits
  block_open = 3,   // [
  block_close = 4,  // ]
  paren_open = 5,   // (
  paren_close = 6,  // )
  brace_open = 7,   // { (opens or nests a brace string)
  brace_close = 8,  // } inside a brace string
  map_open = 9,     // #[
  path_open = 10,   // a word directly followed by /
  construct = 11,   // #( ... )
  comment = 12,     // ; to the end of the line
  comma = 13,       // , (point separator)
  string = 14,
  word = 15,
  issue = 16,
  integer = 17,
  refinement = 18,
  char_ = 19,
  file = 20,
  binary = 21,
  percent = 22,
  float_ = 23,
  special_float = 24,
  tuple = 25,
  date = 26,
  pair = 27,
  point = 28,
  time = 29,
  money = 30,
  tag = 31,
  url = 32,
  email = 33,
  hex_integer = 34,
  raw_string = 35,
  ref = 36,
};
constexpr uint32_t count = 36;
}  // namespace token

namespace state {
constexpr uint8_t start = 0;
constexpr uint8_t brace_string = 4;  // inside a brace string
constexpr uint8_t point = 35;        // inside a point literal
constexpr uint8_t path_segment = 59; // the next segment of a path
constexpr uint8_t working = 65;      // states 0-64 are working states
constexpr uint8_t first_final = 66;
constexpr uint8_t count = 102;
// Transition entries carry this bit when the final transition takes the byte into the token
// (a closing quote, bracket, brace, '>' or '%'); a transition ended by a delimiter leaves it.
constexpr uint8_t consume = 0x80;
constexpr uint8_t mask = 0x7F;
}  // namespace state

constexpr uint8_t final_state(uint8_t token_class) { return uint8_t(token_class + 65); }
constexpr uint8_t token_of_state(uint8_t final) { return uint8_t(final - 65); }

// Transition table: next state (with the consume bit) for each working state and byte class.
extern const std::array<std::array<uint8_t, cls::count>, state::working> transitions;

// 1 for the start state (bytes that keep the automaton there are skipped), else 0.
extern const std::array<uint8_t, state::count> skip_table;

// The datatype a token ending in (or failing in) each state has; 0 when none.
extern const std::array<uint8_t, state::count> type_table;

}  // namespace kaz::lexer
