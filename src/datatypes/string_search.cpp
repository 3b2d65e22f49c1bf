// Searching string-family series: find and select (binary! and vector! inherit them), and the
// string side of the set natives.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/stack.h"
#include "core/string_storage.h"
#include "datatypes/integer.h"
#include "datatypes/series_common.h"
#include "datatypes/string_actions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/actions.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/series_common.h"
#include "datatypes/string_actions.h"
#include "datatypes/vector.h"
#include "memory/unicode_units.h"
#include "memory/unicode_utf8.h"
#include "runtime/fire.h"

namespace kaz::string_type {

namespace {

// What one search compares: single units, bitset membership, vector elements, or a text
// pattern.
enum class kind : uint8_t { unit, bitset, element, text, nothing };

// A vector element as a number.
double vector_element(const uint8_t* p, uint32_t unit, uint32_t element_type) {
  cell e;
  element_value(p, unit, type::vector, element_type, &e);
  return type_of(&e) == type::float_ || type_of(&e) == type::percent
             ? get_double(&e)
             : double(static_cast<int32_t>(e.data2));
}

struct matcher {
  kind k = kind::nothing;
  bool folding = false;
  uint32_t c = 0;             // kind::unit: the unit (folded when folding)
  const cell* bitset = nullptr;
  double number = 0;          // kind::element
  uint32_t element_type = 0;
  std::string bytes;          // a text pattern held on the C++ side (UTF-8 for binary!)
  cell pattern{};             // a text pattern held in a series (text_of reads it)
  bool in_bytes = false;

  string::text pattern_text() const {
    if (in_bytes)
      return {reinterpret_cast<const uint8_t*>(bytes.data()), 1,
              static_cast<uint32_t>(bytes.size())};
    return string::text_of(&pattern);
  }
};

// The series being searched: its units from the buffer start.
struct haystack {
  const uint8_t* p;
  uint32_t unit;
  uint32_t element_type;  // vector!: of its elements
  uint32_t at(uint32_t i) const { return string::get_char(p + size_t(i) * unit, unit); }
};

using string::fold;

bool unit_matches(const matcher& m, const haystack& h, uint32_t i) {
  switch (m.k) {
    case kind::unit: {
      uint32_t c = h.at(i);
      return (m.folding ? fold(c) : c) == m.c;
    }
    case kind::bitset:
      return string::bitset_has(m.bitset, h.at(i));
    case kind::element:
      return vector_element(h.p + size_t(i) * h.unit, h.unit, h.element_type) == m.number;
    default:
      return false;
  }
}

// The pattern matches the text at i (all of it within `end`).
bool text_matches(const string::text& pat, bool folding, const haystack& h, uint32_t i,
                  uint32_t end) {
  if (end - i < pat.length) return false;
  for (uint32_t k = 0; k < pat.length; ++k) {
    uint32_t a = h.at(i + k), b = pat.at(k);
    if (a == b) continue;
    if (!folding || string::fold(a) != string::fold(b)) return false;
  }
  return true;
}

// The result of a search: where the match starts and ends (units from the buffer start).
struct found {
  bool hit;
  uint32_t start, end;
};

/*
 * The forward search for a text pattern of up to short_pattern units, the common case: the
 * pattern is read (and folded) once, and the text is scanned for its first unit before the
 * rest is compared. A unit matches where the general test (equal, or equal once both are
 * folded) would match it: the folded pattern unit equals the folded text unit.
 */
constexpr uint32_t short_pattern = 64;

// The first position from i below end whose byte, with 20h set, is `lower` (or, with SharpS,
// is DFh); end if none.
template <bool SharpS>
uint64_t next_either_case(const uint8_t* p, uint64_t i, uint64_t end, uint8_t lower) {
#if defined(__SSE2__)
  const __m128i bit = _mm_set1_epi8(0x20), want = _mm_set1_epi8(static_cast<char>(lower));
  [[maybe_unused]] const __m128i sharp_s = _mm_set1_epi8(static_cast<char>(0xDF));
  for (; i + 16 <= end; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(v, bit), want);
    if constexpr (SharpS) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, sharp_s));
    int m = _mm_movemask_epi8(hit);
    if (m) return i + static_cast<uint64_t>(__builtin_ctz(static_cast<unsigned>(m)));
  }
