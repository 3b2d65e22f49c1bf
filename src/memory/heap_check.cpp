// The heap verifier and the poisoning of dead memory.
#include "memory/heap_check.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory/node_frames.h"
#include "memory/series_frames.h"

namespace kaz::memory::check {

namespace {

// Builds with KAZ_ASAN always verify. Other builds verify only when KAZ_GC_VERIFY begins with '1'.
bool from_environment() {
#ifdef KAZ_ASAN
  return true;
#else
  const char* v = std::getenv("KAZ_GC_VERIFY");
  return v && v[0] == '1';
#endif
}

bool verify_on = from_environment();

// Poisoning is on whenever verifying is. This relies on verify_on being defined, and so
// initialized, earlier in this file than poison_on.
bool poison_from_environment() {
  const char* v = std::getenv("KAZ_GC_POISON");
  return verify_on || (v && v[0] == '1');
}


// Prints the check that failed, the address and a value, then aborts. Callers need no path for
// going on.
[[noreturn]] void fail(const char* what, const void* where, uint64_t value) {
  std::fprintf(stderr, "*** heap verifier: %s at %p (%llu)\n", what, where,
               static_cast<unsigned long long>(value));
  std::abort();
}

// There is one start bit for each 8 bytes of the frame. For example, offset 0x208 is bit 65, which
// is word 1, bit 1.
bool bit_set(const frames::series_frame* f, const uint8_t* at) {
  uint64_t bit = uint64_t(at - f->start) >> 3;
  return (f->starts[bit >> 6] >> (bit & 63)) & 1;
}

// A node word of a reachable cell is 0 or a node in use.
void check_node_word(uint32_t n, const cell* c) {
  if (n && !nodes::in_use(n)) fail("cell refers to a node not in use", c, n);
}

// Only cell types whose data2 names a node are checked, and strings also check data3.
void check_cells(series_buffer* b) {
  // (a context's two cells before its used part, where it has one: series_flag::context)
  const cell* from = b->flags & series_flag::context ? reinterpret_cast<const cell*>(b->data())
                                                     : b->cells();
  for (const cell* c = from; c < b->cells_tail(); ++c) {
    uint32_t t = type_of(c);
    if (is_any_block(t) || is_any_string(t) || t == type::binary || t == type::vector ||
        t == type::bitset || t == type::map) {
      check_node_word(c->data2, c);
      if (is_any_string(t)) check_node_word(c->data3, c);
    }
  }
}

// A buffer holding a node: header sane, node pointing back, no collector bits left.
void check_live(series_buffer* b) {
  // A clean buffer must have survived or be old, must not be a record, and must carry
  // watched_stamp.
  if ((b->flags & series_flag::clean) &&
      (!(b->flags & (series_flag::old | series_flag::survived)) ||
       (b->flags & series_flag::record) ||
       !(b->stamp & watched_stamp)))
    fail("clean buffer never survived, a record or with its stamp in the lower half", b, b->stamp);
  // Units from 1 to 16 bytes are accepted.
  uint32_t unit = b->unit();
  if (unit == 0 || unit > 16) fail("bad unit", b, unit);
  if (b->size % 16) fail("size not a multiple of 16", b, b->size);
  if (b->offset > b->tail || b->tail > b->size) fail("offset or tail outside data", b, b->tail);
  // After a collection, no mark or pin may remain on a buffer.
  if ((b->flags & series_flag::pinned) || collector::detail::marked(b)) fail("mark left set", b, b->flags);
  if (!nodes::in_use(b->node) || buffer_of(b->node) != b) fail("node does not point back", b, b->node);
  // Fixed series (the evaluation stacks) are marked by their owners, not through their cells.
  if (unit == 16 && !(b->flags & series_flag::fixed)) check_cells(b);
}

// Walks each frame from start to bump by each buffer's occupied size, counting live buffers.
// Frames must appear in ascending address order.
uint64_t verify_frames() {
  uint64_t live = 0;
  for (size_t i = 0; i < frames::list.size(); ++i) {
    frames::series_frame* f = frames::list[i];
    if (i && frames::list[i - 1] >= f) fail("frame list out of order", f, i);
    if (f->bump < f->start || f->bump > f->end) fail("bump outside frame", f, 0);
    uint64_t buffers = 0;
    for (uint8_t* p = f->start; p < f->bump;) {
      auto* b = reinterpret_cast<series_buffer*>(p);
      if (!(b->flags & series_flag::always)) fail("not a buffer header", b, b->flags);
      if (!bit_set(f, p)) fail("start bit missing", b, 0);
      // A buffer reaching past bump would lead the walk beyond the frame's data.
      if (p + frames::occupied(b) > f->bump) fail("buffer runs past bump", b, b->size);
      if (b->flags & series_flag::live) {
        check_live(b);
        // Old buffers may lie anywhere, but young buffers only at or above f->young.
        if (p < f->young && !(b->flags & series_flag::old)) fail("young buffer below young", b, 0);
        ++live;
      }
      ++buffers;
      p += frames::occupied(b);
    }
    uint64_t bits = 0;
    // Counts the bitmap words that cover the bytes up to bump. For example, 1000 bytes is 125
    // bits, which rounds up to 2 words.
    uint64_t words = ((uint64_t(f->bump - f->start) >> 3) + 63) >> 6;
    for (uint64_t w = 0; w < words; ++w) bits += uint64_t(__builtin_popcountll(f->starts[w]));
    // Each set start bit must belong to a buffer the walk found.
    if (bits != buffers) fail("stray start bits", f, bits);
  }
  return live;
}

// Counts big series, checking their back links and flag, and fixed series, all as live.
uint64_t verify_others() {
  uint64_t live = 0;
  for (frames::big_series* b = frames::big_head; b; b = b->next) {
    if (b->next && b->next->prev != b) fail("big series list broken", b, 0);
    if (!(b->buffer()->flags & series_flag::big)) fail("big flag missing", b, 0);
    check_live(b->buffer());
    ++live;
  }
  for (series_buffer* b : frames::fixed) {
    check_live(b);
    ++live;
  }
  return live;
}

// A slot without the free tag counts as used. It must hold no forward, and a non-null buffer in it
// must be live and name the same node.
uint64_t verify_nodes() {
  uint64_t used_total = 0;
  for (uint32_t f = 0; f < nodes::frames_end; ++f) {
    const nodes::node_frame& fr = nodes::frames[f];
    if (!fr.in_use) continue;
    uint32_t used = 0, free = 0;
    for (uint32_t s = 0; s < nodes::frame_capacity; ++s) {
      node_t n = nodes::node_at(f, s);
      uintptr_t v = *nodes::slot_of(n);
      if (v & nodes::free_tag) continue;
      if ((v & nodes::tag_mask) != 0) fail("forward left in a node slot", nodes::slot_of(n), v);
      ++used;
      auto* b = reinterpret_cast<series_buffer*>(v);
      if (b && (b->node != n || !(b->flags & series_flag::live)))
        fail("node names a dead buffer", b, n);
    }
    // Follows the free list, whose next index is the slot value shifted right by 1. An index
    // outside this frame, or more entries than the capacity, which stops a cycle, fails.
    for (uint32_t i = fr.free_head; i != nodes::no_slot; ++free) {
      if (i >> nodes::frame_shift != f || (i & (nodes::frame_stride - 1)) >= nodes::frame_capacity ||
          free > nodes::frame_capacity)
        fail("node free list broken", &fr, i);
      i = uint32_t(memory::detail::node_slots[i] >> 1);
    }
    if (used != fr.used) fail("node frame used count wrong", &fr, used);
    // Frames marked release skip the free-list length check.
    if (!fr.release && free != nodes::frame_capacity - used) fail("free list length wrong", &fr, free);
    used_total += used;
  }
  return used_total;
}

}  // namespace

bool poison_on = poison_from_environment();

bool verifying() { return verify_on; }
// Turning verification on also turns poisoning on. Turning it off leaves poisoning as it was.
void set_verifying(bool on) {
  verify_on = on;
  if (on) poison_on = true;
}

void set_poisoning(bool on) { poison_on = on; }

namespace {

// A snapshot of one clean buffer, its node and a hash of its bounds and bytes.
struct clean_note {
  node_t node;
  uint64_t hash;
};
std::vector<clean_note> clean_notes;

// Notes live, clean buffers whose unit is one cell, and clean records.
bool noted(const series_buffer* b) {
  return (b->flags & (series_flag::clean | series_flag::live)) ==
             (series_flag::clean | series_flag::live) &&
         (b->unit() == sizeof(cell) || (b->flags & series_flag::record));
}

// Offset and tail seed the hash, then each byte from head to tail is XORed in and multiplied.
uint64_t hash_of(const series_buffer* b) {
  uint64_t h = 1469598103934665603ull ^ (uint64_t(b->offset) << 32 | b->tail);
  for (const uint8_t* p = b->head(); p < b->tail_ptr(); ++p) h = (h ^ *p) * 1099511628211ull;
  return h;
}

}  // namespace

// Snapshots every noted buffer in the frames and the big series. Fixed series are not walked.
void record_clean() {
  clean_notes.clear();
  for (frames::series_frame* f : frames::list)
    for (uint8_t* p = f->start; p < f->bump; p += frames::occupied(reinterpret_cast<series_buffer*>(p))) {
      auto* b = reinterpret_cast<series_buffer*>(p);
      if (noted(b)) clean_notes.push_back({b->node, hash_of(b)});
    }
  for (frames::big_series* g = frames::big_head; g; g = g->next)
    if (noted(g->buffer())) clean_notes.push_back({g->buffer()->node, hash_of(g->buffer())});
}

// Nodes freed since the snapshot are skipped, as are buffers no longer clean. Clearing the notes
// pairs each record_clean with one verify_clean.
void verify_clean() {
  for (const clean_note& n : clean_notes) {
    if (!nodes::in_use(n.node)) continue;
    series_buffer* b = buffer_of(n.node);
    if (noted(b) && hash_of(b) != n.hash) fail("clean buffer written without its stamp", b, n.node);
  }
  clean_notes.clear();
}

// Null node slots count as used, so used may exceed live, but it may never fall short of it.
void verify_heap() {
  uint64_t live = verify_frames() + verify_others();
  uint64_t used = verify_nodes();
  // Every node in use names a live buffer, and every live buffer has its node.
  if (used < live) fail("live buffers without nodes", nullptr, live - used);
}

}  // namespace kaz::memory::check
