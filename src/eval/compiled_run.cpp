// Running a compiled body. Each node does what the interpreter's walk does for its cells, with
// the decisions the walk makes per cell taken when the tree was built and guarded here: a word
// read is compared with what it held (a function by its whole value), and after anything that
// may have run code the running block's stamp is checked before its next cell is used. A
// failed guard hands the rest of the node's work to the interpreter at the cursor.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/function.h"
#include "core/object.h"
#include "core/stack.h"
#include "core/truth.h"
#include "datatypes/map.h"
#include "datatypes/series_common.h"
#include "eval/activation.h"
#include "eval/arguments.h"
#include "eval/call_end.h"
#include "eval/compiled.h"
#include "eval/control_inline.h"
#include "eval/eval_log.h"
#include "eval/fast_paths.h"
#include "eval/leaf_values.h"
#include "eval/number_chains.h"
#include "eval/tails.h"
#include "eval/vm.h"
#include "eval/word_values.h"
#include "runtime/fault_signals.h"
#include "runtime/native_stack.h"

namespace kaz::interp::compiled {

namespace {

// One block of the tree running: its position is the interpreter's cursor's, kept where the
// walk would be whenever code outside the tree can run; the cursor itself is made only where
// the interpreter takes over.
struct level {
  uint32_t pos;
  const tree& t;
  const code_block& b;
  const cell* code;  // the block, which outlives the level
  uint32_t locals;   // the activation's values index: where its own words' slots begin
  bool ran = false;  // code may have run since the block was last checked (always, testing)
};

// The interpreter's cursor at the level's position, and the position it leaves it at.
[[gnu::always_inline]] inline cursor cursor_of(const level& L) {
  cursor c(L.code, cursor::unread{});
  c.pos = L.pos;
  c.refresh();
  return c;
}
template <class Tail>
[[gnu::always_inline]] inline flow from_cursor(level& L, Tail&& tail) {
  cursor c = cursor_of(L);
  flow f = tail(c);
  L.pos = c.pos;
  return f;
}

const cell* const body_name = body_word();  // the <body> word, at a fixed place


[[gnu::always_inline]] inline bool same_value(const cell* a, const cell* b) {
  return std::memcmp(a, b, sizeof(cell)) == 0;
}

// Whether the word of a call, conditional or operator step still holds the function it held
// when the tree was built: at once where its context is watched and no watched value was
// written since the tree's guards were last found to hold.
[[gnu::noinline]] void guard_failed_unseen() {
  std::fprintf(stderr, "kaz: KAZ_VERIFY: a watched word changed unseen\n");
  std::abort();
}
[[gnu::always_inline]] inline bool holds(const level& L, const node& n) {
  if (n.watched && memory::watched_value_writes() == L.t.values_seen) [[likely]]
    return true;
  const cell* v = bound_value(&n.value);
  bool real = v && same_value(v, &n.fn);
  if (testing) [[unlikely]] {
    bool seen = n.guarded && memory::watched_value_writes() == L.t.values_seen;
    if (verify && seen && !real) guard_failed_unseen();
    if (deopt_stress && stress_fails()) return false;
  }
  return real;
}

[[gnu::always_inline]] inline const node& kid(const node& n, uint32_t i) {
  return *n.kid[i];
}

// The value of a word of the node (`value` of a word node, `after` of one that looks ahead):
// its value cell as the tree last found it while no values block moved since, else the generic
// way (null: a word without one).
[[gnu::noinline]] const cell* word_value_generic(const level& L, const node& n, const cell* w) {
  if (n.values && find_slots(L.t)) return n.slot;
  return bound_value(w);
}
[[gnu::always_inline]] inline const cell* word_value(const level& L, const node& n, const cell* w) {
  const cell* slot = n.slot;
  if (slot && L.t.moves_seen == memory::values_moves()) [[likely]]
    return slot;
  return word_value_generic(L, n, w);
}
[[gnu::always_inline]] inline const cell* after_value(const level& L, const node& n) {
  if (n.after_local) return stack::at_index(L.locals + word::index_of(&n.after));
  return word_value(L, n, &n.after);
}

// Whether an argument's parameter takes a value of datatype `type`.
[[gnu::always_inline]] inline bool takes(const node& arg, uint32_t type) {
  return (arg.arg_types >> (type & 63)) & 1;
}

// KAZ_VERIFY: the cells a node stands for, read again from its block.
[[gnu::noinline]] void verify_node(const level& L, const node& n) {
  cursor c = cursor_of(L);
  auto same_cell = [&](uint32_t at, const cell& expected) {
    if (at >= c.tail || !same_value(c.head + at, &expected)) {
      std::fprintf(stderr, "kaz: KAZ_VERIFY: the cell at %u of a compiled block changed\n", at);
      std::abort();
    }
  };
  switch (n.k) {
    case kind::reference:
      return;
    case kind::expression:
    case kind::pair:
      if (n.word_follows) same_cell(n.end, n.after);
      break;
    case kind::path_read:
      same_cell(n.start, n.value);
      if (n.word_follows) same_cell(n.end, n.after);
      return;
    case kind::branch:
      same_cell(n.start, n.value);
      if (n.word_follows) same_cell(n.end, n.after);
      return;
    case kind::call:
      same_cell(n.start, n.through_path ? n.after : n.value);
      if (n.word_follows && !n.through_path) same_cell(n.end, n.after);
      break;
    default:
      same_cell(n.start, n.value);
      if (n.word_follows) same_cell(n.end, n.after);
  }
  for (uint32_t i = 0; i < n.kid_count; ++i) verify_node(L, kid(n, i));
}

// KAZ_VERIFY: every node of the level's block, where the block holds what it was built from.
[[gnu::noinline]] void verify_level(level& L) {
  if (cursor_of(L).tail != L.b.tail) {
    std::fprintf(stderr, "kaz: KAZ_VERIFY: a compiled block's length changed\n");
    std::abort();
  }
  for (uint32_t k = 0; k < L.b.expr_count; ++k) verify_node(L, *L.t.kid_nodes[L.b.exprs + k]);
}

// Whether the level goes on from `end` compiled: after code ran, the block still holds what
// the tree was built from and the cursor is where the tree expects it. (Under verification or
// deopt stress `ran` stays set, so that every check takes the second half.)
[[gnu::noinline]] bool goes_on_testing(level& L, uint32_t end) {
  if (verify && current(L.t, L.b)) verify_level(L);
  if (deopt_stress && stress_fails()) return false;
  return L.pos == end && current(L.t, L.b);
}
[[gnu::always_inline]] inline bool goes_on(level& L, uint32_t end) {
  if (!L.ran) return true;
  if (testing) [[unlikely]] return goes_on_testing(L, end);
  if (L.pos != end || !current(L.t, L.b)) [[unlikely]]
    return false;  // `ran` stays set: the interpreter takes over
  L.ran = false;
  return true;
}

inline flow operand(level& L, const node& n);
flow ahead(level& L, const node& n);
inline flow look_ahead(level& L, const node& n, flow f);
inline flow function_call(const node& n);
inline const cell* plain_leaf(const level& L, const node& x);
flow native_call(const node& n, const int32_t* refs);
flow path_refinements(level& L, const node& n);
bool quiet_argument(level& L, const node& a, cell* out);

// A function!'s refinement slots, from the call node's template.
[[gnu::noinline]] void refinement_slots(const node& n) {
  for (uint32_t i = 0; i < n.refinements_or_field.refinements.slots; ++i) {
    if ((n.refinements_or_field.refinements.falses >> i) & 1)
      stack::push_logic(false);
    else
      stack::push_none();
  }
}

// The operators from the cursor on, and the block's expressions, handed to the interpreter.
[[gnu::noinline]] flow infix(level& L) {
  ++handovers[static_cast<int>(handover::infix)];
  return from_cursor(L, [](cursor& c) { return infix_from(c); });
}
[[gnu::noinline]] flow block_rest(level& L, evaluator::linked_code& near) {
  ++handovers[static_cast<int>(handover::block)];
  return from_cursor(L, [&](cursor& c) { return expressions_from(c, near.link); });
}


// The node's cells handed to the interpreter.
[[gnu::noinline]] flow fallback(level& L, const node& n) {
  ++handovers[static_cast<int>(handover::operand)];
  L.ran = true;
  L.pos = n.start;
  return from_cursor(L, [&](cursor& c) { return eval_operand<false>(c, n.no_infix); });
}

inline flow run_level(const tree& t, const code_block& b, const cell* block, uint32_t locals,
                      uint32_t first = 0);

// A block of the tree evaluated as eval_body evaluates it in the current frame: its own tree
// where it still holds what it was built from. The activation checked the native stack and
// polled for an interrupt as it began; only the trace, which a call may have turned on, is
// looked at again.
// `checked`: the block is known to hold what it was built from (a paren just checked).
template <bool checked = false>
[[gnu::always_inline]] inline flow body(const tree& t, uint32_t block, const cell* code,
                                        uint32_t locals) {
  if (trace::active) [[unlikely]] return eval_body_traced(code);
  if constexpr (checked) return run_level(t, t.blocks[block], code, locals);
  if (block != no_block) {  // (`code` is then the tree's own cell of it)
    const code_block& b = t.blocks[block];
    if (current(t, b)) [[likely]]
      return run_level(t, b, code, locals);
  }
  return expressions_of(code);
}

// A paren's block that is one expression, in its frame: as run_level runs it, without the loop.
[[gnu::always_inline]] inline flow sole_level(const tree& t, const code_block& b, const cell* block,
                                              uint32_t locals) {
  level L{b.index, t, b, block, locals, testing};
  evaluator::linked_code near(block, L.pos);  // the running expression, for errors
  if (verify) [[unlikely]] verify_level(L);
  const node& e = *t.kid_nodes[b.exprs];
  flow f = operand(L, e);
  if (f != flow::normal) return f;
  if (!goes_on(L, e.end)) return block_rest(L, near);
  return flow::normal;
}
// Any other paren's block, in its frame.
[[gnu::noinline]] flow paren_block(level& L, const node& n, bool held) {
  const cell* p = &n.value;
  return held ? body<true>(L.t, n.block, p, L.locals) : body(L.t, no_block, p, L.locals);
}

[[gnu::noinline]] flow paren(level& L, const node& n) {
  const cell* p = &n.value;  // the tree outlives the paren's run
  L.pos = n.end;
  L.ran = true;
  // Checked once: nothing runs before its block is entered.
  bool held = n.block != no_block && current(L.t, L.t.blocks[n.block]);
  if (!held || L.t.blocks[n.block].may_be_chain) {
    if (number_paren(p)) return flow::normal;
  }
  stack::open_frame_in_room(body_name, stack::frame_bits::block);
  flow f = held && L.t.blocks[n.block].sole && !trace::active
               ? sole_level(L.t, L.t.blocks[n.block], p, L.locals)
               : paren_block(L, n, held);
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    return f;
  }
  stack::close_frame();
  return flow::normal;
}

// An operator and its right operand after the value just pushed, as the walk's infix chain
// takes one.
[[gnu::noinline]] flow step(level& L, const node& s) {
  const cell& op = s.fn;
  const cell& name = s.value;
  L.pos = s.start + 1;
  const node& right = kid(s, 0);
  uint32_t left_type = type_of(stack::top - 1);
  // An operator whose descriptors were not built when the tree was may take the inline way now.
  int fast = s.fast ? s.fast : fast_paths::infix_kind(&op);
  if (!fast || (left_type != type::integer && left_type != type::float_)) {
    L.ran = true;  // the call reads its right operand from the code
    return from_cursor(
        L, [&](cursor& c) { return eval_call<false>(c, &op, &name, true, nullptr, 0, 0); });
  }
  // A number or a word holding one needs no frame (the activation made sure of the room the
  // walk asks for it), nor does a call taken in place, which runs nothing.
  {
    const cell* r = nullptr;
    cell made;
    if (right.k == kind::constant)
      r = &right.value;
    else if (right.k == kind::local)
      r = stack::at_index(L.locals + right.block);
    else if (right.k == kind::word)
      r = word_value(L, right, &right.value);
    else if (s.leaf && quiet_argument(L, right, &made))
      r = &made;
    if (r && fast_paths::number_operand(r) && fast_paths::infix(fast, stack::top - 1, r)) {
      L.pos = s.end;
      return flow::normal;
    }
  }
  stack::top--;
  stack::open_frame_in_room(&name, stack::frame_bits::interpreted_native);
  stack::top++;
  flow f = operand(L, right);
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    return f;
  }
  cell* r = stack::top - 1;
  if (fast_paths::infix(fast, r - 1, r)) [[likely]] {
    stack::close_frame();
    return flow::normal;
  }
  cell* operands_top = stack::top;
  stack::close_frame_dropping();
  stack::top = operands_top;
  L.ran = true;
  return call_infix_evaluated(&op, &name);
}

