// Editing string-family series: append, insert and change, and trim.
#include <algorithm>
#include <bitset>
#include <cstring>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/string_storage.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/series_common.h"
#include "datatypes/string_actions.h"
#include "runtime/fire.h"

namespace kaz::string_type {

namespace {

/*
 * The text a value gives is either known before anything is written (a char!, a string-family
 * value, a tag! with its brackets) or only once it has been formed (every other value). Known
 * text from another buffer is written straight into a gap opened at its place; formed text,
 * and text taken from the series' own buffer, is first written at the tail and then rotated
 * into place, so that nothing is read after it has moved.
 */
struct known_text {
  uint32_t units;  // after /part
  uint32_t unit;   // the unit the text needs
};

bool known_size(const cell* value, int32_t part, known_text& k) {
  uint32_t t = type_of(value);
  uint64_t n;
  if (t == type::char_) {
    n = 1;
    k.unit = string::append_unit_for(char_type::code_of(value));
  } else if (is_any_string(t)) {
    n = string::length_from_head(value) + (t == type::tag ? 2 : 0);
    k.unit = string::checked_unit(string::buffer_of(value));
  } else {
    return false;
  }
  if (part >= 0 && static_cast<uint64_t>(part) < n) n = static_cast<uint32_t>(part);
  k.units = static_cast<uint32_t>(n);
  return true;
}

// Writes the first k.units units of the value's text at p (tag!: "<" text ">").
void write_known(uint8_t* p, uint32_t unit, const cell* value, uint32_t units) {
  if (type_of(value) == type::char_) {
    string::put_char(p, unit, char_type::code_of(value));
    return;
  }
  string::text t = string::text_of(value);
  if (type_of(value) != type::tag) {
    string::copy_units(t.p, t.unit, p, unit, units);
    return;
  }
  string::put_char(p, unit, '<');
  uint32_t body = std::min(units - 1, t.length);
  string::copy_units(t.p, t.unit, p + unit, unit, body);
  if (units > body + 1) string::put_char(p + size_t(body + 1) * unit, unit, '>');
}

// Repeats the n units at absolute index `at` so that they appear dup times in a row; the room
// after them is there already.
void replicate(uint8_t* p, uint32_t unit, uint32_t n, int32_t dup) {
  size_t done = size_t(n) * unit, total = done * static_cast<uint32_t>(dup);
  while (done < total) {
    size_t k = std::min(done, total - done);
    std::memcpy(p + done, p, k);
    done += k;
  }
}

[[noreturn]] void too_big() { fire(err::internal_no_memory); }

// Forms the value at the tail, as append does for values that are not text: a block!, paren!
// or hash! element by element (part counting elements, or with /only the characters), anything
// else once (part a character budget with /only).
void append_formed(cell* series, const cell* value, int32_t part, bool only) {
  node_t node = series->data2;
  cell out{type::string, 0, node, 0};
  uint32_t start = string::absolute_length(series);
  bool budget = only && part >= 0;
  int32_t limit = budget ? part : 0x7FFFFFFF;
  cell part_flag{type::integer, 0, static_cast<uint32_t>(limit), 0};
  cell* part_arg = budget ? &part_flag : nullptr;
  uint32_t t = type_of(value);
  if (t == type::block || t == type::paren || t == type::hash) {
    cell blk = *value;
    int32_t n = std::max(block::rs_length(&blk), 0);
    if (!only && part >= 0) n = std::min(n, part);
    for (int32_t i = 0; i < n && limit > 0; ++i) {
      if (i >= block::rs_length(&blk)) break;  // forming may have run code that shortened it
      cell v = *(block::rs_head(&blk) + i);
      limit = actions::form(&v, &out, part_arg, limit);
    }
  } else {
    cell v = *value;
    actions::form(&v, &out, part_arg, limit);
  }
  if (budget) string::truncate_buffer(node, start + static_cast<uint32_t>(part));
}

// Appends known text dup times at the tail; answers the units appended.
uint32_t append_known(cell* series, const cell* value, const known_text& k, int32_t dup) {
  if (k.units == 0) return 0;
  node_t node = series->data2;
  uint32_t start = string::absolute_length(series);
  uint32_t unit = std::max(k.unit, string::buffer_of(series)->unit());
  uint64_t total = uint64_t(k.units) * static_cast<uint32_t>(dup);
  if ((start + total) * unit > memory::max_series_bytes) too_big();
  if (unit > string::buffer_of(series)->unit()) string::widen(node, unit);
  series_buffer* s = string::ensure_room(node, total * unit);
  uint8_t* p = s->tail_rw();
  write_known(p, unit, value, k.units);
  replicate(p, unit, k.units, dup);
  s->tail += static_cast<uint32_t>(total * unit);
  return static_cast<uint32_t>(total);
}

// Appends the text of a value whose text is not known before it is formed, dup times, at the
// tail; answers the units appended.
uint32_t append_unknown(cell* series, const cell* value, int32_t part, bool only, int32_t dup) {
  node_t node = series->data2;
  uint32_t start = string::absolute_length(series);
  append_formed(series, value, part, only);
  uint32_t n = string::absolute_length(series) - start;
  if (dup > 1 && n > 0) {
    series_buffer* s = string::buffer_of(series);
    uint32_t unit = s->unit();
    uint64_t extra = uint64_t(n) * (static_cast<uint32_t>(dup) - 1) * unit;
    if (uint64_t(s->used_bytes()) + extra > memory::max_series_bytes) {
      string::truncate_buffer(node, start);  // undo the formed text before reporting
      too_big();
    }
    s = string::ensure_room(node, extra);
    replicate(s->head_rw() + size_t(start) * unit, unit, n, dup);
    s->tail += static_cast<uint32_t>(extra);
  }
  return n * static_cast<uint32_t>(dup);
}

// Appends the value's text dup times at the tail; answers the units appended.
uint32_t append_text(cell* series, const cell* value, int32_t part, bool only, int32_t dup) {
  known_text k;
  if (known_size(value, part, k)) return append_known(series, value, k, dup);
  return append_unknown(series, value, part, only, dup);
}

/*
 * Replaces `span` units at absolute index `at` by the value's text, dup times, written at the
 * tail first and rotated into place; answers the units written. Without a span of its own
 * (change without /part) the span is as long as the text, within the series.
 */
uint32_t replace_via_tail(cell* series, const cell* value, uint32_t at, int32_t span,
                          int32_t part, bool only, int32_t dup) {
  uint32_t tail = string::absolute_length(series);
  uint32_t n = append_text(series, value, part, only, dup);
  uint32_t removed = span >= 0 ? static_cast<uint32_t>(span) : std::min(n, tail - at);
  series_buffer* s = string::buffer_of(series);
  uint32_t unit = s->unit();
  string::exchange_parts(s->head_rw() + size_t(at) * unit, (tail - at) * unit, n * unit);
  if (removed > 0) string::remove_part(series->data2, at + n, removed);
  return n;
}

// The same for known text from another buffer: a gap of the right size, then one write.
uint32_t replace_in_place(cell* series, const cell* value, const known_text& k, uint32_t at,
                          uint32_t span, int32_t dup) {
  node_t node = series->data2;
  uint32_t length = string::absolute_length(series);
  uint64_t total = uint64_t(k.units) * static_cast<uint32_t>(dup);
  uint32_t unit = std::max(k.unit, string::buffer_of(series)->unit());
  if ((length - span + total) * unit > memory::max_series_bytes) too_big();
  if (total == 0 && span == 0) return 0;
  if (unit > string::buffer_of(series)->unit()) string::widen(node, unit);
  series_buffer* s = string::buffer_of(series);
  if (total > span) s = string::ensure_room(node, (total - span) * unit);
  uint8_t* p = s->head_rw() + size_t(at) * unit;
  std::memmove(p + total * unit, p + size_t(span) * unit, size_t(length - at - span) * unit);
  s->tail = s->offset + static_cast<uint32_t>((length - span + total) * unit);
  if (total > 0) {
    write_known(p, unit, value, k.units);
    replicate(p, unit, k.units, dup);
  }
  return static_cast<uint32_t>(total);
}

// True when the value's text lives in the series' own buffer.
bool shares_buffer(const cell* value, const cell* series) {
  return is_any_string(type_of(value)) && value->data2 == series->data2;
}

// insert (and append) without the owner's notifications; answers the units written.
uint32_t insert_value(cell* series, cell* value, int32_t part, bool only, int32_t dup,
                      bool append) {
  if (dup < 1) return 0;
  uint32_t length = string::absolute_length(series);
  known_text k;
  bool known = known_size(value, part, k);
  if (append) {
    if (known && k.units == 0) return 0;
    uint32_t n = known ? append_known(series, value, k, dup)
                       : append_unknown(series, value, part, only, dup);
    series->data1 = 0;
    return n;
  }
  uint32_t at = std::min(series->data1, length);
  uint32_t n;
  if (at == length) {
    n = append_text(series, value, part, only, dup);
  } else if (known && !shares_buffer(value, series)) {
    n = replace_in_place(series, value, k, at, 0, dup);
  } else {
    n = replace_via_tail(series, value, at, 0, part, only, dup);
  }
  series->data1 = std::min(at + n, string::absolute_length(series));
  return n;
}

uint32_t change_value(cell* series, cell* value, int32_t part, bool only, int32_t dup) {
  if (dup < 1) return 0;
  uint32_t length = string::absolute_length(series);
  uint32_t at = std::min(series->data1, length);
  uint32_t rest = length - at;
  int32_t span = part >= 0 ? static_cast<int32_t>(std::min(static_cast<uint32_t>(part), rest)) : -1;
  uint32_t n;
  known_text k;
  if (at == length) {
    n = append_text(series, value, -1, only, dup);
  } else if (known_size(value, -1, k) && !shares_buffer(value, series)) {
    uint32_t removed = span >= 0 ? static_cast<uint32_t>(span)
                                 : static_cast<uint32_t>(std::min<uint64_t>(uint64_t(k.units) * dup, rest));
    n = replace_in_place(series, value, k, at, removed, dup);
  } else {
    n = replace_via_tail(series, value, at, span, -1, only, dup);
  }
  series->data1 = std::min(at + n, string::absolute_length(series));
  return n;
}

// The position a change starts at: the head, or the tail for append and past the tail.
int32_t change_index(const cell* series, bool append) {
  uint32_t length = string::absolute_length(series);
  return static_cast<int32_t>(append ? length : std::min(series->data1, length));
}

// The units a value will write when that is known before it is formed, else 0.
int32_t expected_units(const cell* value, int32_t part, int32_t dup) {
  known_text k;
  if (dup < 1 || !known_size(value, part, k)) return 0;
  return static_cast<int32_t>(std::min<uint64_t>(uint64_t(k.units) * dup, 0x7FFFFFFF));
}

// The text a formed append writes for a value, where it is at hand without forming: an ASCII
// char!'s or an integer's (written into `digits`), or a one-byte string-family value's from
// its head (not a tag!'s). False otherwise.
[[gnu::always_inline]] inline bool text_at_hand(const cell* value, char* digits,
                                               const uint8_t*& text, uint32_t& n) {
  uint32_t t = type_of(value);
  if (t == type::char_) {
    uint32_t c = char_type::code_of(value);
    if (string::append_unit_for(c) != 1) return false;
    digits[0] = static_cast<char>(c);
    text = reinterpret_cast<const uint8_t*>(digits);
    n = 1;
    return true;
  }
  if (t == type::integer) {
    n = static_cast<uint32_t>(integer_type::to_decimal(digits, integer_type::value_of(value)));
    text = reinterpret_cast<const uint8_t*>(digits);
    return true;
  }
  if (!is_any_string(t) || t == type::tag) return false;
  const series_buffer* v = string::buffer_of(value);
  if (v->unit() != 1) return false;
  uint32_t used = v->used_bytes();
  uint32_t head = std::min(value->data1, used);
  text = v->head() + head;
  n = used - head;
  return true;
}

// Writes the text at hand of a value at p where it fits before `end`: the units written, or -1
// (what is past p may have been written). An integer is formed in place where the longest one
// and to_decimal's closing zero fit.
[[gnu::always_inline]] inline int64_t put_at_hand(const cell* value, uint8_t* p,
                                                  const uint8_t* end) {
  if (type_of(value) == type::integer && end - p >= 12)
    return int64_t(integer_type::to_decimal(reinterpret_cast<char*>(p),
                                            integer_type::value_of(value)));
  char digits[12];
  const uint8_t* text;
  uint32_t n;
  if (!text_at_hand(value, digits, text, n) || n > uint64_t(end - p)) return -1;
  std::memcpy(p, text, n);
  return n;
}

/*
 * append once, without /part, to a one-byte string with room for the text: of a value whose
 * text is at hand, or of a block!, paren! or hash! of such values (formed one after the
 * other): copied at the tail, as insert_value writes it. False, nothing done, otherwise (the
 * room past the tail may have been written, which nothing reads). A value alone from the
 * series' own buffer lies before the tail it is copied to.
 */
bool append_in_room(cell* series, const cell* value) {
  series_buffer* s = string::buffer_of(series);
  if (s->unit() != 1) return false;
  uint32_t t = type_of(value);
  uint8_t* p = s->tail_rw();
  const uint8_t* end = s->data() + s->size;
  if (t != type::block && t != type::paren && t != type::hash) {
    int64_t n = put_at_hand(value, p, end);
    if (n < 0) return false;
    if (n == 0) return true;  // nothing written, the series left as given
    s->tail += static_cast<uint32_t>(n);
    series->data1 = 0;
    return true;
  }
  const cell* at = block::rs_head(value);
  for (int32_t i = 0, count = block::rs_length(value); i < count; ++i) {
    // (The series itself in the block reads as grown by the values before it: formed.)
    if (shares_buffer(at + i, series)) return false;
    int64_t n = put_at_hand(at + i, p, end);
    if (n < 0) return false;
    p += n;
  }
  uint32_t tail = static_cast<uint32_t>(p - s->data());
  if (tail != s->tail) s->tail = tail;
  series->data1 = 0;
  return true;
}

}  // namespace

cell* append_char(cell* series, const cell* value) {
  if (!series::is_owned(series)) {
    series_buffer* s = string::buffer_of(series);
    uint32_t c = char_type::code_of(value);
    if (s->unit() == 1 && string::append_unit_for(c) == 1 && s->tail < s->size) {
      *s->tail_rw() = static_cast<uint8_t>(c);
      s->tail += 1;
      series->data1 = 0;
      return series;
    }
  }
  return insert(series, const_cast<cell*>(value), insert_options{}, true);
}

/*
 * The owner of an owned series hears the action before anything changes (its handler may
 * change the series, so the work starts afterwards) and its past form once done, with the
 * position and the number of units written.
 */
namespace {

[[gnu::noinline]] cell* insert_telling(cell* series, cell* value, insert_options how, bool append) {
  series::change what = append ? series::change::append : series::change::insert;
  // (what the owner hears is counted only where there is one)
  bool owned = series::is_owned(series);
  int32_t at = owned ? change_index(series, append) : 0;
  owned = owned &&
      series::owned_before(series, what, value, at, expected_units(value, how.part, how.dup));
  uint32_t n = insert_value(series, value, how.part, how.only, how.dup, append);
  if (owned) series::owned_after(series, what, value, at, static_cast<int32_t>(n));
  return series;
}

}  // namespace

cell* insert(cell* series, cell* value, insert_options how, bool append) {
  if (append && how.dup == 1 && how.part < 0 && !series::is_owned(series) &&
      append_in_room(series, value))
    return series;
  return insert_telling(series, value, how, append);
}

cell* change(cell* series, cell* value, insert_options how) {
  bool owned = series::is_owned(series);
  int32_t at = owned ? change_index(series, false) : 0;
  owned = owned && series::owned_before(series, series::change::change, value, at,
                                        expected_units(value, -1, how.dup));
  uint32_t n = change_value(series, value, how.part, how.only, how.dup);
  if (owned) series::owned_after(series, series::change::change, value, at, static_cast<int32_t>(n));
  return series;
}

}  // namespace kaz::string_type

