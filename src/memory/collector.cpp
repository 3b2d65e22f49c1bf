// The collector's driver: its switch and torture settings, roots and callbacks, and one
// collection from the native-stack scan to the sweep.
#include "memory/collector.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "memory/gc_internal.h"
#include "memory/heap_check.h"
#include "memory/node_frames.h"
#include "memory/resources.h"
#include "memory/series_frames.h"
#include "memory/stamp_check.h"

namespace kaz::collector {

namespace detail {
bool collecting = false;
bool collection_near = false;
uint32_t torture_left = 0;
counters counts{};
}  // namespace detail

std::vector<node_t> internal::always_read;
std::vector<node_t> internal::promoted;
uint32_t internal::full_collections = 0;

namespace {

bool is_active = false;
bool environment_read = false;
bool move_all = false;
bool census = false;
uint32_t torture_every = 0;
bool moved_nodes = false;
using detail::counts;

// A node frame is quiet when its used count stayed the same over this many collections.
constexpr uint32_t quiet_collections = 6;

// The bytes in use may grow by at least this much, and by at least what the last full
// collection found live, between collections (and before the first): the cost of a minor
// collection follows what was written since the last one, and of a full one what is live, so
// this keeps it in proportion to what is allocated. The library alone keeps about 4 MB live.
constexpr uint64_t min_growth = 16 * 1024 * 1024;
uint64_t next_collection_at = min_growth;  // bytes in use at which a collection is due

struct root_range {
  cell* first;
  uint32_t count;
};
std::vector<root_range> root_cells;
std::vector<node_t*> root_nodes;
std::vector<callback> mark_callbacks;
std::vector<callback> sweep_callbacks;
std::vector<weak_pass> weak_passes;

/*
 * Generations (collector.h): the old buffers written since the last collection (and the old
 * nodes given a new buffer), and those read by the last collection or made old by it after a
 * write since their first. A young buffer is young through two collections at most; an old one
 * that came to hold it did so after the earlier of them, so it is remembered, or recent, or
 * became old at the later one, written since the earlier (a survivor is clean until its next
 * write, as an old buffer is: one not written holds only what it held at its first collection,
 * all of it old from its second): reading the remembered and the recent ones finds every young
 * buffer old ones hold.
 */
std::vector<node_t> remembered;
std::vector<node_t> recent;
uint64_t old_bytes = 0;           // bytes in use after the last collection
uint64_t full_live = 0;           // bytes in use after the last full collection
uint64_t full_collection_at = 0;  // what old_bytes may reach before a collection is full
uint32_t last_full = 0;           // the number of the last full collection
// A collection is full at least this often: old data a program dropped goes (and the frames it
// took can go back, compaction.cpp) even when the old data no longer grows, and so does what
// dead old buffers keep alive through the buffers they were written with since.
constexpr uint32_t full_at_least_every = 16;
constexpr uint32_t torture_full_every = 8;  // under torture, every eighth collection is full

// The scanned stack ends at `stack_top` on the thread that set it; a collection on any other
// thread scans that thread's own stack up to its end.
const void* stack_top = nullptr;
pthread_t stack_thread;
thread_local const void* own_stack_top = nullptr;

const void* thread_stack_top() {
  pthread_attr_t attr;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstack(&attr, &addr, &size);
    pthread_attr_destroy(&attr);
  }
  return static_cast<uint8_t*>(addr) + size;
}

const void* current_stack_top() {
  if (stack_top && pthread_equal(stack_thread, pthread_self())) return stack_top;
  if (!own_stack_top) own_stack_top = thread_stack_top();
  return own_stack_top;
}

void read_environment() {
  environment_read = true;
  uint32_t every = 0;
  if (const char* t = std::getenv("KAZ_GC_TORTURE")) {
    long n = std::strtol(t, nullptr, 10);
    every = n > 0 ? uint32_t(std::min<long>(n, 1L << 30)) : 0;
  }
  if (const char* c = std::getenv("KAZ_GC_CENSUS")) census = c[0] == '1';
  const char* m = std::getenv("KAZ_GC_MOVE_ALL");
  if (every || (m && m[0] == '1')) set_torture(every, m && m[0] == '1');
}

template <class T>
void remove_first(std::vector<T>& v, T x) {
  auto it = std::find(v.begin(), v.end(), x);
  if (it != v.end()) v.erase(it);
}

/*
 * The census: the same marking, one kind of root at a time, each followed by a drain, so that
 * what the bytes marked grow by in a step is what that kind of root alone keeps beyond the
 * steps before it. The registered roots go first and the stack words from the outermost frame
 * in, so that a stack word is charged only with what no root nor outer frame holds.
 */
uint64_t marked_bytes() {
  uint64_t n = 0;
  for (const memory::frames::series_frame* f : memory::frames::list) n += f->live;
  return n;
}

/* A minor collection's roots in old data: what old buffers may hold that is young (those
 * written since the last collection or read by it, the hashtable records, those C++ code holds a
 * pointer into) and fixed series (never old: one an old buffer holds is not reached).
 */
// A remembered node whose buffer is still young (one that survived a collection is clean too,
// collector.h) is marked only where something reaches it.
inline bool still_old(node_t n) {
  return memory::nodes::in_use(n) && (memory::buffer_of(n)->flags & series_flag::old);
}

void trace_old_reads(const internal::stack_finds& finds) {
  for (node_t n : remembered)
    if (still_old(n)) internal::trace(n);
  for (node_t n : recent) internal::trace(n);
  for (node_t n : internal::always_read) internal::trace(n);
  for (series_buffer* b : finds.pinned)
    if (b->flags & series_flag::old) internal::trace(b->node);
  for (series_buffer* b : memory::frames::fixed)
    if (b->node) internal::trace(b->node);
}

// A stack word that kept the most: a node id, or a pointer into the buffer of `node`.
struct stack_keeper {
  uint64_t bytes;
  uint32_t depth;
  node_t node;
  bool pointer;
};

void mark_roots_counted(internal::stack_finds& finds, bool full) {
  enum { roots, stack, old_read, callbacks, weak, kinds };
  uint64_t kept[kinds] = {};
  uint64_t before = marked_bytes();
  auto charge = [&](int kind) {
    internal::drain();
    uint64_t now = marked_bytes();
    kept[kind] += now - before;
    before = now;
  };
  internal::forget_last_marked();
  for (const root_range& r : root_cells) mark_values(r.first, r.first + r.count);
  for (node_t* slot : root_nodes) mark_series(slot);
  charge(roots);
  constexpr size_t shown = 5;
  stack_keeper most[shown] = {};
  std::vector<uint32_t> depths = internal::depths_on_stack(current_stack_top(), finds.nodes);
  for (size_t i = finds.nodes.size(); i-- > 0;) {
    node_t n = finds.nodes[i];
    mark_series(&n);
    uint64_t from = before;
    charge(stack);
    stack_keeper k{before - from, depths[i], finds.nodes[i], false};
    for (stack_keeper& m : most)
      if (k.bytes > m.bytes) std::swap(k, m);
  }
  std::vector<uint32_t> pointer_depths =
      internal::pointer_depths_on_stack(current_stack_top(), finds.pinned);
  for (size_t i = 0; i < finds.pinned.size(); ++i) {
    node_t n = finds.pinned[i]->node;
    mark_series(&n);
    uint64_t from = before;
    charge(stack);
    stack_keeper k{before - from, pointer_depths[i], finds.pinned[i]->node, true};
    for (stack_keeper& m : most)
      if (k.bytes > m.bytes) std::swap(k, m);
  }
  // The old buffers read, by why each is read: written since the last collection, read by it or
  // made old by it, hashtable records, pinned, fixed.
  enum { written, recently, records, pins, fixed_ones, reads };
  uint64_t read_kept[reads] = {};
  uint32_t read_count[reads] = {};
  if (!full) {
    auto read = [&](int why, node_t n) {
      internal::trace(n);
      ++read_count[why];
      internal::drain();
      uint64_t now = marked_bytes();
      read_kept[why] += now - before;
      kept[old_read] += now - before;
      before = now;
    };
    for (node_t n : remembered)
      if (still_old(n)) read(written, n);
    for (node_t n : recent) read(recently, n);
    for (node_t n : internal::always_read) read(records, n);
    for (series_buffer* b : finds.pinned)
      if (b->flags & series_flag::old) read(pins, b->node);
    for (series_buffer* b : memory::frames::fixed)
      if (b->node) read(fixed_ones, b->node);
  }
  for (size_t i = 0; i < mark_callbacks.size(); ++i) mark_callbacks[i]();
  charge(callbacks);
  for (bool again = true; again;) {
    again = false;
    for (weak_pass p : weak_passes) {
      bool more = p();
      internal::drain();
      again |= more;
    }
  }
  charge(weak);
  internal::forget_last_marked();
  std::fprintf(stderr,
               "kaz: census: %s collection %u: kept %llu bytes from the roots, %llu from the "
               "native stack, %llu from old buffers read, %llu from mark callbacks, %llu from "
               "weak passes\n",
               full ? "full" : "minor", counts.cycles, (unsigned long long)kept[roots],
               (unsigned long long)kept[stack], (unsigned long long)kept[old_read],
               (unsigned long long)kept[callbacks], (unsigned long long)kept[weak]);
  if (!full)
    std::fprintf(stderr,
                 "kaz: census:   old buffers read: %u written keep %llu bytes, %u recent %llu, "
                 "%u records %llu, %u pinned %llu, %u fixed %llu\n",
                 read_count[written], (unsigned long long)read_kept[written], read_count[recently],
                 (unsigned long long)read_kept[recently], read_count[records],
                 (unsigned long long)read_kept[records], read_count[pins],
                 (unsigned long long)read_kept[pins], read_count[fixed_ones],
                 (unsigned long long)read_kept[fixed_ones]);
  for (const stack_keeper& m : most) {
    if (!m.bytes) continue;
    if (m.pointer)
      std::fprintf(stderr,
                   "kaz: census:   a pointer into the buffer of node %u, %u bytes below the "
                   "stack's top, kept %llu bytes\n",
                   m.node, m.depth, (unsigned long long)m.bytes);
    else
      std::fprintf(stderr, "kaz: census:   node %u, %u bytes below the stack's top, kept %llu bytes\n",
                   m.node, m.depth, (unsigned long long)m.bytes);
  }
}

void mark_roots(internal::stack_finds& finds, bool full) {
  if (census) return mark_roots_counted(finds, full);
  internal::forget_last_marked();
  for (node_t n : finds.nodes) mark_series(&n);  // a copy: stack words are never rewritten
  for (series_buffer* b : finds.pinned) {
    node_t n = b->node;
    mark_series(&n);
  }
  for (const root_range& r : root_cells) mark_values(r.first, r.first + r.count);
  for (node_t* slot : root_nodes) mark_series(slot);
  if (!full) trace_old_reads(finds);
  internal::drain();
  for (size_t i = 0; i < mark_callbacks.size(); ++i) {
    mark_callbacks[i]();
    internal::drain();
  }
  for (bool again = true; again;) {
    again = false;
    for (weak_pass p : weak_passes) {
      // (drained either way: a pass that finds nothing new may still have marked something)
      bool more = p();
      internal::drain();
      again |= more;
    }
  }
  internal::forget_last_marked();
}

}  // namespace