[[gnu::noinline]] flow expression(level& L, const node& n) {
  const node& first = kid(n, 0);
  flow f = operand(L, first);
  if (f != flow::normal) return f;
  if (!goes_on(L, first.end)) return infix(L);
  for (uint32_t i = 1; i < n.kid_count; ++i) {
    const node& s = kid(n, i);
    // The look-ahead: the word still holds this operator.
    if (!holds(L, s)) [[unlikely]] {
      L.ran = true;
      return infix(L);
    }
    f = step(L, s);
    if (f != flow::normal) return f;
    if (!goes_on(L, s.end)) return infix(L);
  }
  if (n.word_follows) {
    const cell* v = after_value(L, n);
    if ((v && type_of(v) == type::op) || (deopt_stress && stress_fails())) [[unlikely]] {
      L.ran = true;
      return infix(L);
    }
  }
  return flow::normal;
}

// A set-word as the walk's step takes it: a chain of numbers in place, or its operand in the
// set-word's frame and the word set. Nothing after the operand reads the code.
inline bool quiet_set(level& L, const node& n);
inline cell* set_slot(const level& L, const node& n);
[[gnu::noinline]] flow set_word_end(const node& n, const cell* value) {
  cell w = n.value;
  if (type_of(value) == type::unset) fire(err::script_need_value, &w);
  return set_word_and_close(&w, value);
}
[[gnu::noinline]] flow set_word(level& L, const node& n) {
  if (n.leaf && quiet_set(L, n)) return flow::normal;
  L.pos = n.start;
  L.ran = true;  // the parent checks where the statement ended
  // A word holding the function it is called by begins no chain of numbers, and a call inside
  // one ends it: the attempt is left out (where the word holds a number now, the way below
  // takes the statement as the chain would, with nothing run that could see the difference).
  const node& x = kid(n, 0);
  if (!n.meets_call) {
    cursor c = cursor_of(L);
    bool chain = number_set(c);
    L.pos = c.pos;
    if (chain) return flow::normal;
  }
  const cell* w = &n.value;  // (the tree outlives the set)
  L.pos = n.start + 1;
  stack::open_frame_in_room(w, stack::frame_bits::native);
  stack::push_in_room(w);
  flow f = operand(L, x);
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    return f;
  }
  const cell* value = stack::last_value();
  // As set_word_and_close sets it (the function's own word in its activation's slot); an
  // object's word, an unset! value and the rest out of line.
  cell* slot;
  if (n.after_local) {
    slot = stack::at_index(L.locals + word::index_of(w));
  } else if (n.fast) {
    uint32_t values = context::values_index_of(context::header_cell(word::context_of(w)));
    slot = values == context::no_values ? nullptr : stack::at_index(values + word::index_of(w));
  } else {
    slot = set_slot(L, n);
  }
  if (slot && type_of(value) != type::unset) [[likely]] {
    cell v = *value;
    *slot = v;
    *stack::arguments = v;
    stack::close_frame();
    return flow::normal;
  }
  return set_word_end(n, value);
}

