// The compacting collector: its switch, its roots and the marking calls that root owners use.
#pragma once

#include <cstdint>

#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::collector {

/*
 * Roots. Everything the collector keeps alive is reached from:
 *   - registered root cells and root node slots (C++ globals; the collector may rewrite the
 *     node ids in them when it moves nodes out of a sparse node frame),
 *   - mark callbacks, which call the marking functions below on what their owner holds,
 *   - the native stack of the evaluation thread, scanned conservatively: a 4-byte-aligned
 *     word equal to a node in use keeps that node (and its frame: such a node id never
 *     changes), an 8-byte-aligned word pointing into a buffer keeps it and pins it in place.
 * Mark and sweep callbacks run inside a collection: they must not allocate, throw or run Kaz
 * code.
 *
 * Generations. A buffer that survives two collections is old (series_flag::old; after one it
 * is `survived`, so what lives across a single collection is not kept until the next full
 * one). Most collections are minor: they mark from the roots above and from the old buffers
 * that may hold young ones, and take every old buffer as live without reading it; compaction
 * then walks only the part of each frame filled since the last collection. A full collection
 * marks everything and compacts every frame where enough died; it runs when the old data has
 * doubled since the last one (16 MB at least), 16 collections after the last one at the latest,
 * and for `recycle`. The old buffers a minor collection reads: those written since the last
 * collection, those the last one read, those it made old that were written since they survived
 * their first (a young buffer they hold may still be young), context values blocks and hashtable
 * records (never clean), those the stack scan pins (C++ code may write through a pointer it took
 * before) and fixed series. What finds the old buffers written since: an old buffer no write
 * reached is clean, its stamp in the top half, so the first `_rw` access or bound change calls
 * `stamp_turned`, which remembers its node (`detail::remember`); an old node given a new buffer by
 * growth is remembered too. A buffer that survived one collection is clean the same way (but for
 * records and pinned ones), so its first write is seen too (a young node remembered so is read only
 * where something else reaches it). So every write of a node id into a buffer goes through the
 * stamp (DESIGN.md, Memory, rule 5); the exceptions are the values blocks (written in place by
 * `context::slot_to_write` and by the evaluator's slot pointers), which every minor collection
 * reads. External resources take the same rule: a slot that survived a collection
 * is released by a full one only.
 */

// Collections run only while the switch is on (start-up turns it on once the boot data is
// bound). Turning it on the first time reads the torture switches from the environment.
bool active();
void set_active(bool on);
bool collecting();

// The torture switches (read from KAZ_GC_TORTURE and KAZ_GC_MOVE_ALL when the collector is
// first turned on): a collection every `every` buffer allocations (0: off), and every unpinned
// buffer moved at every collection. Either one turns the heap verifier on.
void set_torture(uint32_t every, bool move_all);

// The census (KAZ_GC_CENSUS=1, read with the torture switches), for finding what keeps data
// alive: after each collection one line on standard error with the bytes that each kind of
// root kept (those first reached from it: the registered roots, the native stack, in a minor
// collection the old buffers read, the mark callbacks, the weak passes) and, after a full
// one, the stack words that kept the most, by their depth below the stack's top. Marking
// then runs root by root, so it costs more; what survives is the same.
void set_census(bool on);

// One full collection, whatever the switch (the `recycle` native).
void collect();
// One minor collection, whatever the switch.
void collect_young();
// A collection when the switch is on.
void collect_if_enabled();

// Read by `recycle` and `stats`.
struct counters {
  uint32_t cycles;      // collections run
  uint32_t node_moves;  // collections that moved nodes
};
namespace detail {
extern counters counts;
}
// (inline: a make reads it to tell whether its kept binding is still good)
inline counters stats() { return detail::counts; }

// Where the native-stack scan ends on the calling thread (the evaluation thread): the frame
// above which it holds nothing of the runtime's; nullptr takes the end of its stack. A
// collection on any other thread scans that thread's stack to its end.
void set_stack_base(const void* top);
// Zeroes 16 KB of the stack below the caller's frame: what earlier, deeper calls left there
// (node ids, since freed and given to new buffers) would otherwise be found by every scan
// while the frames later made there leave those words unwritten.
void clear_stack_below();

using callback = void (*)();
void add_mark_callback(callback f);     // runs after the registered roots are marked
void remove_mark_callback(callback f);
void add_sweep_callback(callback f);    // runs once marking is complete, before buffers move

