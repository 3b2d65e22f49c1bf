// The scanning loop and what drives it: the automaton's tables, the byte classes and the
// scanners of the structural tokens.
#include <initializer_list>

#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/simple_types.h"
#include "loader/lexer_marker.h"
#include "loader/lexer_numbers.h"
#include "loader/lexer_state.h"
#include "loader/lexer_transitions.h"
#include "runtime/cell.h"

namespace kaz::lexer {

// ---------------------------------------------------------------------------------------------
// The scanning loop: the automaton finds each token, its class's scanner or loader checks and
// builds it, and the modes decide when to stop.

lexer_state* innermost = nullptr;

namespace {

// Handlers by token class: the scanners of the structural classes, then the loaders.
constexpr token_fn handlers[token::count + 1] = {
    nullptr,             // 0
    nullptr,             // 1 end of input
    nullptr,             // 2 invalid bytes
    scan_block_open,     // 3 [
    scan_block_close,    // 4 ]
    scan_paren_open,     // 5 (
    scan_paren_close,    // 6 )
    scan_brace_open,     // 7 {
    scan_brace_close,    // 8 } in a brace string
    scan_map_open,       // 9 #[
    scan_path_open,      // 10 word/
    scan_construct,      // 11 #(...)
    scan_comment,        // 12 ;
    scan_comma,          // 13 ,
    load_string,         // 14
    load_word,           // 15
    load_issue,          // 16
    load_integer,        // 17
    load_refinement,     // 18
    load_char,           // 19
    load_file,           // 20
    load_binary,         // 21
    load_percent,        // 22
    load_float,          // 23
    load_special_float,  // 24
    load_tuple,          // 25
    load_date,           // 26
    load_pair,           // 27
    load_point,          // 28
    load_time,           // 29
    load_money,          // 30
    load_tag,            // 31
    load_url,            // 32
    load_email,          // 33
    load_hex_integer,    // 34
    load_raw_string,     // 35
    load_ref,            // 36
};

// Classes with a scanner of their own; the others are checked by their loader.
bool has_scanner(uint8_t k) { return k <= token::word || k == token::issue; }

/*
 * Runs the automaton from the current position: one class lookup and one transition per byte.
 * Bytes that keep the start state (blanks, control bytes, line feeds) are skipped before the
 * token; the byte that ends the token stays unread unless its transition takes it in.
 */
void next_token(lexer_state& s) {
  const uint8_t* p = s.pos;
  const uint8_t* end = s.input_end;
  const uint8_t* start = p;
  uint8_t st = s.entry_state;
  uint32_t flags = 0;
  int32_t lines = 0;
  bool new_line = false;
  uint8_t next;
  while (true) {
    if (p >= end) {
      next = transitions[st][cls::nul];
      break;
    }
    uint32_t entry = byte_classes[*p];
    uint8_t c = uint8_t(entry & flag::class_mask);
    next = transitions[st][c];
    if ((next & state::mask) >= state::first_final) {
      if (next & state::consume) {
        flags |= entry;
        ++p;
      }
      break;
    }
    if (skip_table[next]) {
      start = p + 1;
      if (c == cls::lf) {
        ++s.line;
        new_line = true;
      }
    } else {
      flags |= entry;
      lines += c == cls::lf;
    }
    st = next;
    ++p;
  }
  uint8_t fin = next & state::mask;
  s.token_start = start;
  s.token_end = p;
  s.pos = p;
  s.token_flags = flags & ~flag::class_mask;
  s.token_class = token_of_state(fin);
  s.token_type = type_table[fin];
  s.fail_state = st;
  s.token_lines = lines;
  s.new_line = new_line;
  s.entry_state = state::start;
}

// Lines of the token, and a position a callback moved.
void finish_token(lexer_state& s) {
  s.line += s.token_lines;
  s.token_lines = 0;
  if (s.resume) {
    move_position(s, s.resume);
    s.resume = nullptr;
  }
}

// A token no rule of the automaton fits.
[[noreturn]] void invalid_token(lexer_state& s) {
  bool at_end = s.token_end >= s.input_end || *s.token_end == 0;
  if (s.brace_depth > 0 && at_end) throw_error(s, kind::missing_end, 0, s.brace_start);
  uint8_t t = type_table[s.fail_state];
  throw_error(s, t ? int32_t(t) : kind::bad_char);
}

// Values of the classes 14-36: scanner or checking loader, scan event, loader, load event.
void value_token(lexer_state& s, uint8_t k) {
  if (k == token::point) {
    // The point literal replaces the marker its "(" opened.
    if (s.open_type == type::point2d) s.new_line = pop_marker(s);
  }
  if (!s.load) {
    if (!(s.prescan && !has_scanner(k) && !wants(s, event::scan))) {
      handlers[k](s, false);
      fire_event(s, event::scan, s.token_type, nullptr);
    }
    value_done(s, s.token_type);
    return;
  }
  if (wants(s, event::scan)) {
    handlers[k](s, false);
    fire_event(s, event::scan, s.token_type, nullptr);
  }
  uint32_t before = buffer_length(s);
  handlers[k](s, true);
  value_done(s, s.token_type);
  if (wants(s, event::load) && buffer_length(s) > before) {
    cell value = *buffer_cell(s, before);
    if (!fire_event(s, event::load, s.token_type, &value)) {
      truncate_buffer(s, before);
      s.complete = false;
    }
  }
}

void process_token(lexer_state& s) {
  uint8_t k = s.token_class;
  if (k == token::error) invalid_token(s);
  if (k == token::word && !trim_word_separators(s)) return;  // only separators: skipped
  if (wants(s, event::prescan) && !fire_event(s, event::prescan, s.token_type, nullptr)) return;
  if (k <= token::comma) handlers[k](s, s.load);
  else value_token(s, k);
  if (k != token::path_open && is_any_path(s.open_type)) path_continuation(s);
}

/*
 * At the end of the input nothing may be left open. A callback may not refuse this error when
 * values are loaded: there is nothing left to resume, and the open series cannot be given back.
 */
void check_closed(lexer_state& s) {
  s.token_start = s.token_end = s.input_end;
  s.token_class = token::end;
  if (s.brace_depth == 0 && s.open_head == no_open) return;
  const uint8_t* near = s.brace_depth > 0
                            ? s.brace_start
                            : s.input_start + marker::opener_offset_of(buffer_cell(s, s.open_head));
  try {
    throw_error(s, kind::missing_end, '_', near);
  } catch (const token_abandoned&) {
    if (s.load) raise_syntax_error(s, kind::missing_end, '_', near);
  }
}

}  // namespace

void scan_tokens(lexer_state& s) {
  while (true) {
    s.complete = false;
    s.resume = nullptr;
    next_token(s);
    if (s.token_class == token::end) {
      if (s.token_start >= s.input_end) break;
      // A NUL byte before the end would silently drop the rest of the input.
      s.token_end = s.token_start + 1;
      s.token_class = token::error;
      s.fail_state = state::start;
    }
    try {
      process_token(s);
    } catch (const token_abandoned&) {
      s.entry_state = s.brace_depth > 0 ? state::brace_string : state::start;
    }
    finish_token(s);
    if (s.stop) return;
    if ((s.one || !s.load) && s.complete) return;
  }
  check_closed(s);
}

// ---------------------------------------------------------------------------------------------
// Scanners of the structural tokens: blocks, parens, points, maps, paths, brace strings,
// construction literals, comments and commas.

namespace {

// Nothing opens inside a point.
void check_not_in_point(lexer_state& s) {
  if (s.open_type == type::point2d) throw_error(s, type::point2d);
}

void open(lexer_state& s, uint32_t type_id) {
  check_not_in_point(s);
  open_series(s, type_id, s.token_start, s.new_line);
  fire_event(s, event::open, type_id, nullptr);
}

// The bytes that may stand between "(" and the "," of a point literal.
bool point_byte(uint8_t b) {
  switch (b) {
    case '\t': case ' ': case '#': case '+': case '-': case '.':
    case 'A': case 'E': case 'F': case 'I': case 'N':
    case 'a': case 'e': case 'f': case 'i': case 'n':
      return true;
    default:
      return b >= '0' && b <= '9';
  }
}

// "(" starts a point when at least 4 bytes follow and the point bytes after it reach a ",".
// Point bytes that run to the end of the input are an unclosed paren ("(1 + 2", "(abcd"):
// taken as a point they were reported as "invalid point2D" without their "(".
bool starts_point(const lexer_state& s) {
  if (s.input_end - s.pos < 4) return false;
  const uint8_t* q = s.pos;
  while (q < s.input_end && point_byte(*q)) ++q;
  return q < s.input_end && *q == ',';
}

// A point from the values of a paren that a comma turned into a point: one number between
// each two commas.
void close_comma_point(lexer_state& s) {
  uint32_t commas = open_commas(s);
  if (s.load) {
    uint32_t from = s.open_head + 1;
    uint32_t n = buffer_length(s) - from;
    uint32_t err_type = commas >= 2 ? type::point3d : type::point2d;
    if (n != commas + 1 || n < 2 || n > 3) throw_error(s, int32_t(err_type));
    float v[3];
    for (uint32_t i = 0; i < n; ++i) {
      const cell* c = buffer_cell(s, from + i);
      if (type_of(c) == type::integer) v[i] = float(integer_type::value_of(c));
      else if (type_of(c) == type::float_) v[i] = float(get_double(c));
      else throw_error(s, int32_t(err_type));
    }
    cell point =
        point::make(n == 2 ? type::point2d : type::point3d, v[0], v[1], n == 2 ? 0.0f : v[2]);
    bool new_line = pop_marker(s);
    bool saved = s.new_line;
    s.new_line = new_line;
    append_value(s, point);
    s.new_line = saved;
    value_done(s, type_of(&point));
  } else {
    pop_marker(s);
    value_done(s, commas >= 2 ? type::point3d : type::point2d);
  }
}

void close(lexer_state& s, uint8_t met) {
  uint32_t t = s.open_type;
  bool fits = met == ']' ? (t == type::block || t == type::map)
                         : (t == type::paren || t == type::point2d);
  if (!fits) throw_error(s, kind::missing, met);
  fire_event(s, event::close, t, nullptr);
  if (t == type::point2d) close_comma_point(s);
  else close_series(s);
}

uint8_t lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? uint8_t(b + 32) : b; }

bool equal_ignoring_case(const uint8_t* p, size_t n, const char* word, size_t len) {
  if (n != len) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(p[i]) != lower(uint8_t(word[i]))) return false;
  return true;
}

