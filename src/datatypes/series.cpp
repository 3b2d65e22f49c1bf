// series!: the actions shared by every series datatype, whatever its unit size.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/ownership.h"
#include "core/registry.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/integer.h"
#include "datatypes/random.h"
#include "datatypes/scalar_types.h"
#include "datatypes/series_common.h"
#include "datatypes/series_types.h"
#include "datatypes/simple_types.h"
#include "datatypes/vector.h"
#include "memory/hashtable.h"
#include "memory/murmur3.h"
#include "memory/sort_width.h"
#include "runtime/fire.h"

namespace kaz::series {

// ---------------------------------------------------------------------------------------------
// Positions.

bool at_tail(const cell* v) {
  // The index is at the tail when its byte position (offset + index × unit) reaches the tail, and
  // also when it is beyond it. With offset 0, unit 4 and tail 12, index 3 is at the tail.
  series_buffer* s = buffer_of(v);
  return s->offset + uint64_t(v->data1) * s->unit() >= s->tail;
}

// Counts units from the buffer's offset to its tail and ignores the value's index; 12 used bytes
// of 4-byte units answer 3.
uint32_t absolute_length(const cell* v) {
  series_buffer* s = buffer_of(v);
  return s->used_bytes() / s->unit();
}

// Moves the index by n, holding it at 0 from below; a move that would pass the tail leaves the
// index as it was. The answer tells whether the wanted position is at or past the tail. With 3
// units at index 2, n = 1 moves to 3 and answers true; n = 5 keeps 2 and also answers true.
bool advance_head(cell* v, int32_t n) {
  series_buffer* s = buffer_of(v);
  int64_t head = int64_t(v->data1) + n;
  if (head < 0) head = 0;
  uint64_t p = s->offset + uint64_t(head) * s->unit();
  if (p <= s->tail) v->data1 = static_cast<uint32_t>(head);
  return p >= s->tail;
}

// With from_start the whole length is answered. An index past the tail is pulled back to the
// length in the caller's own cell, and 0 is answered; callers that must keep the index pass a
// copy.
uint32_t length_from_head(cell* v, bool from_start) {
  uint32_t len = absolute_length(v);
  if (from_start) return len;
  if (v->data1 >= len) {
    v->data1 = len;
    return 0;
  }
  return len - v->data1;
}

// Fires invalid-refine-arg, naming the refinement by a word! of the global context and carrying a
// copy of the value.
void bad_refine_arg(const char* word, const cell* value) {
  cell w;
  context::intern_global(symbol::make(word), &w);
  cell v = *value;
  fire(err::script_invalid_refine_arg, &w, &v);
}

// A string-like or binary! series names the refinement by a refinement! value; for any other
// series the word! overload above is fired instead.
void bad_refine_arg(const cell* series, const char* word, const cell* value) {
  uint32_t t = type_of(series);
  if (!is_any_string(t) && t != type::binary) bad_refine_arg(word, value);
  cell r{type::refinement, 0, symbol::make(word), 0};
  cell v = *value;
  fire(err::script_invalid_refine_arg, &r, &v);
}

// float! and percent! are truncated toward zero after a range check that NaN also fails: 2.9 gives
// 2, -2.9 gives -2, and 3e9 fires out-of-range. Every other type goes through
// integer_type::value_of.
int32_t to_int_arg(const cell* number) {
  if (type_of(number) != type::float_ && type_of(number) != type::percent)
    return integer_type::value_of(number);
  double d = get_double(number);
  if (!(d >= -2147483648.0 && d <= 2147483647.0)) fire(err::script_out_of_range, number);
  return static_cast<int32_t>(std::trunc(d));
}

// A number is the count itself. A series position must be of the same datatype and buffer (data2),
// and the count is the distance between the two indexes: series at 2 with part at 5 gives 3, and
// part at 0 gives -2.
int32_t part_count(const cell* series, const cell* part) {
  uint32_t t = type_of(part);
  if (t == type::integer || t == type::float_ || t == type::percent) return to_int_arg(part);
  if (t != type_of(series) || part->data2 != series->data2) bad_refine_arg(series, "part", part);
  return static_cast<int32_t>(part->data1) - static_cast<int32_t>(series->data1);
}

namespace {

// The index counts units from the buffer's head (its offset), not from the value's index.
inline const uint8_t* unit_at(const series_buffer* s, uint32_t index) {
  return s->head() + size_t(index) * s->unit();
}
inline uint8_t* unit_at_rw(series_buffer* s, uint32_t index) {
  return s->head_rw() + size_t(index) * s->unit();
}

[[noreturn]] void invalid_arg(const cell* value) {
  cell v = *value;
  fire(err::script_invalid_arg, &v);
}

// The position pick and poke address: 1 is the head, -1 the unit just before it.
int64_t picked_position(const cell* series, int32_t index) {
  // Positive indexes count from 1, so 1 is taken off; zero and negative ones are added as they
  // are. At head 5, index 2 gives 6 and index -1 gives 4. Callers reject index 0.
  return int64_t(series->data1) + index - (index > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Elements as values.

void element_value(const cell* series, uint32_t index, cell* out) {
  // A block element is copied as its cell. A binary! byte becomes an integer!. A vector! element
  // is read by the vector's element type. An image! pixel becomes an integer! of its 4 bytes in
  // host order. Any other series gives a char! decoded at its unit width.
  uint32_t t = type_of(series);
  series_buffer* s = buffer_of(series);
  const uint8_t* p = unit_at(s, index);
  if (is_any_block(t)) {
    *out = *reinterpret_cast<const cell*>(p);
  } else if (t == type::binary) {
    *out = cell{type::integer, 0, *p, 0};
  } else if (t == type::vector) {
    vector::read_element(p, s->unit(), vector::element_type_of(series), out);
  } else if (t == type::image) {
    uint32_t raw;
    std::memcpy(&raw, p, 4);
    *out = cell{type::integer, 0, raw, 0};
  } else {
    *out = cell{type::char_, 0, string::get_char(p, s->unit()), 0};
  }
}

}  // namespace

// Block elements are answered in place, as a pointer into the buffer; every other element is built
// and pushed, so the answer lives on the evaluation stack.
const cell* element_at(const cell* series, uint32_t index) {
  if (is_any_block(type_of(series))) return buffer_of(series)->cells() + index;
  cell v;
  element_value(series, index, &v);
  return stack::push(&v);
}

// ---------------------------------------------------------------------------------------------
// Ownership notifications.

namespace {

// report indexes this table by the change enum's value, so the rows must stay in the enum's order;
// column 0 is sent before a change, column 1 after it.
const char* const change_words[][2] = {
    {"append", "appended"}, {"insert", "inserted"}, {"change", "changed"},
    {"clear", "cleared"},   {"poke", "poked"},      {"put", "put-ed"},
    {"remove", "removed"},  {"random", "randomized"}, {"reverse", "reversed"},
    {"sort", "sorted"},     {"swap", "swaped"},     {"take", "taken"},
    {"move", "moved"},      {"trim", "trimmed"},
};
constexpr uint32_t change_count = sizeof change_words / sizeof change_words[0];

// Tells the owner; the action words' symbols are made on first use.
bool report(const cell* series, change what, bool after, const cell* value, int32_t index,
            int32_t part) {
  // One cached symbol per row and tense; 0 marks a symbol not yet made.
  static uint32_t symbols[change_count][2];
  auto k = static_cast<uint32_t>(what);
  uint32_t& sym = symbols[k][after ? 1 : 0];
  if (!sym) sym = symbol::make(change_words[k][after ? 1 : 0]);
  cell target = *series;
  cell action{type::word, 0, sym, 0};
  // The owner gets copies of the series and of the value; without a value, null is passed on
  // rather than the unset! placeholder.
  cell new_value = value ? *value : cell{type::unset, 0, 0, 0};
  return ownership::check(&target, &action, value ? &new_value : nullptr, index, part);
}

}  // namespace

bool owned_before(const cell* series, change what, const cell* value, int32_t index,
                  int32_t part) {
  // Answers false, without calling anything, when the series has no owner. Otherwise it answers
  // the owner's check, which callers keep to decide whether to send the after-notice.
  if (!is_owned(series)) return false;
  return report(series, what, false, value, index, part);
}

void owned_after(const cell* series, change what, const cell* value, int32_t index,
                 int32_t part) {
  if (is_owned(series)) report(series, what, true, value, index, part);
}

// ---------------------------------------------------------------------------------------------
// Navigation: the arguments are on the evaluation stack, the series is the result slot.

namespace {

// The navigation actions change the argument slot in place, and that slot is also the result.
cell* subject() { return stack::arguments; }

void head() { subject()->data1 = 0; }
void tail() { subject()->data1 = absolute_length(subject()); }
// At the tail, next leaves the index where it is.
void next() { advance_head(subject(), 1); }
void back() {
  // back stops at index 0.
  if (subject()->data1 > 0) subject()->data1--;
}

// at and skip: skip adds the offset; at counts from 1 (at 1 and at 0 are the head). The index
// stays between 0 and the length.
void compute_position(bool at) {
  // at 1 and at 0 stay put, at 3 moves two units, and skip 3 moves three. The sum is clamped to
  // 0..length, so skip -10 from index 2 gives 0, and at 99 on 5 units gives 5. A non-integer
  // offset fires invalid-arg.
  cell* offset = stack::arguments + 1;
  if (type_of(offset) != type::integer) invalid_arg(offset);
  int64_t n = integer_type::value_of(offset);
  int64_t index = int64_t(subject()->data1) + n - (at && n >= 1 ? 1 : 0);
  int64_t len = absolute_length(subject());
  subject()->data1 = static_cast<uint32_t>(std::clamp<int64_t>(index, 0, len));
}
void at() { compute_position(true); }
void skip() { compute_position(false); }

// true only at index 0, even when the series is empty.
void head_q() { logic_type::box(subject()->data1 == 0); }
void tail_q() { logic_type::box(at_tail(subject())); }
// Replaces the series with its index counted from 1; an index past the tail is reported as it
// stands.
void index_q() {
  uint32_t head = subject()->data1;
  *subject() = cell{type::integer, 0, head + 1, 0};
}

int32_t length_q(cell* series) {
  // Works on a copy, so length? never clamps the caller's index.
  cell v = *series;
  return static_cast<int32_t>(length_from_head(&v));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Positional access.

const cell* pick(cell* series, int32_t index, cell*) {
  // Index 0, or a position before the buffer's start or at or past its length, answers none. On 3
  // units at head 0, pick 3 gives unit 2, while pick 4 and pick -1 give none; at head 2, pick -1
  // gives unit 1.
  int64_t p = picked_position(series, index);
  if (index == 0 || p < 0 || p >= absolute_length(series)) return &none_value;
  return element_at(series, static_cast<uint32_t>(p));
}

cell* poke(cell* series, int32_t index, cell* value, cell*) {
  cell v = *value;
  uint32_t t = type_of(series);
  int64_t p = picked_position(series, index);
  // The error carries the index as it was given, not the position.
  if (index == 0 || p < 0 || p >= absolute_length(series)) {
    cell i{type::integer, 0, static_cast<uint32_t>(index), 0};
    fire(err::script_out_of_range, &i);
  }
  uint32_t vt = type_of(&v);
  // The value is checked before anything changes.
  if (t == type::vector && vt != vector::element_type_of(series)) invalid_arg(&v);
  // binary! takes an integer! or char! from -128 to 255; the byte is the low 8 bits, so -1 is
  // stored as 255.
  if (t == type::binary) {
    auto n = static_cast<int32_t>(v.data2);
    if ((vt != type::integer && vt != type::char_) || n < -128 || n > 255) invalid_arg(&v);
  } else if ((is_any_string(t)) && vt != type::char_) {
    invalid_arg(&v);
  }
  auto at = static_cast<uint32_t>(p);
  // The owner is told of one unit at the position before anything is written.
  bool owned = owned_before(series, change::poke, &v, static_cast<int32_t>(at), 1);
  // An owner's handler runs code: the position must still be there.
  if (owned && at >= absolute_length(series)) {
    cell i{type::integer, 0, static_cast<uint32_t>(index), 0};
    fire(err::script_out_of_range, &i);
  }
  series_buffer* s = buffer_of(series);
  if (is_any_block(t)) {
    // A block cell is replaced, and the block's hash is told that one cell became one.
    s->cells_rw()[at] = v;
    block::hash_spliced(series, at, 1, 1);
  } else if (t == type::binary) {
    *unit_at_rw(s, at) = static_cast<uint8_t>(v.data2);
  } else if (t == type::vector) {
    vector::write_element(unit_at_rw(s, at), s->unit(), &v);
  } else if (t == type::image) {
    std::memcpy(unit_at_rw(s, at), &v.data2, 4);
  } else {
    // overwrite_char addresses the node from the start of its data, so the buffer's offset in
    // units is added. With offset 8, unit 2 and position 3, it writes at 7.
    string::overwrite_char(series->data2, s->offset / s->unit() + at, char_type::code_of(&v));
  }
  if (owned) owned_after(series, change::poke, &v, static_cast<int32_t>(at), 1);
  return value;
}

// ---------------------------------------------------------------------------------------------
// Removal.

cell* clear(cell* series) {
  // Clears from the index to the tail by moving the tail down; units before the index remain. At
  // or past the tail nothing is cleared, and no owner is told.
  uint32_t n = length_from_head(series);
  if (n == 0) return series;
  auto head = static_cast<int32_t>(series->data1);
  bool owned = owned_before(series, change::clear, nullptr, head, static_cast<int32_t>(n));
  series_buffer* s = buffer_of(series);
  // The length is read after the owner's handler ran, so the cut uses the series as it now stands.
  uint32_t len = absolute_length(series);
  if (series->data1 < len) {
    s->tail = s->offset + series->data1 * s->unit();
    block::hash_spliced(series, series->data1, len - series->data1, 0);
  }
  if (owned) owned_after(series, change::clear, nullptr, head, static_cast<int32_t>(n));
  return series;
}

namespace {

// Removes count units at an absolute index (cut to the tail), closing the gap. A block's
// cells at its head are left behind its advanced offset instead (a queue's take moves nothing),
// until they outnumber the cells in use, which then move down to the start of the data area.
void cut(cell* series, uint32_t index, uint32_t count) {
  series_buffer* s = buffer_of(series);
  uint32_t len = s->used_bytes() / s->unit();
  // An index at or past the length removes nothing. The count is cut to what remains, so index 8
  // with count 5 in 10 units removes 2.
  if (index >= len) return;
  count = std::min(count, len - index);
  if (index == 0 && is_any_block(type_of(series))) {
    // For example, 10 cells taking 3 from the head leaves an offset of 3 cells and 7 in use. Once
    // the offset reaches 6 cells with 4 in use, those 4 are moved to the start and the offset
    // returns to 0.
    s->offset += count * uint32_t(sizeof(cell));
    uint32_t used = s->used_bytes();
    if (s->offset > used) {
      std::memmove(s->data_rw(), s->head(), used);
      s->offset = 0;
      s->tail = used;
    }
    return;
  }
  uint8_t* at = unit_at_rw(s, index);
  size_t unit = s->unit();
  // Other series shift the units after the gap down over it and lower the tail.
  std::memmove(at, at + count * unit, (len - index - count) * unit);
  s->tail -= count * s->unit();
}

}  // namespace

// A /part count below 1 removes nothing. With /key the series is first moved to the key's
// position, found by its datatype's find with case matching, and count + 1 units go from there (2
// by default); the +1 is skipped at INT32_MAX. A key that is not found answers none.
cell* remove(cell* series, cell* part, cell* key) {
  int32_t count = 1;
  if (part) {
    count = part_count(series, part);
    if (count < 1) return series;
  }
  if (key) {
    slot_fn::find f = registry::row(type_of(series)).find;
    if (!f) actions::unsupported(series, slot::find);
    cell probe = *series;
    cell k = *key;
    cell found = *f(&probe, &k, {.case_ = true});
    if (type_of(&found) == type::none) {
      series->header = type::none;
      return series;
    }
    series->data1 = found.data1;
    count = count == INT32_MAX ? count : count + 1;
  }
  uint32_t head = series->data1;
  // At or past the tail nothing is removed and no owner is told.
  if (head < absolute_length(series)) {
    bool owned = owned_before(series, change::remove, nullptr, static_cast<int32_t>(head), count);
    uint32_t len = absolute_length(series);
    cut(series, head, static_cast<uint32_t>(count));
    // The hash is told only of the units the cut really removed: count cut to the length after the
    // head.
    if (head < len)
      block::hash_spliced(series, head, std::min(static_cast<uint32_t>(count), len - head), 0);
    if (owned) owned_after(series, change::remove, nullptr, static_cast<int32_t>(head), count);
  }
  return series;
}

namespace {

// Without /skip, count units from the index are reversed. With /skip k they are reversed as
// records of k units, each keeping its inner order: [1 2 3 4 5 6] with /skip 2 becomes [5 6 3 4 1
// 2].
cell* reverse(cell* series, cell* part, cell* skip_arg) {
  if (at_tail(series)) return series;
  uint32_t avail = length_from_head(series);
  int32_t count = static_cast<int32_t>(avail);
  if (part) {
    count = part_count(series, part);
    if (count < 1) return series;
    if (static_cast<uint32_t>(count) > avail) count = static_cast<int32_t>(avail);
  }
  int32_t k = 1;
  if (skip_arg) {
    if (type_of(skip_arg) != type::integer) bad_refine_arg(series, "skip", skip_arg);
    k = integer_type::value_of(skip_arg);
    // A single record equal to the count has nothing to reverse, so this returns before the other
    // checks.
    if (k == count) return series;
    if (k < 1) fire(err::script_out_of_range, skip_arg);
    // The count must be a whole number of records; 6 units with /skip 4 fire.
    if (count < k || count % k != 0) bad_refine_arg(series, "skip", skip_arg);
  }
  auto head = static_cast<int32_t>(series->data1);
  bool owned = owned_before(series, change::reverse, nullptr, head, count);
  avail = length_from_head(series);  // an owner's handler may have changed the series
  // If the handler shortened the series, the count is cut to the whole records that still fit: 5
  // units left with k = 2 gives 4.
  if (static_cast<uint32_t>(count) > avail) count = static_cast<int32_t>(avail - avail % k);
  series_buffer* s = buffer_of(series);
  size_t record = size_t(s->unit()) * k;
  uint8_t* front = unit_at_rw(s, series->data1);
  // last points at the start of the final record. The ends swap inward until they meet, using a
  // swap for records of that byte width.
  uint8_t* last = front + size_t(count) * s->unit() - record;
  sort::with_record_width(record, [&](auto width) {
    for (; front < last; front += record, last -= record) width.swap(front, last);
  });
  // The hash is told that count cells were replaced by count.
  block::hash_spliced(series, series->data1, static_cast<uint32_t>(count),
                      static_cast<uint32_t>(count));
  if (owned) owned_after(series, change::reverse, nullptr, head, count);
  return series;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Copy and take: new series of the source's datatype and unit.

namespace {

// A new series value of the source's datatype over a new buffer of `count` units copied from
// the source's absolute index `start`. The buffer takes only the source's unit: a copy is never
// owned, fixed or marked by inheritance.
[[gnu::always_inline]] inline void new_series_from(const cell* source, uint32_t start,
                                                   uint32_t count, cell* out) {
  cell src = *source;
  uint32_t unit = buffer_of(&src)->unit();
  out->header = type::unset;  // seen by the collector while the buffer is made
  node_t node = memory::alloc_units(count, unit);
  series_buffer* to = memory::buffer_of(node);
  series_buffer* from = buffer_of(&src);
  std::memcpy(to->head_rw(), from->head() + size_t(start) * unit, size_t(count) * unit);
  // The tail is set just past the copied bytes.
  to->tail = to->offset + count * unit;
  out->data1 = 0;
  out->data2 = node;
  // Only a vector! keeps the source's data3; every other type starts with 0.
  out->data3 = type_of(&src) == type::vector ? src.data3 : 0;
  // The header is written last and keeps the source's new-line flag.
  out->header = type_of(&src) | (src.header & new_line_flag);
}

}  // namespace

cell* copy(cell* series, cell* result, cell* part, bool, cell*) {
  // An index past the length copies nothing: with 5 units at index 7, start is 5 and count is 0.
  if (!part) {  // (from the head to the tail, or nothing from past it)
    uint32_t len = absolute_length(series);
    uint32_t start = std::min(series->data1, len);
    new_series_from(series, start, len - start, result);
    return result;
  }
  int64_t start = series->data1;
  int64_t len = absolute_length(series);
  int64_t count = std::max<int64_t>(len - start, 0);
  if (part) {
    // A pair! gives a start counted like pick's index and a count of y - x. At head 0, 2x5 gives
    // start 1 and count 3; y below x gives 0.
    if (type_of(part) == type::pair) {
      auto x = pair_type::x_of(part), y = pair_type::y_of(part);
      start = std::max<int64_t>(int64_t(series->data1) + x - (x > 0 ? 1 : 0), 0);
      count = y < x ? 0 : int64_t(y) - x;
    } else {
      count = part_count(series, part);
    }
    // A negative count copies the units before the start. At head 4, -2 gives start 2 and count 2;
    // -6 clamps the start to 0 and copies the 4 units before the head.
    if (count < 0) {
      count = -count;
      start -= count;
      if (start < 0) {
        start = 0;
        count = series->data1;
      }
    }
  }
  // A start past the length copies nothing, and any count is cut at the tail.
  if (start > len) {
    start = len;
    count = 0;
  }
  if (start + count > len) count = len - start;
  new_series_from(series, static_cast<uint32_t>(start), static_cast<uint32_t>(count), result);
  return result;
}

namespace {

/*
 * What a take removes: `count` units at absolute index `from`. With /part: an integer (or a
 * series position) gives the count; a negative count takes the units just before the head; a
 * count of 0 takes nothing. /last takes from the tail.
 */
struct take_range {
  // Absolute unit index where the taken units begin.
  uint32_t from = 0;
  // Units taken; 0 means nothing is taken.
  uint32_t count = 0;
};

take_range range_of_take(cell* series, cell* part, bool last) {
  uint32_t n = length_from_head(series);
  uint32_t head = series->data1;
  take_range r;
  int64_t c = 1;
  if (part) {
    uint32_t t = type_of(part);
    if (t == type::integer || t == type::float_ || t == type::percent) {
      c = to_int_arg(part);
    } else if (t == type_of(series) && part->data2 == series->data2) {
      if (part->data1 < head)
        c = 0;
      else
        c = last ? int64_t(head) + n - part->data1 : int64_t(part->data1) - head;
    } else {
      bad_refine_arg(series, "part", part);
    }
    if (c == 0) return r;  // nothing taken
    if (c < 0) {
      // The units just before the head; nothing with /last.
      if (last) return r;
      // For example, head 3 with part -5 takes 3 units from index 0.
      r.count = static_cast<uint32_t>(std::min<int64_t>(-c, head));
      r.from = head - r.count;
      return r;
    }
  }
  // The count is cut to what follows the head. With /last the units end at the tail: head 2, 5
  // units and count 2 give from = 5.
  r.count = static_cast<uint32_t>(std::min<int64_t>(c, n));
  r.from = last ? head + n - r.count : head;
  return r;
}

// Removes the range from the source, notifying an owner.
void remove_range(cell* series, const take_range& r) {
  // The owner is told of the same range before and after the cut.
  bool owned = owned_before(series, change::take, nullptr, static_cast<int32_t>(r.from),
                            static_cast<int32_t>(r.count));
  uint32_t len = absolute_length(series);
  cut(series, r.from, r.count);
  if (r.from < len) block::hash_spliced(series, r.from, std::min(r.count, len - r.from), 0);
  if (owned)
    owned_after(series, change::take, nullptr, static_cast<int32_t>(r.from),
                static_cast<int32_t>(r.count));
}

}  // namespace

cell* take(cell* series, cell* part, bool, bool last) {
  // At or past the tail, none is answered in place of the series.
  if (length_from_head(series) < 1) {
    series->header = type::none;
    return series;
  }
  take_range r = range_of_take(series, part, last);
  cell* result = stack::reserve_cell();
  // The taken units are copied out while they are still in the source; only then are they cut from
  // it.
  new_series_from(series, r.from, r.count, result);
  // The taken series never carries the new-line flag.
  result->header &= ~new_line_flag;
  // A hash! result gets its own table, built over the copied cells, since the new series starts
  // with data3 0.
  if (type_of(series) == type::hash) {
    cell made = *result;
    result->data3 = hashtable::create(r.count, made.data2, hashtable::hash_block);
  }
  // A zero count leaves the source untouched, and no owner is told.
  if (r.count) remove_range(series, r);
  return result;
}

// Takes one unit as a value rather than as a new series. It answers false when nothing follows the
// index, and copies the element before cutting it.
bool take_one(cell* series, bool last, cell* out) {
  if (length_from_head(series) < 1) return false;
  take_range r = range_of_take(series, nullptr, last);
  element_value(series, r.from, out);
  remove_range(series, r);
  return true;
}

// ---------------------------------------------------------------------------------------------
// random: seed from the series, one element at random, or a shuffle.

namespace {

const cell* random(cell* series, random_options how) {
  uint32_t n = length_from_head(series);
  series_buffer* s = buffer_of(series);
  if (how.seed) {
    // A fixed hash seed: seeding from the same series gives the same draws in every run.
    random::seed(hashtable::murmur3(unit_at(s, series->data1), size_t(n) * s->unit(), 0));
    series->header = type::unset;
    return series;
  }
  // The draw is 1..n, so r - 1 units past the index picks any of the n; an empty range answers
  // none.
  if (how.only) {
    if (n < 1) return &none_value;
    int32_t r = random::next_in_range(static_cast<int32_t>(n), how.secure);
    return element_at(series, series->data1 + static_cast<uint32_t>(r) - 1);
  }
  auto head = static_cast<int32_t>(series->data1);
  bool owned = owned_before(series, change::random, nullptr, head, static_cast<int32_t>(n));
  // Buffer and count are read again after the handler ran.
  n = length_from_head(series);  // an owner's handler may have changed the series
  s = buffer_of(series);
  uint32_t unit = s->unit();
  uint8_t* at = unit_at_rw(s, series->data1);
  sort::with_record_width(unit, [&](auto width) {
    // Each step swaps the current unit with one drawn from it and the units after it, then steps
    // forward. For 3 units the draws are in 1..3, then 1..2, then 1..1, which leaves the last unit
    // in place.
    for (uint32_t k = n; k >= 1; --k, at += unit) {
      int32_t r = random::next_in_range(static_cast<int32_t>(k), how.secure);
      width.swap(at + size_t(r - 1) * unit, at);
    }
  });
  // The hash is told that all n shuffled cells were replaced.
  block::hash_spliced(series, series->data1, n, n);
  if (owned) owned_after(series, change::random, nullptr, head, static_cast<int32_t>(n));
  return series;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// move: units from one series (or place) to another.

namespace {

[[noreturn]] void move_bad(const cell* origin, const cell* target) {
  cell a{type::datatype_, type_of(origin), 0, 0};
  cell b{type::datatype_, type_of(target), 0, 0};
  fire(err::script_move_bad, &a, &b);
}

// Only blocks, strings and buffer types can take part in a move.
bool movable(uint32_t t) {
  return is_any_block(t) || is_any_string(t) || is_buffer_type(t);
}

// Moving between two buffers: the values must keep their meaning on the other side.
void check_move_kinds(const cell* origin, const cell* target) {
  // Blocks and non-blocks never mix. Two string types always pass, even at different unit widths,
  // which move_between handles character by character. A vector! moves only to a vector! of the
  // same element type, an image! only with an image!, and every remaining pair needs equal unit
  // sizes.
  uint32_t o = type_of(origin), t = type_of(target);
  if (is_any_block(o) != is_any_block(t)) move_bad(origin, target);
  bool o_text = is_any_string(o), t_text = is_any_string(t);
  if (o_text && t_text) return;
  if (o == type::vector || t == type::vector) {
    if (o != t || vector::element_type_of(origin) != vector::element_type_of(target)) move_bad(origin, target);
  }
  if ((o == type::image) != (t == type::image)) move_bad(origin, target);
  if (buffer_of(origin)->unit() != buffer_of(target)->unit()) move_bad(origin, target);
}

// Between two text series of different unit widths: character by character.
void move_text(cell* origin, cell* target, uint32_t count) {
  // The target position is an absolute character index from the start of the target's data, so its
  // offset in units is added.
  uint32_t to = buffer_of(target)->offset / buffer_of(target)->unit() + target->data1;
  for (uint32_t i = 0; i < count; ++i) {
    series_buffer* s = buffer_of(origin);
    uint32_t c = string::get_char(unit_at(s, origin->data1 + i), s->unit());
    string::insert_char(target->data2, to + i, c);
  }
  // The origin's units are cut only after all of them were inserted.
  cut(origin, origin->data1, count);
}

void move_between(cell* origin, cell* target, uint32_t count) {
  // The count is cut to what follows the origin's index.
  count = std::min(count, length_from_head(origin));
  uint32_t unit = buffer_of(origin)->unit();
  if (unit != buffer_of(target)->unit()) {
    move_text(origin, target, count);
    return;
  }
  size_t bytes = size_t(count) * unit;
  series_buffer* t = buffer_of(target);
  // When the target lacks room past its tail, its data is first slid to the start. If that fails,
  // the buffer grows to twice the needed bytes, or to exactly the need when doubling passes the
  // maximum; even that passing the maximum fires. 100 used bytes plus 20 give 240.
  if (t->tail + bytes > t->size && !memory::slide_to_start(t, bytes)) {
    uint64_t want = (uint64_t(t->used_bytes()) + bytes) * 2;
    if (want > memory::max_series_bytes) want = uint64_t(t->used_bytes()) + bytes;
    if (want > memory::max_series_bytes) fire(err::internal_no_memory);
    t = memory::expand_series_copy(t, static_cast<uint32_t>(want));
  }
  uint32_t tlen = t->used_bytes() / unit;
  // The insertion point is clamped to the target's length.
  uint32_t at = std::min(target->data1, tlen);
  uint8_t* dest = unit_at_rw(t, at);
  // A gap is opened at the insertion point, the units are copied into it, and then they are cut
  // from the origin; both hashes are told.
  std::memmove(dest + bytes, dest, size_t(tlen - at) * unit);
  t->tail += static_cast<uint32_t>(bytes);
  std::memcpy(dest, unit_at(buffer_of(origin), origin->data1), bytes);
  cut(origin, origin->data1, count);
  block::hash_spliced(origin, origin->data1, count, 0);
  block::hash_spliced(target, at, 0, count);
}

// Inside one buffer: the units at o go after the unit at t (forward) or to t (backward).
cell* move_within(cell* origin, cell* target, uint32_t count) {
  series_buffer* s = buffer_of(origin);
  uint32_t unit = s->unit();
  uint32_t len = s->used_bytes() / unit;
  uint32_t o = origin->data1, t = std::min(target->data1, len);
  // Moving to its own position changes nothing.
  if (t == o) return target;
  if (t > o) {
    // A target inside the moved units changes nothing.
    if (t < o + count) return target;  // into the moved units themselves
    if (t < len && len - t < count) return origin;
  }
  bool owned = owned_before(origin, change::move, nullptr, static_cast<int32_t>(o),
                            static_cast<int32_t>(count));
  if (owned) {  // an owner's handler ran code: the positions must still hold
    s = buffer_of(origin);
    len = s->used_bytes() / unit;
    // If the handler shortened the series so the units or the target no longer fit, nothing moves.
    if (o + count > len || t > len) return target;
  }
  uint8_t* base = s->head_rw();
  if (t > o) {
    // Forward: the units go just after unit t, or to the tail when t is at the length. [a b c d e]
    // with o 0, count 2 and t 3 becomes [c d a b e].
    uint32_t end = t < len ? t + 1 : len;
    std::rotate(base + size_t(o) * unit, base + size_t(o + count) * unit, base + size_t(end) * unit);
    block::hash_rotated(origin, o, o + count, end);
  } else {
    // Backward: the units go to t. [a b c d e] with t 1, o 3 and count 2 becomes [a d e b c].
    std::rotate(base + size_t(t) * unit, base + size_t(o) * unit, base + size_t(o + count) * unit);
    block::hash_rotated(origin, t, o, o + count);
  }
  if (owned)
    owned_after(target, change::move, nullptr, static_cast<int32_t>(t) - static_cast<int32_t>(count),
                static_cast<int32_t>(count));
  return target;
}

cell* move(cell* origin, cell* target, cell* part) {
  // The target must be a block, string or buffer type, checked as argument 0.
  builtin::expect(movable(type_of(target)), target, 0);
  // An origin at its tail moves nothing.
  if (at_tail(origin)) return target;
  int32_t count = 1;
  if (part) {
    // /part takes only an integer!; a count below 1 moves nothing.
    if (type_of(part) != type::integer) bad_refine_arg(origin, "part", part);
    count = integer_type::value_of(part);
    if (count < 1) return target;
  }
  count = std::min<int32_t>(count, static_cast<int32_t>(length_from_head(origin)));
  // When both values share one buffer (data2), the units are rotated in place and no kind check is
  // needed.
  if (origin->data2 == target->data2) return move_within(origin, target, static_cast<uint32_t>(count));
  check_move_kinds(origin, target);
  bool owned = owned_before(origin, change::move, nullptr, static_cast<int32_t>(origin->data1), count);
  move_between(origin, target, static_cast<uint32_t>(count));
  if (owned)
    owned_after(target, change::move, nullptr, static_cast<int32_t>(target->data1), count);
  return target;
}

// ---------------------------------------------------------------------------------------------
// Reflection and ownership fields.

bool is_owned_field(uint32_t symbol) {
  static uint32_t owned = 0;
  if (!owned) owned = symbol::make("owned");
  // Both symbols are compared after symbol::resolve, so any symbol that resolves to the same one
  // as "owned" matches.
  return symbol::resolve(symbol) == symbol::resolve(owned);
}

// The field `owned`: the owner of the series, or none.
cell* reflect(cell* series, uint32_t field) {
  // owned is the only field; any other fires not-done. The series value is replaced by its owner,
  // and none is answered when there is no owner.
  if (!is_owned_field(field)) fire(err::internal_not_done);
  cell* owner = ownership::find_owner(series->data2);
  if (!owner) return &none_value;
  *series = *owner;
  return series;
}

// The field `owned`: none takes ownership away; [owner field] gives it to that object through
// that field word.
cell* modify(cell* series, cell* field, cell* value, bool) {
  // Any other field leaves the series unchanged and answers the value.
  if (type_of(field) != type::word || !is_owned_field(word::symbol_of(field))) return value;
  cell v = *value;
  if (type_of(&v) == type::none) {
    ownership::unbind(series);
  } else if (type_of(&v) == type::block) {
    // The block needs an object! first and any word second; other value types change nothing.
    if (block::length_from_head(&v) < 2) invalid_arg(&v);
    cell owner = *block::rs_head(&v), word = *(block::rs_head(&v) + 1);
    if (type_of(&owner) != type::object || !is_any_word(type_of(&word))) invalid_arg(&v);
    ownership::set_owner(series, &owner, &word);
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void init() {
  // The shared series! row: each of these slots works on a series of any unit size.
  registry::add(type::series, {.random = random,
                               .reflect = reflect,
                               .at = at,
                               .back = back,
                               .clear = clear,
                               .copy = copy,
                               .head = head,
                               .head_q = head_q,
                               .index_q = index_q,
                               .length_q = length_q,
                               .move = move,
                               .next = next,
                               .pick = pick,
                               .poke = poke,
                               .remove = remove,
                               .reverse = reverse,
                               .skip = skip,
                               .tail = tail,
                               .tail_q = tail_q,
                               .take = take,
                               .modify = modify});
}

}  // namespace kaz::series