// An object's field read or set through a path of two words keeps the object's context and
// the field's cell (a read) or index (a set) from the last time, used again while the path,
// its head word's cell and the values blocks are as they were and the head word still holds
// an object of that context.
[[gnu::always_inline]] inline bool kept_field(const tree& t, const node& n) {
  node_t ctx = n.refinements_or_field.field.ctx;
  if (!ctx || t.moves_seen != memory::values_moves() || !current(t, t.blocks[n.path_block]))
    return false;
  const cell* hv = n.cache.field.head_slot;
  return type_of(hv) == type::object && object::context_of(hv) == ctx;
}
// Whether the field of the object `hv` the path's head word holds may be kept: that word's
// cell is the one the tree found (found again after a move) and the path is as built.
[[gnu::always_inline]] inline bool keeps_field(const tree& t, const node& n, const cell* hv) {
  return hv && type_of(hv) == type::object && n.refinements_or_field.field.head_values &&
         (t.moves_seen == memory::values_moves() || find_slots(t)) &&
         hv == n.cache.field.head_slot && current(t, t.blocks[n.path_block]);
}

[[gnu::noinline]] const cell* path_value_learning(const tree& t, const node& n) {
  const cell* hv = path_head_value(&n.value);
  if (!hv || function::is_any_function(type_of(hv))) return nullptr;
  const cell* v = two_element_value(&n.value, hv);
  if (!v || function::is_any_function(type_of(v))) return nullptr;
  if (keeps_field(t, n, hv)) {
    n.refinements_or_field.field.ctx = object::context_of(hv);
    n.cache.field.slot = v;
  }
  return v;
}
// A path of two elements read as the walk reads it without its walk (the path read as it is
// now): the value pushed; a function found there, or any other path, goes the walk's way.
[[gnu::noinline]] const cell* path_value(const tree& t, const node& n) {
  if (kept_field(t, n)) [[likely]] {
    const cell* v = n.cache.field.slot;
    uint32_t vt = type_of(v);
    if (vt != type::unset && !function::is_any_function(vt)) [[likely]]
      return v;
  }
  return path_value_learning(t, n);
}
inline bool quiet_value(const level& L, const node& c, cell* out);
// (The field set as set_object_path sets it: its handler, flag and stamps seen to there.)
[[gnu::noinline]] bool set_field_learning(const tree& t, const node& n, const cell* v) {
  if (!set_object_path(&n.value, v)) return false;
  const cell* hv = path_head_value(&n.value);
  if (!keeps_field(t, n, hv)) return true;
  const cell* element = block::rs_abs_at(&n.value, series::index_of(&n.value)) + 1;
  int32_t index = fast_paths::settable_field(hv, element);
  if (index >= 0) {
    n.refinements_or_field.field.ctx = object::context_of(hv);
    n.refinements_or_field.field.index = index;
  }
  return true;
}
[[gnu::always_inline]] inline bool set_field(const tree& t, const node& n, const cell* v) {
  const auto& field = n.refinements_or_field.field;
  if (kept_field(t, n)) [[likely]]
    return fast_paths::set_field_at(field.ctx, field.index, v);
  return set_field_learning(t, n, v);
}
// A set-path as the walk takes it where its value is a chain of numbers, in place: an object's
// field whose value runs nothing to compute set from the tree (no change handler can see it),
// else through the interpreter's chain; anything else is handed to the interpreter from the
// set-path on.
[[gnu::noinline]] flow set_path(level& L, const node& n) {
  cell v;
  if (n.leaf && quiet_value(L, kid(n, 0), &v) && !(deopt_stress && stress_fails()) &&
      set_field(L.t, n, &v)) {
    stack::push_in_room(&v);
    L.pos = n.end;
    return flow::normal;
  }
  L.pos = n.start;
  L.ran = true;  // the parent checks where the statement ended
  cursor c = cursor_of(L);
  if (deopt_stress && stress_fails()) return fallback(L, n);
  if (!number_set(c)) return fallback(L, n);
  L.pos = c.pos;
  return flow::normal;
}

// A leaf's value as the walk reads it (null: a word without one).
[[gnu::always_inline]] inline const cell* leaf_value(const level& L, const node& x) {
  switch (x.k) {
    case kind::constant: return &x.value;
    case kind::local: return stack::at_index(L.locals + x.block);
    default: return word_value(L, x, &x.value);
  }
}
// The same, or a path's value read without its walk (null: the walk's way).
[[gnu::always_inline]] inline const cell* leaf_or_path_value(const level& L, const node& x) {
  return x.k == kind::path_read ? path_value(L.t, x) : leaf_value(L, x);
}

// Two leaves and an operator on numbers: every read made first (nothing runs between them),
// then the left value pushed and the operation taken inline where the walk takes it so;
// anything else goes the expression's way, nothing done yet.
// (`Paths`: an operand is a path read, `through_path` set on the pair.)
template <bool Paths = false>
[[gnu::always_inline]] inline flow pair(level& L, const node& n) {
  const node& a = kid(n, 0);
  const node& s = kid(n, 1);
  const cell* left = Paths ? leaf_or_path_value(L, a) : leaf_value(L, a);
  const cell* right = Paths ? leaf_or_path_value(L, kid(s, 0)) : leaf_value(L, kid(s, 0));
  if (left && right && fast_paths::number_operand(left) && fast_paths::number_operand(right) &&
      holds(L, s)) [[likely]] {
    cell* slot = stack::push_in_room(left);
    if (fast_paths::infix(s.fast, slot, right)) [[likely]] {
      L.pos = n.end;
      if (n.word_follows) {
        const cell* v = after_value(L, n);
        if (v && type_of(v) == type::op) [[unlikely]] {
          L.ran = true;
          return infix(L);
        }
      }
      return flow::normal;
    }
    stack::top--;
  }
  return expression(L, n);
}

[[gnu::noinline]] flow path_pair(level& L, const node& n) { return pair<true>(L, n); }

// A native, action or routine called from a call node, its placeholder below its frame and its
// arguments on the stack: as the interpreter's own call ends. Inline in the call nodes of
// natives; out of line for the rest (a function! node's code stays as small as it was).
[[gnu::always_inline]] inline flow native_call_inline(const node& n, const int32_t* refs) {
  const cell& fn = n.fn;  // the tree outlives the call
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, &fn);
  flow f = catching_exits_flow([&]() __attribute__((always_inline)) {
    if (type_of(&fn) == type::routine) return call_routine(&fn);
    return function::entry_of(&fn)(refs);
  });
  return end_prefix_call(f);
}
[[gnu::noinline]] flow native_call(const node& n, const int32_t* refs) {
  return native_call_inline(n, refs);
}

// What a call node calls, where the dispatch knew it (so that only that way is built in).
enum class callee : uint8_t { either, function, native };