// Datatype names by id, from the datatype list.
struct type_name {
  uint32_t id;
  const char* name;
};
constexpr type_name type_names[] = {
#define DATATYPE(n, cname, name, parent) {n, name},
#include "runtime/types.def"
#undef DATATYPE
};

// The construction literal's value, or false.
bool construct_value(const uint8_t* p, size_t n, cell& out) {
  if (equal_ignoring_case(p, n, "true", 4)) out = logic_type::make(true);
  else if (equal_ignoring_case(p, n, "false", 5)) out = logic_type::make(false);
  else if (equal_ignoring_case(p, n, "none", 4)) out = none_type::make();
  else if (equal_ignoring_case(p, n, "unset", 5)) out = unset_type::make();
  else {
    // Datatype names in id order: the name with or without its "!".
    for (uint32_t id = 1; id <= type::max_id; ++id) {
      for (const type_name& t : type_names) {
        if (t.id != id) continue;
        size_t len = 0;
        while (t.name[len]) ++len;
        size_t bare = len - 1;
        if ((n == bare || n == len) && equal_ignoring_case(p, n, t.name, n)) {
          out = datatype_type::make(id);
          return true;
        }
      }
    }
    return false;
  }
  return true;
}

}  // namespace

void scan_block_open(lexer_state& s, bool) { open(s, type::block); }

