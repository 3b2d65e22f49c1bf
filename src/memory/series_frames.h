// Series frames and big series: where series buffers live.
#pragma once

#include <cstdint>
#include <vector>

#include "memory/collector.h"
#include "memory/heap_check.h"
#include "memory/node_frames.h"
#include "memory/os_memory.h"
#include "memory/series.h"

namespace kaz::memory::frames {

/*
 * A series frame is one mapping: this record, the start bitmap, then the data area. Buffers
 * are laid end to end from the data start up to the bump pointer, each taking its header, its
 * data area and nothing more, so the next header is at data() + size. Data areas are multiples
 * of 16 bytes, so every buffer starts 8-byte aligned; the start bitmap has one bit per 8 bytes
 * of the data area, set where a buffer (or a filler left by compaction) starts. It lets the
 * native-stack scan find the buffer behind an interior pointer. A frame's mapping starts on a
 * 2 MB boundary, where its record lies, so the frame of a buffer is found from its address
 * (`frame_of`). Empty frames stay mapped for reuse until they have stayed unused a while
 * (compaction.cpp).
 */
struct series_frame {
  uint8_t* start;     // data area
  uint8_t* bump;      // next free byte
  uint8_t* end;       // past the data area
  uint64_t* starts;   // start bitmap
  uint64_t map_bytes; // size of the whole mapping
  uint64_t live;      // bytes of the buffers marked in this collection (marking counts them)
  uint64_t filler;    // bytes of the fillers compaction left in it
  uint8_t* young;     // what lies from here to bump was made since the last collection
  // Empty and unused since the collection numbered `idle_at` (0: in use), when `idle_fulls`
  // full collections had run: the collector gives a frame back once it has stayed unused.
  uint32_t idle_at;
  uint32_t idle_fulls;
};

// A frame's data area. With its record and start bitmap a frame's mapping takes 2 MB.
constexpr uint64_t frame_size = os::huge_page_bytes - 32768;
// Buffers of this many bytes and more (header included) get a region of their own; a smaller
// one too big for a frame's data area gets a frame with a data area of its size.
constexpr uint64_t big_need = uint64_t(2) << 20;
// A frame with less room than this takes no more buffers until a collection.
constexpr uint64_t min_room = 52428;
constexpr uint64_t header_bytes = sizeof(series_buffer);

// A big series: this record, then the buffer header and its data.
struct big_series {
  big_series* next;
  big_series* prev;
  uint64_t map_bytes;
  uint64_t pad;
  series_buffer* buffer() { return reinterpret_cast<series_buffer*>(this + 1); }
};

extern std::vector<series_frame*> list;  // sorted by address
extern series_frame* current;            // where bump allocation happens
extern big_series* big_head;
extern uint64_t big_bytes;  // data bytes of all big series

// Whether the current frame has less than `bytes` of room left (allocation leaves it soon, and
// a collection may run there).
inline bool room_below(uint64_t bytes) {
  return current && uint64_t(current->end - current->bump) < bytes;
}

// Fixed series come from the C++ heap, never move and are never collected. A fixed series that
// grows gets a new fixed buffer; the old one is retired and freed by the first collection that
// finds no pointer into it on the native stack.
extern std::vector<series_buffer*> fixed;
extern std::vector<series_buffer*> retired;
series_buffer* take_fixed(uint64_t need);

inline uint64_t occupied(const series_buffer* b) { return header_bytes + b->size; }

// The frame a buffer lies in (not a big or fixed one): a frame's buffers all start in the first
// 2 MB of its mapping, even in a frame made for one buffer bigger than the usual data area.
inline series_frame* frame_of(const series_buffer* b) {
  return reinterpret_cast<series_frame*>(uintptr_t(b) & ~(os::huge_page_bytes - 1));
}

inline void mark_start(series_frame* f, const void* at) {
  uint64_t bit = uint64_t(static_cast<const uint8_t*>(at) - f->start) >> 3;
  f->starts[bit >> 6] |= uint64_t(1) << (bit & 63);
}
inline void clear_start(series_frame* f, const void* at) {
  uint64_t bit = uint64_t(static_cast<const uint8_t*>(at) - f->start) >> 3;
  f->starts[bit >> 6] &= ~(uint64_t(1) << (bit & 63));
}
// Clears the start bits of the buffers from `from` (a buffer's start) to the bump.
void clear_starts_from(series_frame* f, const uint8_t* from);
inline void clear_starts(series_frame* f) { clear_starts_from(f, f->start); }

// The buffer starting at or before `at` (which lies in [start, bump)) by the start bitmap.
series_buffer* buffer_at_or_before(series_frame* f, const uint8_t* at);

// Takes `need` bytes (a buffer header and data area) from a frame or a big region; may
// collect. Big regions answer their buffer with the big flag set in its flags.
series_buffer* take_slow(uint64_t need);
// The same from a region of its own whatever the size (a buffer that will grow there).
series_buffer* take_region(uint64_t need);
// Inline: a bump in the current frame when it has room (and no torture collection is counted).
inline series_buffer* take(uint64_t need) {
  series_frame* f = current;
  if (f && !collector::detail::torture_left && !collector::detail::collecting &&
      need < frame_size && uint64_t(f->end - f->bump) >= need) {
    uint8_t* p = f->bump;
    f->bump += need;
    mark_start(f, p);
    check::expose(p, need);
    return reinterpret_cast<series_buffer*>(p);
  }
  return take_slow(need);
}

// A new frame of frame_size, or of `need` bytes when more (null, where `may_fail`, when the
// system refuses).
series_frame* add_frame(bool may_fail, uint64_t need = 0);
// A frame whose mapping is one huge page asks for it before anything touches it (os_memory.h).
series_frame* new_frame(uint64_t data_size, bool may_fail);
void free_frame(series_frame* f);  // unmaps and removes it from the list
void insert_frame(series_frame* f);

void free_big(big_series* b);
// Copies a big series to a new region and frees the old one (torture); false when no memory.
bool move_big(big_series* b);
// Gives a big series `size` data bytes, its region grown with its pages kept (it may move,
// the node follows): the buffer, or null when the region cannot grow.
series_buffer* grow_big(big_series* b, uint64_t size);

// Bytes of the used parts of all frames and big series.
uint64_t used_bytes();

}  // namespace kaz::memory::frames