// ---------------------------------------------------------------------------------------------
// trim of string-family series: whitespace at the ends and around line breaks, whole lines, or
// every character of a set.

namespace kaz::string_type {

namespace {

// Whitespace trimmed at the ends: the controls, space and the Unicode spaces.
bool end_space(uint32_t c) {
  if (c >= 1 && c <= 0x20) return true;
  return c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Spaces removed around inner line breaks: space, tab and the Unicode spaces.
bool inner_space(uint32_t c) { return c == ' ' || c == '\t' || (c > 0x7F && end_space(c)); }

/*
 * The text from the head, rewritten in place: `read` walks the old units while `write` lays
 * down the kept ones (never ahead of `read`); finish() moves the tail after the last one.
 */
struct rewrite {
  cell* series;
  uint8_t* p;  // the head unit
  uint32_t unit;
  uint32_t length;
  uint32_t write = 0;

  explicit rewrite(cell* s) : series(s) {
    string::clamp_head(s);
    series_buffer* b = string::buffer_of(s);
    unit = string::checked_unit(b);
    p = b->head_rw() + size_t(s->data1) * unit;
    length = string::length_from_head(s);
  }
  uint32_t at(uint32_t i) const { return string::get_char(p + size_t(i) * unit, unit); }
  uint32_t last() const { return at(write - 1); }
  void put(uint32_t c) { string::put_char(p + size_t(write++) * unit, unit, c); }
  void finish() {
    series_buffer* b = string::buffer_of(series);
    b->tail = static_cast<uint32_t>(p - b->data()) + write * unit;
  }
};

// Default trim: whitespace at the ends (/head, /tail: one end); with neither, spaces around
// inner line breaks go too, and a line break among the trailing whitespace is kept.
void trim_whitespace(cell* series, bool head, bool tail) {
  rewrite r(series);
  uint32_t start = 0, end = r.length;
  if (head || !tail)
    while (start < end && end_space(r.at(start))) ++start;
  bool trailing_break = false;
  if (tail || !head) {
    while (end > start && end_space(r.at(end - 1))) {
      if (r.at(end - 1) == '\n') trailing_break = true;
      --end;
    }
  }
  bool inner = !head && !tail;
  for (uint32_t i = start; i < end; ++i) {
    uint32_t c = r.at(i);
    if (inner && c == '\n') {
      while (r.write > 0 && inner_space(r.last())) --r.write;
      r.put('\n');
      while (i + 1 < end && inner_space(r.at(i + 1))) ++i;
      continue;
    }
    r.put(c);
  }
  if (inner && trailing_break) r.put('\n');
  r.finish();
}

// /lines: every run of whitespace becomes one space; none at the ends.
void trim_lines(cell* series) {
  rewrite r(series);
  bool gap = false;
  for (uint32_t i = 0; i < r.length; ++i) {
    uint32_t c = r.at(i);
    if (end_space(c)) {
      gap = r.write > 0;
      continue;
    }
    if (gap) r.put(' ');
    gap = false;
    r.put(c);
  }
  r.finish();
}

}  // namespace

void trim_chars(cell* series, const cell* with) {
  // The set: characters below 256 in a table; wider ones are the one char! given, or looked up
  // in the set's own text.
  std::bitset<256> narrow;
  string::text wide{nullptr, 1, 0};
  uint32_t one = 0xFFFFFFFF;
  if (!with) {
    for (char c : {'\t', '\n', '\r', ' '}) narrow.set(static_cast<uint8_t>(c));
  } else if (type_of(with) == type::char_ || type_of(with) == type::integer) {
    if (with->data2 < 256) {
      narrow.set(with->data2);
    } else {
      one = with->data2;
    }
  } else {
    wide = string::text_of(with);
    for (uint32_t i = 0; i < wide.length; ++i)
      if (wide.at(i) < 256) narrow.set(wide.at(i));
  }
  rewrite r(series);
  for (uint32_t i = 0; i < r.length; ++i) {
    uint32_t c = r.at(i);
    bool drop = c < 256 ? narrow.test(c) : c == one;
    for (uint32_t k = 0; !drop && c >= 256 && k < wide.length; ++k) drop = wide.at(k) == c;
    if (!drop) r.put(c);
  }
  r.finish();
}

cell* trim(cell* series, const trim_options& how) {
  if (how.auto_ && !how.all && !how.with) fire(err::internal_not_done);
  auto at = static_cast<int32_t>(std::min(series->data1, string::absolute_length(series)));
  auto n = static_cast<int32_t>(string::length_from_head(series));
  bool owned = series::owned_before(series, series::change::trim, nullptr, at, n);
  if (how.all || how.with) {
    trim_chars(series, how.with);
  } else if (how.lines) {
    trim_lines(series);
  } else {
    trim_whitespace(series, how.head, how.tail);
  }
  if (owned) series::owned_after(series, series::change::trim, nullptr, at, n);
  return series;
}

}  // namespace kaz::string_type