void scan_block_close(lexer_state& s, bool) { close(s, ']'); }

void scan_paren_open(lexer_state& s, bool) {
  if (starts_point(s)) {
    open(s, type::point2d);
    s.entry_state = state::point;
  } else {
    open(s, type::paren);
  }
}

void scan_paren_close(lexer_state& s, bool) { close(s, ')'); }

void scan_map_open(lexer_state& s, bool) {
  if (*s.token_start != '#') throw_error(s, type::map);
  open(s, type::map);
}

// "," turns the paren it stands in into a point, or separates a point's numbers.
void scan_comma(lexer_state& s, bool) {
  uint32_t commas;
  if (s.open_type == type::paren) commas = 1;
  else if (s.open_type == type::point2d && open_commas(s) < 2) commas = open_commas(s) + 1;
  else throw_error(s, s.open_type == type::point2d ? type::point3d : type::point2d);
  if (s.load && buffer_length(s) - (s.open_head + 1) != commas)
    throw_error(s, commas == 2 ? type::point3d : type::point2d);
  retype_open_series(s, type::point2d, commas);
}

void scan_brace_open(lexer_state& s, bool) {
  if (s.brace_depth == 0) {
    s.brace_start = s.token_start;
    s.brace_flags = 0;
    s.brace_new_line = s.new_line;
    fire_event(s, event::open, type::string, nullptr);
  }
  ++s.brace_depth;
  s.brace_flags |= s.token_flags;
  s.entry_state = state::brace_string;
}

void scan_brace_close(lexer_state& s, bool load) {
  s.brace_flags |= s.token_flags;
  if (--s.brace_depth > 0) {
    s.entry_state = state::brace_string;
    return;
  }
  s.entry_state = state::start;
  s.token_start = s.brace_start;
  s.new_line = s.brace_new_line;
  load_text(s, s.brace_start + 1, s.token_end - 1, s.brace_flags, type::string, load);
  fire_event(s, event::close, type::string, nullptr);
  value_done(s, type::string);
}

/*
 * A word directly followed by "/": opens a path (a lit-path after "'", a get-path after ":"),
 * loads the word and reads the segments from the path segment state.
 */
void scan_path_open(lexer_state& s, bool load) {
  const uint8_t* p = s.token_start;
  const uint8_t* end = s.token_end - 1;
  uint32_t type_id = type::path;
  if (*p == '\'') type_id = type::lit_path, ++p;
  else if (*p == ':') type_id = type::get_path, ++p;
  check_utf8(s, p, end, type::word);
  open(s, type_id);
  if (load) {
    bool saved = s.new_line;
    s.new_line = false;
    append_word(s, p, end, type::word);
    s.new_line = saved;
  }
  s.entry_state = state::path_segment;
}