#endif
  for (; i < end; ++i)
    if ((p[i] | 0x20) == lower || (SharpS && p[i] == 0xDF)) return i;
  return end;
}

// Calls on_match(start) at each match from `from`, the search going on after the match while
// it answers true.
template <uint32_t Unit, bool Folding, class OnMatch>
void scan_short_text(const uint32_t* pat, uint32_t len, const haystack& h, uint32_t from,
                     uint32_t hi, uint32_t step, OnMatch on_match) {
  auto at = [&h](uint64_t i) {
    uint32_t c = unicode::get_char(h.p + i * Unit, Unit);
    return Folding ? fold(c) : c;
  };
  const uint32_t first = pat[0];
  // Folded, an ASCII letter is met as either of its two bytes, which give its lower case once
  // 20h is set; the one other unit-1 character folding to ASCII is the sharp s (DFh, to "S").
  const bool two_bytes = Unit == 1 && Folding && first - 'A' < 26u;
  for (uint64_t i = from; i + len <= hi;) {
    if constexpr (Unit == 1 && !Folding) {
      if (step == 1) {  // a byte search finds the candidates
        if (first > 0xFF) break;
        const void* q = std::memchr(h.p + i, int(first), hi - len + 1 - i);
        if (!q) break;
        i = static_cast<uint64_t>(static_cast<const uint8_t*>(q) - h.p);
      }
    }
    if constexpr (Unit == 1 && Folding) {
      if (two_bytes && step == 1) {
        uint64_t end = uint64_t(hi) - len + 1;
        i = first == 'S' ? next_either_case<true>(h.p, i, end, 's')
                         : next_either_case<false>(h.p, i, end, uint8_t(first + 32));
        if (i + len > hi) break;
      }
    }
    uint32_t k = 0;
    while (k < len && at(i + k) == pat[k]) ++k;
    if (k < len) {
      i += step;
    } else {
      if (!on_match(static_cast<uint32_t>(i))) return;
      i += len;
    }
  }
}

template <bool Folding, class OnMatch>
void scan_short_text(const uint32_t* pat, uint32_t len, const haystack& h, uint32_t from,
                     uint32_t hi, uint32_t step, OnMatch on_match) {
  switch (h.unit) {
    case 1: return scan_short_text<1, Folding>(pat, len, h, from, hi, step, on_match);
    case 2: return scan_short_text<2, Folding>(pat, len, h, from, hi, step, on_match);
    default: return scan_short_text<4, Folding>(pat, len, h, from, hi, step, on_match);
  }
}

// The same for a pattern's text (folded when folding is).
template <class OnMatch>
void scan_short_text(const string::text& pat, bool folding, const haystack& h, uint32_t from,
                     uint32_t hi, uint32_t step, OnMatch on_match) {
  uint32_t units[short_pattern];
  for (uint32_t k = 0; k < pat.length; ++k) units[k] = folding ? fold(pat.at(k)) : pat.at(k);
  if (folding)
    scan_short_text<true>(units, pat.length, h, from, hi, step, on_match);
  else
    scan_short_text<false>(units, pat.length, h, from, hi, step, on_match);
}

