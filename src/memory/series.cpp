// Series allocation: new series and their nodes, fixed series, growth and copies.
#include "memory/series.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "memory/collector.h"
#include "memory/heap_check.h"
#include "memory/node_frames.h"
#include "memory/series_frames.h"
#include "runtime/fire.h"
#include "runtime/tracked_alloc.h"

namespace kaz::memory {

namespace detail {
uint32_t stamp_epoch = 0;
uint64_t watched_writes = 0;
uint64_t watched_value_writes = 0;
uint64_t planned_writes = 0;
uint32_t planned_epoch = 0;
uint64_t values_moves = 0;
uint64_t watch_counts = 0;
uint32_t value_watches_dropped = 0;
}  // namespace detail

}  // namespace kaz::memory

namespace kaz {

void series_buffer::stamp_turned() {
  if (flags & series_flag::clean) [[unlikely]] {
    // Marking rewriting the ids of renumbered nodes keeps the stamps it found (kept in the
    // top half, short of the wrap, so that the next write is still found).
    if (collector::detail::collecting) {
      if (stamp == UINT32_MAX) {
        ++memory::detail::stamp_epoch;
        if (flags & series_flag::planned) ++memory::detail::planned_epoch;
        stamp = memory::watched_stamp | 1;
      }
      return;
    }
    // The first write to an old buffer since the last collection: the next one reads it.
    collector::detail::remember(node);
    memory::make_dirty(this);
    if (!(flags & series_flag::watch_kinds)) return;
  }
  uint32_t watch = flags & series_flag::watch_kinds;
  if (!watch) {
    ++memory::detail::stamp_epoch;
    stamp = 0;
    return;
  }
  if (stamp == UINT32_MAX) {  // the watched half wraps before it reaches 0 (not at a
    ++memory::detail::stamp_epoch;  // multiple of noisy_writes: no write count is lost there)
    if (watch & series_flag::planned) ++memory::detail::planned_epoch;
    stamp = memory::watched_stamp | 1;
  }
  if (watch & series_flag::watched) {
    ++memory::detail::watched_writes;
    ++memory::detail::watch_counts;
  }
  if (watch & series_flag::planned) ++memory::detail::planned_writes;
  if (watch & series_flag::watched_values) {
    ++memory::detail::watched_value_writes;
    ++memory::detail::watch_counts;
    // Written this often since it was watched, its watch costs more than it saves: dropped
    // (whoever watches it again counts from there).
    if ((stamp & (memory::noisy_writes - 1)) == 0) {
      flags &= ~series_flag::watched_values;
      if (!(flags & series_flag::watch_kinds)) stamp &= ~memory::watched_stamp;
      ++memory::detail::value_watches_dropped;
    }
  }
}

}  // namespace kaz