/*
 * After a segment: "/" reads the next one, ":" makes the path a set-path and ends it, a
 * delimiter ends it; anything else is an error. The input may not end right after a "/".
 */
void path_continuation(lexer_state& s) {
  const uint8_t* p = s.pos;
  uint8_t c = p < s.input_end ? class_of(*p) : uint8_t(cls::nul);
  if (c == cls::slash) {
    s.pos = p + 1;
    if (s.pos >= s.input_end) throw_error(s, type::path);
    s.entry_state = state::path_segment;
    return;
  }
  s.entry_state = state::start;
  if (c == cls::colon) {
    const uint8_t* after = p + 1;
    uint8_t next = after < s.input_end ? class_of(*after) : uint8_t(cls::nul);
    if (s.open_type != type::path || !is_delimiter_class(next)) {
      s.token_end = after;
      throw_error(s, type::path);
    }
    retype_open_series(s, type::set_path, 0);
    s.pos = after;
  } else if (!is_delimiter_class(c)) {
    throw_error(s, type::path);
  }
  fire_event(s, event::close, s.open_type, nullptr);
  close_series(s);
}

// #( ... ): true, false, none, unset or a datatype name.
void scan_construct(lexer_state& s, bool load) {
  // Digits may lead to "#" (for binary bases), but not before a construction.
  if (*s.token_start != '#') throw_error(s, kind::malconstruct);
  const uint8_t* p = s.token_start + 2;
  size_t n = size_t(s.token_end - 1 - p);
  cell v;
  if (!construct_value(p, n, v)) throw_error(s, kind::malconstruct);
  s.token_type = type_of(&v);
  if (load) append_value(s, v);
  value_done(s, s.token_type);
}

void scan_comment(lexer_state& s, bool) { fire_event(s, event::scan, 0, nullptr); }

// ---------------------------------------------------------------------------------------------
// The byte classes: every input byte maps to one of 40 classes (the columns of the
// transition table) and to the token flags it contributes.

namespace {

constexpr std::array<uint32_t, 256> build_classes() {
  std::array<uint32_t, 256> t{};
  // Everything starts as a word byte; the special bytes are set below.
  for (uint32_t b = 0; b < 256; ++b) t[b] = cls::word;
  for (uint32_t b = 0x01; b <= 0x1F; ++b) t[b] = cls::control;
  t[0x00] = cls::nul | flag::nul;
  t['\t'] = cls::ws;
  t['\r'] = cls::ws;
  t[' '] = cls::ws;
  t['\n'] = cls::lf;
  for (uint32_t b = '1'; b <= '9'; ++b) t[b] = cls::digit;
  t['0'] = cls::zero;
  t['['] = cls::lbracket;
  t[']'] = cls::rbracket;
  t['('] = cls::lparen;
  t[')'] = cls::rparen;
  t['{'] = cls::lbrace;
  t['}'] = cls::rbrace;
  t['"'] = cls::quote;
  t['#'] = cls::hash | flag::hash;
  t['\''] = cls::apos | flag::apos;
  t[':'] = cls::colon | flag::colon;
  t['x'] = cls::x;
  t['X'] = cls::x;
  t['T'] = cls::T;
  t['h'] = cls::h;
  t['e'] = cls::e | flag::exponent;
  t['E'] = cls::E | flag::exponent;
  for (char c : {'a', 'b', 'c', 'd', 'f'}) t[uint8_t(c)] = cls::hex_lower;
  for (char c : {'A', 'B', 'C', 'D', 'F'}) t[uint8_t(c)] = cls::hex_upper;
  t['/'] = cls::slash;
  t['\\'] = cls::backslash;
  t['<'] = cls::less | flag::less;
  t['>'] = cls::greater | flag::greater;
  t['='] = cls::equal;
  t['%'] = cls::percent | flag::percent;
  t[','] = cls::comma | flag::comma;
  t[';'] = cls::semicolon;
  t['@'] = cls::at;
  t['.'] = cls::dot | flag::dot;
  t['$'] = cls::dollar;
  t['+'] = cls::plus | flag::sign;
  t['-'] = cls::minus | flag::sign;
  t['^'] = cls::caret | flag::caret;
  t[0x7F] = cls::high;
  for (uint32_t b = 0x80; b <= 0xBF; ++b) t[b] = cls::high;
  t[0xC0] = cls::bad;
  t[0xC1] = cls::bad;
  for (uint32_t b = 0xC2; b <= 0xEF; ++b) t[b] = cls::word | flag::lead2;
  for (uint32_t b = 0xF0; b <= 0xF7; ++b) t[b] = cls::word | flag::lead4;
  for (uint32_t b = 0xF8; b <= 0xFF; ++b) t[b] = cls::bad;
  return t;
}

}  // namespace

const std::array<uint32_t, 256> byte_classes = build_classes();

