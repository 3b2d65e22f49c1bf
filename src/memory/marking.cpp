// Marking: an explicit mark stack, so deeply nested data never deepens the native stack.
#include "memory/collector.h"
#include "memory/gc_internal.h"
#include "memory/node_frames.h"
#include "memory/series_frames.h"
#include "runtime/tracked_alloc.h"

namespace kaz::collector {

namespace {

enum work_kind : uint32_t { series_work, context_work, no_work };

struct work {
  node_t node;
  work_kind kind;
};

// The mark stack is tracked memory and keeps its capacity between collections.
work* stack = nullptr;
size_t depth = 0;
size_t capacity = 0;

[[gnu::noinline]] void push_growing(node_t node, work_kind kind) {
  size_t grown = capacity ? capacity * 2 : 4096;
  stack = static_cast<work*>(sysrt::realloc(stack, grown * sizeof(work)));
  capacity = grown;
  stack[depth++] = work{node, kind};
}

// (the growth a call of its own, so that a push makes none)
inline void push(node_t node, work_kind kind) {
  if (depth == capacity) [[unlikely]]
    return push_growing(node, kind);
  stack[depth++] = work{node, kind};
}

record_hook record_marker = nullptr;
weak_marker weak_values_marker = nullptr;

// Marking writes into a buffer only to rewrite the id of a node this collection renumbered,
// and what is kept by node id is dropped after such a collection (DESIGN.md, Memory): the data
// is reached without renewing the stamp, so a marked buffer keeps the stamp it had, as a moved
// one does, and no watched write is counted (the collection counts its own for the watchers).
inline uint8_t* data_unstamped(series_buffer* b) { return const_cast<uint8_t*>(b->data()); }

// The markers of the datatypes, each registered by its datatype's init; a type without one
// holds no node (a scalar) and marks nothing.
type_marker markers[256] = {};

// A context buffer: its context! cell (its table and values, by the context's marker) and its
// owner value, both read from the start of the data area; where it holds cells of its own after
// them (series_flag::context: a method copy's extra cells), its used part too.
void mark_context_buffer(series_buffer* b) {
  if (b->size < 2 * sizeof(cell)) return;
  uint8_t* data = data_unstamped(b);
  cell* c = reinterpret_cast<cell*>(data);
  mark_cell(&c[0]);
  mark_cell(&c[1]);
  if (b->flags & series_flag::context) [[unlikely]]
    mark_values(reinterpret_cast<cell*>(data + b->offset), reinterpret_cast<cell*>(data + b->tail));
}

}  // namespace

void set_type_marker(uint32_t type, type_marker m) { markers[type & type_mask] = m; }
type_marker get_type_marker(uint32_t type) { return markers[type & type_mask]; }
void set_record_marker(record_hook m) { record_marker = m; }
void set_weak_marker(weak_marker m) { weak_values_marker = m; }

// The nodes last marked or found marked, each as a slot held it and as it is after this
// collection's renumbering, in entries by the id's low byte: the words of a block mark their
// contexts one after the other, most of them a few ones (an object's, a function's, the global
// one), and the buffers of many objects name the same nodes again a little later; a repeat is
// answered without the node table (inline, in collector.h).
detail::recent detail::recently[detail::recent_entries];
uint32_t detail::mark_sense = series_flag::mark;
uint32_t detail::unmarked = 0;
uint32_t internal::sticky = 0;

namespace {

// Marks a buffer met through a node; true when newly marked. One test for a buffer marked
// already or, in a minor collection, old: its mark and old bits read other than unmarked.
inline bool mark_buffer(series_buffer* b) {
  uint32_t flags = b->flags;
  if ((flags & (series_flag::mark | internal::sticky)) != detail::unmarked) return false;
  b->flags = flags ^ series_flag::mark;
  // Each frame learns how much of it is live, so that compaction can leave a frame where
  // nothing died as it is without walking it.
  if (!(flags & (series_flag::big | series_flag::fixed)))
    memory::frames::frame_of(b)->live += memory::frames::occupied(b);
  return true;
}

// A slot holding a node moved in this collection (a full one): rewritten to the new id, its
// buffer marked and, newly marked, pushed as `kind` (none: no_work).
[[gnu::noinline]] bool mark_forwarded(node_t* slot, node_t seen, work_kind kind) {
  node_t n = memory::nodes::forwarded(seen);
  *slot = n;
  uintptr_t v = *memory::nodes::slot_of(n);
  if (v == 0 || (v & memory::nodes::tag_mask)) return false;
  detail::recently[seen & (detail::recent_entries - 1)] = detail::recent{seen, n};
  if (!mark_buffer(reinterpret_cast<series_buffer*>(v))) return false;
  if (kind != no_work) push(n, kind);
  return true;
}

// The same for a node met anew (mark_node's, mark_series' and mark_context's calls). The rare
// ways are calls in tail position, so that the common ones set up no frame.
template <work_kind kind>
inline bool mark_new(node_t* slot) {
  node_t n = *slot;
  if (!memory::nodes::in_table(n)) return false;
  uintptr_t v = *memory::nodes::slot_of(n);
  if (v & memory::nodes::tag_mask) [[unlikely]] {
    if ((v & memory::nodes::tag_mask) != memory::nodes::forward_tag) return false;
    return mark_forwarded(slot, n, kind);
  }
  if (v == 0) return false;
  detail::recently[n & (detail::recent_entries - 1)] = detail::recent{n, n};
  if (!mark_buffer(reinterpret_cast<series_buffer*>(v))) return false;
  if (kind != no_work) push(n, kind);
  return true;
}

}  // namespace

bool detail::mark_new_node(node_t* slot) { return mark_new<no_work>(slot); }
void detail::mark_new_series(node_t* slot) { mark_new<series_work>(slot); }
void detail::mark_new_context(node_t* slot) { mark_new<context_work>(slot); }

void internal::forget_last_marked() {
  for (detail::recent& r : detail::recently) r = detail::recent{0, 0};
}

void mark_cell(cell* c) {
  if (type_marker m = markers[type_of(c)]) m(c);
}

void mark_values(cell* first, cell* end) {
  for (cell* c = first; c < end; ++c)
    if (type_marker m = markers[type_of(c)]) m(c);
}

bool is_marked(node_t node) {
  node = memory::nodes::forwarded(node);
  if (!memory::nodes::in_use(node)) return false;
  series_buffer* b = memory::buffer_of(node);
  return detail::marked(b) || (b->flags & internal::sticky);
}

// A context buffer's two cells are its used part, so it is read as a block of cells is (one with
// cells of its own after them is read whole: series_flag::context).
void internal::trace(node_t node) {
  if (memory::nodes::in_use(node) && memory::buffer_of(node)->node == node) push(node, series_work);
}

node_t forwarded(node_t node) { return memory::nodes::forwarded(node); }

void internal::drain() {
  while (depth > 0) {
    work w = stack[--depth];
    series_buffer* b = memory::buffer_of(w.node);
    if (w.kind == context_work || (b->flags & series_flag::context)) {
      mark_context_buffer(b);
    } else if (b->unit() == sizeof(cell)) {
      if (!(b->flags & series_flag::weak) || !weak_values_marker || !weak_values_marker(w.node)) {
        cell* first = reinterpret_cast<cell*>(data_unstamped(b) + b->offset);
        mark_values(first, first + b->cell_count());
      }
    } else if ((b->flags & series_flag::record) && record_marker) {
      record_marker(w.node);
    }
  }
}

}  // namespace kaz::collector