// Sets up the matcher for the value; false when nothing can match.
bool prepare(matcher& m, const cell* series, const cell* value, bool folding) {
  uint32_t st = type_of(series), vt = type_of(value);
  bool bytes = st == type::binary;
  m.folding = folding;
  if (st == type::vector) {
    if (vt != type::integer && vt != type::char_ && vt != type::float_ && vt != type::percent)
      return false;
    m.k = kind::element;
    m.number = vt == type::integer || vt == type::char_
                   ? double(static_cast<int32_t>(value->data2))
                   : get_double(value);
    return true;
  }
  if (vt == type::bitset) {
    m.k = kind::bitset;
    m.bitset = value;
    return true;
  }
  if (vt == type::char_ && !bytes) {
    m.k = kind::unit;
    m.c = folding ? string::fold(char_type::code_of(value)) : char_type::code_of(value);
    return true;
  }
  if (vt == type::integer && bytes) {
    int32_t b = integer_type::value_of(value);
    if (b < 0 || b > 255) return false;
    m.k = kind::unit;
    m.c = static_cast<uint32_t>(b);
    return true;
  }
  if (vt == type::float_ && bytes) {  // a byte's value compared as a number
    double d = get_double(value);
    if (!(d >= 0.0 && d <= 255.0) || d != static_cast<double>(static_cast<uint32_t>(d)))
      return false;
    m.k = kind::unit;
    m.c = static_cast<uint32_t>(d);
    return true;
  }
  if (vt == type::binary && !bytes) fire(err::script_invalid_arg, value);
  // A text pattern: a string-family value, a word's name, binary bytes, or the value formed.
  m.k = kind::text;
  if (vt == type::binary || (is_any_string(vt) && vt != type::tag)) {
    m.pattern = *value;
  } else if (is_any_word(vt)) {
    m.pattern = cell{type::string, 0, symbol::name_string(word::symbol_of(value)), 0};
  } else if (vt == type::char_) {
    uint8_t buf[4];
    uint32_t n = unicode::utf8_append_encoded(char_type::code_of(value), buf);
    m.bytes.assign(reinterpret_cast<const char*>(buf), n);
    m.in_bytes = true;
  } else {
    cell* formed = stack::reserve_cell();
    string::make_at(formed, 16);
    cell v = *value;
    actions::form(&v, formed, nullptr, 0x7FFFFFFF);
    m.pattern = *formed;
  }
  if (bytes && !m.in_bytes && type_of(&m.pattern) != type::binary) {
    m.bytes = string::to_utf8(&m.pattern);  // text searched in bytes: its UTF-8
    m.in_bytes = true;
  }
  return true;
}

struct range {
  uint32_t lo, hi;  // the match lies within [lo, hi)
  uint32_t first;   // first position tried (forward: a start; backward: a last unit)
  uint32_t origin;  // the series' head: backward, matches start on the record grid from it
  bool backward;
};

found scan(const matcher& m, const haystack& h, const range& r, uint32_t step, bool match_only) {
  string::text pat{};
  uint32_t len = 1;
  if (m.k == kind::text) {
    pat = m.pattern_text();
    len = pat.length;
    if (len == 0) return {false, 0, 0};  // an empty pattern finds nothing
    if (!r.backward && !match_only && len <= short_pattern) {
      found f{false, 0, 0};
      scan_short_text(pat, m.folding, h, r.first, r.hi, step, [&f, len](uint32_t start) {
        f = {true, start, start + len};
        return false;
      });
      return f;
    }
  }
  if (!r.backward) {
    for (uint64_t p = r.first; p + len <= r.hi; p += step) {
      auto i = static_cast<uint32_t>(p);
      bool ok = m.k == kind::text ? text_matches(pat, m.folding, h, i, r.hi) : unit_matches(m, h, i);
      if (ok) return {true, i, i + len};
      if (match_only) break;
    }
    return {false, 0, 0};
  }
  // Backwards, on the grid of records that starts at the head (as for blocks): the last
  // record start at or before the latest position a match may begin.
  int64_t latest = int64_t(r.first) + 1 - len, d = latest - int64_t(r.origin);
  int64_t s = int64_t(step);
  int64_t first_start = int64_t(r.origin) + (d >= 0 ? d / s : -((-d + s - 1) / s)) * s;
  for (int64_t start = first_start; start >= r.lo; start -= s) {
    auto i = static_cast<uint32_t>(start);
    bool ok = m.k == kind::text ? text_matches(pat, m.folding, h, i, r.hi) : unit_matches(m, h, i);
    if (ok) return {true, i, i + len};
    if (match_only) break;
  }
  return {false, 0, 0};
}

