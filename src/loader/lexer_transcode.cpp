// The lexer's entry points (a scan over UTF-8 text, transcode over a string or binary) and
// what a scan keeps beside its loop: the value buffer, syntax errors and trace events.
#include "loader/lexer_transcode.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <string>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/evaluator.h"
#include "core/exit_in_flight.h"
#include "core/function.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/truth.h"
#include "core/word.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "loader/lexer_hooks.h"
#include "loader/lexer_marker.h"
#include "loader/lexer_state.h"
#include "memory/hashtable.h"
#include "memory/unicode_utf8.h"
#include "runtime/fire.h"

namespace kaz::lexer {

// ---------------------------------------------------------------------------------------------
// The lexer's entry points: a scan over UTF-8 text, and transcode over a string or binary.

namespace {

constexpr uint32_t first_buffer_cells = 64;

/*
 * UTF-8 copies of the sources being read, one per nesting level of transcode, kept between
 * calls so that their room is reused. They hold plain bytes, never collector memory, so a
 * callback that changes or grows the source cannot pull the text from under the scan.
 */
std::deque<std::string> text_buffers;
uint32_t text_depth = 0;

struct text_lease {
  std::string& text;
  text_lease() : text(take()) {}
  ~text_lease() { --text_depth; }
  text_lease(const text_lease&) = delete;
  text_lease& operator=(const text_lease&) = delete;