bool active() { return is_active; }

void set_active(bool on) {
  is_active = on;
  if (on && !environment_read) read_environment();
}

void set_torture(uint32_t every, bool move) {
  environment_read = true;
  torture_every = every;
  detail::torture_left = every;
  move_all = move;
  if (every || move) memory::check::set_verifying(true);
}

void set_census(bool on) { census = on; }

bool collecting() { return detail::collecting; }

void detail::remember(node_t node) {
  if (node) remembered.push_back(node);
}
bool nodes_moved() { return moved_nodes; }

void set_stack_base(const void* top) {
  stack_top = top ? top : thread_stack_top();
  stack_thread = pthread_self();
}

void add_mark_callback(callback f) { mark_callbacks.push_back(f); }
void remove_mark_callback(callback f) { remove_first(mark_callbacks, f); }
void add_sweep_callback(callback f) { sweep_callbacks.push_back(f); }
void add_weak_pass(weak_pass p) { weak_passes.push_back(p); }

void add_root_cells(cell* first, uint32_t count) { root_cells.push_back({first, count}); }
void remove_root_cells(cell* first) {
  auto it = std::find_if(root_cells.begin(), root_cells.end(),
                         [first](const root_range& r) { return r.first == first; });
  if (it != root_cells.end()) root_cells.erase(it);
}
void add_root_node(node_t* slot) { root_nodes.push_back(slot); }
void remove_root_node(node_t* slot) { remove_first(root_nodes, slot); }

