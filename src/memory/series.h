// Series memory: nodes and series buffers, the primitives every datatype builds on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/cell.h"

namespace kaz {

// A node id names one series buffer for its whole life, while the collector moves the buffer.
// Ids start at 0x10000, so small integers never look like one; 0 means "no node".
using node_t = uint32_t;
constexpr node_t first_node_id = 0x10000;

// Flag bits of a series buffer (the low five bits hold the unit size).
namespace series_flag {
constexpr uint32_t unit_mask = 0x1F;
constexpr uint32_t live = 0x80000000;       // cleared on a buffer left behind by growth
constexpr uint32_t always = 0x20000000;     // set on every buffer
constexpr uint32_t head_room = 0x10000000;  // made with offset in the middle of the data area
constexpr uint32_t mark = 0x08000000;       // collector mark
constexpr uint32_t pinned = 0x04000000;     // found on the native stack: stays put this collection
constexpr uint32_t record = 0x02000000;     // holds node ids of its own (collector record hook)
constexpr uint32_t big = 0x01000000;        // lives in a region of its own
constexpr uint32_t context = 0x00400000;    // a context's, its used part after its two cells
constexpr uint32_t fixed = 0x00100000;      // never moves, never collected
constexpr uint32_t watched = 0x00200000;    // its writes are counted (compiled code runs it)
constexpr uint32_t watched_values = 0x00800000;  // the same, counted apart (words' values)
constexpr uint32_t planned = 0x00001000;   // the same, counted apart (make's plans of objects)
constexpr uint32_t watch_kinds = watched | watched_values | planned;
constexpr uint32_t complement = 0x00080000; // bitset! complement
constexpr uint32_t library = 0x00040000;    // code of the library (errors keep the user's Near)
constexpr uint32_t owned = 0x00020000;      // owned by a reactive object
constexpr uint32_t weak = 0x00010000;       // values marked through the weak marker
constexpr uint32_t values = 0x40000000;     // a context's values block (its moves are counted)
constexpr uint32_t old = 0x00008000;        // survived two collections: live until a full one
constexpr uint32_t clean = 0x00004000;      // old, and not written since the last collection
constexpr uint32_t survived = 0x00002000;   // survived one collection
constexpr uint32_t stand_ins = 0x00000800;  // a values block that may hold type::stand_in cells
constexpr uint32_t frozen = 0x00000400;     // a block of a method's frozen body (object_methods.cpp)
// What a copy of a buffer never takes from its source.
constexpr uint32_t generation = old | clean | survived;
}  // namespace series_flag

namespace memory::detail {
extern uint32_t stamp_epoch;  // memory/series.cpp
extern uint64_t watched_writes;
extern uint64_t watched_value_writes;
extern uint64_t planned_writes;
extern uint32_t planned_epoch;
extern uint32_t value_watches_dropped;
extern uint64_t values_moves;
extern uint64_t watch_counts;  // the three counts' sum
}  // namespace memory::detail

namespace memory {
// Changes each time some buffer's stamp wraps around: stamps kept from before are stale.
inline uint32_t stamp_epoch() { return detail::stamp_epoch; }
// Count the writes to watched buffers of each kind (and whatever else a watcher counts as
// one): while a count stays the same, no buffer watched by it changed.
inline uint64_t watched_writes() { return detail::watched_writes; }
inline uint64_t watched_value_writes() { return detail::watched_value_writes; }
inline uint64_t planned_writes() { return detail::planned_writes; }
// Changes each time the stamp of a buffer watched for plans wraps (a part of the stamp epoch
// that only the writes to those buffers move, not other buffers' watches).
inline uint32_t planned_epoch() { return detail::planned_epoch; }
inline void count_watched_write() {
  ++detail::watched_writes;
  ++detail::watch_counts;
}
inline void count_watched_value_write() {
  ++detail::watched_value_writes;
  ++detail::watch_counts;
}
// A buffer watched for values and written this many times is watched no more (the write that
// drops the watch is counted, and so are the drops).
constexpr uint32_t noisy_writes = 1024;
inline uint32_t value_watches_dropped() { return detail::value_watches_dropped; }
// Counts the times a context's values block may have moved (grown into a new buffer, its big
// region moved or grown, or any collection): while it stays the same, a pointer into one stays
// good.
inline uint64_t values_moves() { return detail::values_moves; }
inline void count_values_move(uint32_t flags) {
  if (flags & series_flag::values) {
    ++detail::values_moves;
    ++detail::watch_counts;
  }
}
inline void count_values_moves() {
  ++detail::values_moves;
  ++detail::watch_counts;
}
// The sum of the three counts above: while it stays the same, none of them changed.
inline uint64_t watch_counts() { return detail::watch_counts; }

// A watched buffer's stamp has its top bit set (unwatched stamps stay below it), so that the
// one test renewing a stamp makes for its wrap also finds the writes to count.
constexpr uint32_t watched_stamp = 0x80000000u;
}  // namespace memory

struct series_buffer;

// A header field holding one bound of the used part: reads as a uint32_t, and every change of
// it renews the stamp of the buffer it lies in (it is never copied out as itself).
template <unsigned Position>
class series_bound {
 public:
  series_bound() = default;
  series_bound(const series_bound&) = delete;
  operator uint32_t() const { return value_; }
  series_bound& operator=(uint32_t v) {
    value_ = v;
    renew();
    return *this;
  }
  series_bound& operator=(const series_bound& other) { return *this = uint32_t(other); }
  series_bound& operator+=(uint32_t v) { return *this = value_ + v; }
  series_bound& operator-=(uint32_t v) { return *this = value_ - v; }
  // Sets the bound of a header being filled in, whose stamp is not written yet: renewing it
  // would read fresh memory first, and a page read before it is written faults twice.
  void start(uint32_t v) { value_ = v; }