// A leaf call of an action or routine (node::quiet) taken as its own way takes it, its
// arguments read: nothing runs, nothing raises, nothing allocates, so the placeholder, frame and
// arguments no one could see are not written; its value in `out`. False, nothing done,
// otherwise (the call's own way then runs).
// (`Aside`: the out-of-line way, which alone takes routines: the common way's code stays as
// small, with no call in it.)
template <bool Aside>
[[gnu::always_inline]] inline bool quiet_result(level& L, const node& n, const cell** v,
                                                cell* out) {
  if (n.quiet == quiet_call::none || eval_log::on) return false;
  if constexpr (Aside) {
    if (n.quiet == quiet_call::routine) {  // its entry on a copy of the argument (the result in
      *out = *v[0];                        // its place)
      n.cache.routine(out);
      return true;
    }
  }
  switch (n.quiet) {
    case quiet_call::pick: {
      const cell* at = fast_paths::block_pick(v[0], v[1]);
      if (!at) return false;
      *out = *at;
      return true;
    }
    case quiet_call::poke: {
      *out = *v[2];
      cell* at = fast_paths::block_poke_slot(v[0], v[1]);
      if (!at) return false;
      *at = *out;
      L.ran = true;  // a block written: the parent checks its own is as it was
      return true;
    }
    case quiet_call::select: {  // the map's own look-up, which compares those keys in place
      uint32_t key = type_of(v[1]);
      if (type_of(v[0]) != type::map || (key != type::integer && key != type::word)) return false;
      const cell* at = map::selected(v[0], v[1]);
      *out = at ? *at : none_type::make();
      return true;
    }
    case quiet_call::tail_q:  // tail? and next: the series actions' own functions
    case quiet_call::next:
      if (type_of(v[0]) != type::block) return false;
      *out = *v[0];
      if (n.quiet == quiet_call::tail_q)
        *out = logic_type::make(series::at_tail(out));
      else
        series::advance_head(out, 1);
      return true;
    default:  // (a routine's: taken aside)
      return false;
  }
}

template <bool Nested>
bool quiet_call_value(level& L, const node& a, cell* out);

// A leaf call's arguments (node::leaf): every read, look-ahead and type check made first, none
// of which runs code; an argument that is itself a quiet call of leaves (never a poke) is
// computed in place into `made`, as it would run before the outer call's own. False, nothing
// done, where any of it would take another way (the call's own way then makes it, or raises
// what it raises, in order).
template <bool Nested>
[[gnu::always_inline]] inline bool read_leaf_arguments(level& L, const node& n,
                                                       const cell** values, cell* made) {
  for (uint32_t i = 0; i < n.kid_count; ++i) {
    const node& a = kid(n, i);
    if (Nested && a.k == kind::call) {  // (inline: this way is out of line already)
      if (!quiet_call_value<false>(L, a, &made[i]) || !takes(a, type_of(&made[i]))) return false;
      values[i] = &made[i];
      continue;
    }
    const node& x = a.k == kind::expression ? kid(a, 0) : a;
    const cell* v = x.k == kind::constant ? &x.value : plain_leaf(L, x);
    if (!v || !takes(a, type_of(v))) return false;
    if (a.k == kind::expression) {  // the look-ahead: the word after holds no operator
      const cell* after = after_value(L, a);
      if (after && type_of(after) == type::op) return false;
    }
    values[i] = v;
  }
  return !(deopt_stress && stress_fails());
}
// A quiet call of leaves (`Nested`: or of such calls), its value computed in `out` (false,
// nothing done, where its own way must take it).
template <bool Nested>
[[gnu::always_inline]] inline bool quiet_call_value(level& L, const node& a, cell* out) {
  const cell* inner[max_leaf_arguments];
  cell made[Nested ? max_leaf_arguments : 1];
  if (!holds(L, a) || !read_leaf_arguments<Nested>(L, a, inner, made) ||
      !quiet_result<true>(L, a, inner, out))
    return false;
  if (a.word_follows) {  // the look-ahead the call alone before a word makes
    const cell* after = after_value(L, a);
    if (after && type_of(after) == type::op) return false;
  }
  return true;
}
// An argument that is a quiet call of leaves.
[[gnu::noinline]] bool quiet_argument(level& L, const node& a, cell* out) {
  return quiet_call_value<false>(L, a, out);
}

// A quiet leaf call's value pushed where the call leaves it.
template <bool Aside>
[[gnu::always_inline]] inline bool quiet_native_call(level& L, const node& n, const cell** v) {
  cell result;
  if (!quiet_result<Aside>(L, n, v, &result)) return false;
  stack::push_in_room(&result);
  L.pos = n.end;
  return true;
}

// How a leaf call was taken: `own` (nothing done: the call's own way takes it), `written` (its
// placeholder, frame and arguments, the call to make) or `quiet` (taken in place).
enum class leaf_way : uint8_t { own, written, quiet };
template <bool Nested>
[[gnu::always_inline]] inline leaf_way leaf_arguments(level& L, const node& n) {
  const cell* values[max_leaf_arguments];
  cell made[Nested ? max_leaf_arguments : 1];
  if (!read_leaf_arguments<Nested>(L, n, values, made)) return leaf_way::own;
  if (quiet_native_call<Nested>(L, n, values)) return leaf_way::quiet;
  stack::push_in_room(&n.fn);  // the placeholder
  stack::open_frame_in_room(&n.value, stack::frame_bits::interpreted_native);
  for (uint32_t i = 0; i < n.kid_count; ++i) stack::push_in_room(values[i]);
  L.pos = n.end;
  return leaf_way::written;
}

// The same where an argument is a quiet call, or the call a routine's taken in place (out of
// line: the common way stays as small).
[[gnu::noinline]] leaf_way aside_leaf_arguments(level& L, const node& n) {
  return leaf_arguments<true>(L, n);
}

// A call node's placeholder, frame and fixed arguments, then the call (through a path: the
// refinements it names first).
template <bool ThroughPath, callee Callee = callee::either>
[[gnu::always_inline]] inline flow call_from_start(level& L, const node& n) {
  const cell& fn = n.fn;  // the tree lives while this activation runs on it
  const cell& name = n.value;
  if constexpr (Callee == callee::native && !ThroughPath) {
    leaf_way way = n.leaf == 1            ? leaf_arguments<false>(L, n)
                   : n.leaf == leaf_aside ? aside_leaf_arguments(L, n)
                                          : leaf_way::own;
    if (way == leaf_way::quiet) return flow::normal;
    if (way == leaf_way::written) {
      L.ran = true;
      return native_call_inline(n, binder::no_refinements.refs);
    }
  }
  L.pos = n.start + 1;
  stack::push_in_room(&fn);  // the placeholder
  if (type_of(&fn) == type::function)
    stack::open_frame_in_room(&name, stack::frame_bits::interpreted_function);
  else
    stack::open_frame_in_room(&name, stack::frame_bits::interpreted_native);
  uint32_t fixed = ThroughPath ? n.fixed : n.kid_count;
  for (uint32_t i = 0; i < fixed; ++i) {
    const node& a = kid(n, i);
    flow f = operand(L, a);
    if (f != flow::normal) [[unlikely]] {
      stack::close_frame_dropping();
      stack::top--;
      return f;
    }
    if (!takes(a, type_of(stack::top - 1))) [[unlikely]]
      binder::wrong_type(&fn, &name, i, stack::top - 1);
    if (!goes_on(L, a.end)) [[unlikely]] {
      L.ran = true;
      ++handovers[static_cast<int>(handover::call)];
      return from_cursor(L, [&](cursor& c) {
        return call_from_argument(c, &fn, &name, i + 1, ThroughPath ? &n.after : nullptr);
      });
    }
  }
  if constexpr (ThroughPath) return path_refinements(L, n);
  L.ran = true;
  if (Callee == callee::function || (Callee == callee::either && n.fast)) {
    if (n.refinements_or_field.refinements.slots) [[unlikely]] refinement_slots(n);
    return function_call(n);
  }
  if constexpr (Callee == callee::native) return native_call_inline(n, binder::no_refinements.refs);
  return native_call(n, binder::no_refinements.refs);
}