namespace kaz::memory {

// After nodes are taken from the free list headed by `free`: the list mostly runs through
// neighbouring slots, up or down (each collection frees in address order), so the lines the
// next taking reads are fetched now, as the chain's loads wait on each other. (Addressed as
// integers: free may be no_slot; a prefetch never faults.)
inline void prefetch_free_slots(const uintptr_t* slots, uint32_t free) {
  uintptr_t at_free = reinterpret_cast<uintptr_t>(slots) + uintptr_t(free) * sizeof(uintptr_t);
  __builtin_prefetch(reinterpret_cast<const void*>(at_free + 64));
  __builtin_prefetch(reinterpret_cast<const void*>(at_free - 64));
}

// The flags of a fresh buffer of cells.
inline uint32_t fresh_cells_flags() {
  return 16 | series_flag::live | series_flag::always | collector::detail::unmarked_bits();
}

/*
 * One buffer made from an image of Words 8-byte words (its header first, its flags beyond a
 * fresh buffer's): alloc_cells_together_from for one buffer, inline where it is hot (a
 * method copy made at its first read), the image's size known to the copy. Answers the buffer
 * (its node in its header), or null, having made nothing, where a collection would be due or
 * the frame or nodes frame has no room.
 */
template <uint32_t Words>
[[gnu::always_inline]] inline series_buffer* alloc_cells_from(const uint64_t (&image)[Words]) {
  frames::series_frame* f = frames::current;
  if (!f || !detail::node_slots || collector::detail::torture_left ||
      collector::detail::collecting || nodes::free_in_current() == 0)
    return nullptr;
  constexpr uint64_t bytes = uint64_t(Words) * 8;
  static_assert(bytes < frames::frame_size);
  if (uint64_t(f->end - f->bump) < bytes) return nullptr;
  uint8_t* p = f->bump;
  f->bump = p + bytes;
  check::expose(p, bytes);
  std::memcpy(p, image, bytes);
  frames::mark_start(f, p);
  nodes::node_frame& nf = nodes::frames[nodes::current];
  uintptr_t* slots = detail::node_slots;
  uint32_t free = nf.free_head;
  nf.free_head = uint32_t(slots[free] >> 1);
  nf.used += 1;
  slots[free] = reinterpret_cast<uintptr_t>(p);
  node_t node = first_node_id + free;
  uint64_t w0 = image[0] | fresh_cells_flags() | uint64_t(node) << 32;
  std::memcpy(p, &w0, 8);
  return reinterpret_cast<series_buffer*>(p);
}


/*
 * Buffers made from an image in one bump, each named in a cell of another: buffer i's header
 * at byte at[i].header of the image, and for i > 0 the series cell at byte at[i].link (in an
 * earlier buffer's cells) takes its node. The image's headers carry their flags whole, a fresh
 * buffer's included (as fresh_cells_flags gives them at the call); only the nodes are written
 * here. `starts` has a bit for each 8 bytes of the image, set where a buffer starts (the
 * frame's start bits, shifted into place). Answers the first buffer, or null, having made
 * nothing, where alloc_cells_together_from would be false. Inline: its one caller (a method
 * copy's body made at its first call) then saves its registers once.
 */
struct linked_buffer {
  uint32_t header, link;
};
[[gnu::always_inline]] inline series_buffer* alloc_cells_linked_from(const void* image,
                                                                     uint64_t bytes,
                                                                     const uint64_t* starts,
                                                                     const linked_buffer* at,
                                                                     uint32_t n) {
  frames::series_frame* f = frames::current;
  if (!f || !detail::node_slots || collector::detail::torture_left ||
      collector::detail::collecting || nodes::free_in_current() < n)
    return nullptr;
  if (bytes >= frames::frame_size || uint64_t(f->end - f->bump) < bytes) return nullptr;
  uint8_t* p = f->bump;
  f->bump = p + bytes;
  check::expose(p, bytes);
  std::memcpy(p, image, bytes);
  // The start bits a word of the image's at a time, each word's top bits carried into the next
  // (a carry is only left where a buffer starts, so the last one stays inside the bitmap).
  uint64_t bit = uint64_t(p - f->start) >> 3;
  uint64_t* to = f->starts + (bit >> 6);
  uint32_t shift = bit & 63, words = uint32_t((bytes + 511) >> 9);
  uint64_t w = starts[0];
  to[0] |= w << shift;
  uint64_t carry = (w >> 1) >> (63 - shift);
  for (uint32_t j = 1; j < words; ++j) {
    w = starts[j];
    to[j] |= w << shift | carry;
    carry = (w >> 1) >> (63 - shift);
  }
  if (carry) to[words] |= carry;
  nodes::node_frame& nf = nodes::frames[nodes::current];
  uintptr_t* slots = detail::node_slots;
  uint32_t free = nf.free_head;
  auto* first = reinterpret_cast<series_buffer*>(p + at[0].header);
  uint32_t next = uint32_t(slots[free] >> 1);
  slots[free] = reinterpret_cast<uintptr_t>(first);
  first->node = first_node_id + free;
  free = next;
  for (uint32_t i = 1; i < n; ++i) {
    uint8_t* b = p + at[i].header;
    next = uint32_t(slots[free] >> 1);
    slots[free] = reinterpret_cast<uintptr_t>(b);
    node_t node = first_node_id + free;
    free = next;
    reinterpret_cast<series_buffer*>(b)->node = node;
    reinterpret_cast<cell*>(p + at[i].link)->data2 = node;  // (a series cell's node)
  }
  nf.free_head = free;
  nf.used += n;
  prefetch_free_slots(slots, free);
  return first;
}

}  // namespace kaz::memory