 private:
  inline void renew();
  uint32_t value_;
};

/*
 * A series buffer: this header, then `size` bytes of data. Offset and tail are byte offsets from
 * the start of the data area, never addresses, so a buffer can be moved by one memmove. The used
 * part is [offset, tail); its length in units is (tail - offset) / unit.
 *
 * The stamp counts the writes: data is read through the const accessors, and the `_rw` ones,
 * which hand out writable pointers, renew the stamp (as does any change of offset or tail).
 * Growth carries it on to the node's new buffer, so the stamps a node shows never repeat
 * between two collections (barring a wrap, which changes the stamp epoch): what is derived
 * from a node's contents stays valid while its stamp does, until a collection, which may free
 * nodes, give their ids to others or renumber them. A pointer from a `_rw` accessor is used
 * for the writes at hand, never kept across code that may look at the stamp (an evaluation).
 */
struct series_buffer {
  uint32_t flags;
  node_t node;                  // the node that points at this buffer; 0 once replaced by growth
  uint32_t size;                // bytes of the data area, a multiple of 16
  series_bound<12> offset;      // first used byte
  series_bound<16> tail;        // past the last used byte
  uint32_t stamp;               // modification stamp (also keeps the data area 8-byte aligned)

  uint32_t unit() const { return flags & series_flag::unit_mask; }
  uint32_t used_bytes() const { return tail - offset; }
  uint32_t length() const { return (tail - offset) / unit(); }
  // The same for a buffer of cells, without the division by a unit read at run time.
  uint32_t cell_count() const { return (tail - offset) / sizeof(cell); }

  const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
  const uint8_t* head() const { return data() + offset; }
  const uint8_t* tail_ptr() const { return data() + tail; }
  const uint8_t* end() const { return data() + size; }
  const cell* cells() const { return reinterpret_cast<const cell*>(head()); }
  const cell* cells_tail() const { return reinterpret_cast<const cell*>(tail_ptr()); }