[[gnu::noinline]] flow path_call(level& L, const node& n) {
  if (!current(L.t, L.t.blocks[n.path_block])) [[unlikely]]
    return fallback(L, n);
  if (!n.path_built) [[unlikely]] {  // the interpreter's own call through the path
    L.pos = n.start + 1;
    L.ran = true;
    return from_cursor(
        L, [&](cursor& c) { return eval_call<false>(c, &n.fn, &n.value, false, &n.after, 1, 0); });
  }
  return call_from_start<true>(L, n);
}

// A call node; `Ahead`: alone before a word, with the look-ahead the expression around it
// would make. One function for each kind of callee and each way, so that none carries the
// others' code.
template <callee Callee>
[[gnu::always_inline]] inline flow call_node(level& L, const node& n) {
  if (n.method || !holds(L, n)) [[unlikely]]
    return fallback(L, n);
  if (n.through_path) [[unlikely]]
    return path_call(L, n);
  return call_from_start<false, Callee>(L, n);
}
template <bool Ahead, callee Callee>
[[gnu::noinline]] flow call(level& L, const node& n) {
  if constexpr (Ahead) return look_ahead(L, n, call_node<Callee>(L, n));
  return call_node<Callee>(L, n);
}

// A path read pushed where it reads a value without the walk; else the walk's way.
[[gnu::noinline]] flow path_read(level& L, const node& n) {
  const cell* v = path_value(L.t, n);
  if (v && !(deopt_stress && stress_fails())) [[likely]] {
    stack::push_in_room(v);
    L.pos = n.end;
    if (n.word_follows) {  // the look-ahead: an operator there takes the value
      const cell* after = after_value(L, n);
      if (after && type_of(after) == type::op) [[unlikely]] {
        L.ran = true;
        return infix(L);
      }
    }
    return flow::normal;
  }
  return fallback(L, n);
}

// A leaf's value where reading it runs nothing (null: it would).
[[gnu::always_inline]] inline const cell* plain_leaf(const level& L, const node& x) {
  const cell* v = leaf_value(L, x);
  return v && leaf::plain_value(type_of(v)) ? v : nullptr;
}

bool quiet_read(const level& L, const node& c, cell* out);
// An operand's value where evaluating it runs nothing, a pair taken inline or a plain leaf, in
// `out`; false, nothing done, where it would run code (or raise).
[[gnu::always_inline]] inline bool quiet_value(const level& L, const node& c, cell* out) {
  if (c.k == kind::pair) {
    const node& s = kid(c, 1);
    const cell* left, *right;
    if (c.through_path) [[unlikely]] {
      left = leaf_or_path_value(L, kid(c, 0));
      right = leaf_or_path_value(L, kid(s, 0));
    } else {
      left = leaf_value(L, kid(c, 0));
      right = leaf_value(L, kid(s, 0));
    }
    if (!left || !right || !fast_paths::number_operand(left) ||
        !fast_paths::number_operand(right) || !holds(L, s))
      return false;
    *out = *left;
    if (!fast_paths::infix(s.fast, out, right)) return false;
    if (c.word_follows) {
      const cell* v = after_value(L, c);
      if (v && type_of(v) == type::op) return false;
    }
    return true;
  }
  if (c.k == kind::constant || c.k == kind::local || c.k == kind::word) {
    const cell* v = plain_leaf(L, c);
    if (!v) return false;
    *out = *v;
    return true;
  }
  return quiet_read(L, c, out);
}

bool quiet_number(const level& L, const node& x, cell* out, uint32_t depth);

// The same for a path read, a leaf before a word, or a chain of numbers.
[[gnu::noinline]] bool quiet_read(const level& L, const node& c, cell* out) {
  const cell* v;
  if (c.k == kind::path_read) {
    v = path_value(L.t, c);
  } else {
    if (c.k != kind::expression && c.k != kind::paren) return false;
    if (!c.leaf) return c.chain && quiet_number(L, c, out, 0);
    v = plain_leaf(L, kid(c, 0));
  }
  if (!v || !leaf::plain_value(type_of(v))) return false;
  if (c.word_follows) {  // the word after it must hold no operator
    const cell* after = after_value(L, c);
    if (after && type_of(after) == type::op) return false;
  }
  *out = *v;
  return true;
}

// The one expression of a paren's or branch's block (`code` its cell in the tree), where the
// block still holds what the tree was built from; null otherwise (and at random under deopt
// stress).
[[gnu::always_inline]] inline const node* sole_expression(const level& L, const code_block& b,
                                                          const cell* code) {
  if (!current(L.t, b)) return nullptr;
  if (testing) [[unlikely]] {
    if (deopt_stress && stress_fails()) return nullptr;
    level B{b.index, L.t, b, code, L.locals, true};
    if (verify) verify_level(B);
  }
  return L.t.kid_nodes[b.exprs];
}

