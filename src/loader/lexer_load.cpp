// Loaders of the text, word and binary tokens, and the escapes they decode.
#include <array>
#include <cstddef>
#include <cstring>

#include "core/context.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "datatypes/scalar_types.h"
#include "loader/lexer_state.h"
#include "loader/lexer_transitions.h"
#include "memory/series.h"
#include "memory/unicode_utf8.h"
#include "runtime/fire.h"

namespace kaz::lexer {

// ---------------------------------------------------------------------------------------------
// Loaders of the text tokens: strings, raw strings, chars, files, tags, urls, emails and refs.

namespace {

/*
 * Builds a string-family value character by character in a buffer sized for the worst case (one
 * character per input byte), starting in the unit the token's lead bytes call for and widening
 * when an escape gives a wider character.
 */
struct text_writer {
  cell value{};
  uint32_t unit = 1;
  uint32_t capacity = 0;  // characters

  void init(uint32_t count, uint32_t start_unit, uint32_t type_id) {
    unit = start_unit;
    capacity = count;
    string::init_cell_with_unit(&value, capacity, unit, type_id);
  }
  void put(uint32_t cp) {
    uint32_t need = string::write_unit_for(cp);
    if (need > unit) {
      string::widen(string::node_of(&value), need);
      unit = need;
      keep_capacity();
    }
    series_buffer* b = string::buffer_of(&value);
    string::put_char(b->tail_rw(), unit, cp);
    b->tail += unit;
  }
  // Widening keeps only the characters written: the worst case is made room for again.
  void keep_capacity() {
    uint64_t want = memory::round16(uint64_t(capacity) * unit);
    if (want > memory::max_series_bytes) fire(err::internal_no_memory);
    series_buffer* b = string::buffer_of(&value);
    if (b->size < want) memory::expand_series_copy(b, uint32_t(want));
  }
  void put_bytes(const uint8_t* p, size_t n) {  // unit-1 text, bytes below 80h
    series_buffer* b = string::buffer_of(&value);
    std::memcpy(b->tail_rw(), p, n);
    b->tail += uint32_t(n);
  }
};

// Flags of a byte range, as the automaton would have gathered them.
uint32_t flags_of(const uint8_t* p, const uint8_t* end) {
  uint32_t f = 0;
  for (; p < end; ++p) f |= byte_classes[*p];
  return f & ~flag::class_mask;
}

/*
 * In a url, the escape of a reserved character that a molded url writes as it is (":", "/",
 * "?", "#", "@", "!", "$", "&", "'", "*", "+", "," and "="), and the escape of "%" before two
 * hexadecimal digits, stay escapes in the text: decoded, they would change what the url names.
 * The other reserved characters are the lexer's delimiters, which a molded url escapes anyway.
 */
bool kept_escape(uint8_t byte, const uint8_t* after, const uint8_t* end) {
  if (byte == '%') return after + 2 <= end && hex_digit(after[0]) != 255 &&
                          hex_digit(after[1]) != 255;
  return byte != 0 && std::strchr(":/?#@!$&'*+,=", byte);
}

/*
 * %XX escapes of files and urls: an escaped UTF-8 lead byte takes the escapes of its
 * continuation bytes with it and gives one character; an escaped byte that leads nothing is that
 * code point, unless a url keeps it as an escape (above); a "%" that does not start a valid
 * escape is kept, as are all other characters.
 */
void load_percent_text(lexer_state& s, const uint8_t* p, const uint8_t* end, uint32_t type_id,
                       bool load) {
  text_writer w;
  if (load) w.init(uint32_t(end - p), unit_for_flags(flags_of(p, end)), type_id);
  auto escaped = [end](const uint8_t* q, uint8_t& byte) {
    if (q + 3 > end || *q != '%') return false;
    uint8_t hi = hex_digit(q[1]), lo = hex_digit(q[2]);
    if (hi == 255 || lo == 255) return false;
    byte = uint8_t(hi * 16 + lo);
    return true;
  };
  while (p < end) {
    uint8_t first;
    uint32_t cp;
    if (escaped(p, first)) {
      uint32_t n = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
      if (n == 0) {
        if (type_id == type::url && kept_escape(first, p + 3, end)) {
          for (int k = 0; load && k < 3; ++k) w.put(p[k]);
        } else if (load) {
          w.put(first);
        }
        p += 3;
        continue;
      }
      uint8_t bytes[4] = {first, 0, 0, 0};
      uint32_t i = 1;
      while (i < n && escaped(p + 3 * i, bytes[i])) ++i;
      if (i == n && decode_utf8(bytes, bytes + n, cp) == bytes + n) {
        if (load) w.put(cp);
        p += 3 * n;
        continue;
      }
    }
    const uint8_t* next = decode_utf8(p, end, cp);
    if (!next || cp == 0) throw_error(s, int32_t(type_id));
    if (load) w.put(cp);
    p = next;
  }
  if (load) append_value(s, w.value);
}

}  // namespace

void load_text(lexer_state& s, const uint8_t* p, const uint8_t* end, uint32_t flags,
               uint32_t type_id, bool load) {
  text_writer w;
  uint32_t unit = unit_for_flags(flags);
  if (!(flags & flag::caret) && unit == 1) {
    // Plain ASCII: checked and copied as it is.
    for (const uint8_t* q = p; q < end; ++q)
      if (*q >= 0x80 || *q == 0) throw_error(s, int32_t(type_id));
    if (load) {
      w.init(uint32_t(end - p), 1, type_id);
      w.put_bytes(p, size_t(end - p));
      append_value(s, w.value);
    }
    return;
  }
  bool escapes = flags & flag::caret;
  if (load) w.init(uint32_t(end - p), unit, type_id);
  while (p < end) {
    uint32_t cp;
    const uint8_t* next;
    if (*p == '^' && escapes) next = decode_escape(p + 1, end, cp);
    else if (*p == 0) next = nullptr;
    else next = decode_utf8(p, end, cp);
    if (!next) throw_error(s, int32_t(type_id));
    if (load) w.put(cp);
    p = next;
  }
  if (load) append_value(s, w.value);
}

// "..."
void load_string(lexer_state& s, bool load) {
  load_text(s, s.token_start + 1, s.token_end - 1, s.token_flags, type::string, load);
}

/*
 * %{...}%: n "%" open, and the text ends at the first "}" followed by exactly n "%". A shorter
 * run goes on searching, past the end the automaton found when need be; a longer run is an
 * error. The text is taken as it is.
 */
void load_raw_string(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  uint32_t n = 0;
  while (*p == '%') ++p, ++n;
  const uint8_t* body = p + 1;  // after "{"
  if (!load) fire_event(s, event::open, type::string, nullptr);
  const uint8_t* q = body;
  const uint8_t* close = nullptr;
  while (q < s.input_end) {
    if (*q == '}') {
      uint32_t run = 0;
      const uint8_t* r = q + 1;
      while (r < s.input_end && *r == '%') ++r, ++run;
      if (run == n) {
        close = q;
        q = r;
        break;
      }
      if (run > n) throw_error(s, type::string);
      q = r;
      continue;
    }
    ++q;
  }
  if (!close) throw_error(s, type::string);
  // The text may run past the token the automaton found.
  for (const uint8_t* r = s.token_end; r < q; ++r) s.token_lines += *r == '\n';
  s.token_end = q;
  s.pos = q;
  load_text(s, body, close, flags_of(body, close) & ~flag::caret, type::string, load);
  if (!load) fire_event(s, event::close, type::string, nullptr);
}

// #"x"
void load_char(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start + 2;
  const uint8_t* end = s.token_end - 1;
  if (*s.token_start != '#' || p >= end) throw_error(s, type::char_);
  uint32_t cp;
  const uint8_t* next = *p == '^' ? decode_escape(p + 1, end, cp) : decode_utf8(p, end, cp);
  if (!next || next != end) throw_error(s, type::char_);
  if (load) append_value(s, char_type::make(cp));
}

// %name or %"name"
void load_file(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start + 1;
  if (*p == '"') {
    load_text(s, p + 1, s.token_end - 1, s.token_flags, type::file, load);
    return;
  }
  if (std::memchr(p, '%', size_t(s.token_end - p)))
    load_percent_text(s, p, s.token_end, type::file, load);
  else
    load_text(s, p, s.token_end, s.token_flags & ~flag::caret, type::file, load);
}

// <...>
void load_tag(lexer_state& s, bool load) {
  load_text(s, s.token_start + 1, s.token_end - 1, s.token_flags, type::tag, load);
}

// scheme:rest
void load_url(lexer_state& s, bool load) {
  if (*s.token_start == ':') throw_error(s, type::get_word);
  if (*s.token_start == '\'') throw_error(s, type::lit_word);
  if (s.token_flags & flag::percent)
    load_percent_text(s, s.token_start, s.token_end, type::url, load);
  else
    load_text(s, s.token_start, s.token_end, s.token_flags & ~flag::caret, type::url, load);
}

// name@host
void load_email(lexer_state& s, bool load) {
  load_text(s, s.token_start, s.token_end, s.token_flags & ~flag::caret, type::email, load);
}

// @name
void load_ref(lexer_state& s, bool load) {
  load_text(s, s.token_start + 1, s.token_end, s.token_flags & ~flag::caret, type::ref, load);
}

// ---------------------------------------------------------------------------------------------
// Loaders of the word tokens: words and their set-, get- and lit- forms, issues and refinements.

namespace {

// The Unicode separators that end a word: U+0085, U+00A0, U+1680, U+180E, U+2000-U+200B,
// U+2028, U+2029, U+202F, U+205F and U+3000. Answers the length of the one at p, or 0.
uint32_t separator_at(const uint8_t* p, const uint8_t* end) {
  size_t n = size_t(end - p);
  if (n >= 2 && p[0] == 0xC2 && (p[1] == 0x85 || p[1] == 0xA0)) return 2;
  if (n < 3) return 0;
  uint32_t c = (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
  switch (c) {
    case 0xE19A80:  // U+1680
    case 0xE1A08E:  // U+180E
    case 0xE280A8:  // U+2028
    case 0xE280A9:  // U+2029
    case 0xE280AF:  // U+202F
    case 0xE2819F:  // U+205F
    case 0xE38080:  // U+3000
      return 3;
    default:
      return c >= 0xE28080 && c <= 0xE2808B ? 3 : 0;  // U+2000-U+200B
  }
}

}  // namespace

void check_utf8(lexer_state& s, const uint8_t* p, const uint8_t* end, uint32_t type_id) {
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    uint32_t cp;
    const uint8_t* next = decode_utf8(p, end, cp);
    if (!next) throw_error(s, int32_t(type_id));
    p = next;
  }
}

namespace {

std::string_view text(const uint8_t* p, const uint8_t* end) {
  return {reinterpret_cast<const char*>(p), size_t(end - p)};
}

}  // namespace

bool trim_word_separators(lexer_state& s) {
  if (!(s.token_flags & (flag::lead2 | flag::lead4))) return true;
  const uint8_t* p = s.token_start;
  while (uint32_t n = separator_at(p, s.token_end)) p += n;
  if (p == s.token_end) return false;
  s.token_start = p;
  for (const uint8_t* q = p; q < s.token_end; ++q) {
    if (*q >= 0xC2 && separator_at(q, s.token_end)) {
      // The word ends here; scanning resumes at the separator.
      s.token_end = q;
      s.pos = q;
      break;
    }
  }
  return true;
}

// Words are bound to the global context; refinements and issues stay unbound.
void append_word(lexer_state& s, const uint8_t* p, const uint8_t* end, uint32_t type_id) {
  uint32_t sym = symbol::make(text(p, end));
  cell w{};
  if (type_id == type::refinement || type_id == type::issue) {
    w = cell{type_id, 0, sym, 0};
  } else {
    context::intern_global(sym, &w);
    set_type(&w, type_id);
  }
  append_value(s, w);
}

void load_word(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  const uint8_t* end = s.token_end;
  check_utf8(s, p, end, type::word);
  uint32_t type_id = type::word;
  bool first_colon = *p == ':';
  bool last_colon = end - p > 1 && end[-1] == ':';
  if (*p == '\'') {
    if (last_colon) throw_error(s, type::lit_word);
    type_id = type::lit_word;
    ++p;
  } else if (first_colon && !last_colon) {
    type_id = type::get_word;
    ++p;
  } else if (last_colon && !first_colon) {
    type_id = type::set_word;
    --end;
  }
  for (const uint8_t* q = p; q < end; ++q)
    if (*q == ':') throw_error(s, type::word);
  if (p == end) throw_error(s, type::word);
  s.token_type = type_id;
  if (load) append_word(s, p, end, type_id);
}

// #name
void load_issue(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start + 1;
  if (*s.token_start != '#' || p >= s.token_end) throw_error(s, type::issue);
  check_utf8(s, p, s.token_end, type::issue);
  if (load) append_word(s, p, s.token_end, type::issue);
}

// /name, and the word forms the automaton sends here
void load_refinement(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  const uint8_t* end = s.token_end;
  check_utf8(s, p, end, type::refinement);
  size_t n = size_t(end - p);
  uint32_t type_id;
  if (n == 1 && *p == '/') {
    type_id = type::word;
  } else if (n == 2 && *p == '\'') {
    type_id = type::lit_word;
    ++p;
  } else if (n == 2 && *p == ':') {
    type_id = type::get_word;
    ++p;
  } else if (n >= 2 && end[-1] == ':') {
    type_id = type::set_word;
    --end;
  } else {
    if (*p != '/' || n < 2) throw_error(s, type::refinement);
    type_id = type::refinement;
    ++p;
  }
  s.token_type = type_id;
  if (load) append_word(s, p, end, type_id);
}

// ---------------------------------------------------------------------------------------------
// Loader of binaries: #{...} in base 16, 2#{...} and 64#{...}, with blanks and ; comments
// allowed between the digits.

namespace {

int8_t base64_value(uint8_t b) {
  if (b >= 'A' && b <= 'Z') return int8_t(b - 'A');
  if (b >= 'a' && b <= 'z') return int8_t(b - 'a' + 26);
  if (b >= '0' && b <= '9') return int8_t(b - '0' + 52);
  if (b == '+') return 62;
  if (b == '/') return 63;
  return -1;
}

/*
 * Decodes the body into `out` (room for the worst case given by the caller), or answers -1.
 * The output pointer is null when only checking.
 */
int64_t decode_body(const uint8_t* p, const uint8_t* end, uint32_t base, uint8_t* out) {
  int64_t n = 0;
  uint32_t acc = 0, count = 0, pad = 0;
  for (; p < end; ++p) {
    uint8_t b = *p;
    if (b == ' ' || b == '\t' || b == '\r' || b == '\n') continue;
    if (b == ';') {
      while (p < end && *p != '\n') ++p;
      continue;
    }
    if (base == 16) {
      uint8_t d = hex_digit(b);
      if (d == 255) return -1;
      acc = acc << 4 | d;
      if (++count == 2) {
        if (out) out[n] = uint8_t(acc);
        ++n;
        acc = count = 0;
      }
    } else if (base == 2) {
      if (b != '0' && b != '1') return -1;
      acc = acc << 1 | uint32_t(b - '0');
      if (++count == 8) {
        if (out) out[n] = uint8_t(acc);
        ++n;
        acc = count = 0;
      }
    } else {
      if (b == '=') {
        // Padding closes a group of 2 or 3 characters.
        if (count < 2 || count + pad >= 4) return -1;
        ++pad;
        if (count + pad == 4) {
          uint32_t bytes = count - 1;
          acc <<= 6 * pad;
          for (uint32_t i = 0; i < bytes; ++i) {
            if (out) out[n] = uint8_t(acc >> (16 - 8 * i));
            ++n;
          }
          acc = count = 0;
          pad = 0;
          // Only padding and blanks may follow.
          for (const uint8_t* q = p + 1; q < end; ++q)
            if (*q != ' ' && *q != '\t' && *q != '\r' && *q != '\n' && *q != '=') return -1;
          return n;
        }
        continue;
      }
      if (pad) return -1;
      int8_t d = base64_value(b);
      if (d < 0) return -1;
      acc = acc << 6 | uint32_t(d);
      if (++count == 4) {
        for (uint32_t i = 0; i < 3; ++i) {
          if (out) out[n] = uint8_t(acc >> (16 - 8 * i));
          ++n;
        }
        acc = count = 0;
      }
    }
  }
  if (count != 0 || pad != 0) return -1;  // an odd digit, a partial group
  return n;
}

}  // namespace

void load_binary(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  uint32_t base = 16;
  if (*p != '#') {
    base = 0;
    while (*p >= '0' && *p <= '9' && base < 1000) base = base * 10 + uint32_t(*p++ - '0');
    if (base != 2 && base != 16 && base != 64) throw_error(s, type::binary);
  }
  const uint8_t* body = p + 2;  // after "#{"
  const uint8_t* end = s.token_end - 1;
  int64_t n = decode_body(body, end, base, nullptr);
  if (n < 0) throw_error(s, type::binary);
  if (!load) return;
  node_t node = memory::alloc_bytes(uint32_t(n));
  series_buffer* b = memory::buffer_of(node);
  decode_body(body, end, base, b->tail_rw());
  b->tail += uint32_t(n);
  append_value(s, series::make(type::binary, node));
}

// ---------------------------------------------------------------------------------------------
// Escapes in text tokens: ^x, ^(hex) and ^(name); and the %XX escapes of files and urls.

namespace {

constexpr std::array<uint8_t, 256> build_hex() {
  std::array<uint8_t, 256> t{};
  for (auto& v : t) v = 255;
  for (int i = 0; i < 10; ++i) t['0' + i] = uint8_t(i);
  for (int i = 0; i < 6; ++i) {
    t['A' + i] = uint8_t(10 + i);
    t['a' + i] = uint8_t(10 + i);
  }
  return t;
}
constexpr std::array<uint8_t, 256> hex_table = build_hex();

// ^x for the characters with a meaning of their own; 0xFFFF for none.
constexpr std::array<uint16_t, 128> build_escapes() {
  std::array<uint16_t, 128> t{};
  for (auto& v : t) v = 0xFFFF;
  t['"'] = '"';
  t['-'] = '\t';
  t['/'] = '\n';
  t['@'] = 0;
  t['^'] = '^';
  t['{'] = '{';
  t['}'] = '}';
  t['~'] = 127;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = uint16_t(c - 'a' + 1);
  for (int c = 'A'; c <= '_'; ++c)
    if (t[c] == 0xFFFF) t[c] = uint16_t(c - 64);
  return t;
}
constexpr std::array<uint16_t, 128> escape_table = build_escapes();

struct named_escape {
  const char* name;
  uint32_t cp;
};
constexpr named_escape names[] = {{"null", 0},  {"back", 8}, {"tab", 9},  {"line", 10},
                                  {"page", 12}, {"esc", 27}, {"del", 127}};

uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? uint8_t(b + 32) : b; }

// ^( ... ): hexadecimal digits (1 to 6) or a name, then ")".
const uint8_t* decode_paren(const uint8_t* p, const uint8_t* end, uint32_t& cp) {
  const uint8_t* close = p;
  while (close < end && *close != ')' && close - p <= 6) ++close;
  if (close >= end || *close != ')' || close == p) return nullptr;
  size_t n = size_t(close - p);
  if (n > 6) return nullptr;
  uint32_t value = 0;
  bool all_hex = true;
  for (const uint8_t* q = p; q < close; ++q) {
    uint8_t d = hex_table[*q];
    if (d == 255) {
      all_hex = false;
      break;
    }
    value = value * 16 + d;
  }
  if (all_hex) {
    if (value > 0x10FFFF) return nullptr;
    cp = value;
    return close + 1;
  }
  for (const named_escape& e : names) {
    size_t len = 0;
    while (e.name[len]) ++len;
    if (len != n) continue;
    size_t i = 0;
    while (i < n && lower(p[i]) == uint8_t(e.name[i])) ++i;
    if (i == n) {
      cp = e.cp;
      return close + 1;
    }
  }
  return nullptr;
}

}  // namespace

uint8_t hex_digit(uint8_t b) { return hex_table[b]; }

const uint8_t* decode_utf8(const uint8_t* p, const uint8_t* end, uint32_t& cp) {
  if (*p < 0x80) {
    cp = *p;
    return p + 1;
  }
  size_t used = 0;
  int32_t c = unicode::utf8_decode_char(p, size_t(end - p), used);
  if (c < 0 || used == 0) return nullptr;
  cp = uint32_t(c);
  return p + used;
}

const uint8_t* decode_escape(const uint8_t* p, const uint8_t* end, uint32_t& cp) {
  if (p >= end) return nullptr;
  if (*p == '(') return decode_paren(p + 1, end, cp);
  if (*p < 128 && escape_table[*p] != 0xFFFF) {
    cp = escape_table[*p];
    return p + 1;
  }
  return decode_utf8(p, end, cp);
}

}  // namespace kaz::lexer