// A character searched forward through text, unit by unit without a matcher: the units from lo
// below hi, every step-th, compared (folded when folding) with c; only the first with match_only.
template <uint32_t Unit>
found find_char_in(const uint8_t* p, uint32_t lo, uint32_t hi, uint32_t step, uint32_t c,
                   bool folding, bool match_only) {
  // (Folded, a character that is no ASCII letter is matched by itself alone: no other folds
  // to it.)
  if (Unit == 1 && step == 1 && !match_only && (!folding || (c < 0x80 && c - 'A' >= 26u))) {
    if (c > 0xFF || lo >= hi) return {false, 0, 0};
    if (hi - lo <= 16) {  // short text: no call
      for (uint32_t i = lo; i < hi; ++i)
        if (p[i] == c) return {true, i, i + 1};
      return {false, 0, 0};
    }
    const void* at = std::memchr(p + lo, static_cast<int>(c), hi - lo);
    if (!at) return {false, 0, 0};
    auto i = static_cast<uint32_t>(static_cast<const uint8_t*>(at) - p);
    return {true, i, i + 1};
  }
  for (uint64_t i = lo; i < hi; i += step) {
    uint32_t u = string::get_char(p + i * Unit, Unit);
    if ((folding ? string::fold(u) : u) == c) return {true, uint32_t(i), uint32_t(i) + 1};
    if (match_only) break;
  }
  return {false, 0, 0};
}

found find_char(const series_buffer* s, uint32_t lo, uint32_t hi, uint32_t step, uint32_t c,
                bool folding, bool match_only) {
  const uint8_t* p = s->head();
  switch (string::checked_unit(s)) {
    case 1:
      return find_char_in<1>(p, lo, hi, step, c, folding, match_only);
    case 2:
      return find_char_in<2>(p, lo, hi, step, c, folding, match_only);
    default:
      return find_char_in<4>(p, lo, hi, step, c, folding, match_only);
  }
}

// find and select share everything up to the match; answers whether one was found.
found search(cell* series, cell* value, const find_options& how, bool match) {
  // Wildcards are not supported.
  if (how.any || how.with) fire(err::internal_not_done);
  uint32_t st = type_of(series);
  uint32_t total = series::absolute_length(series);
  uint32_t head = std::min(series->data1, total);
  if (total == 0 || (head == total && !how.reverse)) return {false, 0, 0};
  uint32_t step = 1;
  if (how.skip) {
    if (type_of(how.skip) != type::integer) series::bad_refine_arg(series, "skip", how.skip);
    int32_t n = integer_type::value_of(how.skip);
    if (n < 1) fire(err::script_out_of_range, how.skip);
    step = static_cast<uint32_t>(n);
  }
  int64_t count = -1;
  if (how.part) {
    count = series::part_count(series, how.part);
    if (count < 1) return {false, 0, 0};
  }
  if (how.reverse && (match || head == 0)) return {false, 0, 0};
  bool folding = is_any_string(st) && !how.case_ && !how.same;
  bool backward = how.last || how.reverse;
  if (!backward && type_of(value) == type::char_ && is_any_string(st)) {
    uint32_t hi = count < 0 ? total : static_cast<uint32_t>(std::min<int64_t>(total, head + count));
    uint32_t code = char_type::code_of(value);
    return find_char(string::buffer_of(series), head, hi, step, folding ? string::fold(code) : code,
                     folding, match);
  }
  matcher m;
  if (!prepare(m, series, value, folding)) return {false, 0, 0};

  range r{};
  if (how.reverse) {
    r.hi = head;
    r.lo = count < 0 ? 0 : static_cast<uint32_t>(std::max<int64_t>(0, int64_t(head) - count));
  } else {
    r.lo = head;
    r.hi = count < 0 ? total : static_cast<uint32_t>(std::min<int64_t>(total, head + count));
  }
  r.backward = backward;
  r.first = r.backward ? r.hi - 1 : r.lo;
  r.origin = head;
  series_buffer* s = string::buffer_of(series);
  uint32_t unit = s->unit();
  if (st != type::vector && st != type::binary) unit = string::checked_unit(s);
  haystack h{s->head(), unit, st == type::vector ? vector::element_type_of(series) : 0};
  return scan(m, h, r, step, match);
}