bool is_delimiter_class(uint8_t c) {
  switch (c) {
    case cls::ws:
    case cls::lf:
    case cls::lbracket:
    case cls::rbracket:
    case cls::lparen:
    case cls::rparen:
    case cls::lbrace:
    case cls::rbrace:
    case cls::quote:
    case cls::semicolon:
    case cls::control:
    case cls::nul:
      return true;
    default:
      return false;
  }
}

// ---------------------------------------------------------------------------------------------
// The automaton's tables: the transitions of the working states by byte class.

namespace {

using namespace cls;

// A row rule: the target for a list of byte classes.
struct rule {
  uint8_t target;
  std::initializer_list<uint8_t> on;
};

using row_t = std::array<uint8_t, cls::count>;

// Builds one row: every class goes to `others` unless a rule names it.
constexpr row_t row(uint8_t others, std::initializer_list<rule> rules) {
  row_t r{};
  for (auto& x : r) x = others;
  for (const rule& ru : rules)
    for (uint8_t c : ru.on) r[c] = ru.target;
  return r;
}

// Working state n, final state of token class n (delimiter-ended), and a final state that
// takes its byte into the token.
constexpr uint8_t S(uint8_t n) { return n; }
constexpr uint8_t F(uint8_t n) { return final_state(n); }
constexpr uint8_t Fc(uint8_t n) { return uint8_t(final_state(n) | state::consume); }

// The delimiters that end most tokens, spelled out per row as the rows differ slightly.
#define DELIMS ws, lf, lbracket, rbracket, lparen, rparen, lbrace, rbrace, quote

const std::array<row_t, state::working> build() {
  return {{
      // S0 start
      row(S(52), {{Fc(3), {lbracket}}, {Fc(4), {rbracket}}, {Fc(5), {lparen}},
                  {Fc(6), {rparen}}, {Fc(7), {lbrace}}, {S(2), {quote}}, {S(16), {hash}},
                  {S(13), {slash}}, {S(43), {less}}, {S(58), {equal}}, {S(6), {percent}},
                  {Fc(13), {comma}}, {S(1), {semicolon}}, {S(57), {at}}, {S(49), {dot}},
                  {S(36), {dollar}}, {F(1), {nul}}, {S(23), {digit, zero}},
                  {S(51), {apos, colon}}, {S(40), {E, hex_upper}}, {S(47), {plus, minus}},
                  {S(0), {ws, lf, control}}, {F(2), {rbrace, backslash, high, bad}}}),
      // S1 comment
      row(S(1), {{F(2), {bad}}, {F(12), {lf, nul}}}),
      // S2 string
      row(S(2), {{Fc(14), {quote}}, {S(3), {caret}}, {F(2), {lf, bad, nul}}}),
      // S3 string, after ^
      row(S(2), {{F(2), {bad, nul}}}),
      // S4 brace string
      row(S(4), {{Fc(7), {lbrace}}, {Fc(8), {rbrace}}, {S(5), {caret}}, {F(2), {bad, nul}}}),
      // S5 brace string, after ^
      row(S(4), {{F(2), {bad, nul}}}),
      // S6 after %
      row(S(7), {{S(10), {lbrace}}, {S(8), {quote}}, {S(54), {colon}}, {S(9), {percent}},
                 {F(2), {bad}},
                 {F(15), {ws, lf, lbracket, rbracket, lparen, rparen, rbrace, semicolon, at,
                          control, nul}}}),
      // S7 file
      row(S(7), {{F(2), {quote, bad}},
                 {F(20), {ws, lf, lbracket, rbracket, lparen, rparen, lbrace, rbrace, colon,
                          semicolon, at, nul}}}),
      // S8 quoted file
      row(S(8), {{Fc(20), {quote}}, {F(2), {lf, bad, nul}}}),
      // S9 run of %
      row(S(7), {{S(10), {lbrace}}, {S(9), {percent}}, {F(2), {bad}},
                 {F(15), {ws, lf, lbracket, rbracket, lparen, rparen, rbrace, quote, backslash,
                          semicolon, control, nul}}}),
      // S10 raw string body
      row(S(10), {{S(11), {rbrace}}, {F(2), {bad, nul}}}),
      // S11 raw string, after }
      row(S(10), {{S(11), {rbrace}}, {S(12), {percent}}, {F(2), {bad, nul}}}),
      // S12 raw string, closing %
      row(F(2), {{S(12), {percent}},
                 {F(35), {ws, lf, lbracket, rbracket, lparen, rparen, lbrace, quote, less,
                          semicolon, control, nul}}}),
      // S13 after /
      row(S(14), {{S(53), {colon}}, {S(15), {slash}}, {F(2), {comma, bad}},
                  {F(15), {DELIMS, hash, semicolon, at, control, nul}}}),
      // S14 refinement
      row(S(14), {{F(2), {colon, comma, bad}},
                  {F(18), {DELIMS, slash, semicolon, at, control, nul}}}),
      // S15 run of /
      row(S(52), {{S(15), {slash}}, {F(2), {percent, comma, dollar, bad}},
                  {F(15), {DELIMS, hash, semicolon, at, control, nul}}}),
      // S16 after #
      row(S(22), {{Fc(9), {lbracket}}, {S(21), {lparen}}, {S(17), {lbrace}}, {S(19), {quote}},
                  {F(16), {semicolon, at, control, nul}},
                  {F(2), {ws, lf, rbracket, rparen, rbrace, colon, less, greater, comma, bad}}}),
      // S17 binary body
      row(F(2), {{Fc(21), {rbrace}}, {S(18), {semicolon}},
                 {S(17), {ws, lf, digit, zero, x, T, h, e, E, hex_lower, hex_upper, slash, equal,
                          plus, word}}}),
      // S18 binary, comment
      row(S(18), {{S(17), {lf}}, {F(2), {bad, nul}}}),
      // S19 char body
      row(S(19), {{Fc(19), {quote}}, {S(20), {caret}}, {F(2), {bad, nul}}}),
      // S20 char, after ^
      row(S(19), {{F(2), {bad, nul}}}),
      // S21 construction body
      row(S(21), {{Fc(11), {rparen}}, {F(2), {bad, nul}}}),
      // S22 issue
      row(S(22), {{F(2), {colon, slash, bad}},
                  {F(16), {DELIMS, semicolon, at, control, nul}}}),
      // S23 digits
      row(F(17), {{S(16), {hash}}, {S(31), {colon}}, {S(33), {x}}, {S(42), {h}}, {S(26), {e}},
                  {S(27), {E}}, {S(39), {hex_upper}}, {Fc(22), {percent}}, {S(56), {at}},
                  {S(24), {dot}}, {S(23), {digit, zero, apos}}, {S(30), {T, slash, minus}},
                  {F(2), {hex_lower, backslash, greater, equal, dollar, plus, caret, high, word,
                          bad}}}),
      // S24 digits and .
      row(F(2), {{S(28), {hash}}, {S(33), {x}}, {Fc(22), {percent}}, {S(26), {e, E}},
                 {S(25), {digit, zero, apos}},
                 {F(23), {DELIMS, slash, less, comma, semicolon, control, nul}}}),
      // S25 fraction
      row(F(23), {{S(33), {x}}, {Fc(22), {percent}}, {S(56), {at}}, {S(29), {dot}},
                  {S(26), {e, E}}, {S(25), {digit, zero, apos}},
                  {F(2), {hash, T, h, hex_lower, hex_upper, backslash, greater, equal, dollar,
                          plus, minus, caret, high, word, bad}}}),
      // S26 exponent (a percent may have one: mold writes 1.5e22%)
      row(F(2), {{S(56), {at}}, {S(26), {digit, zero, plus, minus}}, {Fc(22), {percent}},
                 {F(23), {DELIMS, colon, slash, less, comma, semicolon, control, nul}}}),
      // S27 digits and E (a comment may follow the number, as after every other float)
      row(F(2), {{S(42), {h}}, {Fc(22), {percent}}, {S(56), {at}}, {S(29), {dot}},
                 {S(27), {digit, zero}}, {S(40), {E, hex_upper}}, {S(26), {plus, minus}},
                 {F(23), {DELIMS, colon, slash, less, comma, semicolon, control, nul}}}),
      // S28 after .#
      row(F(24), {{Fc(23), {digit}},
                  {F(2), {hash, apos, colon, percent, at, dollar, caret, bad}},
                  {S(28), {x, T, h, e, E, hex_lower, hex_upper, greater, equal, dot, plus, minus,
                           high, word}}}),
      // S29 tuple
      row(F(2), {{S(29), {digit, zero, dot}},
                 {F(25), {DELIMS, colon, slash, less, semicolon, control, nul}}}),
      // S30 date
      row(S(30), {{F(2), {percent, comma, at, caret, high, bad}},
                  {F(26), {DELIMS, less, semicolon, dollar, control, nul}}}),
      // S31 time, after :
      row(F(2), {{S(32), {digit, zero}}}),
      // S32 time
      row(F(2), {{S(32), {digit, zero, colon, dot}},
                 {F(29), {DELIMS, slash, less, semicolon, control, nul}}}),
      // S33 pair, after x
      row(F(2), {{S(56), {at}}, {S(34), {digit, zero, plus, minus}}}),
      // S34 pair, second part
      row(F(2), {{S(56), {at}}, {S(34), {digit, zero, e, E, dot}},
                 {F(27), {DELIMS, colon, slash, less, semicolon, control, nul}}}),
      // S35 point body
      row(F(2), {{Fc(28), {rparen}},
                 {S(35), {ws, digit, zero, rbracket, hash, e, E, hex_lower, hex_upper, comma, dot,
                          plus, minus, word}}}),
      // S36 after $
      row(F(2), {{S(37), {digit, zero}}}),
      // S37 money digits
      row(F(2), {{S(38), {dot}}, {S(37), {digit, zero, apos}},
                 {F(30), {DELIMS, hash, colon, slash, less, semicolon, control, nul}}}),
      // S38 money decimals
      row(F(2), {{S(38), {digit, zero, apos}},
                 {F(30), {DELIMS, hash, colon, slash, less, semicolon, control, nul}}}),
      // S39 hex digits
      row(F(2), {{S(41), {h}}, {S(56), {at}}, {S(39), {digit, zero, E, hex_upper}}}),
      // S40 capital hex letters
      row(S(52), {{S(53), {colon}}, {S(41), {h}}, {Fc(10), {slash}}, {S(56), {at}},
                  {S(37), {dollar}}, {F(2), {percent, comma, bad}},
                  {S(40), {digit, zero, E, hex_upper}},
                  {F(15), {DELIMS, hash, backslash, semicolon, control, nul}}}),
      // S41 hex, after h
      row(S(52), {{S(53), {colon}}, {Fc(10), {slash}}, {S(56), {at}}, {S(37), {dollar}},
                  {F(2), {hash, percent, comma, bad}},
                  {F(34), {DELIMS, backslash, semicolon, control, nul}}}),
      // S42 digits and h
      row(F(2), {{Fc(10), {slash}}, {S(56), {at}}, {S(37), {dollar}},
                 {F(34), {DELIMS, backslash, less, semicolon, control, nul}}}),
      // S43 after <
      row(S(44), {{S(46), {apos}}, {S(53), {colon}}, {S(43), {less}}, {F(2), {bad}},
                  {S(52), {greater, equal, minus}},
                  {F(15), {DELIMS, semicolon, control, nul}}}),
      // S44 tag body
      row(S(44), {{S(45), {quote}}, {S(46), {apos}}, {Fc(31), {greater}}, {F(2), {bad, nul}}}),
      // S45 tag, in "..."
      row(S(45), {{S(44), {quote}}, {F(2), {bad, nul}}}),
      // S46 tag, in '...'
      row(S(46), {{S(44), {apos}}, {F(2), {bad, nul}}}),
      // S47 sign
      row(S(52), {{Fc(10), {slash}}, {S(49), {dot}}, {S(37), {dollar}}, {S(23), {digit, zero}},
                  {F(2), {apos, percent, caret, bad}},
                  {F(15), {DELIMS, hash, backslash, semicolon, control, nul}}}),
      // S48 sign after : or '
      row(S(52), {{Fc(10), {slash}}, {F(2), {apos, percent, dollar, caret, bad}},
                  {F(15), {DELIMS, hash, backslash, semicolon, control, nul}}}),
      // S49 leading .
      row(S(52), {{S(53), {colon}}, {Fc(10), {slash}}, {S(56), {at}},
                  {S(50), {digit, zero, plus, minus}}, {F(2), {percent, comma, dollar, bad}},
                  {F(15), {DELIMS, hash, backslash, semicolon, control, nul}}}),
      // S50 fraction after leading . (a comment may follow, as after every other float)
      row(F(2), {{S(33), {x}}, {Fc(22), {percent}}, {S(56), {at}},
                 {S(50), {digit, zero, e, E, plus, minus}},
                 {F(23), {DELIMS, colon, slash, less, semicolon, control, nul}}}),
      // S51 after : or '
      row(F(2), {{S(13), {slash}}, {S(43), {less}}, {S(58), {equal}}, {S(54), {percent}},
                 {S(48), {plus, minus}},
                 {S(52), {x, T, h, e, E, hex_lower, hex_upper, greater, dot, caret, high, word}}}),
      // S52 word
      row(S(52), {{S(53), {colon}}, {Fc(10), {slash}}, {S(56), {at}}, {S(36), {dollar}},
                  {F(2), {percent, comma, bad}},
                  {F(15), {DELIMS, hash, backslash, less, semicolon, control, nul}}}),
      // S53 word and :
      row(S(55), {{F(2), {less, bad}}, {F(15), {DELIMS, backslash, semicolon, control, nul}}}),
      // S54 run of % after :
      row(F(2), {{S(54), {percent}},
                 {F(15), {ws, lf, lbracket, rbracket, lparen, rparen, lbrace, rbrace, backslash,
                          semicolon, control, nul}}}),
      // S55 url body
      row(S(55), {{F(2), {greater, caret, bad}},
                  {F(32), {DELIMS, backslash, less, semicolon, control, nul}}}),
      // S56 email
      row(S(56), {{F(2), {hash, apos, colon, greater, equal, comma, at, dollar, caret, bad}},
                  {F(33), {DELIMS, slash, backslash, less, semicolon, control, nul}}}),
      // S57 ref
      row(S(57), {{F(2), {hash, apos, backslash, greater, equal, comma, at, dollar, caret, bad}},
                  {F(36), {DELIMS, less, semicolon, control, nul}}}),
      // S58 after =
      row(S(52), {{Fc(10), {slash}}, {F(2), {hash, percent, comma, at, dollar, bad}},
                  {F(15), {DELIMS, colon, backslash, semicolon, control, nul}}}),
      // S59 path segment start
      row(F(2), {{Fc(5), {lparen}}, {Fc(6), {rparen}}, {S(2), {quote}}, {S(63), {hash}},
                 {S(43), {less}}, {S(57), {at}}, {S(36), {dollar}}, {S(60), {digit, zero}},
                 {S(61), {apos, colon}}, {S(64), {plus, minus}},
                 {S(62), {x, T, h, e, E, hex_lower, hex_upper, greater, equal, dot, high, word}}}),
      // S60 path segment digits
      row(F(2), {{S(33), {x}}, {Fc(22), {percent}}, {S(56), {at}}, {S(24), {dot}},
                 {S(26), {e, E}}, {S(60), {digit, zero, apos}},
                 {F(17), {DELIMS, colon, slash, less, semicolon, control, nul}}}),
      // S61 path segment, after ' or :
      row(F(2), {{S(62), {x, T, h, e, E, hex_lower, hex_upper, less, greater, equal, dot, plus,
                          minus, high, word}}}),
      // S62 path segment word
      row(S(62), {{S(56), {at}}, {S(36), {dollar}}, {F(2), {hash, percent, comma, bad}},
                  {F(15), {DELIMS, colon, slash, backslash, semicolon, control, nul}}}),
      // S63 path segment, after # (a construction literal opens with "(")
      row(S(22), {{S(21), {lparen}}, {S(19), {quote}},
                  {F(2), {ws, lf, rbracket, lbracket, rparen, lbrace, rbrace, colon, slash, less,
                          greater, equal, comma, semicolon, at, control, bad, nul}}}),
      // S64 path segment sign
      row(F(15), {{S(56), {at}}, {S(36), {dollar}}, {S(60), {digit, zero}},
                  {S(64), {plus, minus}},
                  {F(2), {hash, apos, less, percent, comma, caret, bad}},
                  {S(62), {x, T, h, e, E, hex_lower, hex_upper, greater, equal, dot, high,
                           word}}}),
  }};
}

#undef DELIMS

constexpr std::array<uint8_t, state::count> build_skip() {
  std::array<uint8_t, state::count> t{};
  t[state::start] = 1;
  return t;
}

constexpr std::array<uint8_t, state::count> build_types() {
  std::array<uint8_t, state::count> t{};
  auto set = [&t](std::initializer_list<uint8_t> states, uint32_t type_id) {
    for (uint8_t s : states) t[s] = uint8_t(type_id);
  };
  // Working states: the datatype a token failing there was becoming.
  set({2, 3, 4, 5, 10, 11, 12}, type::string);
  set({6, 7, 8, 9}, type::file);
  set({13, 14}, type::refinement);
  set({15, 40, 47, 48, 49, 51, 52, 53, 54, 58}, type::word);
  set({16, 22}, type::issue);
  set({17, 18}, type::binary);
  set({19, 20}, type::char_);
  set({23, 39, 41, 42}, type::integer);
  set({24, 25, 26, 27, 28, 50}, type::float_);
  set({29}, type::tuple);
  set({30}, type::date);
  set({31, 32}, type::time);
  set({33, 34}, type::pair);
  set({35}, type::point2d);
  set({36, 37, 38}, type::money);
  set({43, 44, 45, 46}, type::tag);
  set({55}, type::url);
  set({56}, type::email);
  set({57}, type::ref);
  set({59, 60, 61, 62, 63, 64}, type::path);
  // Final states: the datatype of the token class.
  auto fin = [&t](uint8_t token_class, uint32_t type_id) {
    t[final_state(token_class)] = uint8_t(type_id);
  };
  fin(token::error, type::error);
  fin(token::brace_close, type::string);
  fin(token::string, type::string);
  fin(token::word, type::word);
  fin(token::issue, type::issue);
  fin(token::integer, type::integer);
  fin(token::refinement, type::refinement);
  fin(token::char_, type::char_);
  fin(token::file, type::file);
  fin(token::binary, type::binary);
  fin(token::percent, type::percent);
  fin(token::float_, type::float_);
  fin(token::special_float, type::float_);
  fin(token::tuple, type::tuple);
  fin(token::date, type::date);
  fin(token::pair, type::pair);
  fin(token::point, type::point2d);
  fin(token::time, type::time);
  fin(token::money, type::money);
  fin(token::tag, type::tag);
  fin(token::url, type::url);
  fin(token::email, type::email);
  fin(token::hex_integer, type::integer);
  fin(token::raw_string, type::string);
  fin(token::ref, type::ref);
  return t;
}

}  // namespace

const std::array<std::array<uint8_t, cls::count>, state::working> transitions = build();
const std::array<uint8_t, state::count> skip_table = build_skip();
const std::array<uint8_t, state::count> type_table = build_types();

}  // namespace kaz::lexer