void add_root_cells(cell* first, uint32_t count = 1);
void remove_root_cells(cell* first);
void add_root_node(node_t* slot);
void remove_root_node(node_t* slot);

// Marking. A slot is a 32-bit word holding a node id (in a cell, a buffer or a root); when
// the node was moved in this collection the slot is rewritten with its new id.
namespace detail {
// The value of a buffer's mark bit when it is marked. It flips at the end of each collection,
// so that every buffer that survived reads as unmarked again without being written; a new
// buffer takes the other value (`unmarked_bits`).
extern uint32_t mark_sense;
extern uint32_t unmarked;  // mark_sense ^ series_flag::mark
inline bool marked(const series_buffer* b) { return (b->flags & series_flag::mark) == mark_sense; }
inline uint32_t unmarked_bits() { return unmarked; }
// The nodes met last, as slots held them and as they are now (marking.cpp).
struct recent {
  node_t seen;
  node_t now;
};
constexpr uint32_t recent_entries = 256;  // indexed by the id's low byte
extern recent recently[recent_entries];
// A node met a moment ago: the slot is rewritten as it was then, and it is marked already.
inline bool met_recently(node_t* slot) {
  node_t n = *slot;
  const recent& r = recently[n & (recent_entries - 1)];
  if (n != r.seen) return false;
  if (r.now != n) *slot = r.now;
  return true;
}
bool mark_new_node(node_t* slot);
// The same, and a newly marked buffer's values (its context's) are marked next.
void mark_new_series(node_t* slot);
void mark_new_context(node_t* slot);
}  // namespace detail
// Marks the buffer only; true when newly marked. A node met a moment ago is answered inline.
inline bool mark_node(node_t* slot) {
  return !detail::met_recently(slot) && detail::mark_new_node(slot);
}
// mark_series: the buffer and, for cells, their values; mark_context: a context buffer, its
// table, its values and its owner. Inline, so that a datatype's marker in a file of its own
// makes no more calls than one in the collector would.
inline void mark_series(node_t* slot) {
  if (!detail::met_recently(slot)) detail::mark_new_series(slot);
}
inline void mark_context(node_t* slot) {
  if (!detail::met_recently(slot)) detail::mark_new_context(slot);
}
void mark_values(cell* first, cell* end);
void mark_cell(cell* c);
bool is_marked(node_t node);        // for sweep callbacks
node_t forwarded(node_t node);      // the node's id after this collection's node moves
bool nodes_moved();                 // whether this collection moved nodes

// Per-datatype marking: each datatype whose cells hold nodes registers the marker of their
// payload in its init, before the first collection; marking a cell is one call through the
// table. A type without a marker marks nothing. The context! marker also marks the header
// cell of every context buffer.
using type_marker = void (*)(cell* c);
void set_type_marker(uint32_t type, type_marker m);
type_marker get_type_marker(uint32_t type);

// A buffer flagged series_flag::record (a hashtable record, say) holds node ids of its own:
// when mark_series marks it, the record hook is called with its node and marks those (with
// mark_node or mark_series on the slots inside the record, so they can be rewritten). Marking
// a hashtable from its node is then mark_series on the record's node.
using record_hook = void (*)(node_t node);
void set_record_marker(record_hook m);
/*
 * Weak blocks. Marking a cell buffer flagged series_flag::weak asks the weak marker first: when
 * it answers true, the buffer's values are left to it (else they are marked as usual). Once
 * everything else is marked, the weak passes run, each followed by a drain, again and again
 * while one of them answers that it marked something: what a weak block keeps may depend on
 * what another of its entries keeps alive. Sweep callbacks then drop what was not kept.
 */
using weak_marker = bool (*)(node_t node);
void set_weak_marker(weak_marker m);
using weak_pass = bool (*)();
void add_weak_pass(weak_pass p);

// For the allocator.
namespace detail {
extern bool collecting;
// An old buffer written since the last collection, or an old node given a new buffer: the next
// minor collection reads it (0 is ignored).
void remember(node_t node);
extern uint32_t torture_left;  // allocations to the next torture collection; 0 when off
void torture_collect();
// Whether growing the heap by `bytes` should first run a collection.
bool due(uint64_t bytes);
// Whether a collection is due by the time the current series frame is full (set as allocation
// takes a frame): where code that may leave that frame runs next, a collection may run inside.
extern bool collection_near;
}  // namespace detail

}  // namespace kaz::collector
