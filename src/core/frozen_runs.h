// A method copy's first call run from its frozen body, the copy's own body not made.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/function.h"
#include "core/object.h"
#include "core/series_cell.h"
#include "core/word.h"
#include "memory/collector.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::frozen_runs {

/*
 * A frozen body's words are bound to two contexts of its own (object_methods.cpp, freeze): one
 * with the prototype's words, one with the method's. A run points the first at the values and
 * owner of the object whose copy runs it and the second at the copy's frame, so every read and
 * write of a word reaches what the copy's own body would reach, and puts both back however it
 * ends. The copy's body is made (and the run goes on, its values the same) as soon as anything
 * could see a difference: a block or path of the frozen body taken as a value, where only the
 * copy's own may be (escape), or an error's near (near_block). A word of it taken as a value is
 * rebound to the copy's object or context. `make` binding a spec block of the body to the
 * object it makes binds the frozen block for the spec's evaluation only and notes it for the
 * copy's body (function::note_replay); the conditionals and `all`/`any` evaluate the frozen
 * blocks they are given as they stand.
 */
struct record {
  record* outer;
  cell fn;  // the copy
  node_t object_ctx, frame_ctx;  // the frozen body's contexts
  bool made;  // the copy's body was made while it ran
};
extern record* innermost;

inline bool active() { return innermost != nullptr; }
// Whether the innermost run's copy got its own body while it ran (the blocks evaluated then
// are the innermost run's: a frozen block is never evaluated under a run of another copy).
inline bool body_made() { return innermost && innermost->made; }
// Tells the runs of a copy that its body was made.
void note_made(const cell* fn);

// Whether a copy's call may run from its frozen body: its body waits, this is its first call,
// and its object has no change handlers or owned series (the object context runs as the
// object's only for reads and writes of its values).
inline bool may_run(const cell* fn) {
  if (!function::extras_in_context(fn)) return false;
  const cell* x = function::extra_cells(fn);
  if (type_of(x + extra::body) != type::object ||
      (x[extra::code].header & function::ran_frozen_flag))
    return false;
  const cell* oh = context::header_cell(x[extra::body].data1);  // (the object's context)
  return !(oh->header & (context_flag::handler_words | context_flag::owned));
}

/*
 * A run of a copy (may_run) from its frozen body, kept where the runs nest (a scope's, or a
 * record of the loop of operations, which sets the frame context's values itself): begun, the
 * object context reads the copy's object and the copy's own context its frame's values (at
 * stack index `frame_values`); ended, both are put back. Runs end in the order they began.
 */