namespace kaz::memory {

void watch(series_buffer* s, uint32_t kind) {
  s->flags |= kind;
  uint32_t stamp = s->stamp | watched_stamp;
  // Watched for values, its writes are counted from a multiple of noisy_writes (the stamp only
  // grows: no stamp of it repeats).
  if (kind & series_flag::watched_values) stamp = (stamp | (noisy_writes - 1)) + 1;
  if (stamp == 0) {
    ++detail::stamp_epoch;
    if (s->flags & series_flag::planned) ++detail::planned_epoch;
    stamp = watched_stamp;
  }
  s->stamp = stamp;
}

void note_first_write(series_buffer* s) {
  if (collector::detail::collecting) return;
  collector::detail::remember(s->node);
  make_dirty(s);
}

void make_clean(series_buffer* s) {
  s->flags |= series_flag::clean;
  if (!(s->stamp & watched_stamp)) {
    if (s->stamp == ~watched_stamp) {  // the next write would wrap past the top half
      ++detail::stamp_epoch;
      s->stamp = 0;
    }
    s->stamp |= watched_stamp;
  }
  // A stamp at the top would wrap to 0 on the next write, which no test would find.
  if (s->stamp == UINT32_MAX) {
    ++detail::stamp_epoch;
    if (s->flags & series_flag::planned) ++detail::planned_epoch;
    s->stamp = watched_stamp | 1;
  }
}

namespace {

constexpr uint32_t header_bytes = sizeof(series_buffer);

// Data bytes for count units, checked against the series limit.
uint64_t data_bytes(uint64_t count, uint32_t unit) {
  if (unit == 0 || unit > series_flag::unit_mask) fire(err::internal_no_memory);
  uint64_t size = round16(count * unit);
  if (size > max_series_bytes) fire(err::internal_no_memory);
  return size;
}

// Fills in a fresh buffer's header; offset in units, -1 for head room.
[[gnu::always_inline]] inline void set_header(series_buffer* b, uint64_t size, uint32_t unit,
                                              int64_t offset, uint32_t extra) {
  uint64_t off;
  uint32_t flags =
      unit | series_flag::live | series_flag::always | extra | collector::detail::unmarked_bits();
  if (offset < 0) {
    off = size / 2 / unit * unit;  // keeps cells whole
    flags |= series_flag::head_room;
  } else {
    off = std::min(uint64_t(offset) * unit, size);
  }
  b->flags = flags;
  b->node = 0;
  b->size = uint32_t(size);
  b->offset.start(uint32_t(off));
  b->tail.start(uint32_t(off));
  b->stamp = 0;
}

// A buffer of `size` data bytes (already checked) in a frame or a big region. Inline, so that
// each allocator gets it for its own unit and offset.
[[gnu::always_inline]] inline series_buffer* alloc_buffer(uint64_t size, uint32_t unit,
                                                          int64_t offset) {
  uint64_t need = header_bytes + size;
  series_buffer* b = frames::take(need);
  set_header(b, size, unit, offset, need >= frames::big_need ? series_flag::big : 0);
  return b;
}

series_buffer* alloc_region_buffer(uint64_t size, uint32_t unit) {
  series_buffer* b = frames::take_region(header_bytes + size);
  set_header(b, size, unit, 0, series_flag::big);
  return b;
}

series_buffer* alloc_fixed_buffer(uint64_t size, uint32_t unit, int64_t offset) {
  series_buffer* b = frames::take_fixed(header_bytes + size);
  set_header(b, size, unit, offset, series_flag::fixed);
  return b;
}

node_t link_node(series_buffer* b) {
  node_t node = nodes::alloc();
  b->node = node;
  *nodes::slot_of(node) = reinterpret_cast<uintptr_t>(b);
  return node;
}

// Data bytes for a grown buffer: `requested`, or double the old size for 0, never less than
// what is in use.
uint64_t grown_size(const series_buffer* s, uint64_t requested) {
  uint64_t size = requested ? requested : std::max<uint64_t>(uint64_t(s->size) * 2, 16);
  size = std::max<uint64_t>(size, s->used_bytes());
  return data_bytes((size + s->unit() - 1) / s->unit(), s->unit());
}

}  // namespace

void init() {
  nodes::init();
  if (frames::list.empty()) frames::current = frames::add_frame(false);
}

bool valid_node(node_t node) { return nodes::in_use(node); }

namespace {

// The general way: memory set up, a frame or region found, a node taken (a collection may run).
[[gnu::noinline]] node_t new_series_taken(uint64_t size, uint32_t unit, int32_t offset) {
  if (!detail::node_slots) init();
  return link_node(alloc_buffer(size, unit, offset));
}

// A buffer and its node taken where the current frame has room and the current nodes frame a
// free node (no collection can run), its header written whole; else the general way. Inline,
// so that the way in place keeps no registers across a call.
[[gnu::always_inline]] inline node_t new_buffer(uint64_t size, uint32_t unit, int32_t offset) {
  uint64_t need = header_bytes + size;
  frames::series_frame* f = frames::current;
  uintptr_t* slots = detail::node_slots;
  if (!f || !slots || collector::detail::torture_left || collector::detail::collecting ||
      need >= frames::frame_size || uint64_t(f->end - f->bump) < need) [[unlikely]]
    return new_series_taken(size, unit, offset);
  nodes::node_frame& nf = nodes::frames[nodes::current];
  uint32_t free = nf.free_head;
  if (free == nodes::no_slot) [[unlikely]] return new_series_taken(size, unit, offset);
  uint8_t* p = f->bump;
  f->bump += need;
  frames::mark_start(f, p);
  check::expose(p, need);
  nf.free_head = uint32_t(slots[free] >> 1);
  ++nf.used;
  slots[free] = reinterpret_cast<uintptr_t>(p);
  node_t node = first_node_id + free;
  // (need < frame_size: never a big one)
  auto* b = reinterpret_cast<series_buffer*>(p);
  set_header(b, size, unit, offset, 0);
  b->node = node;
  return node;
}

}  // namespace

node_t new_series(uint32_t count, uint32_t unit, int32_t offset) {
  return new_buffer(data_bytes(count, unit), unit, offset);
}

node_t alloc_cells(uint32_t count) { return new_buffer(data_bytes(count, 16), 16, 0); }

void alloc_cells_together(const uint32_t* counts, uint32_t n, node_t* out) {
  if (alloc_cells_together_in_place(counts, n, out)) return;
  for (uint32_t i = 0; i < n; ++i) out[i] = alloc_cells(counts[i]);
}

namespace {

// Whether n buffers can be made together in the current frame and nodes frame without a
// collection.
[[gnu::always_inline]] inline bool together_in_place(uint32_t n) {
  return frames::current && detail::node_slots && !collector::detail::torture_left &&
         !collector::detail::collecting && nodes::free_in_current() >= n;
}

// `total` bytes of the current frame in one bump (exposed), or null when it has no room.
[[gnu::always_inline]] inline uint8_t* bump_together(uint64_t total) {
  frames::series_frame* f = frames::current;
  if (total >= frames::frame_size || uint64_t(f->end - f->bump) < total) return nullptr;
  uint8_t* p = f->bump;
  f->bump += total;
  check::expose(p, total);
  return p;
}

inline uint32_t cells_flags() { return fresh_cells_flags(); }

}  // namespace

bool alloc_cells_together_from(const void* image, uint64_t bytes, const uint32_t* at, uint32_t n,
                               node_t* out) {
  if (!together_in_place(n)) return false;
  uint8_t* p = bump_together(bytes);
  if (!p) return false;
  std::memcpy(p, image, bytes);
  frames::series_frame* f = frames::current;
  uint64_t* starts = f->starts;
  nodes::node_frame& nf = nodes::frames[nodes::current];
  uintptr_t* slots = detail::node_slots;
  uint32_t free = nf.free_head;
  uint64_t flags = cells_flags();
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t* b = p + at[i];
    uint64_t bit = uint64_t(b - f->start) >> 3;
    starts[bit >> 6] |= uint64_t(1) << (bit & 63);
    uint32_t next = uint32_t(slots[free] >> 1);
    slots[free] = reinterpret_cast<uintptr_t>(b);
    node_t node = out[i] = first_node_id + free;
    free = next;
    uint64_t w0;  // the image's flags, the fresh ones and the node
    std::memcpy(&w0, b, 8);
    w0 |= flags | uint64_t(node) << 32;
    std::memcpy(b, &w0, 8);
  }
  nf.free_head = free;
  nf.used += n;
  prefetch_free_slots(slots, free);
  return true;
}

