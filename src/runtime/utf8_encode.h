// Encoding one code point as UTF-8: the one piece of Unicode the print primitives need.
#pragma once

#include <cstdint>
#include <string>

namespace kaz::unicode {

// The largest code point; anything above is not a character.
constexpr uint32_t max_code_point = 0x10FFFF;

/*
 * A byte of system text that was not UTF-8 (a file name, a command-line argument) comes in
 * as the lone surrogate U+DC00 plus the byte (U+DC80..U+DCFF), and every encoder writes that
 * character back as the byte itself, so the text goes out as it came in. The decoders still
 * refuse encoded surrogates.
 */
constexpr uint32_t raw_byte_base = 0xDC00;
inline bool raw_byte_char(uint32_t cp) { return cp - (raw_byte_base + 0x80) < 0x80; }

// Bytes needed for cp (1 to 4; 1 for a raw byte). Above 10FFFFh raises script invalid-char.
uint32_t utf8_encoded_length(uint32_t cp);

// Writes cp at dst and answers the bytes written (1 to 4); a raw byte's character is written
// as the byte. Above 10FFFFh raises invalid-char.
uint32_t utf8_append_encoded(uint32_t cp, uint8_t* dst);

// Appends cp (at most 10FFFFh) to UTF-8 text being built in a std::string.
inline void utf8_append(std::string& out, uint32_t cp) {
  if (raw_byte_char(cp)) {
    out += char(cp - raw_byte_base);
  } else if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace kaz::unicode