  void renew_stamp() {
    if (static_cast<int32_t>(++stamp) < 0) [[unlikely]] stamp_turned();
  }
  // A stamp in the top half: an unwatched one wraps (a new epoch), a watched one counts a write,
  // a clean one is remembered for the next collection.
  [[gnu::cold]] void stamp_turned();
  uint8_t* data_rw() {
    renew_stamp();
    return reinterpret_cast<uint8_t*>(this + 1);
  }
  uint8_t* head_rw() { return data_rw() + offset; }
  uint8_t* tail_rw() { return data_rw() + tail; }
  cell* cells_rw() { return reinterpret_cast<cell*>(head_rw()); }
  cell* cells_tail_rw() { return reinterpret_cast<cell*>(tail_rw()); }
  // cells_rw() where renewing the stamp is a count and nothing more, else null, nothing done
  // (a watched or clean buffer, a wrap): for a path that makes no call.
  cell* cells_rw_counted() {
    uint32_t next = stamp + 1;
    if (static_cast<int32_t>(next) < 0) return nullptr;
    stamp = next;
    return reinterpret_cast<cell*>(reinterpret_cast<uint8_t*>(this + 1) + offset);
  }
};
static_assert(sizeof(series_buffer) == 24, "buffer header is six words");

namespace memory {
// Watching a buffer (`kind`: series_flag::watched, watched_values or planned) moves its stamp
// to the watched half, which readers of its stamp see as a change; a collection, after which
// no stamp is trusted, is where watching ends. Each watcher ends its own kinds.
void watch(series_buffer* s, uint32_t kind);
inline void unwatch(series_buffer* s,
                    uint32_t kinds = series_flag::watched | series_flag::watched_values) {
  s->flags &= ~kinds;
  if (!(s->flags & (series_flag::clean | series_flag::watch_kinds))) s->stamp &= ~watched_stamp;
}
// An old buffer that no write reached since the last collection is clean: its stamp moves to
// the top half, so the test that renewing a stamp makes for its wrap finds its next write, which
// has the collector remember it (collector.h, Generations).
void make_clean(series_buffer* s);
// A write that renews no stamp (a context's values slot written in place, or a pointer to one
// kept to write through until the next collection): an old buffer clean until now is
// remembered for the next collection, as its stamp's renewal would have it.
void note_first_write(series_buffer* s);
inline void note_write(series_buffer* s) {
  if (s->flags & series_flag::clean) [[unlikely]] note_first_write(s);
}
// Clean no more (its stamp back in the lower half unless it is watched); nothing is remembered.
inline void make_dirty(series_buffer* s) {
  if (!(s->flags & series_flag::clean)) return;
  s->flags &= ~series_flag::clean;
  if (!(s->flags & series_flag::watch_kinds)) s->stamp &= ~watched_stamp;
}
}  // namespace memory

template <unsigned Position>
inline void series_bound<Position>::renew() {
  reinterpret_cast<series_buffer*>(reinterpret_cast<uint8_t*>(this) - Position)->renew_stamp();
}
static_assert(offsetof(series_buffer, offset) == 12 && offsetof(series_buffer, tail) == 16,
              "bounds know where they lie");

namespace memory {

namespace detail {
extern uintptr_t* node_slots;  // one word per node id from first_node_id (node_frames.h)
}

// The buffer behind a node: O(1), one table read. The answer is valid until the next call that
// can allocate (see the rules for C++ code in DESIGN.md).
inline series_buffer* buffer_of(node_t node) {
  // In 64 bits the offset folds into the load's displacement (a node id is never below the
  // first).
  return reinterpret_cast<series_buffer*>(detail::node_slots[uint64_t(node) - first_node_id]);
}

// True when the id names a node in use (a live series).
bool valid_node(node_t node);

// Sets up the node table and the first frames; allocation does it on first use too.
void init();

// Largest number of bytes one series may hold; bigger requests raise internal no-memory.
constexpr uint64_t max_series_bytes = uint64_t(1) << 31;

// New series of `count` units of `unit` bytes (1, 2, 4 or 16); `offset` is the start of the used
// part in units, or -1 for head room (offset and tail in the middle of the data area).
node_t new_series(uint32_t count, uint32_t unit, int32_t offset);
node_t alloc_cells(uint32_t count);          // empty block buffer with room for count cells
node_t alloc_cells_cleared(uint32_t count);  // the same, every cell of the data area unset!
/*
 * Several empty block buffers made together, out[i] with room for counts[i] cells (at least 1
 * each, at most what a frame holds together): one bump of the current frame and their nodes
 * taken in a row when the frame has room, else one by one, each of which may collect (the
 * nodes made so far are kept by `out`, which must lie on the caller's stack).
 */
void alloc_cells_together(const uint32_t* counts, uint32_t n, node_t* out);
// The same in one bump only: false, having made nothing, where that would take a collection or
// a new frame (the caller then clears what of `out` it has not filled, and takes the way above).
bool alloc_cells_together_in_place(const uint32_t* counts, uint32_t n, node_t* out);
/*
 * The same in one bump, the buffers' headers and cells copied from `image` (`bytes` of them,
 * laid out as the bump lays them out; each header's size, offset, tail and stamp as they are to
 * be, its flags those it takes beyond a fresh buffer's), buffer i's header at byte at[i]: the
 * fresh buffer's flags and the node are added here. False, having made nothing, as above.
 */
bool alloc_cells_together_from(const void* image, uint64_t bytes, const uint32_t* at, uint32_t n,
                               node_t* out);
// (One buffer so made from an image: alloc_cells_from, series_frames.h. Several so made, each
// named in a cell of an earlier one: alloc_cells_linked_from, there.)
// Lays out a buffer's header in such an image: its flags beyond a fresh buffer's, its size,
// offset and tail in bytes, and stamp 1 (the one write of its cells).
inline void lay_out_header(uint8_t* at, uint32_t flags, uint32_t size, uint32_t offset,
                           uint32_t tail) {
  uint64_t w[3] = {flags, size | uint64_t(offset) << 32, tail | uint64_t(1) << 32};
  std::memcpy(at, w, sizeof w);
}
node_t alloc_bytes(uint32_t count);          // empty byte buffer (room for 16 when count is 0)
node_t alloc_units(uint32_t count, uint32_t unit);  // count 0 asks for 16 bytes' worth
node_t alloc_bytes_filled(uint32_t count, uint8_t byte);  // every data byte set
node_t alloc_fixed_series(uint32_t count, uint32_t unit, uint32_t offset);  // never moves

void set_series_flags(node_t node, uint32_t bits);

// Growth: a new buffer of `new_size` bytes (0 doubles) takes the node; the old one is left dead.
series_buffer* expand_series(series_buffer* s, uint32_t new_size);
series_buffer* expand_series_copy(series_buffer* s, uint32_t new_size);
series_buffer* expand_series_fill(series_buffer* s, uint32_t new_size, uint8_t byte);

// Growth of a big series (one in a region of its own) to `new_size` data bytes with its data
// kept where it is, without a copy: the region grows, and may move with the node following,
// so every pointer into the buffer is stale after it. Answers the buffer, or null (nothing
// changed) for a buffer that is not big or a region that cannot grow.
series_buffer* grow_big_series(series_buffer* s, uint32_t new_size);

node_t copy_series(series_buffer* s);  // same size, flags, used bytes
node_t copy_part(series_buffer* s, uint32_t index, uint32_t length);  // units, owned bit cleared

// Makes room for n more bytes at the tail (growing when needed) and moves the tail past them.
// Answers the buffer (possibly a new one); the old tail is at tail - n.
series_buffer* reserve_tail(series_buffer* s, uint32_t n);
// The same for a buffer that keeps growing at its tail: one that outgrows its data area and
// would take region_growth_bytes or more moves to a region of its own, where later growth keeps
// its pages (grow_big_series) instead of copying them into fresh ones. Every pointer into the
// buffer is stale after a growth, as after grow_big_series.
constexpr uint64_t region_growth_bytes = uint64_t(256) << 10;
series_buffer* reserve_tail_in_region(series_buffer* s, uint32_t n);
// A buffer of cells whose head advanced (the cells before its offset unused) and whose used
// part with `n` bytes more fits its data area: that part moved down to the start, offset 0
// (true); false, nothing done, otherwise.
bool slide_to_start(series_buffer* s, uint64_t n);

// Appends one cell (header unset!, payload not written) at the tail, growing when full.
cell* append_cell_growing(node_t node);
inline cell* append_cell(node_t node) {
  series_buffer* s = buffer_of(node);
  if (uint64_t(s->tail) + sizeof(cell) > s->size) return append_cell_growing(node);
  cell* c = s->cells_tail_rw();
  c->header = type::unset;
  s->tail += sizeof(cell);
  return c;
}
// The same on the block a cell refers to (its node in word 2).
inline cell* append_to_block(const cell* block) { return append_cell(block->data2); }

// Data areas are multiples of 16 bytes.
inline uint64_t round16(uint64_t n) { return (n + 15) & ~uint64_t(15); }

}  // namespace memory
}  // namespace kaz