bool alloc_cells_together_in_place(const uint32_t* counts, uint32_t n, node_t* out) {
  if (!together_in_place(n)) return false;
  frames::series_frame* f = frames::current;
  uint64_t cells = 0, cells2 = 0;  // (two sums: half the loop's length in dependent adds)
  uint32_t i = 0;
  for (; i + 1 < n; i += 2) cells += counts[i], cells2 += counts[i + 1];
  if (i < n) cells += counts[i];
  uint64_t total = uint64_t(n) * header_bytes + (cells + cells2) * sizeof(cell);
  uint8_t* p = bump_together(total);
  if (!p) return false;
  uint64_t* starts = f->starts;
  uint64_t bit = uint64_t(p - f->start) >> 3;  // the start bit of the next buffer
  nodes::node_frame& nf = nodes::frames[nodes::current];
  uintptr_t* slots = detail::node_slots;  // (free indices count from the first node id)
  node_t first = first_node_id;
  uint32_t free = nf.free_head;
  uint32_t flags = cells_flags();
  for (i = 0; i < n; ++i) {
    uint32_t size = counts[i] * uint32_t(sizeof(cell));
    starts[bit >> 6] |= uint64_t(1) << (bit & 63);
    uint32_t next = uint32_t(slots[free] >> 1);
    slots[free] = reinterpret_cast<uintptr_t>(p);
    node_t node = out[i] = first + free;
    free = next;
    // The header in three words: flags and node, size and offset 0, tail 0 and stamp 0.
    static_assert(sizeof(series_buffer) == 24 && offsetof(series_buffer, node) == 4 &&
                  offsetof(series_buffer, size) == 8 && offsetof(series_buffer, stamp) == 20);
    uint64_t w0 = flags | uint64_t(node) << 32, w1 = size, w2 = 0;
    std::memcpy(p, &w0, 8);
    std::memcpy(p + 8, &w1, 8);
    std::memcpy(p + 16, &w2, 8);
    uint64_t bytes = header_bytes + size;
    p += bytes;
    bit += bytes >> 3;
  }
  nf.free_head = free;
  nf.used += n;
  return true;
}