namespace {

void keep_unique(std::vector<node_t>& nodes) {
  std::sort(nodes.begin(), nodes.end());
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
}

// The old nodes a full collection kept, as they are numbered after it, each once.
void keep_marked(std::vector<node_t>& nodes) {
  size_t kept = 0;
  for (node_t n : nodes) {
    n = forwarded(n);
    if (is_marked(n)) nodes[kept++] = n;
  }
  nodes.resize(kept);
  keep_unique(nodes);
}

/*
 * One collection, in this order:
 *  1. the native-stack scan (nothing has moved yet: what C++ code holds is found as it is);
 *  2. in a full collection, emptying of quiet, sparse node frames (not those holding a node
 *     found on the stack);
 *  3. marking from the stack finds, the registered roots (in a minor collection also the old
 *     buffers that may hold young ones, collector.h) and the mark callbacks, then the weak
 *     passes until they find nothing more;
 *  4. sweep callbacks and the external-resource sweep (marks complete, nothing moved);
 *  5. compaction of the series frames, sweeps of big and retired fixed series; survivors of
 *     two collections are old, and clean but for hashtable records and pinned buffers;
 *  6. release of empty node frames; the verifier when it is on.
 */
[[gnu::noinline]] void after_scan(bool full, bool give_back, internal::stack_finds& finds);

// The scan runs from a small frame: what the rest of a collection keeps in its locals lies
// below it, and no slot of the scanned frames is left as an earlier call wrote it.
void run(bool full, bool give_back) {
  if (detail::collecting || !memory::detail::node_slots) return;
  detail::collecting = true;
  memory::count_values_moves();  // compaction may move any buffer
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (memory::check::verifying()) memory::check::verify_clean();

  static internal::stack_finds finds;
  finds.nodes.clear();
  finds.pinned.clear();
  internal::scan_native_stack(current_stack_top(), finds);
  after_scan(full, give_back, finds);
}

void after_scan(bool full, bool give_back, internal::stack_finds& finds) {
  uint64_t nodes_before = memory::nodes::used_slots();
  uint64_t used_before = census ? memory::frames::used_bytes() : 0;
  if (full) ++internal::full_collections;

  moved_nodes = full && memory::nodes::compact(quiet_collections);
  if (moved_nodes) ++counts.node_moves;

  for (memory::frames::series_frame* f : memory::frames::list) f->live = 0;
  internal::sticky = full ? 0 : series_flag::old;
  mark_roots(finds, full);
  for (size_t i = 0; i < sweep_callbacks.size(); ++i) sweep_callbacks[i]();
  memory::resources::sweep(full);
  if (full) {
    keep_marked(internal::always_read);
    keep_marked(remembered);
  }
  recent.clear();

  internal::compact(move_all, full, give_back, finds.pinned);
  internal::sticky = 0;
  // The old buffers read in this collection are clean again (a hashtable record, which a
  // buffer made before its table was filled may have become since, is read by every one), and
  // read by the next one too, with those made old now; those C++ code holds a pointer into stay
  // remembered.
  size_t always_before = internal::always_read.size();
  for (node_t n : remembered) {
    if (!memory::nodes::in_use(n)) continue;
    series_buffer* b = memory::buffer_of(n);
    if (!(b->flags & series_flag::old)) continue;
    if (b->flags & internal::read_always) {
      internal::always_read.push_back(n);
    } else {
      memory::make_clean(b);
      recent.push_back(n);
    }
  }
  remembered.clear();
  // (most were there already: an old record that grew is remembered)
  if (internal::always_read.size() != always_before) keep_unique(internal::always_read);
  recent.insert(recent.end(), internal::promoted.begin(), internal::promoted.end());
  internal::promoted.clear();
  for (series_buffer* b : finds.pinned)
    if (b->flags & series_flag::old) {
      memory::make_dirty(b);
      remembered.push_back(b->node);
    }
  memory::nodes::after_collection(nodes_before);
  bool renumbered = moved_nodes;
  moved_nodes = false;
  ++counts.cycles;

  uint64_t live = memory::frames::used_bytes();
  old_bytes = live;
  if (full) {
    full_live = live;
    full_collection_at = live + std::max(min_growth, live);
    last_full = counts.cycles;
  }
  next_collection_at = live + internal::growth_allowance();
  if (census) {
    uint64_t fillers = 0;
    for (const memory::frames::series_frame* f : memory::frames::list) fillers += f->filler;
    std::fprintf(stderr,
                 "kaz: census:   heap: %llu bytes in use before, %llu after (%llu of them in "
                 "fillers, %llu in big series), %zu frames, the next collection at %llu\n",
                 (unsigned long long)used_before, (unsigned long long)live,
                 (unsigned long long)fillers, (unsigned long long)memory::frames::big_bytes,
                 memory::frames::list.size(), (unsigned long long)next_collection_at);
  }
  if (memory::check::verifying()) {
    memory::check::verify_heap();
    memory::check::record_clean();
  }
  if (memory::stamp_check::on) memory::stamp_check::after_collection(renumbered);

  std::atomic_thread_fence(std::memory_order_seq_cst);
  detail::collecting = false;
}

}  // namespace

void collect() { run(true, true); }

void collect_young() { run(false, false); }

void collect_if_enabled() {
  if (!is_active) return;
  bool full = old_bytes > full_collection_at || counts.cycles - last_full >= full_at_least_every ||
              (torture_every && counts.cycles % torture_full_every == 0);
  run(full, false);
}

uint64_t internal::growth_for(uint64_t live) { return std::max(min_growth, live); }
uint64_t internal::growth_allowance() { return growth_for(full_live); }

namespace detail {

void torture_collect() {
  torture_left = torture_every;
  collect_if_enabled();
}

bool due(uint64_t bytes) {
  return is_active && !collecting && memory::frames::used_bytes() + bytes > next_collection_at;
}

}  // namespace detail

}  // namespace kaz::collector
