// A method copy's first call run from its frozen body (core/frozen_runs.h).
#include "core/frozen_runs.h"

#include <cstring>
#include <utility>

#include "core/object.h"
#include "memory/collector.h"

namespace kaz::frozen_runs {

// Active runs, innermost first. twin_of, escape_slow, note_made and made_block walk the chain
// outward through `outer`.
record* innermost = nullptr;

// Takes the body from the frozen cells, begins the run, and then points the frame context's header
// at frame_values. The previous index is saved for the destructor.
scope::scope(const cell& fn, uint32_t frame_values) {
  body = frozen_of(&fn)[0];
  begin(s_, fn, frame_values);
  cell* fh = context::header_cell_rw(s_.r.frame_ctx);
  frame_values_ = context::values_index_of(fh);
  context::set_values_index_of(fh, frame_values);
}

// Undoes the constructor in reverse: it restores the frame's values index before ending the run.
scope::~scope() {
  context::set_values_index(s_.r.frame_ctx, frame_values_);
  end(s_);
}

namespace {

// The run whose frozen body holds the block, its copy's block for it made.
node_t twin_of(node_t block) {
  for (record* r = innermost; r; r = r->outer) {
    cell fn = r->fn;
    if (node_t t = function::twin_block(&fn, block)) return t;
  }
  return 0;
}

}  // namespace

// Gives a value leaving a run the copy's references. A function keeps its taken copy. A word bound
// to a record's object context is rebound to the copy's body object. A word bound to a record's
// frame context keeps the copy and is rebound to its own context. A word bound elsewhere is left
// as it is. Any other series moves to the twin block, keeping its index and extra.
void escape_slow(cell* v) {
  uint32_t t = type_of(v);
  if (t == type::function) {
    function::keep_taken_copy(v);
    return;
  }
  // Type codes from word through refinement: every word type.
  if (t >= type::word && t <= type::refinement) {
    node_t ctx = word::context_of(v);
    for (record* r = innermost; r; r = r->outer) {
      if (ctx == r->object_ctx) {
        cell fn = r->fn;
        word::set_context(v, object::context_of(function::extra_cells(&fn) + extra::body));
        return;
      }
      if (ctx == r->frame_ctx) {
        function::keep_taken_copy(&r->fn);
        word::set_context(v, function::own_context_of(&r->fn));
        return;
      }
    }
    return;
  }
  cell held = *v;
  if (node_t to = twin_of(series::node_of(&held))) {
    cell n = series::make(t, to, series::index_of(&held), series::extra_of(&held));
    // Keeps the original header so the cell's flags survive the retargeting.
    n.header = held.header;
    *v = n;
  }
}

node_t near_block(node_t frozen_block) { return twin_of(frozen_block); }

// Marks every record whose function shares fn's extra cells, which can be several nested runs.
void note_made(const cell* fn) {
  for (record* r = innermost; r; r = r->outer)
    if (function::extra_of(&r->fn) == function::extra_of(fn)) {
      r->made = true;
      memory::count_watched_write();  // (running code checks again: a frozen body's hands over)
    }
}

// Like near_block, but it skips runs whose body is still pending.
node_t made_block(node_t frozen_block) {
  for (record* r = innermost; r; r = r->outer) {
    cell fn = r->fn;
    if (function::body_pending(&fn)) continue;
    if (node_t t = function::twin_block(&fn, frozen_block)) return t;
  }
  return 0;
}

namespace {

spec_window* open_windows = nullptr;

}  // namespace

detail::spec_shape detail::shapes[64];

// A spec is flat only when it has at most max_cells cells and none is a block, paren or path. A
// flat spec gets its frozen ordinal, any other ~0u. The entry records the node and the collector's
// cycle count along with the ordinal.
uint32_t detail::shape_of(spec_shape& e, const cell& fn, node_t node, uint32_t n) {
  bool flat = n <= spec_window::max_cells;
  const series_buffer* s = memory::buffer_of(node);
  for (uint32_t i = 0; flat && i < n; ++i) {
    uint32_t t = type_of(s->cells() + i);
    if (t == type::block || t == type::paren || is_any_path(t)) flat = false;
  }
  e.node = node;
  e.cycles = collector::stats().cycles;
  e.ordinal = flat ? function::frozen_ordinal(&fn, node) : ~0u;
  return e.ordinal;
}

// An ordinal above 0xFF, ~0u included, sends the spec through escape_slow, and the window stays
// unopened. Otherwise the spec's cells are snapshotted into saved_ and the window is pushed on
// open_windows.
bool spec_window::open(cell* spec) {
  uint32_t k = spec_ordinal(spec);
  if (k > 0xFF) {
    escape_slow(spec);
    return false;
  }
  node_ = series::node_of(spec);
  const series_buffer* s = memory::buffer_of(node_);
  n_ = s->length();
  ordinal_ = k;
  std::memcpy(static_cast<void*>(saved_), s->cells(), n_ * sizeof(cell));
  outer_ = open_windows;
  open_windows = this;
  return true;
}

void spec_window::bound(const cell* made) { note_spec(ordinal_, made); }

// Exchanges the live cells with the snapshot; a second swap puts them back.
void spec_window::swap() {
  cell* c = memory::buffer_of(node_)->cells_rw();
  for (uint32_t i = 0; i < n_; ++i) std::swap(c[i], saved_[i]);
}

void spec_window::swap_all() {
  for (spec_window* w = open_windows; w; w = w->outer_) w->swap();
}

// Copies the snapshot back and pops the window. Popping by outer_ assumes windows close in reverse
// order of opening.
spec_window::~spec_window() {
  if (!node_) return;
  // (only its words' bindings changed: nothing else reaches the frozen block)
  std::memcpy(static_cast<void*>(memory::buffer_of(node_)->cells_rw()), saved_, n_ * sizeof(cell));
  open_windows = outer_;
}

}  // namespace kaz::frozen_runs
