// String storage: positions, making values, widening, writing, inserting, removing and
// concatenating code points.
#include "core/string_storage.h"

#include <algorithm>
#include <cstring>

#include "core/series_cell.h"
#include "core/stack.h"
#include "memory/case_map.h"
#include "memory/unicode_strings.h"
#include "runtime/fire.h"
#include "runtime/runtime_error.h"

namespace kaz::string {

uint32_t checked_unit(const series_buffer* s) {
  uint32_t unit = s->unit();
  if (!unicode::valid_unit(unit)) sysrt::no_switch_matched();
  return unit;
}

uint32_t fold_beyond_ascii(uint32_t c) { return unicode::fold_case(c); }

namespace {

// Raises no-memory for a size no series can have.
uint32_t checked_bytes(uint64_t n) {
  if (n > memory::max_series_bytes) fire(err::internal_no_memory);
  return static_cast<uint32_t>(n);
}

// The buffer a value reads from: a symbol! cell holds its name string's node in data2 and is
// read from index 0.
series_buffer* source_buffer(const cell* v, uint32_t& head) {
  head = type_of(v) == type::symbol ? 0 : v->data1;
  return memory::buffer_of(v->data2);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Reading.

text text_of(const cell* v) {
  uint32_t head;
  series_buffer* s = source_buffer(v, head);
  uint32_t unit = checked_unit(s);
  // The shift divides by the unit: 1 >> 1 is 0, 2 >> 1 is 1 and 4 >> 1 is 2, so 12 used bytes of
  // unit 4 give 12 >> 2 = 3 units.
  uint32_t total = s->used_bytes() >> (unit >> 1);  // units of 1, 2 or 4 bytes
  // The head is clamped on a local copy only, so the answered text is empty and the cell keeps its
  // head.
  if (head > total) head = total;
  return {s->head() + size_t(head) * unit, unit, total - head};
}

const uint8_t* rs_head(const cell* v) {
  const series_buffer* s = buffer_of(v);
  uint32_t unit = checked_unit(s);
  uint32_t total = s->length();
  return s->head() + size_t(v->data1 > total ? total : v->data1) * unit;
}

void clamp_head(cell* v) {
  series_buffer* s = buffer_of(v);
  // The total is the same as absolute_length's; the head is written back only when it exceeds it,
  // so head 9 over 6 units becomes 6.
  uint32_t total = s->used_bytes() / checked_unit(s);
  if (v->data1 > total) v->data1 = total;
}

bool at_tail_q(const cell* v) { return length_from_head(v) == 0; }

uint32_t length_from_head(const cell* v) {
  series_buffer* s = buffer_of(v);
  uint32_t total = s->used_bytes() / checked_unit(s);
  // Using >= means a head exactly at the tail also gives 0 without unsigned underflow: head 7 over
  // 5 units gives 0, head 2 gives 3.
  return v->data1 >= total ? 0 : total - v->data1;
}

uint32_t absolute_length(const cell* v) {
  series_buffer* s = buffer_of(v);
  return s->used_bytes() / checked_unit(s);
}

uint32_t char_at_absolute(const cell* v, uint32_t index) {
  series_buffer* s = buffer_of(v);
  uint32_t unit = checked_unit(s);
  // The index is scaled from the buffer start with no check against the tail, so callers keep it
  // below absolute_length(v).
  return get_char(s->head() + size_t(index) * unit, unit);
}

int32_t index_of_char(const cell* v, uint32_t c) {
  text t = text_of(v);
  // Code points are compared exactly, without folding, and the answered index counts from the
  // head, not from the buffer start.
  for (uint32_t i = 0; i < t.length; ++i)
    if (t.at(i) == c) return static_cast<int32_t>(i);
  return -1;
}

bool contains_char_skip_q(const cell* v, uint32_t c, uint32_t step, bool case_sensitive) {
  text t = text_of(v);
  // A step of 0 is read as 1 so the loop always advances; with step 3 the units at head offsets 0,
  // 3, 6 and so on are checked.
  if (step == 0) step = 1;
  if (!case_sensitive) c = fold(c);
  for (uint32_t i = 0; i < t.length; i += step) {
    uint32_t d = t.at(i);
    if ((case_sensitive ? d : fold(d)) == c) return true;
  }
  return false;
}

bool starts_with_c_string_q(const cell* v, std::string_view s) {
  text t = text_of(v);
  if (t.length < s.size()) return false;
  // Each byte of s is taken as a code point from 0 to 255 and compared with the unit's value, so
  // the test holds for any width.
  for (uint32_t i = 0; i < s.size(); ++i)
    if (t.at(i) != static_cast<uint8_t>(s[i])) return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Making values.

void make_at(cell* c, uint32_t capacity, uint32_t type_id) {
  // A capacity of 0 still allocates 1 byte, so the node always has a buffer behind it.
  node_t node = memory::alloc_bytes(capacity ? capacity : 1);
  *c = cell{type_id, 0, node, 0};
}

void init_cell_with_unit(cell* c, uint32_t count, uint32_t unit, uint32_t type_id) {
  if (!unicode::valid_unit(unit)) sysrt::no_switch_matched();
  node_t node = memory::alloc_units(count, unit);
  *c = cell{type_id, 0, node, 0};
}

cell* push(const cell* v) {
  cell* c = stack::push(v);
  // data3 is cleared so the pushed copy does not share the original's scratch buffer node.
  c->data3 = 0;
  return c;
}

void reset(cell* v) {
  series_buffer* s = buffer_of(v);
  s->offset = 0;
  s->tail = 0;
  // Only the unit bits are replaced; the other flag bits survive, and the empty buffer has nothing
  // to narrow.
  s->flags = (s->flags & ~series_flag::unit_mask) | 1;
  v->data1 = 0;
}

// ---------------------------------------------------------------------------------------------
// Widening and growth.

void widen(node_t node, uint32_t to) { unicode::widen_to(memory::buffer_of(node), to); }

series_buffer* ensure_room(node_t node, uint64_t bytes) {
  series_buffer* s = memory::buffer_of(node);
  uint64_t need = uint64_t(s->tail) + bytes;
  if (need <= s->size) return s;
  // The larger of need and used bytes plus the request is doubled and capped at the largest
  // series: with tail 10, size 12, offset 0 and 4 more bytes, need is 14 and the new size is 28.
  uint64_t want = std::max<uint64_t>(need, uint64_t(s->used_bytes()) + bytes);
  want = std::min<uint64_t>(want * 2, memory::max_series_bytes);
  // When even the cap cannot hold the used bytes plus the request, no-memory is raised before
  // anything is copied.
  if (uint64_t(s->used_bytes()) + bytes > want) fire(err::internal_no_memory);
  return memory::expand_series_copy(s, checked_bytes(want));
}

series_buffer* regrow(node_t node, uint64_t bytes, uint32_t unit) {
  series_buffer* t = memory::expand_series(memory::buffer_of(node), checked_bytes(bytes));
  // Only the unit bits of the new buffer's flags are replaced, so the caller's unit is what its
  // contents are read with.
  t->flags = (t->flags & ~series_flag::unit_mask) | unit;
  return t;
}

// ---------------------------------------------------------------------------------------------
// Writing code points.

void append_code_point(node_t node, uint32_t c) {
  // append_unit_for sends every code point from 80h up to unit 2, so appending E9h to unit-1 text
  // widens it to 2.
  uint32_t need = append_unit_for(c);
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  // The unit is read again after widening, because widen may have replaced the buffer behind the
  // node.
  uint32_t unit = checked_unit(memory::buffer_of(node));
  series_buffer* s = ensure_room(node, unit);
  put_char(s->tail_rw(), unit, c);
  s->tail += unit;
}

void overwrite_char(node_t node, uint32_t index, uint32_t c) {
  uint32_t need = write_unit_for(c);
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  series_buffer* s = memory::buffer_of(node);
  uint32_t unit = checked_unit(s);
  // end is the byte just past the written character: offset 0, unit 2, tail 4 and index 4 give end
  // 10.
  uint64_t end = uint64_t(s->offset) + (uint64_t(index) + 1) * unit;
  // Asking for end - tail bytes makes tail plus the request equal end, which is what ensure_room
  // compares with the size.
  if (end > s->size) s = ensure_room(node, end - s->tail);
  if (end - unit > s->tail) std::memset(s->tail_rw(), 0, end - unit - s->tail);  // no garbage
  // In the example the 4 bytes from 4 to 8 were zeroed, giving NUL characters at indexes 2 and 3,
  // and c goes at byte 8.
  put_char(s->data_rw() + end - unit, unit, c);
  if (end > s->tail) s->tail = static_cast<uint32_t>(end);
}

void insert_code_point(node_t node, uint32_t index, uint32_t c) {
  uint32_t need = write_unit_for(c);
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  uint32_t unit = checked_unit(memory::buffer_of(node));
  // Room is made before the byte offset is computed, since growing may move the data.
  series_buffer* s = ensure_room(node, unit);
  uint64_t at = uint64_t(s->offset) + uint64_t(index) * unit;
  // An index past the tail is clamped, so the character is appended and no gap is left.
  if (at > s->tail) at = s->tail;
  // memmove is used because the shifted range overlaps its destination by all but one unit.
  std::memmove(s->data_rw() + at + unit, s->data() + at, s->tail - at);
  put_char(s->data_rw() + at, unit, c);
  s->tail += unit;
}

void write_code_point(node_t node, uint32_t index, uint32_t c) {
  uint32_t need = write_unit_for(c);
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  series_buffer* s = memory::buffer_of(node);
  uint32_t unit = checked_unit(s);
  // Widening already happened above, so an index at or past the length leaves the buffer at c's
  // width while writing nothing.
  if (index >= s->length()) return;
  put_char(s->head_rw() + size_t(index) * unit, unit, c);
}

void remove_part(node_t node, uint32_t index, uint32_t n) {
  series_buffer* s = memory::buffer_of(node);
  uint32_t unit = checked_unit(s);
  uint64_t at = uint64_t(s->offset) + uint64_t(index) * unit;
  if (at >= s->tail) return;
  // end is clamped to the tail: removing 5 units at index 8 of 10 one-byte units removes only 2.
  uint64_t end = std::min<uint64_t>(at + uint64_t(n) * unit, s->tail);
  // The bytes after the removed range slide down over it, and the tail shrinks by the bytes
  // actually removed.
  std::memmove(s->data_rw() + at, s->data() + end, s->tail - end);
  s->tail -= static_cast<uint32_t>(end - at);
}

void truncate_buffer(node_t node, uint32_t n) {
  series_buffer* s = memory::buffer_of(node);
  uint64_t end = uint64_t(s->offset) + uint64_t(n) * checked_unit(s);
  if (end < s->tail) s->tail = static_cast<uint32_t>(end);
}

namespace {

// Units of one width copied as units of another (a narrower one holds every value copied),
// first to last or last to first.
template <class F, class T>
void convert_units(const uint8_t* from, uint8_t* to, size_t n, bool backward) {
  // Each unit passes through a local via memcpy, so the byte pointers need no alignment for F or
  // T.
  auto one = [&](size_t i) {
    F v;
    std::memcpy(&v, from + i * sizeof(F), sizeof(F));
    auto w = static_cast<T>(v);
    std::memcpy(to + i * sizeof(T), &w, sizeof(T));
  };
  if (backward) {
    for (size_t i = n; i-- > 0;) one(i);
  } else {
    for (size_t i = 0; i < n; ++i) one(i);
  }
}

}  // namespace

void copy_units(const uint8_t* from, uint32_t from_unit, uint8_t* to, uint32_t to_unit,
                size_t n) {
  // Widening within one area goes last to first, so nothing is overwritten before it is read.
  bool backward = to_unit > from_unit && to > from;
  // from_unit * 8 + to_unit gives each width pair its own key, such as 10 for 1 to 2 and 33 for 4
  // to 1; equal widths (9, 18 and 36) fall through to the memmove.
  switch (from_unit * 8 + to_unit) {
    case 1 * 8 + 2: return convert_units<uint8_t, uint16_t>(from, to, n, backward);
    case 1 * 8 + 4: return convert_units<uint8_t, uint32_t>(from, to, n, backward);
    case 2 * 8 + 1: return convert_units<uint16_t, uint8_t>(from, to, n, backward);
    case 2 * 8 + 4: return convert_units<uint16_t, uint32_t>(from, to, n, backward);
    case 4 * 8 + 1: return convert_units<uint32_t, uint8_t>(from, to, n, backward);
    case 4 * 8 + 2: return convert_units<uint32_t, uint16_t>(from, to, n, backward);
    default: break;
  }
  if (from_unit == to_unit) {
    std::memmove(to, from, n * to_unit);
  } else if (to_unit > from_unit && to > from) {
    // Widening within one area: last to first, so nothing is overwritten before it is read.
    for (size_t i = n; i-- > 0;) put_char(to + i * to_unit, to_unit, get_char(from + i * from_unit, from_unit));
  } else {
    for (size_t i = 0; i < n; ++i) put_char(to + i * to_unit, to_unit, get_char(from + i * from_unit, from_unit));
  }
}

node_t copy_units_widening(node_t source, node_t target, uint32_t size, uint32_t target_unit,
                           uint32_t from, uint32_t at, int32_t end, bool keep_tail) {
  series_buffer* s = memory::buffer_of(source);
  uint32_t sunit = checked_unit(s);
  // A target narrower than the source could not hold its characters, so that request ends in the
  // impossible-case error.
  if (!unicode::valid_unit(target_unit) || target_unit < sunit) sysrt::no_case_matched();
  uint32_t length = s->length();
  // With end 5 or -1 over a 5-unit source and from 1, stop is 5 and n is 4; at 2 in unit 2 then
  // needs (2 + 4) * 2 = 12 bytes.
  uint32_t stop = end < 0 ? length : std::min(static_cast<uint32_t>(end), length);
  uint32_t n = from < stop ? stop - from : 0;
  uint64_t need = (uint64_t(at) + n) * target_unit;
  series_buffer* t;
  if (target == 0) {
    // The node takes a new buffer; the old one stays readable until the next allocation.
    uint32_t kept = std::min(at, length);
    t = regrow(source, std::max<uint64_t>(size, need), target_unit);
    copy_units(s->head(), sunit, t->head_rw(), target_unit, kept);
    // Only source characters before at are carried over, and any gap up to at is zeroed: at 7 over
    // a 5-unit source leaves NULs at indexes 5 and 6.
    std::memset(t->head_rw() + size_t(kept) * target_unit, 0, size_t(at - kept) * target_unit);
  } else {
    if (checked_unit(memory::buffer_of(target)) < target_unit) widen(target, target_unit);
    t = memory::buffer_of(target);
    // Asking for offset + need - tail bytes makes tail plus the request equal offset + need.
    if (t->offset + need > t->size) t = ensure_room(target, t->offset + need - t->tail);
    if (t->head() + size_t(at) * target_unit > t->tail_ptr())  // no garbage before the copy
      std::memset(t->tail_rw(), 0, t->head() + size_t(at) * target_unit - t->tail_ptr());
    // widen and ensure_room above may replace the buffer behind either node, so the source is
    // looked up again before copying.
    s = memory::buffer_of(source);
    sunit = s->unit();  // the target may be the source, widened
  }
  copy_units(s->head() + size_t(from) * sunit, sunit, t->head_rw() + size_t(at) * target_unit,
             target_unit, n);
  // With keep_tail a target tail beyond the copied range stays; otherwise, and always for a
  // rebuilt source, the tail lands after the last character written.
  if (target == 0 || !keep_tail || t->offset + need > t->tail)
    t->tail = static_cast<uint32_t>(t->offset + need);
  return target ? target : source;
}

// std::rotate makes p + a the first byte: with a = 3 and b = 2, bytes ABCDE become DEABC.
void exchange_parts(uint8_t* p, uint32_t a, uint32_t b) { std::rotate(p, p + a, p + a + b); }

void move_part(cell* source, cell* target, uint32_t count) {
  // count is capped by the characters left after the source's head, and nothing happens when none
  // are left.
  uint32_t n = std::min(count, length_from_head(source));
  if (n == 0) return;
  // convert is true, so a narrower source is converted while copying and keeps its own width;
  // position 0 inserts at the target's head.
  concatenate(target, source, static_cast<int32_t>(n), 0, true, concat_mode::insert);
  // Removal comes after the insert, so the characters are read before they are taken out of the
  // source.
  remove_part(source->data2, source->data1, n);
}

// ---------------------------------------------------------------------------------------------
// Appending text.

void append_ascii(node_t node, std::string_view text) {
  append_latin1(node, reinterpret_cast<const uint8_t*>(text.data()),
                static_cast<uint32_t>(text.size()));
}

void append_latin1(node_t node, const uint8_t* bytes, uint32_t n) {
  // A byte of 80h or more widens the text as an appended code point does.
  uint32_t need = 1;
  // The scan stops at the first byte of 80h or more, since one such byte is enough to need unit 2.
  for (uint32_t i = 0; i < n && need == 1; ++i)
    if (bytes[i] >= 0x80) need = 2;
  series_buffer* b = memory::buffer_of(node);
  // This path needs no widening, a unit-1 buffer and room already present, so the bytes go
  // straight after the tail.
  if (need == 1 && b->unit() == 1 && uint64_t(b->tail) + n <= b->size) {  // (the common case)
    std::memcpy(b->tail_rw(), bytes, n);
    b->tail += n;
    return;
  }
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  uint32_t unit = checked_unit(memory::buffer_of(node));
  series_buffer* s = ensure_room(node, uint64_t(n) * unit);
  // Each byte becomes one unit of the buffer's width, so the tail moves by n * unit bytes.
  copy_units(bytes, 1, s->tail_rw(), unit, n);
  s->tail += n * unit;
}

void append_string(node_t node, const cell* source, int32_t part) {
  // Append mode ignores the cell's head and position, so a fresh string! cell over the node is
  // enough to name the target.
  cell target = series::make(type::string, node);
  concatenate(&target, source, part, 0, true, concat_mode::append);
}

void concatenate(cell* target, const cell* source, int32_t part, uint32_t position, bool convert,
                 int mode) {
  node_t tnode = target->data2;
  node_t snode = source->data2;
  uint32_t shead = type_of(source) == type::symbol ? 0 : source->data1;
  uint32_t sunit = checked_unit(memory::buffer_of(snode));
  // The target always ends at least as wide as the source.
  if (sunit > checked_unit(memory::buffer_of(tnode))) widen(tnode, sunit);
  uint32_t tunit = memory::buffer_of(tnode)->unit();
  // Without convert the source buffer itself is widened, so both sides share one unit before
  // copying.
  if (sunit < tunit && !convert) {
    widen(snode, tunit);
    sunit = tunit;
  }
  uint32_t slength = memory::buffer_of(snode)->length();
  uint32_t count = shead >= slength ? 0 : slength - shead;
  // A negative part, or one beyond the units left, takes everything from the source head.
  if (part >= 0 && static_cast<uint32_t>(part) < count) count = static_cast<uint32_t>(part);
  // Bytes are counted in the target's unit, since that is the width written.
  uint64_t bytes = uint64_t(count) * tunit;
  if (bytes == 0) return;
  // Where the text goes, in bytes from the target's data start.
  series_buffer* t = memory::buffer_of(tnode);
  uint32_t thead = std::min(target->data1, t->length());
  uint64_t at = t->tail;
  if (mode != concat_mode::append)
    at = std::min<uint64_t>(uint64_t(t->offset) + (uint64_t(thead) + position) * tunit, t->tail);
  // Insert grows by the whole text, while overwrite and append grow only by what passes the tail:
  // tail 10, at 6 and 8 bytes give 4.
  uint64_t grow = mode == concat_mode::insert ? bytes
                  : at + bytes > t->tail     ? at + bytes - t->tail
                                             : 0;
  // The size check raises before ensure_room, so an impossible total leaves the target unchanged.
  checked_bytes(uint64_t(t->used_bytes()) + grow);
  t = ensure_room(tnode, grow);
  series_buffer* s = memory::buffer_of(snode);  // re-read: growth may have moved it
  const uint8_t* from = s->head() + size_t(shead) * sunit;
  // For an insert within one buffer, sliding the bytes after at first could overwrite text not yet
  // read.
  if (mode == concat_mode::insert && snode == tnode) {
    // The text may straddle the gap: copy it to the tail, then rotate it into place.
    copy_units(from, sunit, t->tail_rw(), tunit, count);
    // Rotating from at to the new end brings the copy, which sits after the old tail, in front of
    // the bytes that were between at and the tail.
    exchange_parts(t->data_rw() + at, static_cast<uint32_t>(t->tail - at),
                   static_cast<uint32_t>(bytes));
    t->tail += static_cast<uint32_t>(bytes);
    return;
  }
  if (mode == concat_mode::insert) {
    // The bytes from at to the tail slide up by the text's size, opening the room it is copied
    // into.
    std::memmove(t->data_rw() + at + bytes, t->data() + at, t->tail - at);
    t->tail += static_cast<uint32_t>(bytes);
  }
  copy_units(from, sunit, t->data_rw() + at, tunit, count);
  // Only append and overwrite can end past the tail here; after an insert the tail already covers
  // the text.
  if (at + bytes > t->tail) t->tail = static_cast<uint32_t>(at + bytes);
}

}  // namespace kaz::string
