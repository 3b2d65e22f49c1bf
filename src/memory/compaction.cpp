/*
 * Compaction: in a frame with enough dead bytes, live buffers slide down within their frame or
 * into the free end of an earlier frame; a pinned buffer stays where it is and the space before
 * it becomes a filler (a dead header whose size covers the gap), so a frame can always be
 * walked from buffer to buffer. Runs of adjacent buffers going to adjacent places move with one
 * memmove. A moved buffer's node is pointed at its new place; the node of a dead buffer goes
 * back to its frame. A frame that is mostly live stays as it is, each run of dead buffers in it
 * turned into one filler: data that stays live is not copied at every collection. With
 * move_all (the torture switch) every unpinned buffer is copied into fresh frames instead, so
 * a stale pointer anywhere shows at once.
 */
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "memory/gc_internal.h"
#include "memory/heap_check.h"
#include "memory/node_frames.h"
#include "memory/os_memory.h"
#include "memory/series_frames.h"
#include "runtime/tracked_alloc.h"

namespace kaz::collector::internal {

namespace {

using memory::frames::big_series;
using memory::frames::series_frame;
namespace frames = memory::frames;
namespace nodes = memory::nodes;
namespace check = memory::check;

uint64_t room(const series_frame* f) { return uint64_t(f->end - f->bump); }

// A dead buffer's node goes back to its frame. A buffer names a node that holds it, or none
// (left by growth, a filler): node ids change only as marking renumbers them, which follows
// every buffer, and a node is freed only here and by the sweep of big series.
inline void release_dead(series_buffer* b) {
  node_t n = b->node;
  if (n && *nodes::slot_of(n) == reinterpret_cast<uintptr_t>(b)) nodes::free(n);
}

// A pending move of adjacent buffers to adjacent places.
struct run {
  uint8_t* from = nullptr;
  uint8_t* to = nullptr;
  uint64_t bytes = 0;

  void flush() {
    if (bytes && from != to) {
      check::expose(to, bytes);
      std::memmove(to, from, bytes);
    }
    bytes = 0;
  }
  void add(uint8_t* src, uint8_t* dst, uint64_t n) {
    if (bytes && from + bytes == src && to + bytes == dst) {
      bytes += n;
      return;
    }
    flush();
    from = src, to = dst, bytes = n;
  }
};

// Where buffers leaving their frame go: the free end of an earlier frame (normal mode, while
// it has more than min_room left), or fresh frames (move_all).
struct outside {
  bool move_all;
  series_frame* spill = nullptr;
  std::vector<series_frame*> fresh;
  series_frame* last = nullptr;  // the frame the last place taken lies in

  uint8_t* take(uint64_t bytes) {
    if (move_all) {
      if (fresh.empty() || room(fresh.back()) < bytes) {
        series_frame* f = make_fresh(bytes);
        if (!f) return nullptr;
        fresh.push_back(f);
      }
      return bump(last = fresh.back(), bytes);
    }
    if (!spill || room(spill) < bytes) return nullptr;
    uint8_t* p = bump(last = spill, bytes);
    if (room(spill) <= frames::min_room) spill = nullptr;
    return p;
  }

  static uint8_t* bump(series_frame* f, uint64_t bytes) {
    uint8_t* p = f->bump;
    f->bump += bytes;
    frames::mark_start(f, p);
    return p;
  }