 private:
  static std::string& take() {
    if (text_depth == text_buffers.size()) text_buffers.emplace_back();
    std::string& t = text_buffers[text_depth++];
    t.clear();
    return t;
  }
};

// Links the state into the chain and gives its part of the value buffer back at the end,
// whether the scan ends normally or by an error.
struct state_link {
  lexer_state& s;
  bool buffer_taken = false;  // the outermost scan's buffer became the result block
  state_link(lexer_state& state, size_t text_size) : s(state) {
    s.parent = innermost;
    if (innermost) {
      s.buffer = innermost->buffer;
    } else {
      // Room for about one value per 8 bytes of text, within bounds; it doubles as needed.
      size_t cells = std::clamp<size_t>(text_size / 8, first_buffer_cells, 1u << 16);
      s.buffer = memory::alloc_cells(uint32_t(cells));
    }
    s.head = buffer_length(s);
    innermost = &s;
  }
  ~state_link() {
    if (!buffer_taken) truncate_buffer(s, s.head);
    innermost = s.parent;
  }
  state_link(const state_link&) = delete;
  state_link& operator=(const state_link&) = delete;
};

void result_block(lexer_state& s, state_link& link, const scan_options& o, cell* out) {
  uint32_t n = buffer_length(s) - s.head;
  if (!o.into && !s.parent) {
    // The outermost scan's values are the whole buffer: it becomes the block, uncopied.
    *out = series::make(type::block, s.buffer);
    link.buffer_taken = true;
    return;
  }
  if (o.into) {
    cell into = *o.into;
    for (uint32_t i = 0; i < n; ++i) {
      cell v = *buffer_cell(s, s.head + i);  // re-read: appending may move the buffer
      block::append_copy(&into, &v);
    }
    *out = into;
    return;
  }
  cell b{};
  block::init_cell(&b, n ? n : 1);
  std::memcpy(block::buffer_of(&b)->cells_rw(), buffer_cell(s, s.head), size_t(n) * sizeof(cell));
  block::set_tail_at(&b, n);
  *out = b;
}

// After a syntax error: the values completed at the top level before it (those before the
// outermost series still open) are appended to the /into block, so that a caller that traps the
// error keeps them.
void keep_completed(const lexer_state& s, const scan_options& o) {
  uint32_t end = buffer_length(s);
  for (uint32_t m = s.open_head; m != no_open && m >= s.head;
       m = marker::outer_of(buffer_cell(s, m)))
    end = m;
  cell into = *o.into;
  for (uint32_t i = s.head; i < end; ++i) {
    cell v = *buffer_cell(s, i);  // re-read: appending may move the buffer
    block::append_copy(&into, &v);
  }
}

}  // namespace

size_t scan_utf8(std::string_view text, const scan_options& o, cell* out, const cell* source,
                 uint32_t source_index) {
  lexer_state s;
  s.input_start = reinterpret_cast<const uint8_t*>(text.data());
  s.input_end = s.input_start + text.size();
  s.pos = s.input_start;
  s.prescan = o.prescan;
  s.load = !o.prescan && !o.scan;
  s.one = o.one;
  state_link link(s, text.size());

  if (o.trace) {
    s.has_callback = true;
    s.callback = *o.trace;
    s.event_mask = callback_event_mask(o.trace);
    if (source) {
      s.source = *source;
      s.source_is_string = is_any_string(type_of(source));
      s.source_index = source_index;
    } else {
      node_t node = memory::alloc_bytes(uint32_t(text.size()));
      series_buffer* b = memory::buffer_of(node);
      std::memcpy(b->tail_rw(), text.data(), text.size());
      b->tail += uint32_t(text.size());
      s.source = series::make(type::binary, node);
    }
  }

  try {
    scan_tokens(s);
  } catch (const language_error&) {
    if (o.into && s.load && !s.one) keep_completed(s, o);
    throw;
  }

  if (!s.load) {
    if (s.saw_value && s.result_type) *out = datatype_type::make(s.result_type);
    else *out = none_type::make();
  } else if (s.one) {
    if (buffer_length(s) > s.head) {
      *out = *buffer_cell(s, s.head);
      out->header &= ~new_line_flag;
    } else {
      *out = none_type::make();
    }
  } else {
    result_block(s, link, o, out);
  }
  return size_t(s.pos - s.input_start);
}

uint32_t transcode(const cell* source, int32_t part, const scan_options& o, cell* out) {
  text_lease lease;
  std::string& text = lease.text;
  uint32_t head = series::index_of(source);
  uint32_t start_index = head;
  bool is_string = type_of(source) != type::binary;

  if (is_string) {
    uint32_t count = string::length_from_head(source);
    if (part >= 0 && uint32_t(part) < count) count = uint32_t(part);
    // Text heads count in units from the start of the data area.
    series_buffer* b = string::buffer_of(source);
    uint32_t unit = b->unit();
    const uint8_t* units = b->data() + size_t(head) * unit;
    size_t size = unicode::utf8_size_of_units(units, count, unit, false);
    text.resize(size);
    b = string::buffer_of(source);  // nothing above allocates; re-read all the same
    units = b->data() + size_t(head) * unit;
    unicode::utf8_encode_units(units, count, unit, reinterpret_cast<uint8_t*>(text.data()),
                               size, false);
  } else {
    series_buffer* b = memory::buffer_of(series::node_of(source));
    uint32_t count = head < b->tail ? b->tail - head : 0;
    if (part >= 0 && uint32_t(part) < count) count = uint32_t(part);
    const uint8_t* bytes = b->data() + head;
    if (count >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
      bytes += 3;
      count -= 3;
      start_index += 3;
    }
    text.assign(reinterpret_cast<const char*>(bytes), count);
  }

  size_t used = scan_utf8(text, o, out, source, start_index);

  if (!is_string) return start_index + uint32_t(used);
  return start_index + uint32_t(unicode::utf8_count_code_points(
                           reinterpret_cast<const uint8_t*>(text.data()),
                           reinterpret_cast<const uint8_t*>(text.data()) + used));
}

void load_text_block(std::string_view utf8, cell* out) {
  scan_options o;
  scan_utf8(utf8, o, out);
}

// ---------------------------------------------------------------------------------------------
// The value buffer and open series: values are collected in one cell series and become blocks,
// parens, paths and maps when their closing delimiter is met.

lexer_hooks hooks;

uint32_t buffer_length(const lexer_state& s) { return memory::buffer_of(s.buffer)->length(); }

const cell* buffer_cell(const lexer_state& s, uint32_t index) {
  return memory::buffer_of(s.buffer)->cells() + index;
}

namespace {

// The same cell, to write.
cell* buffer_cell_rw(const lexer_state& s, uint32_t index) {
  return memory::buffer_of(s.buffer)->cells_rw() + index;
}

}  // namespace

void truncate_buffer(const lexer_state& s, uint32_t length) {
  series_buffer* b = memory::buffer_of(s.buffer);
  b->tail = b->offset + length * 16;
}

cell* append_value(lexer_state& s, const cell& value) {
  cell copy = value;  // the value may be a cell of the buffer, which can move below
  cell* c = memory::append_cell(s.buffer);
  *c = copy;
  if (s.new_line) c->header |= new_line_flag;
  else c->header &= ~new_line_flag;
  return c;
}

void value_done(lexer_state& s, uint32_t type_id) {
  if (s.open_head != no_open) return;
  s.complete = true;
  s.saw_value = true;
  s.result_type = type_id;
}

namespace {

// Type the open-series chain continues with after popping a marker.
uint32_t type_below(const lexer_state& s, uint32_t previous) {
  return previous == no_open ? 0 : marker::kind_of(buffer_cell(s, previous));
}

/*
 * A map! over the pairs block, as map! makes one: new-line markers cleared, the keys indexed by
 * a table of kind map (a repeated key keeps its first place and takes the last value).
 */
void make_map(cell* out, cell* pairs) {
  series_buffer* b = block::buffer_of(pairs);
  for (cell* c = b->cells_rw(); c < b->cells_tail(); ++c) c->header &= ~new_line_flag;
  uint32_t n = b->length();
  node_t block_node = series::node_of(pairs);
  node_t table = hashtable::create(n ? n : 2, block_node, hashtable::map_block, 1);
  *out = map::make(block_node, table);
}

// A series of the type holding copies of the buffer cells [from, from + n).
void make_series(lexer_state& s, uint32_t from, uint32_t n, uint32_t type_id, cell* out) {
  block::init_cell(out, n ? n : 1, type_id);
  series_buffer* dst = block::buffer_of(out);
  std::memcpy(dst->cells_rw(), buffer_cell(s, from), size_t(n) * sizeof(cell));
  block::set_tail_at(out, n);
}

}  // namespace

void open_series(lexer_state& s, uint32_t type_id, const uint8_t* opener, bool new_line) {
  cell m = marker::make(s.open_head, type_id, static_cast<uint32_t>(opener - s.input_start),
                        new_line);
  uint32_t index = buffer_length(s);
  cell* c = memory::append_cell(s.buffer);
  *c = m;
  s.open_head = index;
  s.open_type = type_id;
}

uint32_t open_commas(const lexer_state& s) {
  return s.open_head == no_open ? 0 : marker::commas_of(buffer_cell(s, s.open_head));
}

void retype_open_series(lexer_state& s, uint32_t type_id, uint32_t commas) {
  marker::set_kind(buffer_cell_rw(s, s.open_head), type_id, commas);
  s.open_type = type_id;
}

bool pop_marker(lexer_state& s) {
  uint32_t at = s.open_head;
  cell m = *buffer_cell(s, at);
  truncate_buffer(s, at);
  s.open_head = marker::outer_of(&m);
  s.open_type = type_below(s, s.open_head);
  return m.header & new_line_flag;
}

void close_series(lexer_state& s) {
  uint32_t at = s.open_head;
  cell m = *buffer_cell(s, at);
  uint32_t type_id = marker::kind_of(&m);
  uint32_t from = at + 1;
  uint32_t n = buffer_length(s) - from;

  if (type_id == type::map) {
    if (n % 2 != 0) throw_error(s, type::map);
    for (uint32_t i = 0; i < n; i += 2)
      if (!map::key_type_q(type_of(buffer_cell(s, from + i)))) throw_error(s, type::map);
  }

  if (s.load) {
    cell v{};
    if (type_id == type::map) {
      cell pairs{};
      make_series(s, from, n, type::block, &pairs);
      if (hooks.make_map) hooks.make_map(&v, &pairs);
      else make_map(&v, &pairs);
    } else {
      make_series(s, from, n, type_id, &v);
    }
    v.header = (v.header & ~new_line_flag) | (m.header & new_line_flag);
    *buffer_cell_rw(s, at) = v;
    truncate_buffer(s, from);
  } else {
    truncate_buffer(s, at);
  }
  s.open_head = marker::outer_of(&m);
  s.open_type = type_below(s, s.open_head);
  value_done(s, type_id);
}

// ---------------------------------------------------------------------------------------------
// Syntax errors: the line, the kind and the text near the error.

namespace {

constexpr size_t near_limit = 30;

bool is_path_type(uint32_t t) { return is_any_path(t); }

// The source from `start` up to the first line end (a line feed or a carriage return: a CRLF
// file's line otherwise ended the message in a raw CR), the end of the input or 30 bytes, cut
// back to whole UTF-8 characters. Bytes that are not UTF-8 show as U+FFFD.
void near_text(const lexer_state& s, const uint8_t* start, cell* out) {
  if (start < s.input_start) start = s.input_start;
  if (start > s.input_end) start = s.input_end;
  const uint8_t* end = start;
  const uint8_t* limit = s.input_end - start > std::ptrdiff_t(near_limit) ? start + near_limit
                                                                       : s.input_end;
  while (end < limit && *end != '\n' && *end != '\r') ++end;
  // Do not cut a character: drop a trailing partial sequence.
  if (end < s.input_end && (*end & 0xC0) == 0x80) {
    const uint8_t* lead = end;
    while (lead > start && (*lead & 0xC0) == 0x80) --lead;
    end = lead;
  }
  string::make_at(out, uint32_t(end - start) + 1);
  node_t node = string::node_of(out);
  const uint8_t* p = start;
  while (p < end) {
    std::string_view rest(reinterpret_cast<const char*>(p), size_t(end - p));
    uint32_t used = string::append_utf8(node, rest);
    p += used;
    if (p < end) {
      string::append_code_point(node, 0xFFFD);
      ++p;
    }
  }
}

void line_text(int32_t line, cell* out) {
  std::string text = "(line " + std::to_string(line) + ")";
  string::make_at(out, uint32_t(text.size()));
  string::append_ascii(string::node_of(out), text);
}

// The closing character an unbalanced or unfinished series wants.
uint32_t expected_closer(const lexer_state& s, int32_t kind_code, uint8_t met) {
  if (kind_code == kind::missing_end) {
    if (s.brace_depth > 0) return '}';
    met = '_';
  }
  switch (s.open_type) {
    case type::block:
    case type::map:
      return met == ']' ? '[' : ']';
    case type::paren:
    case type::point2d:
      return met == ')' ? '(' : ')';
    default:
      return met == ')' ? '(' : met == ']' ? '[' : ']';
  }
}

}  // namespace

void raise_syntax_error(const lexer_state& s, int32_t k, uint8_t met, const uint8_t* near_start) {
  cell line{}, near{}, arg{};
  int32_t line_number = s.line;
  if (k == kind::missing_end) {
    // Something left open at the end: report the line of its opener, where the near text is.
    line_number = 1;
    for (const uint8_t* p = s.input_start; p < near_start && p < s.input_end; ++p)
      line_number += *p == '\n';
  }
  line_text(line_number, &line);
  near_text(s, near_start, &near);
  if (k > 0) {
    arg = datatype_type::make(uint32_t(k));
    fire(err::syntax_invalid, &line, &arg, &near);
  }
  switch (k) {
    case kind::malconstruct:
      fire(err::syntax_malconstruct, &line, &near);
    case kind::missing:
    case kind::missing_end:
      arg = char_type::make(expected_closer(s, k, met));
      fire(err::syntax_missing, &line, &arg, &near);
    default:
      fire(err::syntax_bad_char, &line, &near);
  }
}

void throw_error(lexer_state& s, int32_t k, uint8_t met, const uint8_t* near_start) {
  // Inside a path every error reads as a bad character of the path, shown from its start.
  if (is_path_type(s.open_type)) {
    k = kind::bad_char;
    if (!near_start)
      near_start = s.input_start + marker::opener_offset_of(buffer_cell(s, s.open_head));
  }
  if (k == 0) k = int32_t(s.token_type ? s.token_type : s.open_type ? s.open_type : type::error);
  if (!near_start) near_start = s.brace_depth > 0 ? s.brace_start : s.token_start;

  if (wants(s, event::error)) {
    uint32_t event_type = k > 0 ? uint32_t(k) : uint32_t(type::error);
    bool moved = false;
    if (!fire_event(s, event::error, event_type, nullptr, &moved)) {
      // Refused: drop the token and go on where the callback left the input, but always past
      // the start of the failing token, so a callback that does not move cannot loop for ever.
      const uint8_t* at = moved ? s.resume : s.token_end;
      if (at <= s.token_start) at = s.token_start < s.input_end ? s.token_start + 1 : s.input_end;
      s.resume = at;
      s.brace_depth = 0;
      s.entry_state = state::start;
      if (!s.load && s.prescan && s.token_class <= token::string) s.stop = true;
      throw token_abandoned{};
    }
  }
  if (!s.load) {
    s.result_type = type::error;
    s.saw_value = true;
    s.stop = true;
    throw token_abandoned{};
  }
  raise_syntax_error(s, k, met, near_start);
}

// ---------------------------------------------------------------------------------------------
// Trace events: the callback of transcode/trace sees each token with its position in the
// source, and may move that position.

namespace {

// Symbols of the event words, made on first use (symbols live for the whole run).
uint32_t event_symbol(uint32_t bit) {
  static uint32_t symbols[6] = {};
  static const char* const names[6] = {"prescan", "scan", "load", "open", "close", "error"};
  uint32_t i = 0;
  while (i < 5 && (1u << i) != bit) ++i;
  if (!symbols[i]) symbols[i] = symbol::make(names[i]);
  return symbols[i];
}

}  // namespace

uint32_t callback_event_mask(const cell* f) {
  if (hooks.event_mask) return hooks.event_mask(f) & event::all;
  if (type_of(f) != type::function) return event::all;
  cell fn = *f;
  cell body = function::body(&fn);
  if (type_of(&body) != type::block || block::rs_length(&body) <= 0) return event::all;
  cell first = *block::rs_head(&body);
  if (type_of(&first) != type::block) return event::all;
  uint32_t mask = 0;
  for (int32_t i = 0; i < block::rs_length(&first); ++i) {
    const cell* w = block::rs_head(&first) + i;
    if (type_of(w) != type::word) continue;
    for (uint32_t bit = 1; bit <= event::error; bit <<= 1)
      if (symbol::resolve(word::symbol_of(w)) == symbol::resolve(event_symbol(bit))) mask |= bit;
  }
  return mask;
}

namespace {

bool is_continuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The source units (characters of a string, bytes of a binary) from the input start to `p`.
// String input is our own UTF-8 encoding of the source, so every character starts with one
// non-continuation byte; a cursor keeps the walk short as events move forward.
uint32_t units_at(lexer_state& s, const uint8_t* p) {
  if (!s.source_is_string) return uint32_t(p - s.input_start);
  if (!s.unit_cursor) {
    s.unit_cursor = s.input_start;
    s.unit_cursor_offset = 0;
  }
  const uint8_t* c = s.unit_cursor;
  uint32_t n = s.unit_cursor_offset;
  while (c < p) {
    if (!is_continuation(*c)) ++n;
    ++c;
  }
  while (c > p) {
    --c;
    if (!is_continuation(*c)) --n;
  }
  s.unit_cursor = c;
  s.unit_cursor_offset = n;
  return n;
}

// The byte position of a unit offset (clamped to the input).
const uint8_t* position_of_units(lexer_state& s, uint32_t units) {
  if (!s.source_is_string) {
    uint32_t size = uint32_t(s.input_end - s.input_start);
    return s.input_start + (units < size ? units : size);
  }
  const uint8_t* c = s.input_start;
  uint32_t n = 0;
  while (c < s.input_end) {
    if (!is_continuation(*c)) {
      if (n == units) break;
      ++n;
    }
    ++c;
  }
  return c;
}

}  // namespace

bool call_trace_function(const cell* f, cell args[5]) {
  static uint32_t name_symbol = 0;
  if (!name_symbol) name_symbol = symbol::make("<lexer-callback>");
  stack::saved_state saved = stack::save();
  cell name;
  context::intern_global(name_symbol, &name);
  stack::open_interpreted_function_frame(&name);
  for (int i = 0; i < 5; ++i) stack::push(&args[i]);
  cell fn = *f;
  flow status = evaluator::call_with_arguments(&fn, &name);
  if (status != flow::normal) {
    stack::unwind_to(saved);
    raise_exit(status);  // across the lexer, to the caller of transcode (see exit_in_flight)
  }
  // The arguments are the function's values on the stack: the input as the function left it.
  cell result = stack::arguments[0];
  cell input = stack::arguments[1];
  stack::unwind_to(saved);
  args[1] = input;
  return is_true(&result);
}

void move_position(lexer_state& s, const uint8_t* to) {
  if (to < s.input_start) to = s.input_start;
  if (to > s.input_end) to = s.input_end;
  const uint8_t* p = s.pos;
  if (to > p) {
    for (; p < to; ++p) s.line += *p == '\n';
  } else {
    for (; p > to; --p) s.line -= *(p - 1) == '\n';
    if (s.line < 1) s.line = 1;
  }
  s.pos = to;
}

bool fire_event(lexer_state& s, uint32_t bit, uint32_t type_id, const cell* value, bool* moved) {
  if (!wants(s, bit)) return true;

  cell args[5];
  context::intern_global(event_symbol(bit), &args[0]);

  uint32_t start = units_at(s, s.token_start);
  uint32_t end = units_at(s, s.token_end);
  uint32_t input_index = s.source_index + start;
  args[1] = s.source;
  series::set_index(&args[1], input_index);

  if (type_id) {
    args[2] = datatype_type::make(type_id);
  } else if (!hooks.class_word || !hooks.class_word(s.token_class, &args[2])) {
    args[2] = none_type::make();
  }

  args[3] = integer_type::make(s.line);

  if (value) {
    args[4] = *value;
    args[4].header &= ~new_line_flag;
  } else {
    args[4] = pair_type::make(start + 1, end + 1);
  }

  bool answer = hooks.call_trace ? hooks.call_trace(&s.callback, args)
                                 : call_trace_function(&s.callback, args);

  // A moved input: the index of the same series changed.
  const cell& in = args[1];
  if (type_of(&in) == type_of(&s.source) && series::node_of(&in) == series::node_of(&s.source) && series::index_of(&in) != input_index &&
      series::index_of(&in) >= s.source_index) {
    s.resume = position_of_units(s, series::index_of(&in) - s.source_index);
    if (moved) *moved = true;
  }
  return answer;
}

}  // namespace kaz::lexer