node_t alloc_cells_cleared(uint32_t count) {
  node_t node = new_series(count, 16, 0);
  series_buffer* b = buffer_of(node);
  cell* c = reinterpret_cast<cell*>(b->data_rw());
  for (uint32_t i = 0, n = b->size / 16; i < n; ++i) c[i] = cell{type::unset, 0, 0, 0};
  return node;
}

node_t alloc_bytes(uint32_t count) { return new_buffer(data_bytes(count ? count : 16, 1), 1, 0); }

node_t alloc_units(uint32_t count, uint32_t unit) {
  if (count == 0) count = unit ? std::max<uint32_t>(16 / unit, 1) : 0;
  return new_buffer(data_bytes(count, unit), unit, 0);
}

node_t alloc_bytes_filled(uint32_t count, uint8_t byte) {
  node_t node = alloc_bytes(count);
  series_buffer* b = buffer_of(node);
  std::memset(b->data_rw(), byte, b->size);
  return node;
}

node_t alloc_fixed_series(uint32_t count, uint32_t unit, uint32_t offset) {
  uint64_t size = data_bytes(count, unit);
  if (!detail::node_slots) init();
  return link_node(alloc_fixed_buffer(size, unit, offset));
}

void set_series_flags(node_t node, uint32_t bits) { buffer_of(node)->flags |= bits; }

/*
 * Growth: a new buffer takes the node and the old one is left dead (node 0, live bit clear)
 * for the next compaction. The allocation may collect; `s` stays valid meanwhile because it
 * is on the native stack, which pins it, but its node may have been moved, so the node is read
 * from the buffer only after the allocation.
 */
namespace {

// Gives the node of `s` to `b`, a fresh buffer for its growth; `s` is left dead.
[[gnu::always_inline]] inline series_buffer* take_over(series_buffer* s, series_buffer* b) {
  make_dirty(s);
  b->flags = (s->flags & ~series_flag::big) | (b->flags & series_flag::big);
  b->tail = s->used_bytes();
  b->stamp = s->stamp;  // the node's stamps go on from the old buffer's
  b->renew_stamp();
  b->node = s->node;
  if (b->node) *nodes::slot_of(b->node) = reinterpret_cast<uintptr_t>(b);
  // An old node's new buffer is old too (what holds the node is not read by the next minor
  // collection), and that collection reads it.
  if (b->flags & series_flag::old) collector::detail::remember(b->node);
  count_values_move(b->flags);
  s->node = 0;
  s->flags &= ~series_flag::live;
  if (s->flags & series_flag::fixed) {
    auto& fixed = frames::fixed;
    fixed.erase(std::find(fixed.begin(), fixed.end(), s));
    frames::retired.push_back(s);
  }
  return b;
}

}  // namespace

series_buffer* expand_series(series_buffer* s, uint32_t new_size) {
  uint64_t size = grown_size(s, new_size);
  uint32_t unit = s->unit();
  return take_over(s, (s->flags & series_flag::fixed) ? alloc_fixed_buffer(size, unit, 0)
                                                      : alloc_buffer(size, unit, 0));
}

series_buffer* expand_series_copy(series_buffer* s, uint32_t new_size) {
  series_buffer* b = expand_series(s, new_size);
  std::memcpy(b->head_rw(), s->head(), s->used_bytes());
  check::fill(s->data_rw(), s->size, check::abandoned_byte);
  return b;
}

