// A method copy's first call run from its frozen body (core/frozen_runs.h).
#include "core/frozen_runs.h"

#include <cstring>
#include <utility>

#include "core/object.h"
#include "memory/collector.h"

namespace kaz::frozen_runs {

record* innermost = nullptr;

void begin(run_state& s, const cell& fn, uint32_t frame_values) {
  const cell* x = function::extra_cells(&fn);
  node_t object = object::context_of(x + extra::body);
  // (the frozen body: the body, its object context, the method, its frame context)
  const cell* h = frozen_of(&fn);
  s.r = record{innermost, fn, object::context_of(h + 1), object::context_of(h + 3), false};
  cell* oh = context::header_cell_rw(s.r.object_ctx);
  s.object_values = oh->data2;
  s.object_owner = oh[1];
  oh->data2 = context::values_node(object);
  oh[1] = *context::owner_cell(object);
  cell* own = context::header_cell_rw(function::own_context_of(&fn));
  s.own_values = context::values_index_of(own);
  context::set_values_index_of(own, frame_values);
  innermost = &s.r;
}

void note_ran(const cell& fn) {
  memory::note_write(memory::buffer_of(function::extra_of(&fn)));  // (no stamp: nothing reads it)
  const_cast<cell*>(function::extra_cells(&fn))[extra::code].header |= function::ran_frozen_flag;
}

void end(run_state& s) {
  innermost = s.r.outer;
  context::set_values_index(function::own_context_of(&s.r.fn), s.own_values);
  cell* oh = context::header_cell_rw(s.r.object_ctx);
  oh->data2 = s.object_values;
  oh[1] = s.object_owner;
}

scope::scope(const cell& fn, uint32_t frame_values) {
  body = frozen_of(&fn)[0];
  begin(s_, fn, frame_values);
  cell* fh = context::header_cell_rw(s_.r.frame_ctx);
  frame_values_ = context::values_index_of(fh);
  context::set_values_index_of(fh, frame_values);
}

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

void escape_slow(cell* v) {
  uint32_t t = type_of(v);
  if (t >= type::word && t <= type::refinement) {
    node_t ctx = word::context_of(v);
    for (record* r = innermost; r; r = r->outer) {
      if (ctx == r->object_ctx) {
        cell fn = r->fn;
        word::set_context(v, object::context_of(function::extra_cells(&fn) + extra::body));
        return;
      }
      if (ctx == r->frame_ctx) {
        word::set_context(v, function::own_context_of(&r->fn));
        return;
      }
    }
    return;
  }
  cell held = *v;
  if (node_t to = twin_of(series::node_of(&held))) {
    cell n = series::make(t, to, series::index_of(&held), series::extra_of(&held));
    n.header = held.header;
    *v = n;
  }
}

node_t near_block(node_t frozen_block) { return twin_of(frozen_block); }

void note_made(const cell* fn) {
  for (record* r = innermost; r; r = r->outer)
    if (function::extra_of(&r->fn) == function::extra_of(fn)) {
      r->made = true;
      memory::count_watched_write();  // (running code checks again: a frozen body's hands over)
    }
}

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

// What open finds of a frozen block, kept by node until the next collection (a frozen block
// never changes): whether it holds no series and is short enough, and its ordinal.
struct spec_shape {
  node_t node = 0;
  uint32_t cycles = 0;
  uint32_t ordinal = ~0u;  // above 0xFF: no window
};
spec_shape shapes[64];

[[gnu::noinline]] uint32_t shape_of(spec_shape& e, const cell& fn, node_t node, uint32_t n) {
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

}  // namespace

uint32_t spec_ordinal(const cell* spec) {
  if (!innermost || series::index_of(spec) != 0) return ~0u;
  cell fn = innermost->fn;
  const cell* x = function::extra_cells(&fn);
  if (type_of(x + extra::body) != type::object || type_of(x + extra::replay) == type::object)
    return ~0u;
  node_t node = series::node_of(spec);
  spec_shape& e = shapes[(node * 0x9E3779B1u) >> 26];
  return e.node == node && e.cycles == collector::stats().cycles
             ? e.ordinal
             : shape_of(e, fn, node, memory::buffer_of(node)->length());
}

void note_spec(uint32_t ordinal, const cell* made) {
  cell fn = innermost->fn;
  function::note_replay(&fn, ordinal, made);
}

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

void spec_window::swap() {
  cell* c = memory::buffer_of(node_)->cells_rw();
  for (uint32_t i = 0; i < n_; ++i) std::swap(c[i], saved_[i]);
}

void spec_window::swap_all() {
  for (spec_window* w = open_windows; w; w = w->outer_) w->swap();
}

spec_window::~spec_window() {
  if (!node_) return;
  // (only its words' bindings changed: nothing else reaches the frozen block)
  std::memcpy(static_cast<void*>(memory::buffer_of(node_)->cells_rw()), saved_, n_ * sizeof(cell));
  open_windows = outer_;
}

}  // namespace kaz::frozen_runs