// Writes the series' text from index `head` to `total`, each match at `starts` (plen units
// long) replaced by v, from `from` (the series' index 0, unit fu) to `to` (the place of the
// head, unit tu, as wide). The two may overlap when the units are alike: the text is then
// written front to back when it shrinks or keeps its length, else back to front, so that
// nothing is overwritten before it is read.
void write_replaced(const uint8_t* from, uint32_t fu, uint8_t* to, uint32_t tu, uint32_t head,
                    uint32_t total, const std::vector<uint32_t>& starts, uint32_t plen,
                    const string::text& v) {
  if (v.length <= plen) {
    size_t at = head, w = 0;
    for (uint32_t start : starts) {
      string::copy_units(from + at * fu, fu, to + w * tu, tu, start - at);
      w += start - at;
      string::copy_units(v.p, v.unit, to + w * tu, tu, v.length);
      w += v.length;
      at = start + plen;
    }
    string::copy_units(from + at * fu, fu, to + w * tu, tu, total - at);
    return;
  }
  size_t end = total, w = total - head + starts.size() * (v.length - plen);
  for (size_t i = starts.size(); i-- > 0;) {
    size_t after = starts[i] + plen;
    w -= end - after;
    string::copy_units(from + after * fu, fu, to + w * tu, tu, end - after);
    w -= v.length;
    string::copy_units(v.p, v.unit, to + w * tu, tu, v.length);
    end = starts[i];
  }
  string::copy_units(from + size_t(head) * fu, fu, to, tu, end - head);
}

}  // namespace

/*
 * replace/all of a text in text, in one pass: every match is found first (positions only, so
 * nothing is kept across the one allocation), then the text from the head is written once with
 * each match replaced by the value's text. Matches are found as find finds them, each search
 * starting after the previous match. The series is rewritten itself: in its own buffer when the
 * result fits there in the same unit (a big buffer grown where it is first), else in a new
 * buffer its node takes. The text of an owned series (its owner hears a change), of a tag! or
 * of a value sharing its buffer is made apart, as a new value of the series' type at `out`,
 * for the caller to change in.
 */