// A chain of numbers (node::chain) computed where nothing runs, as the interpreter's chain in
// place computes it: every word read holds a number, every operator still its op! and taken
// inline, no operator after an operand the tree does not expect, each paren's block as it was
// built. False, nothing done, otherwise (the operand's own way then raises what it raises).
[[gnu::always_inline]] inline bool quiet_operand(const level& L, const node& x, cell* out,
                                                 uint32_t depth) {
  if (x.k == kind::constant || x.k == kind::word || x.k == kind::local) {
    const cell* v = leaf_value(L, x);
    if (!v || !fast_paths::number_operand(v)) return false;
    *out = *v;
    return true;
  }
  return quiet_number(L, x, out, depth);
}
[[gnu::noinline]] bool quiet_number(const level& L, const node& x, cell* out, uint32_t depth) {
  const node* e = &x;
  if (x.k == kind::paren) {  // its one operand, from its block as it was built
    if (!x.chain || depth >= 8) return false;
    e = sole_expression(L, L.t.blocks[x.block], &x.value);
    if (!e) return false;
    ++depth;
  }
  switch (e->k) {
    case kind::constant:
    case kind::word:
    case kind::local:
      return quiet_operand(L, *e, out, depth);
    case kind::path_read: {
      const cell* v = path_value(L.t, *e);
      if (!v || !fast_paths::number_operand(v)) return false;
      *out = *v;
      return true;
    }
    case kind::pair:
      return quiet_value(L, *e, out);
    case kind::expression: {
      if (!e->chain || !quiet_operand(L, kid(*e, 0), out, depth)) return false;
      for (uint32_t i = 1; i < e->kid_count; ++i) {
        const node& s = kid(*e, i);
        cell right;
        if (!holds(L, s) || !quiet_operand(L, kid(s, 0), &right, depth) ||
            !fast_paths::infix(s.fast, out, &right))
          return false;
      }
      if (e->word_follows) {
        const cell* after = after_value(L, *e);
        if (after && type_of(after) == type::op) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// The cell a set-word node writes directly (direct_slot): the one the tree found, while no
// values block moved and it holds no function (whose change the guards must count).
[[gnu::always_inline]] inline cell* set_slot(const level& L, const node& n) {
  cell* slot = n.slot;
  if (slot && L.t.moves_seen == memory::values_moves() &&
      !function::is_any_function(type_of(slot))) [[likely]]
    return slot;
  return direct_slot(&n.value);
}

// A set-word whose operand runs nothing, of a word with a slot of its own: nothing can look at
// its frame or the operand's pushes, so the value is only written and pushed as the statement's
// value. False, nothing done, otherwise (an object's word runs its change handler).
// (The value in `out`, not pushed.)
[[gnu::always_inline]] inline bool quiet_set_value(level& L, const node& n, cell* out) {
  if (!quiet_value(L, kid(n, 0), out)) return false;
  cell* slot = set_slot(L, n);
  if (!slot || (deopt_stress && stress_fails())) return false;
  *slot = *out;
  L.pos = n.end;
  return true;
}
[[gnu::always_inline]] inline bool quiet_set(level& L, const node& n) {
  cell v;
  if (!quiet_set_value(L, n, &v)) return false;
  stack::push_in_room(&v);
  return true;
}

// A branch's pair or set-word (`e`, the one expression of the branch `b`), its value in `out`.
// (Kept out of line: the conditional inlines the condition's copy.)
[[gnu::noinline]] bool quiet_branch(const level& L, const node& b, const node& e, cell* out) {
  if (b.fast) {  // a set-word, in a level of the branch's block
    level B{L.t.blocks[b.block].index, L.t, L.t.blocks[b.block], &b.value, L.locals, false};
    return quiet_set_value(B, e, out);
  }
  return quiet_value(L, e, out);
}

// The outcome of a conditional with the value `c` of its condition, where taking it runs
// nothing: if's or unless's none!, or a branch of one leaf or pair, or a set-word of one (set
// last, once nothing can fail). Nothing can look at the stacks meanwhile, so the frame and
// arguments the native's call would write are not written: its value is left in `out`. False,
// nothing done, where code would run.
[[gnu::always_inline]] inline bool quiet_outcome(level& L, const node& n, const cell* c,
                                                 cell* out) {
  if (type_of(c) == type::unset) return false;  // the native's own error
  int cond_kind = n.fast;
  bool run_first = cond_kind == control_inline::unless ? is_false(c) : is_true(c);
  bool none = cond_kind != control_inline::either && !run_first;
  const node& b = kid(n, run_first ? 1 : n.kid_count - 1);  // (if and unless: their one block)
  if (!none && !b.leaf) return false;  // first: the usual way out
  if (!takes(kid(n, 0), type_of(c))) return false;
  for (uint32_t i = 1; i < n.kid_count; ++i) {
    const node& k = kid(n, i);
    if (!k.word_follows) continue;
    const cell* after = after_value(L, k);
    if (after && type_of(after) == type::op) return false;
  }
  if (none) {
    *out = none_type::make();
  } else {
    const node* sole = sole_expression(L, L.t.blocks[b.block], &b.value);
    if (!sole) return false;
    const node& e = *sole;
    if (e.k == kind::pair || e.k == kind::set_word) {
      if (!quiet_branch(L, b, e, out)) return false;
    } else {
      const cell* v = plain_leaf(L, e);
      if (!v) return false;
      *out = *v;
    }
  }
  L.pos = kid(n, n.kid_count - 1).end;
  return true;
}

// The native's call of a conditional whose word was found holding it, the cursor past the word:
// its placeholder and frame, the condition (`quiet`: its value, computed where nothing ran;
// null: evaluated now), the branch blocks, and the branch run from the tree.
[[gnu::always_inline]] inline flow conditional_call(level& L, const node& n, const cell* quiet) {
  int cond_kind = n.fast;
  const cell& fn = n.fn;
  const cell& name = n.value;
  const node& cond = kid(n, 0);
  bool evaluated = quiet != nullptr;
  cell outcome;
  stack::push_in_room(&fn);  // the placeholder
  stack::open_frame_in_room(&name, stack::frame_bits::interpreted_native);
  // The rest as the native's own call takes it (which gives what the inline call gives).
  auto hand_back = [&](uint32_t from) {
    ++handovers[static_cast<int>(handover::conditional)];
    L.ran = true;
    return from_cursor(L, [&](cursor& c) { return call_from_argument(c, &fn, &name, from); });
  };
  flow f = flow::normal;
  if (evaluated) {
    stack::push_in_room(quiet);
    L.pos = cond.end;
  } else {
    f = operand(L, cond);
    if (f != flow::normal) [[unlikely]] {
      stack::close_frame_dropping();
      stack::top--;
      return f;
    }
  }
  if (!takes(cond, type_of(stack::top - 1))) [[unlikely]] {
    cell aw;
    function::spec_word_of(&fn, 0, &aw);
    expect_arg(&name, stack::top - 1, &aw);
  }
  if (!goes_on(L, cond.end)) [[unlikely]] return hand_back(1);
  // A condition that ran code (a call), and an outcome that runs nothing: the native's call,
  // which nothing else could see, is left out (while a trace the call may have begun is off).
  if (!evaluated && n.outcome_quiet && !eval_log::on && !trace::active &&
      quiet_outcome(L, n, stack::top - 1, &outcome)) {
    *stack::arguments = outcome;
    stack::top = stack::arguments + 1;
    close_prefix_frame();
    return flow::normal;
  }
  for (uint32_t i = 1; i < n.kid_count; ++i) {
    const node& b = kid(n, i);
    if (b.word_follows) {
      const cell* after = after_value(L, b);
      if ((after && type_of(after) == type::op) || (deopt_stress && stress_fails())) [[unlikely]]
        return hand_back(i);
    }
    stack::push_in_room(&b.value);  // (the tree was built where its argument takes a block)
    L.pos = b.end;
  }
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, &fn);
  L.ran = true;
  f = catching_exits_flow([&]() __attribute__((always_inline)) {
    cell* args = stack::arguments;
    bool run_first;
    switch (cond_kind) {
      case control_inline::if_: run_first = !is_false(args); break;
      case control_inline::unless: run_first = !is_true(args); break;
      default: run_first = argument_true(args); break;
    }
    if (cond_kind != control_inline::either && !run_first) {
      stack::arguments->header = type::none;
      stack::top = stack::arguments + 1;
      return flow::normal;
    }
    const node& branch = kid(n, run_first ? 1 : 2);  // the block pushed as its argument
    return body(L.t, branch.block, &branch.value, L.locals);
  });
  return end_prefix_call(f);
}

// A conditional its way from the start, its condition's value (`quiet`) computed where nothing
// ran, or null: the outcome where taking it runs nothing, else the native's call.
[[gnu::always_inline]] inline flow conditional_from_start(level& L, const node& n,
                                                          const cell* quiet) {
  cell outcome;
  if (quiet && quiet_outcome(L, n, quiet, &outcome)) {
    stack::push_in_room(&outcome);
    return flow::normal;
  }
  return conditional_call(L, n, quiet);
}
// The same where the condition is a call taken in place (node::leaf leaf_aside; out of line:
// the common way's code stays as small).
[[gnu::noinline]] flow conditional_after_call(level& L, const node& n) {
  cell quiet;
  bool evaluated = !eval_log::on && quiet_call_value<true>(L, kid(n, 0), &quiet);
  return conditional_from_start(L, n, evaluated ? &quiet : nullptr);
}

// if, unless and either as control_inline::run takes them, the branch run from the tree.
[[gnu::noinline]] flow conditional(level& L, const node& n) {
  if (!holds(L, n)) [[unlikely]]
    return fallback(L, n);
  L.pos = n.start + 1;
  cell quiet;
  bool evaluated = false;
  if (n.leaf == 1) [[likely]]
    evaluated = !eval_log::on && quiet_value(L, kid(n, 0), &quiet);
  else if (n.leaf)
    return conditional_after_call(L, n);
  return conditional_from_start(L, n, evaluated ? &quiet : nullptr);
}

// After a call or conditional alone before a word, the look-ahead the expression around it
// would make (an operator there takes the value, as does a block changed meanwhile).
[[gnu::always_inline]] inline flow look_ahead(level& L, const node& n, flow f) {
  if (f != flow::normal) return f;
  if (!goes_on(L, n.end)) return infix(L);
  const cell* v = after_value(L, n);
  if ((v && type_of(v) == type::op) || (deopt_stress && stress_fails())) [[unlikely]] {
    L.ran = true;
    return infix(L);
  }
  return flow::normal;
}

// A conditional alone before a word, then the look-ahead.
[[gnu::noinline]] flow ahead(level& L, const node& n) { return look_ahead(L, n, conditional(L, n)); }

// A leaf alone with a word after it that holds no operator: its value pushed; false, nothing
// done, where the expression's own way must take it.
[[gnu::always_inline]] inline bool leaf_before_word(level& L, const node& n) {
  const node& x = kid(n, 0);
  const cell* v = x.k == kind::constant ? &x.value : plain_leaf(L, x);
  if (!v) return false;
  const cell* after = after_value(L, n);
  if ((after && type_of(after) == type::op) || (deopt_stress && stress_fails())) return false;
  stack::push_in_room(v);
  L.pos = n.end;
  return true;
}

[[gnu::always_inline]] inline flow operand(level& L, const node& n) {
  switch (n.k) {
    case kind::constant:
      stack::push_in_room(&n.value);
      L.pos = n.end;
      return flow::normal;
    case kind::word:
    case kind::local: {
      const cell* v = leaf_value(L, n);
      if (v && leaf::plain_value(type_of(v))) [[likely]] {
        stack::push_in_room(v);
        L.pos = n.end;
        return flow::normal;
      }
      return fallback(L, n);
    }
    case kind::expression:
      if (n.leaf && leaf_before_word(L, n)) return flow::normal;
      return expression(L, n);
    case kind::pair:
      if (n.through_path) [[unlikely]] return path_pair(L, n);
      return pair(L, n);
    case kind::call:
      if (n.fast) {
        if (n.word_follows) return call<true, callee::function>(L, n);
        return call<false, callee::function>(L, n);
      }
      if (n.word_follows) return call<true, callee::native>(L, n);
      return call<false, callee::native>(L, n);
    case kind::conditional:
      if (n.word_follows) return ahead(L, n);
      return conditional(L, n);
    case kind::paren:
      return paren(L, n);
    case kind::set_word:
      return set_word(L, n);
    case kind::path_read:
      return path_read(L, n);
    case kind::set_path:
      return set_path(L, n);
    default:
      return fallback(L, n);
  }
}

[[gnu::always_inline]] inline flow run_level(const tree& t, const code_block& b, const cell* block,
                                             uint32_t locals, uint32_t first) {
  level L{first ? t.kid_nodes[b.exprs + first]->start : b.index, t, b, block, locals, testing};
  evaluator::linked_code near(block, L.pos);  // the running expression, for errors
  if (verify) [[unlikely]] verify_level(L);
  for (uint32_t k = first; k < b.expr_count; ++k) {
    const node& e = *t.kid_nodes[b.exprs + k];
    stack::top = stack::arguments;
    near.link.start = L.pos;
    flow f = operand(L, e);
    if (f != flow::normal) return f;
    if (!goes_on(L, e.end)) return block_rest(L, near);
  }
  if (L.pos != b.tail) return block_rest(L, near);
  return flow::normal;
}

// Whether the stacks lack the room a tree's nodes may take from here (the interpreter then runs
// its block and overflows where it would). Inline, so the native stack is measured at the
// caller's frame; expected false inside, or the callers' code is laid out worse (fib +0.3%).
[[gnu::always_inline]] inline bool lacks_room(const tree& t) {
  return __builtin_expect(
      stack::top + t.room_cells >= stack::limit ||
          stack::frame_top + t.room_frames > stack::frame_limit ||
          reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - t.native_bytes <
              sysrt::native_stack_limit,
      0);
}

// Keeps a tree alive while an activation runs on it.
struct user {
  tree& t;
  [[gnu::always_inline]] explicit user(tree& t) : t(t) { ++t.users; }
  [[gnu::always_inline]] ~user() { release(&t); }
};

// A function's body run from its tree, in a block frame as eval_block(body, true) runs it: the
// stacks' room for the whole activation checked first (the interpreter runs it where they lack
// it), then the checks eval_body makes.
template <bool ToResult = true>
[[gnu::always_inline]] inline flow body_in_frame(tree& t, const cell* body_cell) {
  if (lacks_room(t)) [[unlikely]]
    return eval_block(body_cell, ToResult);
  user u(t);
  if (memory::watched_value_writes() != t.values_seen) [[unlikely]] all_guards_hold(t);
  uint32_t locals = stack::index_of(stack::arguments);  // the function's frame: its values
  stack::open_frame_in_room(body_name, stack::frame_bits::block);
  flow f = flow::normal;
  if (sysrt::interrupt_pending) [[unlikely]]
    f = halt_on_interrupt() != flow::normal ? flow::throw_ : flow::normal;
  if (f == flow::normal) [[likely]]
    f = trace::active ? eval_body_traced(body_cell) : run_level(t, t.blocks[0], body_cell, locals);
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    return f;
  }
  if constexpr (ToResult)
    stack::close_frame_to_result();
  else
    stack::close_frame();
  return flow::normal;
}

// A function! without refinements called from a call node, its placeholder below its frame and
// its fixed arguments on the stack: its other slots, its activation, its body (from its own
// tree where it has one), and the result in the placeholder's place.
[[gnu::always_inline]] inline flow function_call(const node& n) {
  const cell& fn = n.fn;
  node_t ctx = function::own_context_of(&fn);
  cell* base = stack::arguments;
  binder::push_locals_up_to(n.local_slots, base);
  flow f = catching_exits_flow([&]() __attribute__((always_inline)) {
    activation<false> outer(ctx, fn, stack::index_of(base));
    stack::set_top_body_flag(true);
    // The callee's code as the node kept it, while no code was freed since (the guard found
    // the node's function in its word: its body is the same).
    vm::code* c = n.cache.call.callee;
    cell code = function::extra_cells(&fn)[extra::body];
    if (!c || n.cache.call.freed != vm::codes_freed || c->stale) [[unlikely]] {
      c = type_of(&code) == type::block ? vm::for_body(&code, ctx) : nullptr;
      n.cache.call.callee = c;
      n.cache.call.freed = vm::codes_freed;
    }
    flow g = flow::normal;
    if (type_of(&code) != type::block) [[unlikely]]
      stack::arguments->header = type::unset;
    else
      g = c ? vm::run_body(*c, &code) : eval_block(&code, true);
    return function_result(g);
  });
  return end_prefix_call(f);
}

// A function!'s call through its path as built, its refinements' arguments read: its slots
// from the node's template, then each refinement the path names set by the binder, then the
// call.
[[gnu::noinline]] flow placed_refinements(level& L, const node& n, const cell* values,
                                          uint32_t count) {
  cell* base = stack::arguments;
  if (n.refinements_or_field.refinements.slots) refinement_slots(n);
  binder::push_locals_up_to(n.local_slots, base);
  cell fn = n.fn;
  binder::descriptors d(&fn);
  binder::binding b{&fn, &n.value, true, stack::index_of(base), nullptr};
  uint32_t k = 0;
  auto next = [&](const cell*) {
    if (k >= count) [[unlikely]] fire(err::internal_not_done);  // (the path was checked)
    stack::push(&values[k++]);
    return flow::normal;
  };
  for (uint32_t i = 0; i < n.refinements_placed; ++i) {
    flow f = binder::refine(b, d, d.first + ((n.refinement_places >> (8 * i)) & 0xFF), true, next);
    if (f != flow::normal) [[unlikely]] {
      stack::close_frame_dropping();
      stack::top--;
      return f;
    }
  }
  L.pos = n.end;
  return function_call(n);
}

// A call through a path after its fixed arguments: the refinements the path names set and
// their arguments bound as the binder binds them, then the call. The arguments are taken from
// the tree where each is a quiet value (nothing can run between the reads and the binding);
// else, or where the path was written, the interpreter binds them from the cursor.
[[gnu::noinline]] flow path_refinements(level& L, const node& n) {
  const cell& name = n.value;
  constexpr uint32_t most = 16;
  uint32_t count = n.kid_count - n.fixed;
  cell values[most];
  bool quiet = count <= most && current(L.t, L.t.blocks[n.path_block]) &&
               !(deopt_stress && stress_fails());
  for (uint32_t k = 0; quiet && k < count; ++k)
    quiet = quiet_value(L, kid(n, n.fixed + k), &values[k]);
  L.ran = true;
  if (!quiet) {
    ++handovers[static_cast<int>(handover::call)];
    return from_cursor(L, [&](cursor& c) {
      return call_from_argument(c, &n.fn, &name, n.fixed, &n.after);
    });
  }
  if (n.local_slots && n.refinements_placed) [[likely]]
    return placed_refinements(L, n, values, count);
  cell fn = n.fn;
  binder::descriptors d(&fn);
  cell* base = stack::arguments;
  bool is_function = type_of(&fn) == type::function;
  int32_t refs[binder::max_refinements];
  if (is_function)
    binder::push_function_slots(&fn, d, base);
  else
    for (int32_t& r : refs) r = -1;
  binder::binding b{&fn, &name, is_function, stack::index_of(base), refs};
  uint32_t k = 0;
  auto next = [&](const cell*) {
    if (k >= count) [[unlikely]] fire(err::internal_not_done);  // (the path was checked)
    stack::push(&values[k++]);
    return flow::normal;
  };
  flow f = flow::normal;
  if (n.refinements_placed) {  // the path as built (current): its refinements found then
    for (uint32_t i = 0; i < n.refinements_placed && f == flow::normal; ++i)
      f = binder::refine(b, d, d.first + ((n.refinement_places >> (8 * i)) & 0xFF), true, next);
  } else {
    f = binder::path_refinements(b, d, &n.after, 1, next);
  }
  if (f != flow::normal) [[unlikely]] {
    stack::close_frame_dropping();
    stack::top--;
    return f;
  }
  L.pos = n.end;
  return is_function ? function_call(n) : native_call(n, refs);
}

}  // namespace

flow run_block(const cell* block) {
  if (!on || trace::active) return interp::eval_block(block, false);
  tree* t = for_body(block, 0);
  if (!t) return interp::eval_block(block, false);
  return body_in_frame<false>(*t, block);
}

namespace {

// Whether a block's statements may each be taken where nothing runs (quiet_round): each a
// quiet kind, one after the other, the whole block.
bool quiet_statements(const tree& t) {
  const code_block& b = t.blocks[0];
  if (b.expr_count == 0) return false;
  uint32_t at = b.index;
  for (uint32_t k = 0; k < b.expr_count; ++k) {
    const node& e = *t.kid_nodes[b.exprs + k];
    if (e.start != at) return false;
    at = e.end;
    switch (e.k) {
      case kind::set_word:
        if (!e.leaf) return false;
        break;
      case kind::pair: case kind::constant: case kind::word: case kind::local:
        break;
      case kind::expression:
        if (!e.leaf && !e.chain) return false;
        break;
      default:
        return false;
    }
  }
  return at == b.tail;
}

// One such statement taken where nothing runs, its value left in the loop's result slot;
// false, nothing done, where it would run code.
[[gnu::always_inline]] inline bool quiet_statement(level& L, const node& e) {
  stack::top = stack::arguments;
  if (e.k == kind::set_word) return quiet_set(L, e);
  cell v;
  if (!quiet_value(L, e, &v)) return false;
  stack::push_in_room(&v);
  return true;
}

// A round of a block of one such statement: nothing can look at the level's Near link or the
// statement's pushes. False, nothing done, where it would run code.
[[gnu::always_inline]] inline bool quiet_round(const tree& t, const code_block& b,
                                               const cell* block) {
  level L{b.index, t, b, block, 0, false};
  if (testing) [[unlikely]] {
    if (deopt_stress && stress_fails()) return false;
    if (verify) verify_level(L);
  }
  return quiet_statement(L, *t.kid_nodes[b.exprs]);
}

// The same for a block of several: answers how many were taken (the first that would run
// code, and those after it, are left to the level).
[[gnu::noinline]] uint32_t quiet_rounds(const tree& t, const code_block& b, const cell* block) {
  level L{b.index, t, b, block, 0, false};
  if (testing) [[unlikely]] {
    if (deopt_stress && stress_fails()) return 0;
    if (verify) verify_level(L);
  }
  for (uint32_t k = 0; k < b.expr_count; ++k)
    if (!quiet_statement(L, *t.kid_nodes[b.exprs + k])) return k;
  return b.expr_count;
}

}  // namespace

// A loop block's round: its tree's level while nothing it relies on has moved; else the tree
// looked up again (a block without one runs in the interpreter), the guards, the poll.
flow loop_block::run_tree() {
  if (t_ && memory::watched_writes() == t_->seen && !trace::active && !sysrt::interrupt_pending)
      [[likely]] {
    if (memory::watched_value_writes() != t_->values_seen) [[unlikely]] all_guards_hold(*t_);
    const code_block& b = t_->blocks[0];
    if (quiet_ == quiet::one && quiet_round(*t_, b, block_)) return flow::normal;
    if (quiet_ == quiet::many) [[unlikely]] {
      uint32_t taken = quiet_rounds(*t_, b, block_);
      if (taken == b.expr_count) return flow::normal;
      return run_level(*t_, b, block_, 0, taken);
    }
    return run_level(*t_, b, block_, 0);
  }
  return run_slow();
}

[[gnu::noinline]] flow loop_block::run_slow() {
  if (t_) {
    release(t_);
    t_ = nullptr;
  }
  if (!on) interpreted_ = true;  // (the tier is chosen before any loop runs)
  if (!on || trace::active) return eval_body(block_);
  tree* t = for_body(block_, 0);
  if (!t || t->blocks[0].expr_count == 0 || lacks_room(*t)) {
    interpreted_ = ++misses_ >= 2;
    return eval_body(block_);
  }
  misses_ = 0;
  ++t->users;
  t_ = t;
  quiet_ = !quiet_statements(*t)           ? quiet::none
           : t->blocks[0].expr_count == 1 ? quiet::one
                                          : quiet::many;
  if (memory::watched_value_writes() != t->values_seen) all_guards_hold(*t);
  if (sysrt::interrupt_pending) [[unlikely]] {
    if (halt_on_interrupt() != flow::normal) return flow::throw_;
  }
  return run_level(*t, t->blocks[0], block_, 0);
}

}  // namespace kaz::interp::compiled