struct run_state {
  record r;
  node_t object_values;
  cell object_owner;
  uint32_t own_values;
};
// The frozen body a copy's run evaluates, and its frame context.
inline const cell* frozen_of(const cell* fn) {
  return memory::buffer_of(series::node_of(function::extra_cells(fn) + extra::pending))->cells();
}
// (inline: a first call from compiled code begins and ends one at each call; `extra` the
// copy's extra block, `h` its frozen body's cells, as the caller read them)
inline void begin_with(run_state& s, const cell& fn, const series_buffer* extra, const cell* h,
                       uint32_t frame_values) {
  node_t object = object::context_of(extra->cells() + extra::body);
  // (the frozen body: the body, its object context, the method, its frame context)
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
inline void begin(run_state& s, const cell& fn, uint32_t frame_values) {
  begin_with(s, fn, memory::buffer_of(function::extra_of(&fn)), frozen_of(&fn), frame_values);
}
inline void end(run_state& s) {
  innermost = s.r.outer;
  context::set_values_index(function::own_context_of(&s.r.fn), s.own_values);
  cell* oh = context::header_cell_rw(s.r.object_ctx);
  oh->data2 = s.object_values;
  oh[1] = s.object_owner;
}
// Marks the copy called before: its next call runs its own body (made then). `extra`: the
// copy's extra block.
inline void note_ran_in(series_buffer* extra) {
  memory::note_write(extra);  // (no stamp: nothing reads it)
  const_cast<cell*>(extra->cells())[extra::code].header |= function::ran_frozen_flag;
}
inline void note_ran(const cell& fn) { note_ran_in(memory::buffer_of(function::extra_of(&fn))); }

// The run of a copy from its frozen body while it lives, `body` the block to evaluate, both its
// contexts' values at its frame (at stack index `frame_values`).
class scope {
 public:
  scope(const cell& fn, uint32_t frame_values);
  ~scope();
  scope(const scope&) = delete;
  scope& operator=(const scope&) = delete;
  cell body;
  node_t frame_context() const { return s_.r.frame_ctx; }

 private:
  run_state s_;
  uint32_t frame_values_;
};

// A value taken from code while a run is active: a frozen block or path becomes the copy's own
// (its body made), a word bound to a frozen body's context is bound to the copy's object or
// context, a first call's copy its field's (function.h). `v` is rewritten in place.
[[gnu::cold]] void escape_slow(cell* v);
inline bool needs_escape(const cell* v) {
  uint32_t t = type_of(v);
  if (t == type::block || t == type::paren || is_any_path(t))
    return memory::buffer_of(series::node_of(v))->flags & series_flag::frozen;
  if (t == type::function) return function::is_taken_copy(v);
  if (t >= type::word && t <= type::refinement) {
    node_t ctx = word::context_of(v);
    return ctx && (context::header_cell(ctx)->header & context_flag::frozen);
  }
  return false;
}
[[gnu::always_inline]] inline void escape(cell* v) {
  if (active() && needs_escape(v)) [[unlikely]] escape_slow(v);
}

// The copy's block for a frozen block (the copy's body made), or 0 where no run holds it.
node_t near_block(node_t frozen_block);
// The same where the run's copy has its body made already (nothing made), else 0.
node_t made_block(node_t frozen_block);

/*
 * make's spec block where it is a frozen body's block (open): where it has no series inside and
 * the innermost run's copy still waits for its body and notes no spec yet, make binds the
 * frozen block itself and evaluates it; `bound` notes the object made for the copy's body, and
 * the window's end puts the block's words back as the frozen body holds them. Elsewhere *spec
 * becomes the copy's own block (its body made) and open answers false. While windows are open,
 * a frozen body's layout is read with their blocks as the frozen body holds them
 * (as_frozen).
 */
namespace detail {
// What spec_ordinal finds of a frozen block, kept by node until the next collection (a frozen
// block never changes): whether it holds no series and is short enough, and its ordinal.
struct spec_shape {
  node_t node = 0;
  uint32_t cycles = 0;
  uint32_t ordinal = ~0u;  // above 0xFF: no window
};
extern spec_shape shapes[64];
uint32_t shape_of(spec_shape& e, const cell& fn, node_t node, uint32_t n);
}  // namespace detail

// The ordinal of make's spec block where a window may open on it (the frozen body's block,
// flat and short, the innermost run's copy waiting for its body and noting no spec yet), else
// above 0xFF. (Inline: make's spec in a frozen run asks it at each make.)
inline uint32_t spec_ordinal(const cell* spec) {
  if (!innermost || series::index_of(spec) != 0) return ~0u;
  const cell* x = function::extra_cells(&innermost->fn);
  if (type_of(x + extra::body) != type::object || type_of(x + extra::replay) == type::object)
    return ~0u;
  node_t node = series::node_of(spec);
  detail::spec_shape& e = detail::shapes[(node * 0x9E3779B1u) >> 26];
  return e.node == node && e.cycles == collector::stats().cycles
             ? e.ordinal
             : detail::shape_of(e, innermost->fn, node, memory::buffer_of(node)->length());
}
// Notes for the innermost run's copy the object `made` from its spec block of that ordinal.
inline void note_spec(uint32_t ordinal, const cell* made) {
  function::note_replay(&innermost->fn, ordinal, made);
}

class spec_window {
 public:
  bool open(cell* spec);
  void bound(const cell* made);
  ~spec_window();
  spec_window() = default;
  spec_window(const spec_window&) = delete;
  spec_window& operator=(const spec_window&) = delete;

  // Swaps every open window's cells with those it keeps (twice puts them back).
  static void swap_all();
  static constexpr uint32_t max_cells = 16;

 private:
  void swap();
  spec_window* outer_ = nullptr;
  node_t node_ = 0;
  uint32_t n_ = 0;
  uint32_t ordinal_ = 0;
  cell saved_[max_cells];
};

// Open windows' blocks read as the frozen body holds them while it lives.
struct as_frozen {
  as_frozen() { spec_window::swap_all(); }
  ~as_frozen() { spec_window::swap_all(); }
  as_frozen(const as_frozen&) = delete;
  as_frozen& operator=(const as_frozen&) = delete;
};

}  // namespace kaz::frozen_runs