  // A frame not yet on the list (the list is being walked), with room for `bytes`.
  static series_frame* make_fresh(uint64_t bytes) {
    series_frame* f = frames::new_frame(std::max(frames::frame_size, bytes), true);
    if (!f) return nullptr;
    frames::list.erase(std::find(frames::list.begin(), frames::list.end(), f));
    f->young = nullptr;  // found as compaction places young buffers in it
    return f;
  }
};

// A buffer that stays: marked, or old in a minor collection, and holding a node (fillers and
// buffers left behind by growth hold none, whatever their bits read).
inline bool stays(const series_buffer* b) {
  return b->node && (collector::detail::marked(b) || (b->flags & sticky));
}

// A full collection marks every survivor and then flips the mark bit's sense; a minor one marks
// only young buffers, so it leaves the sense and gives each young survivor the unmarked bit.
bool full_pass = false;
inline uint32_t survivor_bits() {
  return full_pass ? collector::detail::mark_sense : collector::detail::unmarked;
}

/*
 * A buffer is old once it survived two collections: an object alive at one collection and
 * dropped soon after (most are) never becomes old, so what it made meanwhile and holds is not
 * kept alive by it until the next full collection. An old hashtable record is never clean
 * (every minor collection reads it); any other old buffer, and a survivor, is clean until its
 * next write. Answers whether the buffer is still young.
 * (Inline in the walk: as a call, the walk's state was saved and reloaded around it.)
 */
[[gnu::always_inline]] inline bool promote(series_buffer* b) {
  uint32_t flags = b->flags;
  if (flags & series_flag::old) return false;
  if (!(flags & series_flag::survived)) {
    b->flags = (flags & ~series_flag::mark) | series_flag::survived | survivor_bits();
    // Clean from here, so that a write before the next collection is seen (a pinned buffer's
    // holder may write through its pointer unseen).
    if (!(flags & (read_always | series_flag::pinned))) memory::make_clean(b);
    return true;
  }
  b->flags = (flags & ~(series_flag::mark | series_flag::survived)) | series_flag::old |
             survivor_bits();
  if (flags & read_always) {
    always_read.push_back(b->node);
  } else if (!(flags & series_flag::clean)) {
    // Written since it survived the last collection: it may hold a buffer young after this one.
    memory::make_clean(b);
    promoted.push_back(b->node);
  }
  return false;
}

// Where the first young buffer of a frame lies after compaction, as they are placed.
inline void young_at(series_frame* f, uint8_t* at) {
  if (!f->young || at < f->young) f->young = at;
}

// A dead header covering `bytes` from `at`, its mark bit as a survivor's (it reads unmarked
// after the collection).
void write_filler(series_frame* f, uint8_t* at, uint64_t bytes) {
  auto* h = reinterpret_cast<series_buffer*>(at);
  h->flags = series_flag::always | survivor_bits();
  h->node = 0;
  h->size = uint32_t(bytes - frames::header_bytes);
  h->offset.start(0);
  h->tail.start(0);
  // (the stamp set before the data is reached: a dead buffer's left in the top half would turn)
  h->stamp = 0;
  check::fill(h->data_rw(), h->size, check::freed_byte);
  check::hide(h->data(), h->size);
  frames::mark_start(f, at);
  f->filler += bytes;
}

/*
 * A frame is compacted when at least this part of its used bytes is dead (1/4, its fillers
 * counted): below that its live buffers stay where they are, each run of dead ones becoming a
 * filler, so that data that lives long is not copied again at every collection, at the cost of
 * dead room kept until more of the frame dies. A frame where nothing died since the last
 * collection (marking counted its live bytes) is not walked, but for the part filled since.
 */
constexpr uint64_t dead_share_shift = 2;

// Leaves a frame's live buffers in place; each run of dead buffers between them becomes one
// filler, and a run at its end free room.
void keep_frame(series_frame* f) {
  check::expose(f->start, uint64_t(f->bump - f->start));
  f->filler = 0;
  uint8_t* dead = nullptr;  // start of the run of dead buffers being passed
  for (uint8_t* p = f->start; p < f->bump;) {
    auto* b = reinterpret_cast<series_buffer*>(p);
    uint64_t bytes = frames::occupied(b);
    if (!stays(b)) {
      release_dead(b);
      if (dead)
        frames::clear_start(f, p);  // the filler covers it
      else
        dead = p;
    } else {
      if (promote(b)) young_at(f, p);
      if (dead) write_filler(f, dead, uint64_t(p - dead));
      dead = nullptr;
    }
    p += bytes;
  }
  if (dead) {  // the dead end of the frame is free room again
    frames::clear_start(f, dead);
    check::fill(dead, uint64_t(f->bump - dead), check::freed_byte);
    check::hide(dead, uint64_t(f->end - dead));
    f->bump = dead;
  }
}

[[noreturn, gnu::cold]] void foreign_node(const series_buffer* b, node_t n) {
  std::fprintf(stderr, "*** heap verifier: dead buffer %p names node %u, which holds another\n",
               static_cast<const void*>(b), n);
  std::abort();
}

/*
 * Passes a run of dead buffers (and fillers) from `p`, a dead buffer, up to `end`, their nodes
 * given back: answers the first buffer that stays, or `end`. A function of its own, called
 * once a run, so that its state stays in registers: in the walk's loop the compiler reloads it
 * after every store (the build lets any store alias a global).
 * A buffer holding a node is the one that node holds: growth gives the old buffer's node to
 * the new one and zeroes the old one's, node compaction gives each buffer its node's new id,
 * and only the collector frees a node, as it passes the buffer. So the node is given back
 * unread; `checked` (the verifier's runs) reads it first and stops the process where that
 * does not hold.
 */
template <bool checked>
[[gnu::noinline]] uint8_t* pass_dead(series_frame* f, uint8_t* p, uint8_t* end,
                                     uint32_t live_bits, uint32_t dead_value) {
  uintptr_t* slots = memory::detail::node_slots;
  uint64_t fillers = 0;
  nodes::free_batch freed;
  do {
    auto* b = reinterpret_cast<series_buffer*>(p);
    __builtin_prefetch(p + 4096);
    uint64_t bytes = frames::occupied(b);
    node_t n = b->node;
    uint32_t flags = b->flags;
    if (!n) {
      if (!(flags & series_flag::unit_mask)) fillers += bytes;
    } else if ((flags & live_bits) == dead_value) {
      uint32_t i = nodes::index_of(n);
      if constexpr (checked)
        if (slots[i] != reinterpret_cast<uintptr_t>(b)) foreign_node(b, n);
      freed.free_at(slots, i);
    } else {
      break;
    }
    p += bytes;
  } while (p < end);
  freed.finish();
  f->filler -= fillers;
  return p;
}

// Slides the live buffers of a frame from `from` (its start, or where what was made since the
// last collection begins) down to there or out to an earlier frame; answers whether anything
// stays in the frame.
bool slide(series_frame* f, uint8_t* from, outside& out, run& moves) {
  uint8_t* old_bump = f->bump;
  check::expose(from, uint64_t(old_bump - from));
  frames::clear_starts_from(f, from);
  uint8_t* cursor = from;
  bool kept = from != f->start;
  // A buffer holding a node is dead when its mark and old bits read as these (`stays`): one
  // test for the dead, which are nearly all of what a minor collection walks.
  const uint32_t live_bits = series_flag::mark | sticky;
  const uint32_t dead_value = collector::detail::unmarked;
  const bool checked = check::verifying();
  for (uint8_t* p = from; p < old_bump;) {
    auto* b = reinterpret_cast<series_buffer*>(p);
    // The walk reads every header, most of them dead; the processor's own prefetching stops
    // at each 4 KB page, so the next page is asked for here.
    __builtin_prefetch(p + 4096);
    uint64_t bytes = frames::occupied(b);
    p += bytes;
    node_t n = b->node;
    if (!n) {  // a filler (every buffer made has a unit), or a buffer left behind by growth
      if (!b->unit()) f->filler -= bytes;
      continue;
    }
    if ((b->flags & live_bits) == dead_value) {
      auto* at = reinterpret_cast<uint8_t*>(b);
      p = checked ? pass_dead<true>(f, at, old_bump, live_bits, dead_value)
                  : pass_dead<false>(f, at, old_bump, live_bits, dead_value);
      continue;
    }
    bool young = promote(b);
    if (b->flags & series_flag::pinned) {
      moves.flush();
      auto* here = reinterpret_cast<uint8_t*>(b);
      if (cursor < here) {  // the next collection walks the filler and slides the buffer down
        write_filler(f, cursor, uint64_t(here - cursor));
        young_at(f, cursor);
      }
      frames::mark_start(f, here);
      cursor = here + bytes;
      kept = true;
      if (young) young_at(f, here);
      continue;
    }
    uint8_t* to = out.take(bytes);
    if (to) {
      if (young) young_at(out.last, to);
    } else {
      to = cursor;
      cursor += bytes;
      frames::mark_start(f, to);
      kept = true;
      if (young) young_at(f, to);
    }
    *nodes::slot_of(b->node) = reinterpret_cast<uintptr_t>(to);
    moves.add(reinterpret_cast<uint8_t*>(b), to, bytes);
  }
  moves.flush();
  f->bump = cursor;
  check::fill(cursor, uint64_t(old_bump - cursor), check::freed_byte);
  check::hide(cursor, uint64_t(f->end - cursor));
  return kept;
}

// Promotes the young buffers of a frame from `from` on, all of them live.
void promote_young(series_frame* f, uint8_t* from) {
  for (uint8_t* p = from; p < f->bump;) {
    auto* b = reinterpret_cast<series_buffer*>(p);
    if (b->node && promote(b)) young_at(f, p);
    p += frames::occupied(b);
  }
}

// Compacts one frame; answers whether anything stays in it. A minor collection looks only at
// the young part (everything before is old); a full one slides the frame when a quarter of it
// or more is dead, fillers counted.
bool compact_frame(series_frame* f, bool full, outside& out, run& moves) {
  uint8_t* young = f->young;
  f->young = nullptr;  // found again as young buffers are placed
  if (out.move_all) return slide(f, f->start, out, moves);
  if (!full) return slide(f, young, out, moves);
  uint64_t used = uint64_t(f->bump - f->start);
  uint64_t dead = used - f->live;  // fillers included
  if (dead >= (used >> dead_share_shift)) return slide(f, f->start, out, moves);
  if (dead == f->filler) {  // nothing died since the last collection
    promote_young(f, young);
    return used != 0;
  }
  keep_frame(f);
  return f->bump != f->start;
}

/*
 * Empty frames stay mapped, a pool that allocation takes before it maps a new frame: memory
 * already touched is reused, where a fresh mapping has the system clear its pages (most of the
 * kernel's time in a program that makes and drops many objects). A frame goes back to the
 * system once it has stayed unused through two full collections or `spare_collections`
 * collections, whichever comes first: the heap a program needs over a whole cycle of full
 * collections stays mapped, and memory a program no longer needs goes back. An explicit full
 * collection (`collect`, the `recycle` native) gives back at once every empty frame beyond one
 * growth allowance of free room.
 */
constexpr uint32_t spare_collections = 64;

void release_spare_frames(bool give_back) {
  uint32_t now = collector::stats().cycles + 1;  // this collection's number
  uint32_t fulls = full_collections;
  uint64_t allowance = growth_for(frames::used_bytes()) + frames::frame_size;
  uint64_t free_room = 0;
  auto& list = frames::list;
  for (size_t i = 0; i < list.size();) {
    series_frame* f = list[i];
    if (f->bump != f->start) {
      f->idle_at = 0;
    } else {
      if (!f->idle_at) f->idle_at = now, f->idle_fulls = fulls;
      bool spare = give_back ? free_room + room(f) > allowance
                             : now - f->idle_at >= spare_collections || fulls - f->idle_fulls >= 2;
      if (spare && list.size() > 1) {
        frames::free_frame(f);
        continue;
      }
    }
    free_room += room(f);
    ++i;
  }
}

void compact_frames(bool move_all, bool full, bool give_back) {
  outside out{move_all};
  run moves;
  auto& list = frames::list;
  // Buffers leaving their frame fill the earliest frame with room, then the next: what stays
  // live gathers in the first frames and the others empty, whatever frame it was made in.
  size_t spill_from = 0;
  for (size_t i = 0; i < list.size();) {
    series_frame* f = list[i];
    if (f->bump != f->start) f->idle_at = 0;  // used since the last collection
    bool kept = compact_frame(f, full, out, moves);
    // Under move_all the old places go back at once, so stale pointers fault.
    if (!kept && move_all && (list.size() > 1 || !out.fresh.empty())) {
      frames::free_frame(f);
      continue;
    }
    if (!move_all && !out.spill) {
      while (spill_from <= i && room(list[spill_from]) <= frames::min_room) ++spill_from;
      if (spill_from <= i) out.spill = list[spill_from];
    }
    ++i;
  }
  for (series_frame* f : out.fresh) frames::insert_frame(f);
  for (series_frame* f : list)
    if (!f->young) f->young = f->bump;
  release_spare_frames(give_back);
  frames::current = nullptr;
  for (series_frame* f : list)
    if (room(f) >= frames::min_room) {
      frames::current = f;
      break;
    }
  if (!frames::current && !list.empty()) frames::current = list.back();
}

void sweep_big(bool move_all) {
  for (big_series* b = frames::big_head; b;) {
    big_series* next = b->next;
    series_buffer* s = b->buffer();
    if (!stays(s)) {
      release_dead(s);
      frames::free_big(b);
    } else {
      promote(s);
      if (move_all && !(s->flags & series_flag::pinned)) frames::move_big(b);
    }
    b = next;
  }
}

void sweep_fixed() {
  // Fixed series are never collected, marked or not: each takes a survivor's mark bit.
  for (series_buffer* b : frames::fixed)
    b->flags = (b->flags & ~(series_flag::mark | series_flag::pinned)) | survivor_bits();
  auto& retired = frames::retired;
  size_t kept = 0;
  for (series_buffer* b : retired) {
    if (b->flags & series_flag::pinned) {
      b->flags &= ~series_flag::pinned;
      retired[kept++] = b;
    } else {
      sysrt::free(b);
    }
  }
  retired.resize(kept);
}

}  // namespace

void compact(bool move_all, bool full, bool give_back,
             const std::vector<series_buffer*>& pinned) {
  full_pass = full;
  compact_frames(move_all, full, give_back);
  sweep_big(move_all);
  sweep_fixed();
  // Pinned buffers stayed where they were.
  for (series_buffer* b : pinned) b->flags &= ~series_flag::pinned;
  if (!full) return;
  collector::detail::unmarked = collector::detail::mark_sense;
  collector::detail::mark_sense ^= series_flag::mark;
}

}  // namespace kaz::collector::internal
