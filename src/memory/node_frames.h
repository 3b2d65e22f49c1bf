// Node frames: the fixed slots through which cells reach series buffers.
#pragma once

#include <cstdint>

#include "memory/series.h"

namespace kaz::memory::nodes {

/*
 * Node ids index one reserved array of slot words (detail::node_slots), cut into frames of
 * frame_stride ids of which the first frame_capacity are used. The array never moves, so a
 * node id reaches its buffer with one read. A slot word is one of:
 *   0                          taken, no buffer yet;
 *   a buffer address           in use (8-byte aligned, low three bits clear);
 *   (next free index << 1) | 1 free, linked within its frame (an index counts from first_node_id);
 *   (new node << 3) | 2        moved to another slot during the current collection.
 * Frames are committed when made and decommitted when released, so a stale id into a
 * released frame faults instead of reading garbage.
 */
constexpr uint32_t frame_shift = 14;
constexpr uint32_t frame_stride = 1u << frame_shift;
constexpr uint32_t frame_capacity = 10000;
constexpr uint32_t max_frames = 8192;
constexpr uint32_t no_slot = UINT32_MAX;

// Slots whose id is a multiple of 4096 are never handed out: they hold 0 and count as used.
// The native-stack scan takes a word equal to a node id for that node, and stale words that
// are sizes or offsets in pages are common (one such, left by the C library, kept 10-16 MB).
constexpr uint32_t withheld = 3;  // slots 0, 4096 and 8192 of each frame
inline bool is_withheld(uint32_t slot) { return (slot & 0xFFF) == 0; }
static_assert(first_node_id % 4096 == 0 && frame_stride % 4096 == 0 &&
              (frame_capacity - 1) / 4096 + 1 == withheld);
constexpr uintptr_t free_tag = 1;
constexpr uintptr_t forward_tag = 2;
constexpr uintptr_t tag_mask = 7;

struct alignas(32) node_frame {
  uint32_t free_head;     // index of the first free slot, no_slot when none or released (0: never made)
  uint32_t used;          // slots in use
  uint32_t born;          // collections run when it was made
  uint32_t used_at_last;  // used count seen by the previous collection
  uint32_t history;       // bit 0: used count unchanged at the last collection; older bits above
  bool in_use;            // committed and part of the table
  bool release;           // emptied by the collector; released at the end of the collection
  bool on_stack;          // one of its nodes was found on the native stack this collection
  bool target;            // received moved nodes this collection
  uint32_t readable;      // slots whose words can be read: frame_capacity while in use, else 0
};

extern node_frame frames[max_frames];
extern uint32_t frames_end;  // no frame at or above this index is in use
extern uint32_t current;     // where new nodes come from

void init();

inline uint32_t index_of(node_t n) { return n - first_node_id; }
inline node_t node_at(uint32_t frame, uint32_t slot) {
  return first_node_id + (frame << frame_shift) + slot;
}
inline uintptr_t* slot_of(node_t n) { return detail::node_slots + index_of(n); }

// True when the id lies in a committed frame's used range (its slot word can be read). An id
// below the first wraps to a frame index past the table.
static_assert(((uint64_t(1) << 32) - first_node_id) >> frame_shift >= max_frames);
inline bool in_table(node_t n) {
  uint32_t i = n - first_node_id;
  uint32_t f = i >> frame_shift;
  return f < max_frames && (i & (frame_stride - 1)) < frames[f].readable;
}

// True when the id names a slot that holds a buffer.
inline bool in_use(node_t n) {
  if (!in_table(n)) return false;
  uintptr_t v = *slot_of(n);
  return v != 0 && (v & tag_mask) == 0;
}

node_t alloc_slow();

// The slots of a frame, and how many of the current frame's are free.
inline uintptr_t* frame_slots(uint32_t f) { return detail::node_slots + (uint64_t(f) << frame_shift); }
inline uint32_t free_in_current() {
  const node_frame& f = frames[current];
  return f.free_head == no_slot ? 0 : frame_capacity - f.used;
}

// A fresh node whose slot holds 0.
inline node_t alloc() {
  node_frame& f = frames[current];
  if (f.free_head != no_slot) {
    uint32_t i = f.free_head;
    uintptr_t* slot = detail::node_slots + i;
    f.free_head = uint32_t(*slot >> 1);
    *slot = 0;
    ++f.used;
    return first_node_id + i;
  }
  return alloc_slow();
}

// Returns the node at `index` in the table `slots` (detail::node_slots, which a loop freeing
// many keeps in a local) to its frame's free list.
inline void free_at(uintptr_t* slots, uint32_t index) {
  node_frame& f = frames[index >> frame_shift];
  slots[index] = (uintptr_t(f.free_head) << 1) | free_tag;
  f.free_head = index;
  --f.used;
}
// Returns a node to its frame's free list.
inline void free(node_t n) { free_at(detail::node_slots, index_of(n)); }

// Returns many nodes to their frames' free lists, most of them in a row of one frame (a walk of
// dead buffers): that frame's list head and count are kept here, in registers, and written back
// when a node of another frame comes and at `finish`. Nothing else may take or free a node of
// that frame meanwhile.
struct free_batch {
  uint32_t frame = max_frames;  // none yet
  uint32_t head = 0;
  uint32_t count = 0;

  inline void free_at(uintptr_t* slots, uint32_t index) {
    uint32_t f = index >> frame_shift;
    if (f != frame) [[unlikely]]
      switch_to(f);
    slots[index] = (uintptr_t(head) << 1) | free_tag;
    head = index;
    ++count;
  }
  inline void finish() {
    if (frame == max_frames) return;
    frames[frame].free_head = head;
    frames[frame].used -= count;
    frame = max_frames;
  }
  inline void switch_to(uint32_t f) {
    finish();
    frame = f;
    head = frames[f].free_head;
    count = 0;
  }
};

// The node a moved node now lives at (the node itself when it did not move).
inline node_t forwarded(node_t n) {
  while (in_table(n)) {
    uintptr_t v = *slot_of(n);
    if ((v & tag_mask) != forward_tag) break;
    n = node_t(v >> 3);
  }
  return n;
}

// Slots free in frames that take new nodes.
uint64_t free_slots();

// Empties quiet, sparse frames into others (see node_frames.cpp); answers whether any moved.
bool compact(uint32_t quiet_bits);

// End of a collection: releases emptied and spare empty frames, updates use histories.
void after_collection(uint64_t used_before);

// Slots in use in all frames.
uint64_t used_slots();

}  // namespace kaz::memory::nodes