bool replace_all_text(const cell* series, const cell* pattern, const cell* value, bool case_,
                      cell* out) {
  uint32_t total = series::absolute_length(series);
  uint32_t head = std::min(series->data1, total);
  if (head == total) return false;
  matcher m;
  if (!prepare(m, series, pattern, is_any_string(type_of(series)) && !case_)) return false;
  uint32_t plen = m.pattern_text().length;
  if (plen == 0) return false;
  std::vector<uint32_t> starts;
  {
    series_buffer* s = string::buffer_of(series);
    haystack h{s->head(), string::checked_unit(s), 0};
    string::text pat = m.pattern_text();
    if (m.k == kind::text && plen <= short_pattern) {
      scan_short_text(pat, m.folding, h, head, total, 1, [&starts](uint32_t start) {
        starts.push_back(start);
        return true;
      });
    } else {
      range r{head, total, head, head, false};
      for (;;) {
        found f = scan(m, h, r, 1, false);
        if (!f.hit) break;
        starts.push_back(f.start);
        r.first = f.end;
      }
    }
  }
  if (starts.empty()) return false;
  series_buffer* s = string::buffer_of(series);
  uint32_t sunit = string::checked_unit(s);
  string::text v = string::text_of(value);
  uint32_t unit = std::max(sunit, v.unit);
  uint64_t units = uint64_t(total - head) - uint64_t(starts.size()) * plen +
                   uint64_t(starts.size()) * v.length;
  if (units > 0x7FFFFFFFu / unit) fire(err::internal_no_memory);
  bool apart = (s->flags & series_flag::owned) || type_of(series) == type::tag ||
               value->data2 == series->data2;
  if (apart) {
    string::init_cell_with_unit(out, static_cast<uint32_t>(units), unit, type_of(series));
    // The allocation may have moved the texts: read them again.
    series_buffer* target = string::buffer_of(out);
    v = string::text_of(value);
    write_replaced(string::buffer_of(series)->head(), sunit, target->head_rw(), unit, head, total,
                   starts, plen, v);
    target->tail = static_cast<uint32_t>(target->offset + units * unit);
    return true;
  }
  uint64_t bytes = (uint64_t(head) + units) * unit;
  if (bytes > memory::max_series_bytes) fire(err::internal_no_memory);
  bool fits = unit == sunit && s->offset + bytes <= s->size;
  if (!fits && unit == sunit && s->offset + bytes <= memory::max_series_bytes) {
    // A big buffer grows where it is (its pages kept): the text is then rewritten in place.
    if (series_buffer* grown = memory::grow_big_series(s, static_cast<uint32_t>(s->offset + bytes))) {
      s = grown;
      fits = true;
    }
  }
  if (fits) {
    write_replaced(s->head(), sunit, s->head_rw() + size_t(head) * unit, unit, head, total, starts,
                   plen, v);
  } else {
    // The old buffer stays readable until the next allocation; the value may have moved.
    series_buffer* t = string::regrow(series->data2, bytes, unit);
    v = string::text_of(value);
    uint8_t* to = t->head_rw();
    string::copy_units(s->head(), sunit, to, unit, head);
    write_replaced(s->head(), sunit, to + size_t(head) * unit, unit, head, total, starts, plen, v);
    s = t;
  }
  s->tail = static_cast<uint32_t>(s->offset + bytes);
  return false;
}

cell* find(cell* series, cell* value, const find_options& how) {
  found f = search(series, value, how, how.match);
  if (!f.hit) {
    series->header = type::none;
    return series;
  }
  series->data1 = how.tail ? f.end : f.start;
  return series;
}

cell* find_char(cell* series, const cell* value) {
  uint32_t total = series::absolute_length(series);
  uint32_t head = std::min(series->data1, total);
  found f{false, 0, 0};
  if (head < total)
    f = find_char(string::buffer_of(series), head, total, 1,
                  string::fold(char_type::code_of(value)), true, false);
  if (!f.hit) {
    series->header = type::none;
    return series;
  }
  series->data1 = f.start;
  return series;
}

cell* find_text(cell* series, cell* value, bool case_) {
  string::text pat = string::text_of(value);
  if (pat.length > short_pattern) {
    find_options how;
    how.case_ = case_;
    return find(series, value, how);
  }
  uint32_t total = series::absolute_length(series);
  uint32_t head = std::min(series->data1, total);
  found f{false, 0, 0};
  if (head < total && pat.length != 0) {
    const series_buffer* s = string::buffer_of(series);
    haystack h{s->head(), string::checked_unit(s), 0};
    uint32_t len = pat.length;
    scan_short_text(pat, !case_, h, head, total, 1, [&f, len](uint32_t start) {
      f = {true, start, start + len};
      return false;
    });
  }
  if (!f.hit) {
    series->header = type::none;
    return series;
  }
  series->data1 = f.start;
  return series;
}