series_buffer* expand_series_fill(series_buffer* s, uint32_t new_size, uint8_t byte) {
  uint32_t old_size = s->size;
  series_buffer* b = expand_series_copy(s, new_size);
  if (b->offset + uint64_t(old_size) < b->size)
    std::memset(b->head_rw() + old_size, byte, b->size - b->offset - old_size);
  return b;
}

series_buffer* grow_big_series(series_buffer* s, uint32_t new_size) {
  if ((s->flags & (series_flag::big | series_flag::fixed)) != series_flag::big) return nullptr;
  uint64_t size = round16(new_size);
  if (size <= s->size) return s;
  return frames::grow_big(reinterpret_cast<frames::big_series*>(s) - 1, size);
}

node_t copy_series(series_buffer* s) {
  uint32_t unit = s->unit();
  node_t node = new_series(s->size / unit, unit, 0);
  series_buffer* b = buffer_of(node);
  uint32_t used = s->used_bytes();
  b->flags = (s->flags & ~(series_flag::big | series_flag::fixed | series_flag::generation)) |
             (b->flags & series_flag::big);
  std::memcpy(b->data_rw(), s->head(), used);
  b->tail = b->offset + used;
  return node;
}

node_t copy_part(series_buffer* s, uint32_t index, uint32_t length) {
  uint32_t unit = s->unit();
  uint32_t have = s->length();
  index = std::min(index, have);
  length = std::min(length, have - index);
  node_t node = new_buffer(data_bytes(length, unit), unit, 0);
  series_buffer* b = buffer_of(node);
  b->flags = (s->flags & ~(series_flag::big | series_flag::fixed | series_flag::owned |
                           series_flag::head_room | series_flag::generation)) |
             (b->flags & series_flag::big);
  std::memcpy(b->data_rw(), s->head() + uint64_t(index) * unit, uint64_t(length) * unit);
  b->tail = b->offset + length * unit;
  return node;
}

bool slide_to_start(series_buffer* s, uint64_t n) {
  if (s->offset == 0 || s->unit() != sizeof(cell) || s->used_bytes() + n > s->size) return false;
  uint32_t used = s->used_bytes();
  std::memmove(s->data_rw(), s->head(), used);
  s->offset = 0;
  s->tail = used;
  return true;
}

series_buffer* reserve_tail(series_buffer* s, uint32_t n) {
  if (uint64_t(s->tail) + n > s->size && !slide_to_start(s, n)) {
    uint64_t size = n > s->size ? uint64_t(n) * 2 : uint64_t(s->size) * 2;
    if (size > max_series_bytes) size = uint64_t(s->tail) + n;  // the last growth a series gets
    if (size > max_series_bytes) fire(err::internal_no_memory);
    s = expand_series_copy(s, uint32_t(size));
  }
  s->tail += n;
  return s;
}

series_buffer* reserve_tail_in_region(series_buffer* s, uint32_t n) {
  if (uint64_t(s->tail) + n <= s->size) {
    s->tail += n;
    return s;
  }
  if (s->flags & series_flag::fixed) return reserve_tail(s, n);
  uint64_t size = n > s->size ? uint64_t(n) * 2 : uint64_t(s->size) * 2;
  if (size < region_growth_bytes || size > max_series_bytes) return reserve_tail(s, n);
  series_buffer* b = grow_big_series(s, uint32_t(size));
  if (!b) {
    if (s->flags & series_flag::big) return reserve_tail(s, n);  // (the region cannot grow)
    uint32_t used = s->used_bytes();
    b = take_over(s, alloc_region_buffer(data_bytes(size / s->unit(), s->unit()), s->unit()));
    std::memcpy(b->head_rw(), s->head(), used);
    check::fill(s->data_rw(), s->size, check::abandoned_byte);
  }
  b->tail += n;
  return b;
}

cell* append_cell_growing(node_t node) {
  series_buffer* s = buffer_of(node);
  if (uint64_t(s->tail) + sizeof(cell) > s->size && !slide_to_start(s, sizeof(cell)))
    s = reserve_tail(s, 0), s = expand_series_copy(s, 0);
  cell* c = s->cells_tail_rw();
  c->header = type::unset;
  s->tail += sizeof(cell);
  return c;
}

}  // namespace kaz::memory
