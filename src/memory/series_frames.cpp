// Series frames and big series: bump allocation, finding room, and freeing.
#include "memory/series_frames.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "memory/collector.h"
#include "memory/heap_check.h"
#include "memory/node_frames.h"
#include "memory/os_memory.h"
#include "runtime/fire.h"
#include "runtime/tracked_alloc.h"

namespace kaz::memory::frames {

std::vector<series_frame*> list;
series_frame* current = nullptr;
big_series* big_head = nullptr;
uint64_t big_bytes = 0;
std::vector<series_buffer*> fixed;
std::vector<series_buffer*> retired;

namespace {

big_series* big_tail = nullptr;

constexpr uint64_t frame_record_bytes = 128;
static_assert(sizeof(series_frame) <= frame_record_bytes);
constexpr uint64_t bitmap_bytes(uint64_t data_size) {
  return (data_size / 64 + 15) & ~uint64_t(15);
}
static_assert(frame_record_bytes + bitmap_bytes(frame_size) + frame_size <= os::huge_page_bytes);

uint64_t room(const series_frame* f) { return uint64_t(f->end - f->bump); }

// First frame in address order with room for `need` bytes.
series_frame* find(uint64_t need) {
  for (series_frame* f : list)
    if (room(f) >= need) return f;
  return nullptr;
}

// A frame for `need` bytes when the current one is full: a collection when one is due (leaving
// a frame is the moment it runs), then a frame with room for them and at least min_room (a
// frame with less takes nothing more until a collection), or a new frame. A nearly full frame
// is never taken while the others may have room: it would have a new frame made beside frames
// that stay empty.
series_frame* frame_for(uint64_t need) {
  uint64_t want = std::max(need, min_room);
  bool collected = false;
  if (collector::detail::due(need)) {
    collector::collect_if_enabled();
    collected = true;
  }
  series_frame* f = find(want);
  if (!f) {
    f = add_frame(true, need);
    if (!f && !collected) {
      collector::collect_if_enabled();
      f = find(need);
    }
    if (!f) f = find(need);
    if (!f) f = add_frame(false, need);
  }
  current = f;
  collector::detail::collection_near = collector::detail::due(room(f));
  return f;
}

// A region for a big series: one of huge_page_bytes or more starts on such a boundary and asks
// for huge pages (the series fills it; one fault maps what 512 would). Null when the system
// refuses.
void* try_map_region(uint64_t bytes) {
  if (bytes < os::huge_page_bytes) return os::try_map(bytes);
  void* p = os::try_map_aligned(bytes, os::huge_page_bytes);
  if (p) os::advise_huge(p, bytes);
  return p;
}

series_buffer* take_big(uint64_t need) {
  if (collector::detail::due(need)) collector::collect_if_enabled();
  uint64_t bytes = sizeof(big_series) + need;
  void* region = try_map_region(bytes);
  if (!region) {
    collector::collect_if_enabled();
    region = try_map_region(bytes);
    if (!region) fire(err::internal_no_memory);
  }
  auto* b = new (region) big_series{nullptr, big_tail, os::round_to_pages(bytes), 0};
  if (big_tail)
    big_tail->next = b;
  else
    big_head = b;
  big_tail = b;
  big_bytes += need - header_bytes;
  return b->buffer();
}

}  // namespace

series_frame* add_frame(bool may_fail, uint64_t need) {
  return new_frame(std::max(frame_size, need), may_fail);
}

void clear_starts_from(series_frame* f, const uint8_t* from) {
  uint64_t first = uint64_t(from - f->start) >> 3, end = uint64_t(f->bump - f->start) >> 3;
  if (first >= end) return;
  uint64_t word = first >> 6, last = (end + 63) >> 6;
  if (first & 63) {
    f->starts[word] &= ~(~uint64_t(0) << (first & 63));
    ++word;
  }
  if (word < last) std::memset(f->starts + word, 0, (last - word) * sizeof(uint64_t));
}

series_buffer* buffer_at_or_before(series_frame* f, const uint8_t* at) {
  uint64_t bit = uint64_t(at - f->start) >> 3;
  uint64_t word = bit >> 6;
  uint64_t w = f->starts[word] & (~uint64_t(0) >> (63 - (bit & 63)));
  while (w == 0) {
    if (word == 0) return nullptr;
    w = f->starts[--word];
  }
  uint64_t found = (word << 6) + (63 - uint64_t(__builtin_clzll(w)));
  return reinterpret_cast<series_buffer*>(f->start + (found << 3));
}

series_frame* new_frame(uint64_t data_size, bool may_fail) {
  uint64_t bitmap = bitmap_bytes(data_size);
  uint64_t total = frame_record_bytes + bitmap + data_size;
  void* p = os::try_map_aligned(total, os::huge_page_bytes);
  if (!p && !may_fail) fire(err::internal_no_memory);
  if (!p) return nullptr;
  if (total <= os::huge_page_bytes) os::advise_huge(p);
  auto* base = static_cast<uint8_t*>(p);
  auto* f = new (p) series_frame{};
  f->starts = reinterpret_cast<uint64_t*>(base + frame_record_bytes);
  f->start = base + frame_record_bytes + bitmap;
  f->bump = f->start;
  f->young = f->start;
  f->end = f->start + data_size;
  f->map_bytes = os::round_to_pages(total);
  check::hide(f->start, data_size);
  insert_frame(f);
  return f;
}

void insert_frame(series_frame* f) {
  list.insert(std::upper_bound(list.begin(), list.end(), f), f);
}

void free_frame(series_frame* f) {
  list.erase(std::find(list.begin(), list.end(), f));
  if (current == f) current = list.empty() ? nullptr : list.back();
  check::expose(f->start, uint64_t(f->end - f->start));
  os::unmap(f, f->map_bytes);
}

namespace {

// What every allocation off the bump path does first: the torture's count of allocations, and
// a trap for an allocation while collecting (the collector never allocates).
inline void before_taking() {
  if (collector::detail::torture_left && --collector::detail::torture_left == 0)
    collector::detail::torture_collect();
  if (collector::detail::collecting) __builtin_trap();
}

}  // namespace

series_buffer* take_slow(uint64_t need) {
  before_taking();
  if (need >= big_need) return take_big(need);
  series_frame* f = current;
  if (!f || room(f) < need) f = frame_for(need);
  uint8_t* p = f->bump;
  f->bump += need;
  mark_start(f, p);
  check::expose(p, need);
  return reinterpret_cast<series_buffer*>(p);
}

series_buffer* take_region(uint64_t need) {
  before_taking();
  return take_big(need);
}

series_buffer* take_fixed(uint64_t need) {
  auto* b = static_cast<series_buffer*>(sysrt::alloc(need));
  fixed.push_back(b);
  return b;
}

namespace {

// A big series' neighbours (or the list's ends) point at its region again, after it moved.
void relink(big_series* m) {
  if (m->prev)
    m->prev->next = m;
  else
    big_head = m;
  if (m->next)
    m->next->prev = m;
  else
    big_tail = m;
}

}  // namespace

void free_big(big_series* b) {
  if (b->prev)
    b->prev->next = b->next;
  else
    big_head = b->next;
  if (b->next)
    b->next->prev = b->prev;
  else
    big_tail = b->prev;
  big_bytes -= b->buffer()->size;
  os::unmap(b, b->map_bytes);
}

bool move_big(big_series* b) {
  void* region = try_map_region(b->map_bytes);
  if (!region) return false;
  series_buffer* s = b->buffer();
  auto* m = new (region) big_series{b->next, b->prev, b->map_bytes, 0};
  std::memcpy(static_cast<void*>(m->buffer()), s, header_bytes + s->size);
  relink(m);
  *nodes::slot_of(s->node) = reinterpret_cast<uintptr_t>(m->buffer());
  count_values_move(s->flags);
  check::fill(s->data_rw(), s->size, check::freed_byte);
  os::unmap(b, b->map_bytes);
  return true;
}

series_buffer* grow_big(big_series* b, uint64_t size) {
  uint64_t bytes = sizeof(big_series) + header_bytes + size;
  if (bytes > b->map_bytes) {
    uint64_t old_bytes = b->map_bytes;
    auto* m = static_cast<big_series*>(os::try_remap(b, old_bytes, bytes));
    if (!m) return nullptr;
    // A region grown past a huge page asks for them too (one that size kept its advice).
    if (old_bytes < os::huge_page_bytes && bytes >= os::huge_page_bytes)
      os::advise_huge(m, bytes);
    m->map_bytes = os::round_to_pages(bytes);
    relink(m);
    b = m;
  }
  series_buffer* s = b->buffer();
  big_bytes += size - s->size;
  s->size = static_cast<uint32_t>(size);
  *nodes::slot_of(s->node) = reinterpret_cast<uintptr_t>(s);
  count_values_move(s->flags);
  return s;
}

uint64_t used_bytes() {
  uint64_t n = big_bytes;
  for (series_frame* f : list) n += uint64_t(f->bump - f->start);
  return n;
}

}  // namespace kaz::memory::frames