cell* select(cell* series, cell* value, const find_options& how) {
  found f = search(series, value, how, false);
  if (!f.hit || f.end >= series::absolute_length(series)) {
    series->header = type::none;
    return series;
  }
  cell element;
  element_at(series, f.end, &element);
  *series = element;
  return series;
}

}  // namespace kaz::string_type

// ---------------------------------------------------------------------------------------------
// The string side of the set natives: unique, union, intersect, exclude and difference over
// characters (or over records of /skip characters, known by their first one).

namespace kaz::string_type {

namespace {

// Code points met, one bit each.
class char_set {
 public:
  explicit char_set(uint32_t max) : bits_((size_t(max) >> 6) + 1) {}
  bool has(uint32_t c) const { return (bits_[c >> 6] >> (c & 63)) & 1; }
  void add(uint32_t c) { bits_[c >> 6] |= uint64_t(1) << (c & 63); }

 private:
  std::vector<uint64_t> bits_;
};

// The largest key among the first units of the records.
uint32_t largest_key(const string::text& t, uint32_t step, bool folding) {
  uint32_t m = 0;
  for (uint32_t i = 0; i < t.length; i += step) m = std::max(m, folding ? string::fold(t.at(i)) : t.at(i));
  return m;
}

}  // namespace

cell* set_operation(bool case_, cell* skip, int32_t op) {
  cell* a = stack::arguments;
  cell* b = a + 1;
  uint32_t step = 1;
  if (skip) {
    if (type_of(skip) != type::integer || integer_type::value_of(skip) < 1)
      series::bad_refine_arg(a, "skip", skip);
    step = static_cast<uint32_t>(integer_type::value_of(skip));
  }
  bool second = op != set_op::unique;
  bool both_passes = op == set_op::union_ || op == set_op::difference;
  bool folding = !case_ && is_any_string(type_of(a));
  uint32_t la = string::length_from_head(a);
  uint32_t lb = second ? string::length_from_head(b) : 0;
  uint32_t unit = string::checked_unit(string::buffer_of(a));
  if (both_passes) unit = std::max(unit, string::checked_unit(string::buffer_of(b)));
  cell* out = stack::reserve_cell();
  string::init_cell_with_unit(out, std::max<uint32_t>(la + (both_passes ? lb : 0), 1), unit,
                              type_of(a));

  // Nothing allocates from here on: the texts stay where they are.
  string::text ta = string::text_of(a);
  string::text tb = second ? string::text_of(b) : string::text{ta.p, ta.unit, 0};
  auto key = [folding](uint32_t c) { return folding ? string::fold(c) : c; };
  uint32_t max = std::max(largest_key(ta, step, folding), largest_key(tb, step, folding));
  char_set in_a(max), in_b(max), taken(max);
  for (uint32_t i = 0; i < ta.length; i += step) in_a.add(key(ta.at(i)));
  for (uint32_t i = 0; i < tb.length; i += step) in_b.add(key(tb.at(i)));

  series_buffer* o = string::buffer_of(out);
  uint8_t* w = o->head_rw();
  auto pass = [&](const string::text& t, const char_set& other) {
    for (uint32_t i = 0; i < t.length; i += step) {
      uint32_t k = key(t.at(i));
      if (op == set_op::intersect && !other.has(k)) continue;
      if ((op == set_op::exclude || op == set_op::difference) && other.has(k)) continue;
      if (taken.has(k)) continue;
      taken.add(k);
      uint32_t n = std::min(step, t.length - i);
      string::copy_units(t.p + size_t(i) * t.unit, t.unit, w, unit, n);
      w += size_t(n) * unit;
    }
  };
  pass(ta, in_b);
  if (both_passes) pass(tb, in_a);
  o->tail = static_cast<uint32_t>(w - o->data());

  a->data1 = 0;
  a->data2 = out->data2;
  a->data3 = 0;
  stack::top = a + 1;
  return a;
}

}  // namespace kaz::string_type
