// What the parts of the collector share (collector.cpp runs them in order).
#pragma once

#include <vector>

#include "memory/series.h"

namespace kaz::collector::internal {

// Empties the mark stack, marking everything reachable from what it holds.
void drain();
// Clears mark_node's memory of the node it last marked (marking begins or ends: the marks and
// the renumbering it knew of are then cleared).
void forget_last_marked();

// What the native-stack scan found: node ids in use (their frames flagged on_stack) and
// buffers that pointers point into (flagged pinned).
struct stack_finds {
  std::vector<node_t> nodes;
  std::vector<series_buffer*> pinned;
};
// Scans the calling thread's stack from the current stack pointer up to `top`.
void scan_native_stack(const void* top, stack_finds& out);
// For the census: the depth below `top` (in bytes) of the outermost stack word holding each of
// `nodes` (0 where none does), by a scan of its own from the caller's frame.
std::vector<uint32_t> depths_on_stack(const void* top, const std::vector<node_t>& nodes);
// The same for the words that point into each of `buffers` (from its header to 16 bytes past
// its data, as the scan reads them).
std::vector<uint32_t> pointer_depths_on_stack(const void* top,
                                              const std::vector<series_buffer*>& buffers);

// Bytes the heap may grow by before the next collection: 16 MB, or what the last full
// collection found live when more.
uint64_t growth_allowance();
// The same for a heap that holds `live` bytes.
uint64_t growth_for(uint64_t live);

// Slides live buffers together where enough died (or, with move_all, moves every unpinned
// one), fixes their nodes, releases the nodes of dead buffers, sweeps big and retired fixed
// series, makes every survivor old, clears the pins (`pinned`: the buffers the stack scan
// pinned) and flips the mark bit's sense, so that every survivor reads as unmarked. A minor
// collection (`full` false) looks only at what each frame got since the last collection.
// Empty frames that stayed unused go back to the system; with `give_back` (an explicit
// collection) all but one growth allowance of free room.
void compact(bool move_all, bool full, bool give_back,
             const std::vector<series_buffer*>& pinned);

// Full collections run, this one counted.
extern uint32_t full_collections;

// series_flag::old during a minor collection (an old buffer counts as marked), else 0.
extern uint32_t sticky;
// The old buffers every minor collection reads: hashtable records (what they hold lies in
// buffers of their own, written through them).
extern std::vector<node_t> always_read;
constexpr uint32_t read_always = series_flag::record;
// The buffers that became old in this collection and were written since the one before (those
// not written hold nothing young).
extern std::vector<node_t> promoted;
// Marks what an old buffer holds (its node is not marked: a minor collection takes it as live).
void trace(node_t node);

}  // namespace kaz::collector::internal
