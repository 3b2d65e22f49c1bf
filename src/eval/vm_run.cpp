// The loop that runs compiled bodies. One C++ activation per entry from C++; a call of a
// function! whose body has code pushes a return record and jumps. The stacks' tops, the argument
// base and the Near chain live in locals and are written back (SAVE) wherever code outside the
// loop can look, and read again (LOAD) after it; the watch counts are compared at the entry and
// after anything that may have run code (CHECK), where a change hands over to the interpreter
// unless the code still holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/block_storage.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/object.h"
#include "core/scalar_cell.h"
#include "core/symbol.h"
#include "core/truth.h"
#include "core/words.h"
#include "eval/activation.h"
#include "eval/arguments.h"
#include "eval/call_end.h"
#include "eval/control_inline.h"
#include "eval/eval_log.h"
#include "eval/fast_paths.h"
#include "eval/leaf_values.h"
#include "eval/loops.h"
#include "eval/number_chains.h"
#include "eval/tails.h"
#include "eval/vm.h"
#include "eval/vm_code.h"
#include "eval/word_values.h"
#include "memory/collector.h"
#include "memory/series_frames.h"
#include "runtime/fault_signals.h"
#include "runtime/native_stack.h"

namespace kaz::interp::vm {

namespace detail {
record* records;
record* record_top;
evaluator::code_link* links;
evaluator::code_link* link_top;
}  // namespace detail

namespace {

using detail::record;
using evaluator::code_link;

constexpr size_t record_capacity = stack::frame_capacity + 16;

[[gnu::always_inline]] inline bool same_value(const cell* a, const cell* b) {
  return std::memcmp(a, b, sizeof(cell)) == 0;
}

// A function!'s call made where its body has no code (or the stacks lack its room): its
// activation, the interpreter's run of the body, its status as the call ends.
[[gnu::noinline]] flow call_interpreted(const cell* fn_in) {
  cell fn = *fn_in;
  node_t ctx = function::own_context_of(&fn);
  return catching_exits_flow([&] {
    activation<false> outer(ctx, fn, stack::index_of(stack::arguments));
    stack::set_top_body_flag(true);
    if (function::body_pending(&fn) && frozen_call(&fn)) return function_result(run_frozen(fn));
    cell body = function::body(&fn);
    flow g = flow::normal;
    if (type_of(&body) == type::block)
      g = eval_block(&body, true);
    else
      stack::arguments->header = type::unset;
    return function_result(g);
  });
}

// A native's, action's or routine's call from the loop, its placeholder and arguments laid out.
// A function's argument descriptors built from a copy of its cell, in a frame of its own: a
// cell left in the loop's frame would be read by the stack scan as long as the loop runs.
[[gnu::noinline]] void build_descriptors(const cell* f) {
  cell copy = *f;
  function::descriptors(&copy);
}

// A native's or action's quiet entry (compiled.h, quiet_call) taken at its call, on the
// arguments as the call laid them out, its result the call's; false where it has none or it
// declines. (compiled::quiet_at_calls: the differentials then compare each entry's work with the
// call's own, the log's lines and all.)
[[gnu::noinline]] bool quiet_at_call(const cell* fn) {
  uint32_t t = type_of(fn);
  uint32_t index = function::table_index_of(fn);
  if ((t != type::native && t != type::action) || index < 1) return false;
  uint32_t at = compiled::quiet_position(t == type::action, index);
  if (at >= compiled::quiet_calls_size) return false;
  const compiled::quiet_call& q = compiled::quiet_calls[at];
  if (!q.run || stack::top != stack::arguments + q.arity || !q.run(stack::arguments))
    return false;
  stack::top = stack::arguments + 1;
  close_prefix_frame();
  return true;
}

constexpr uint64_t stack_clearing_room = 1024;

// The stack below the caller cleared where a collection is due and the current series frame
// nearly full: the native called next may run it, deep in its own calls, whose frames leave
// slots unwritten; a word an earlier call left in one would keep, at that collection's scan,
// whatever buffer then lies where it points, and all that buffer reaches.
[[gnu::noinline]] void clear_before_collecting() {
  if (collector::detail::due(stack_clearing_room)) collector::clear_stack_below();
}

[[gnu::noinline]] flow call_native(const cell* fn_in) {
  const cell* fn = fn_in;
  if (collector::detail::collection_near && memory::frames::room_below(stack_clearing_room))
      [[unlikely]]
    clear_before_collecting();
  if (compiled::quiet_at_calls) [[unlikely]] {
    if (eval_log::on) eval_log::record(eval_log::site::call, fn);
    if (quiet_at_call(fn)) return flow::normal;
  }
  flow f = catching_exits_flow([&] {
    if (type_of(fn) == type::routine) return call_routine(fn);
    return function::entry_of(fn)(binder::no_refinements.refs);
  });
  return end_prefix_call(f);
}

// An operator called with both operands evaluated, its frame's way, as the walk calls it.
[[gnu::noinline]] flow operator_call(const cell* op, const cell* name) {
  cell* operands_top = stack::top;
  stack::close_frame_dropping();
  stack::top = operands_top;
  return call_infix_evaluated(op, name);
}

// The code of a call site's callee: the one kept while no code was freed, else found again
// (built, where it is, with the callee's words holding what this call gives them: its
// arguments from `base`).
[[gnu::noinline]] code* callee_of(call_site& cs, const cell* fn, cell* base) {
  cell f = *fn;
  if (function::body_pending(&f) && frozen_call(&f)) return nullptr;  // (call_interpreted's)
  node_t ctx = function::own_context_of(&f);
  activation<false> as_called(ctx, f, stack::index_of(base));
  // A method's copy gets its body at its first call: made, as the interpreter's call makes it,
  // with the callee's values at its base and its frame a body's (a collection there sees both).
  stack::set_top_body_flag(true);
  bool made_now;
  cell body = function::body_noting(&f, &made_now);
  if (type_of(&body) != type::block || !look_for_code(made_now)) return nullptr;
  code* c = detail::hinted_code(&f);  // (a copy's code the cache let go of, still at hand)
  if (!c) c = for_body(&body, ctx);
  cs.callee = c;
  cs.freed = codes_freed;
  return c;
}

// A call's slots pushed from their template where the stack may be full (its overflow raised
// where the interpreter's is).
[[gnu::noinline]] void push_checked(const cell* from, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) stack::push(from + i);
}

// The same where the binder then pushes a refinement's argument before moving it to its slot
// (the call's room has no cell for it): the overflow raised there, the top moved past the cell.
// Its callers call it only where that cell is missing, so it always raises.
[[gnu::noinline]] void push_checked_past(const cell* from, uint32_t n) {
  push_checked(from, n);
  if (stack::top + 1 >= stack::limit) {
    ++stack::top;
    stack::overflow();
  }
}

// A refinement's argument of a type it does not take, after the call's template: raised where
// the binder raises it (the value pushed after the slots; the call's function and word from
// the site's level).
[[gnu::noinline, noreturn]] void ref_wrong_type(const code& c, uint32_t site, uint32_t word,
                                                const cell* t, uint32_t n, const cell* v) {
  for (uint32_t i = 0; i < n; ++i) *stack::top++ = t[i];
  *stack::top++ = *v;
  const level& l = c.levels[c.sites[site].level];
  cell fn = c.k[l.kfn], name = c.k[l.kname];
  binder::wrong_type(&fn, &name, word, stack::top - 1);
  __builtin_unreachable();
}

[[gnu::noinline]] void unseen_guard() {
  std::fprintf(stderr, "kaz: KAZ_VERIFY: a watched word changed unseen\n");
  std::abort();
}

[[gnu::noinline, noreturn]] void need_value(const cell* w) {
  cell word = *w;
  fire(err::script_need_value, &word);
}

// The error of an argument whose type the call does not take, as the binder raises it (the
// call's function and word from the argument's level).
[[gnu::noinline, noreturn]] void wrong_argument(const code& c, uint32_t site, const cell* v) {
  const level& l = c.levels[c.sites[site].level];
  cell fn = c.k[l.kfn], name = c.k[l.kname];
  binder::wrong_type(&fn, &name, l.arg - 1, v);
  __builtin_unreachable();
}

cell* loop_locals;  // the running function's locals (run's)

// reduce of a block of locals (a table of code::refs: reduce_mark, their count, their slots),
// its call laid out: where the native would take each value as it stands (plain, the stack
// with the room, no trace), its block made as the native makes it (the values read after the
// allocation, from the locals, which a collection keeps current; the log's line as the native
// writes it), else the native's call.
[[gnu::noinline]] flow reduce_locals(const cell* fn, const int32_t* table) {
  uint32_t n = static_cast<uint32_t>(table[1]);
  bool leaves = !trace::active && stack::top + 2 < stack::limit;
  for (uint32_t i = 0; leaves && i < n; ++i)
    leaves = leaf::plain_value(type_of(loop_locals + table[2 + i]));
  if (!leaves) return call_native(fn);
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, fn);
  cell* result = block::push_only(n);
  node_t out = series::node_of(result);
  for (uint32_t i = 0; i < n; ++i) {
    cell leaf = loop_locals[table[2 + i]];
    *memory::append_cell(out) = leaf;  // (a block!: no hash to keep)
  }
  cell r = *result;
  stack::set_result_only(&r);
  close_prefix_frame();
  return flow::normal;
}

// The same with the refinements a path names (their positions copied: the code is not read
// while the native runs).
[[gnu::noinline]] flow call_native_refs(const cell* fn, const int32_t* positions) {
  if (positions[0] == reduce_mark) return reduce_locals(fn, positions);
  int32_t refs[binder::max_refinements];
  std::memcpy(refs, positions, sizeof refs);
  if (eval_log::on) [[unlikely]] eval_log::record(eval_log::site::call, fn);
  flow f = catching_exits_flow([&] { return function::entry_of(fn)(refs); });
  return end_prefix_call(f);
}

const cell* body_name;
uint32_t body_symbol;   // its symbol and context, taken again at every collection
node_t body_context;

// An operation's right operand given as an integer in the operation itself (its _LI and _GI
// variants): a cell made of it only on the general ways.
struct immediate {
  int32_t v;
};
[[gnu::always_inline]] inline bool integer_operand(const cell* b) {
  return type_of(b) == type::integer;
}
[[gnu::always_inline]] inline bool integer_operand(immediate) { return true; }
[[gnu::always_inline]] inline int32_t integer_of(const cell* b) {
  return integer_type::value_of(b);
}
[[gnu::always_inline]] inline int32_t integer_of(immediate b) { return b.v; }
[[gnu::always_inline]] inline bool number_operand(const cell* b) {
  return fast_paths::number_operand(b);
}
[[gnu::always_inline]] inline bool number_operand(immediate) { return true; }
[[gnu::always_inline]] inline bool integers_way(int kind, cell* out, const cell* b) {
  return fast_paths::integers(kind, out, b);
}
[[gnu::always_inline]] inline bool integers_way(int kind, cell* out, immediate b) {
  const cell c = integer_type::make(b.v);
  return fast_paths::integers(kind, out, &c);
}
[[gnu::always_inline]] inline bool infix_first_way(int kind, cell* left, const cell* b) {
  return fast_paths::infix_first(kind, left, b);
}
[[gnu::noinline]] bool infix_first_way(int kind, cell* left, immediate b) {
  const cell c = integer_type::make(b.v);
  return fast_paths::infix_first(kind, left, &c);
}

// Two integers' inline operation into `out`: a comparison, an addition or a subtraction that
// does not overflow here, a remainder by a positive integer, the rest as fast_paths takes them
// (false: the general way's).
template <bool Multiply = false, class B>
[[gnu::always_inline]] inline bool integer_operation(int kind, const cell* a, B b, cell* out) {
  int32_t x = integer_type::value_of(a), y = integer_of(b), r = 0;
  if (kind >= fast_paths::equal) {
    logic_type::make_at(out, fast_paths::compare_integers(kind, x, y));
    return true;
  }
  if (kind == fast_paths::add) {
    if (__builtin_add_overflow(x, y, &r)) [[unlikely]] goto general;
  } else if (kind == fast_paths::subtract) {
    if (__builtin_sub_overflow(x, y, &r)) [[unlikely]] goto general;
  } else if (Multiply && kind == fast_paths::multiply) {
    if (__builtin_mul_overflow(x, y, &r)) [[unlikely]] goto general;
  } else if (kind == fast_paths::remainder && y > 0) {
    r = x % y;
  } else {
    goto general;
  }
  *out = integer_type::make(r);
  return true;
general:
  *out = *a;
  return integers_way(kind, out, b);
}
// Two numbers of which one is a decimal! as fast_paths::floats takes them (its arithmetic and
// orderings), into `out` (a copy of the left operand first, as number_operation makes it; in
// place where `out` is the left operand); false where floats() does not take them.
[[gnu::always_inline]] inline bool float_operation(int kind, const cell* a, const cell* b,
                                                   cell* out) {
  uint32_t ta = type_of(a), tb = type_of(b);
  if (ta != type::float_ && tb != type::float_) return false;
  *out = *a;
  if (ta == tb && kind <= fast_paths::divide) {
    double x = get_double(a), y = get_double(b), r;
    switch (kind) {
      case fast_paths::add: r = x + y; break;
      case fast_paths::subtract: r = x - y; break;
      case fast_paths::multiply: r = x * y; break;
      case fast_paths::divide: r = x / y; break;
      default: return false;
    }
    put_double(out, r);
    return true;
  }
  return fast_paths::floats(kind, out, b);
}
// An integer in the operation: number_operation's (the loop's code kept smaller).
[[gnu::always_inline]] inline bool float_operation(int, const cell*, immediate, cell*) {
  return false;
}
// Two characters' comparison by their codes, as the interpreter's operator chain makes it
// (false: not two characters, or no comparison).
[[gnu::noinline]] bool characters_operation(int kind, const cell* a, const cell* b, cell* out) {
  if (type_of(a) != type::char_ || type_of(b) != type::char_) return false;
  *out = *a;
  return fast_paths::mixed(kind, out, b);
}
// Any other two operands: numbers as fast_paths takes them, else two characters (false:
// neither, or the general way's).
[[gnu::noinline]] bool number_operation(int kind, const cell* a, const cell* b, cell* out) {
  if (!fast_paths::number_operand(a) || !fast_paths::number_operand(b))
    return characters_operation(kind, a, b, out);
  *out = *a;
  return fast_paths::floats(kind, out, b) || fast_paths::mixed(kind, out, b);
}
[[gnu::noinline]] bool number_operation(int kind, const cell* a, immediate b, cell* out) {
  const cell c = integer_type::make(b.v);
  return number_operation(kind, a, &c, out);
}

// The path's field (its second element).
inline const cell* field_word(const code& c, uint32_t kpath) {
  const cell* path = &c.k[kpath];
  return block::rs_abs_at(path, series::index_of(path)) + 1;
}
// The value cell of the site's field in an object's context where that context has the field
// at the site's index (an object made from the same prototype as the one it was found in), its
// value set: null otherwise. It may be a stand-in (context.h): each caller makes it or fails on
// it (a stand-in is the same as no function a site was built for).
[[gnu::always_inline]] inline const cell* kept_field(node_t ctx, const field_site& fs,
                                                    const cell* element) {
  if (fs.index < 0) return nullptr;
  const series_buffer* words = memory::buffer_of(context::words_node(ctx));
  if (static_cast<uint32_t>(fs.index) >= words->cell_count() ||
      word::symbol_of(words->cells() + fs.index) != word::symbol_of(element))
    return nullptr;
  const cell* values = context::values_held(ctx);
  if (!values || type_of(values + fs.index) == type::unset) return nullptr;
  return values + fs.index;
}
// The site's field found in an object's context: kept (the value cell while values blocks do
// not move, the index for others).
inline void keep_field(field_site& fs, node_t ctx, const cell* slot) {
  fs.ctx = ctx;
  fs.slot = slot;
  fs.index = static_cast<int32_t>(slot - context::values_held(ctx));
  fs.moves = memory::values_moves();
}

[[gnu::noinline]] const cell* path_learning(code& c, uint32_t kpath, const cell* hv,
                                            field_site& fs);


// A path of two elements read as the interpreter's shortcut reads it: an object's field from
// the site's cache while the head word holds an object of the context it kept and no values
// block moved (path_cached; null otherwise), else found (and kept) again by path_learning; a
// block's value at an integer. Null from path_learning: the walk's way.
[[gnu::always_inline]] inline const cell* path_cached(const cell* hv, const field_site& fs) {
  if (type_of(hv) == type::object && object::context_of(hv) == fs.ctx &&
      fs.moves == memory::values_moves()) [[likely]]
    return fs.slot;
  return nullptr;
}
// A read's field in another object whose context has the word block the site last found it in
// (an object made from the same prototype: the same slot), while no collection has run since
// (node ids stay), its value plain; null otherwise (path_learning's way).
[[gnu::always_inline]] inline const cell* path_same_words(const cell* hv, const field_site& fs) {
  if (type_of(hv) != type::object || fs.moves != memory::values_moves()) return nullptr;
  const cell* h = context::header_cell(object::context_of(hv));
  if ((h->header & (context_flag::on_stack | context_flag::no_index)) != context_flag::no_index ||
      context::word_block_of(h) != fs.read.words || !fs.read.words ||
      !context::values_node_of(h))
    return nullptr;
  const cell* v = memory::buffer_of(context::values_node_of(h))->cells() + fs.index;
  return leaf::plain_value(type_of(v)) ? v : nullptr;
}
[[gnu::noinline]] const cell* path_learning(code& c, uint32_t kpath, const cell* head,
                                            field_site& fs) {
  if (type_of(head) == type::block && fs.read.pick)  // a block's value at the path's integer
    return fast_paths::block_at(head, static_cast<int32_t>(fs.read.pick));
  const cell* path = &c.k[kpath];
  if (type_of(head) == type::object) {
    node_t ctx = object::context_of(head);
    const cell* v = kept_field(ctx, fs, field_word(c, kpath));
    if (v && type_of(v) == type::stand_in) v = context::make_stand_in(ctx, uint32_t(fs.index));
    if (v && !function::is_any_function(type_of(v))) {
      fs.ctx = ctx;
      fs.slot = v;
      fs.moves = memory::values_moves();
      fs.read.words = context::words_node(ctx);
      return v;
    }
  }
  const cell* hv = path_head_value(path);
  if (!hv || function::is_any_function(type_of(hv))) return nullptr;
  const cell* v = two_element_value(path, hv);
  if (!v) return nullptr;
  if (type_of(hv) == type::object) {
    // What the object a function's local holds gives: a method, which the body built again
    // calls (the rest of this run the interpreter's); in a loop's code, a field's value, so
    // that the body built again runs the loop itself.
    node_t local_of = word::context_of(block::rs_abs_at(path, series::index_of(path)));
    bool method = type_of(v) == type::function;
    if ((method ? local_of == c.context || !c.context : !c.context) && local_of &&
        context::on_stack(local_of) &&
        (method || !function::is_any_function(type_of(v))) &&
        compiled::learn_method(local_of, path, method ? v : nullptr))
      relearn_body(&c, local_of);
  }
  if (function::is_any_function(type_of(v))) return nullptr;
  if (type_of(hv) == type::object) {
    node_t ctx = object::context_of(hv);
    keep_field(fs, ctx, v);
    // (read at that slot in other objects of the word block only where it is the path word's)
    fs.read.words = kept_field(ctx, fs, field_word(c, kpath)) == v ? context::words_node(ctx) : 0;
  }
  return v;
}

// A set-path of two words setting an object's field to register 0 where no handler can see
// it (false, nothing done, otherwise): in place where the site keeps the field's cell (its
// word marked set already, the slot holding no function, whose write the watches count:
// set_path_cached), else as fast_paths sets it, the cell kept (set_path_learning).
[[gnu::noinline]] bool set_path_learning(const code& c, uint32_t kpath, const cell* hv,
                                         field_site& fs, const cell* v) {
  if (type_of(hv) != type::object) return false;
  node_t ctx = object::context_of(hv);
  const cell* path = &c.k[kpath];
  const cell* element = block::rs_abs_at(path, series::index_of(path)) + 1;
  int32_t index = kept_field(ctx, fs, element) ? fs.index : fast_paths::settable_field(hv, element);
  // (a slot holding a function: the general way, which checks the code after its write)
  if (index < 0) return false;
  uint32_t held = type_of(context::values_held(ctx) + index);
  if (function::is_any_function(held) || held == type::stand_in ||
      !fast_paths::set_field_at(ctx, index, v))
    return false;
  // (written in place from here until values blocks move, at the latest at the next
  // collection: the stamped write above told the collector)
  keep_field(fs, ctx, context::values_held(ctx) + index);
  fs.marks = context::marks_cleared;
  return true;
}
[[gnu::always_inline]] inline bool set_path_cached(const cell* hv, const field_site& fs,
                                                   const cell* v) {
  if (type_of(hv) == type::object && object::context_of(hv) == fs.ctx &&
      fs.moves == memory::values_moves() && fs.marks == context::marks_cleared) [[likely]] {
    const cell* owner = context::owner_cell(fs.ctx);
    cell* slot = const_cast<cell*>(fs.slot);
    if ((object::hooks_of(owner) == 0 || type_of(owner) != type::object) &&
        !function::is_any_function(type_of(slot))) [[likely]] {
      *slot = *v;
      return true;
    }
  }
  return false;
}

// A pure routine run on a cell (its argument, then its result).
[[gnu::noinline]] void run_routine(uint32_t number, cell* a) {
  function::routine_table_entry(number)(a);
}
// A quiet native's or action's call on its arguments' cells (the first then holds the result);
// false where the call is to be made instead (nothing done).
[[gnu::noinline]] bool run_quiet(uint32_t number, cell* a) {
  return compiled::quiet_calls[number & ~compiled::quiet_call_mark].run(a);
}

// A run of a body's part left to the interpreter, counted where the body is to be built again
// once it ran (vm::code::redo_in).
[[gnu::noinline]] void redo_count(code& c) {
  if (--c.redo_in == 0) relearn_body(&c, c.context);
}

// A set-word of an object's field (its word `w`, its value cell `slot`) writing `v` in place
// where no handler can see it and the slot holds no function, whose write the watches count
// (false, nothing done, otherwise: the generic way's). Its word is marked set once, then kept
// while no context's marks are cleared.
// Its site is its code's set-words' of that context: `bit` its word's there (a mask).
[[gnu::noinline]] bool set_field_learning(const cell* w, cell* slot, field_site& fs, uint32_t bit,
                                          const cell* v) {
  node_t ctx = word::context_of(w);
  const cell* owner = context::owner_cell(ctx);
  if ((object::hooks_of(owner) != 0 && type_of(owner) == type::object) ||
      function::is_any_function(type_of(slot)))
    return false;
  context::mark_set(ctx, word::index_of(w));
  if (fs.ctx != ctx || fs.marks != context::marks_cleared) {
    fs.ctx = ctx;
    fs.marks = context::marks_cleared;
    fs.set_bits = 0;
  }
  fs.set_bits |= bit;
  *slot = *v;
  return true;
}
// Q_SET_F's learning (its operands read here, not held across its fast way).
[[gnu::noinline]] bool q_set_field_way(code& c, const uint32_t* pc, const cell* R) {
  return set_field_learning(c.k.data() + pc[2], const_cast<cell*>(c.slots[pc[3]].cell_at),
                            c.fields[pc[4]], pc[5], R + pc[1]);
}
// The same where the site keeps the word marked (false: set_field_learning's way).
[[gnu::always_inline]] inline bool set_field_cached(cell* slot, const field_site& fs,
                                                    uint32_t bit, const cell* v) {
  if (fs.marks == context::marks_cleared && (fs.set_bits & bit)) [[likely]] {
    const cell* owner = context::owner_cell(fs.ctx);
    if ((object::hooks_of(owner) == 0 || type_of(owner) != type::object) &&
        !function::is_any_function(type_of(slot))) [[likely]] {
      *slot = *v;
      return true;
    }
  }
  return false;
}

[[gnu::noinline]] const cell* method_learning(const code& c, uint32_t kpath, const cell* hv,
                                              field_site& fs);

// The value an object's field named by a path's second word holds, from the site's cache
// while the head word holds an object of the context it kept and no values block moved (null:
// no object, no such field).
[[gnu::always_inline]] inline const cell* method_cached(const cell* hv, const field_site& fs) {
  if (type_of(hv) == type::object && object::context_of(hv) == fs.ctx &&
      fs.moves == memory::values_moves()) [[likely]]
    return fs.slot;
  return nullptr;
}
[[gnu::always_inline]] inline const cell* method_of(const code& c, uint32_t kpath,
                                                    const cell* hv, field_site& fs) {
  if (type_of(hv) == type::object && object::context_of(hv) == fs.ctx &&
      fs.moves == memory::values_moves()) [[likely]]
    return fs.slot;
  return method_learning(c, kpath, hv, fs);
}
// (method_learning's, inline where another caller wants it)
[[gnu::always_inline]] inline const cell* method_field(const code& c, uint32_t kpath,
                                                       const cell* hv, field_site& fs) {
  if (type_of(hv) != type::object) return nullptr;
  node_t ctx = object::context_of(hv);
  const cell* element = field_word(c, kpath);
  const cell* v = kept_field(ctx, fs, element);
  if (v) {
    if (type_of(v) == type::stand_in) v = context::make_stand_in(ctx, uint32_t(fs.index));
    fs.ctx = ctx;
    fs.slot = v;
    fs.moves = memory::values_moves();
    return v;
  }
  v = fast_paths::object_field(hv, element);
  if (!v) return nullptr;
  keep_field(fs, ctx, v);
  return v;
}
[[gnu::noinline]] const cell* method_learning(const code& c, uint32_t kpath, const cell* hv,
                                              field_site& fs) {
  return method_field(c, kpath, hv, fs);
}
// Whether a function! other than the one a method's call was built for is called the same
// way: a copy of it (an object's made from a prototype), its spec and context's size the same
// (its descriptors then the same when built).
inline bool same_method(const cell* f, const cell* built) {
  return f->header == built->header && function::spec_of(f) == function::spec_of(built) &&
         context::size(function::own_context_of(f)) ==
             context::size(function::own_context_of(built));
}

// A word's value cell where its context is not a stack context's and holds the value itself
// (no stand-in): the generic way's answer without its call; null otherwise.
[[gnu::always_inline]] inline const cell* value_held(const cell* w) {
  node_t ctx = word::context_of(w);
  if (!ctx || word::index_of(w) == word::unbound_index) return nullptr;
  const cell* h = context::header_cell(ctx);
  if ((h->header & context_flag::on_stack) || !context::values_node_of(h)) return nullptr;
  const cell* v = memory::buffer_of(context::values_node_of(h))->cells() + word::index_of(w);
  return type_of(v) == type::stand_in ? nullptr : v;
}

// A word's value read the generic way, or unset! where it has none.
const cell unset_cell = unset_type::make();
[[gnu::noinline]] const cell* generic_value(const cell* w) {
  const cell* v = bound_value(w);
  if (!v && word::index_of(w) == context::unresolved && word::context_of(w) &&
      symbol::resolve(word::symbol_of(w)) == symbol::resolve(words::sym.self))
    return context::owner_cell(word::context_of(w));  // `self`: its object
  return v ? v : &unset_cell;
}

void mark_running() {
  body_symbol = word::symbol_of(body_name);
  body_context = word::context_of(body_name);
  for (record* r = detail::records; r < detail::record_top; ++r) {
    mark(*r->callee);
    if (r->kind == detail::record_kind::loop) collector::mark_values(&r->start, &r->start + 1);
    if (r->kind == detail::record_kind::call && r->callee->frozen) {
      collector::mark_values(&r->frozen.r.fn, &r->frozen.r.fn + 1);
      collector::mark_values(&r->frozen.object_owner, &r->frozen.object_owner + 1);
    }
  }
}

}  // namespace

flow run(code& entry, cell* entry_args, uint32_t entry_pc);

namespace {

// A code entered from C++ as eval_block(body, ToResult) runs its block: the interpreter's way
// where a trace is on, the code no longer holds or the stacks lack its room.
template <bool ToResult>
[[gnu::always_inline]] inline flow enter(code& c, const cell* body) {
  if (trace::active) [[unlikely]] return eval_block(body, ToResult);
  if (counts() != c.counts_seen && !holds(c)) [[unlikely]]
    return eval_block(body, ToResult);
  if (stack::top + c.room_cells >= stack::limit ||
      stack::frame_top + c.room_frames > stack::frame_limit) [[unlikely]]
    return eval_block(body, ToResult);
  sysrt::check_native_stack();
  if constexpr (ToResult) {
    return run(c, stack::arguments, sysrt::interrupt_pending ? c.full_entry : 0);
  } else {
    // (a status leaves the stack as the block's frame dropped leaves it: at its entry's top)
    cell* entry_top = stack::top;
    flow f = run(c, stack::arguments, 0);
    if (f != flow::normal) [[unlikely]] stack::top = entry_top;
    return f;
  }
}

}  // namespace

flow run_body(code& c, const cell* body) { return enter<true>(c, body); }

flow run_block(const cell* block) {
  if (!compiled::on || trace::active) return eval_block(block, false);
  code* c = for_block(block);
  if (!c) return eval_block(block, false);
  return enter<false>(*c, block);
}

flow run_code(code& c, cell* entry_args) {
  sysrt::check_native_stack();
  return run(c, entry_args, 0);
}

namespace {

// Whether a guard's word still holds its function (and, where watches were dropped, its
// context is still watched).
bool guard_holds(const cell* w, const cell* fn, bool dropped) {
  const cell* v = bound_value(w);
  if (!v || !same_value(v, fn)) return false;
  // A watch written too often is dropped: the code is built again with the guard read where
  // it is used.
  node_t ctx = word::context_of(w);
  return !dropped ||
         ((memory::buffer_of(ctx)->flags & series_flag::watched_values) &&
          (memory::buffer_of(context::values_index(ctx))->flags & series_flag::watched_values));
}

bool blocks_current(const code& c) {
  if (!c.tree) {  // (a method copy's own)
    for (const code::block_ref& b : c.blocks)
      if (memory::buffer_of(b.node)->stamp != b.stamp) return false;
    return true;
  }
  for (const compiled::code_block& b : c.tree->blocks)
    if (b.node && memory::buffer_of(b.node)->stamp != b.stamp) return false;
  return true;
}

bool guards_hold(const code& c) {
  bool dropped = c.drops != memory::value_watches_dropped();
  if (!c.tree) {
    for (size_t i = 0; i < c.guards.size(); i += 2)
      if (!guard_holds(&c.guards[i], &c.guards[i + 1], dropped)) return false;
    return true;
  }
  for (uint32_t i : c.tree->guards) {
    const compiled::node& n = c.tree->nodes[i];
    if (!guard_holds(&n.value, &n.fn, dropped)) return false;
  }
  return true;
}

}  // namespace

// A stale code's counts never match (one compare of the counts finds it stale too).
static bool made_stale(code& c) {
  c.stale = true;
  c.counts_seen = ~uint64_t(0);
  return false;
}

bool holds(code& c) {
  if (c.stale) [[unlikely]] return false;
  // (a frozen body's code, for the run whose copy got its body: the interpreter goes on)
  if (c.frozen && frozen_runs::body_made()) [[unlikely]] return false;
  if (c.renumbers != compiled::renumbers || c.stamp_epoch != memory::stamp_epoch())
    return made_stale(c);
  if (c.generation != compiled::generation) {  // a collection since: each block watched again
    if (!(c.tree ? compiled::rewatch(*c.tree) : rewatch_copy(c))) return made_stale(c);
    c.generation = compiled::generation;
  }
  if (memory::watched_writes() != c.seen) {
    if (!blocks_current(c)) return made_stale(c);
    c.seen = memory::watched_writes();
  }
  if (memory::watched_value_writes() != c.values_seen) {
    if (!guards_hold(c)) return made_stale(c);
    c.drops = memory::value_watches_dropped();
    c.values_seen = memory::watched_value_writes();
  }
  if (memory::values_moves() != c.moves_seen) find_slots(c);
  c.counts_seen = counts();
  if (compiled::verify) [[unlikely]] verify(c);
  if (compiled::deopt_stress) [[unlikely]] {
    c.counts_seen = ~uint64_t(0);  // the next check takes this way again
    if (compiled::stress_fails()) return false;
  }
  return true;
}

// A loop's beginning (out of the loop's way: its work is not a round's): its arguments taken
// from the native's, its frame opened and its record pushed; the pc it goes on at. The stacks
// are the runtime's (written back before, read again after).
[[gnu::noinline]] const uint32_t* open_loop(code& c, const uint32_t* pc) {
  const uint32_t* base = c.ops.data();
  auto lk = static_cast<compiled::loop_kind>(pc[1]);
  cell* na = stack::arguments;  // the native's arguments
  int32_t n = 0;
  bool is_map = false;
  cell start = unset_type::make();
  switch (lk) {
    case compiled::loop_kind::loop:
    case compiled::loop_kind::repeat:
      n = loops::count_of(lk == compiled::loop_kind::loop ? na : na + 1);
      if (n < 1) {  // none! (no frame)
        na->header = type::none;
        stack::top = na + 1;
        return base + pc[2];
      }
      break;
    case compiled::loop_kind::foreach:
      n = static_cast<int32_t>(loops::foreach_start(na, na + 1));
      is_map = type_of(na + 1) == type::map;
      *stack::top++ = na[1];  // working cells below the loop's frame: the position and the words
      *stack::top++ = na[0];
      break;
    case compiled::loop_kind::forall: {
      cell w = na[0];
      start = *context::get_value(&w);
      loops::forall_start(na, &start);
      break;
    }
    default:
      break;
  }
  call_frame* f = stack::frame_top++;
  f->header = frame_kind::loop << 24;
  f->symbol = body_symbol;
  f->saved_base = static_cast<uint32_t>(stack::arguments - stack::value_cells);
  f->name_context = body_context;
  f->function_context = 0;
  f->saved_values = 0;
  cell* args = stack::arguments = stack::top;
  if (lk != compiled::loop_kind::while_ && lk != compiled::loop_kind::until &&
      lk != compiled::loop_kind::forever) {
    args->header = type::unset;
    if (lk == compiled::loop_kind::foreach) stack::top = args + 1;
  }
  record*& rs = detail::record_top;
  record* r = rs++;
  r->kind = detail::record_kind::loop;
  r->pc = base + pc[3];
  r->pc_continue = base + pc[4];
  r->caller = &c;
  r->callee = &c;
  r->caller_locals = na;
  r->saved_values = lk == compiled::loop_kind::repeat ? 0 : static_cast<uint32_t>(n);
  r->limit = n;
  r->links = rs[-2].links;
  r->loop_links = detail::link_top;
  r->frame = stack::frame_top - 1;
  r->chain = evaluator::code_chain;
  r->loop_base = args;
  r->cond = pc[5];
  r->cond_end = pc[6];
  r->is_map = is_map;
  r->start = start;
  r->slot = nullptr;
  return pc + 7;
}

// A loop run from C++ built again (at its entry's record, itself the loop's record's caller):
// the new code, its records pointing at it, the old released; null where it was not built.
[[gnu::noinline]] code* loop_retried(code* fc, record* entry_record) {
  record* lr = entry_record + 1;
  if (lr->kind != detail::record_kind::loop || entry_record->callee != fc) return nullptr;
  code* n = loop_again(*fc);
  if (!n) {  // (tried again later, less often)
    if (fc->retry_wait < (1u << 30)) fc->retry_wait *= 2;
    fc->retry_in = fc->retry_wait;
    return nullptr;
  }
  ++n->users;  // (the entry's)
  entry_record->callee = n;
  lr->caller = lr->callee = n;
  lr->pc = n->ops.data() + n->ops[3];
  lr->pc_continue = n->ops.data() + n->ops[4];
  lr->cond = n->ops[5];
  lr->cond_end = n->ops[6];
  release(fc);
  return n;
}

// Whether a guard's word holds the function it was built for (a deopt stress run fails it at
// random; a verifying run stops where a watched word changed unseen).
[[gnu::noinline]] bool guard_held(const code& c, const uint32_t* pc) {
  const cell* v = bound_value(c.k.data() + pc[2]);
  bool held = v && same_value(v, c.k.data() + pc[3]);
  if (compiled::testing) [[unlikely]] {
    if (!held && compiled::verify && pc[4] && memory::watched_value_writes() == c.values_seen)
      unseen_guard();
    if (compiled::deopt_stress && compiled::stress_fails()) held = false;
  }
  return held;
}

// What an operation's part out of the loop leaves the loop to do: go on past the operation,
// check the code first (at the operation's site) and go on, hand over at the site `arg`, or
// unwind the status `arg`.
enum class then : uint32_t { next, check_next, hand_over, unwind, done };
struct outcome {
  then what;
  uint32_t arg;
};

// A frame opened on the runtime's stacks as the loop's OPEN opens one.
inline void open_frame(uint32_t symbol, node_t context, uint32_t bits) {
  call_frame* f = stack::frame_top++;
  f->header = bits;
  f->symbol = symbol;
  f->saved_base = static_cast<uint32_t>(stack::arguments - stack::value_cells);
  f->name_context = context;
  f->function_context = 0;
  f->saved_values = 0;
  stack::arguments = stack::top;
}
// The innermost frame closed with the value at its base.
inline void close_frame_to_base() {
  call_frame* f = --stack::frame_top;
  stack::top = stack::arguments + 1;
  stack::arguments = stack::value_cells + f->saved_base;
}

// An operand's cell as the loop's OPERAND reads it (R: the loop's registers).
inline const cell* operand_of(const code& c, uint32_t kind, uint32_t x, const cell* R) {
  return kind == operand::k   ? c.k.data() + x
         : kind == operand::l ? static_cast<const cell*>(loop_locals + x)
         : kind == operand::g ? c.slots[x].cell_at
         : kind == operand::r ? R + x
                              : generic_value(c.k.data() + x);
}

[[gnu::noinline]] int infix_kind_of(const cell* op) { return fast_paths::infix_kind(op); }

// An operator's operation with a leaf right operand (STEP_LEAF) where it is not two integers
// or numbers its inline way takes: its kind learnt, the right operand read the generic way, the
// operator's frame and call where the inline way does not take them.
[[gnu::noinline]] outcome step_leaf_way(const code& c, const uint32_t* pc, const cell* R) {
  const cell* op = c.k.data() + pc[4];
  int fast = pc[2] ? static_cast<int>(pc[2]) : fast_paths::infix_kind(op);
  cell* left = stack::top - 1;
  if (!fast) return {then::hand_over, pc[1]};
  const cell* r = operand_of(c, pc[5], pc[6], R);
  if (fast_paths::number_operand(left)) {
    if (fast_paths::number_operand(r) && fast_paths::infix_first(fast, left, r))
      return {then::next, 0};
  } else if (!((c.masks[pc[9]] >> (type_of(left) & 63)) & 1)) {  // (the call's own error)
    return {then::hand_over, pc[1]};
  }
  // The frame's way: the right operand inside the operator's frame.
  stack::top--;
  open_frame(pc[7], pc[8], stack::frame_bits::interpreted_native);
  stack::top++;
  if (!leaf::plain_value(type_of(r))) return {then::hand_over, pc[1] + 1};
  *stack::top++ = *r;
  if (fast_paths::infix_first(fast, stack::top - 2, stack::top - 1)) {
    close_frame_to_base();
    return {then::next, 0};
  }
  flow f = operator_call(op, c.k.data() + pc[3]);
  if (f != flow::normal) return {then::unwind, static_cast<uint32_t>(f)};
  return {then::check_next, 0};
}

// An operator's close (STEP_CLOSE) where its inline way does not take the operands: its kind
// learnt, the operator called.
[[gnu::noinline]] outcome step_close_way(const code& c, const uint32_t* pc) {
  const cell* op = c.k.data() + pc[4];
  int fast = pc[2] ? static_cast<int>(pc[2]) : fast_paths::infix_kind(op);
  if (fast && fast_paths::infix_first(fast, stack::top - 2, stack::top - 1)) {
    close_frame_to_base();
    return {then::next, 0};
  }
  flow f = operator_call(op, c.k.data() + pc[3]);
  if (f != flow::normal) return {then::unwind, static_cast<uint32_t>(f)};
  return {then::check_next, 0};
}

// A function!'s argument descriptors built where the interpreter's call builds them: its
// placeholder pushed and its frame open (what a collection there sees), both dropped again.
void describe_in_frame(const cell* f, uint32_t symbol, node_t context) {
  *stack::top++ = *f;
  open_frame(symbol, context, stack::frame_bits::interpreted_function);
  build_descriptors(f);
  call_frame* fr = --stack::frame_top;
  stack::top = stack::arguments - 1;
  stack::arguments = stack::value_cells + fr->saved_base;
}

// Whether a function! of another spec than the one a method's call was built for is called the
// same way there (a second shape of the site): the same header, and fixed arguments of the same
// names, kinds and types, both described (its refinements and locals, its slots, may differ).
bool same_arguments(const cell* f, const cell* built) {
  if (type_of(f) != type::function || f->header != built->header ||
      !function::descriptors_built(f) || !function::descriptors_built(built))
    return false;
  cell a = *f, b = *built;
  binder::descriptors da(&a), db(&b);
  const cell* x = da.first;
  const cell* y = db.first;
  for (; x < da.count && binder::is_argument(x); ++x, ++y) {
    if (y >= db.count || !binder::is_argument(y) || !same_value(x, y)) return false;
    if (binder::is_return(x)) continue;
    cell wa, wb;
    uint32_t n = binder::word_index(da, x);
    function::spec_word_of(&a, n, &wa);
    function::spec_word_of(&b, n, &wb);
    if (wa.header != wb.header || word::symbol_of(&wa) != word::symbol_of(&wb)) return false;
  }
  return !(y < db.count && binder::is_argument(y));
}
// Whether f is of the second shape a method's call site took (its spec, till a collection).
inline bool second_shape(const cell* f, const cell* built, const field_site& fs) {
  return fs.second.generation == compiled::generation && fs.second.spec &&
         function::spec_of(f) == fs.second.spec && f->header == built->header;
}

// A function! (f) where it is a copy of the one a method's call was built for, called the same
// way with nothing to build first; else null (a second shape's: method_open_way's).
[[gnu::noinline]] const cell* called_copy(const cell* f, const cell* built) {
  return same_method(f, built) && function::descriptors_built(f) ? f : nullptr;
}

// A method's call site meeting an object other than the one it last found its field in: the
// field found again (by the site's index where the object is another of the same prototype's);
// the function there where it is the one built for, or a copy of it called the same way with
// nothing to build first, whose code is put in the call's site now (CALL_METHOD then finds it
// there); else null (method_open_way's).
[[gnu::noinline]] const cell* method_next_way(code& c, const uint32_t* pc, const cell* hv) {
  const cell* built = c.k.data() + pc[5];
  const cell* f = method_field(c, pc[3], hv, c.fields[pc[4]]);
  if (!f || same_value(f, built)) return f;
  if (!same_method(f, built) || !function::descriptors_built(f)) return nullptr;
  node_t extra = function::extra_of(f);
  uint32_t call = pc[9];
  if (c.extras[call] != extra) {
    call_site& cs = c.calls[call];
    cs.callee = method_code_at_hand(f);
    cs.freed = codes_freed;
    c.extras[call] = extra;
  }
  return f;
}

// (method_next_way's common case with no call out: the field at the kept index, the copy
// described, its code already the call site's or first in its set of the methods' table, or
// none where its body is not made yet)
[[gnu::noinline]] const cell* method_next(code& c, const uint32_t* pc, const cell* hv) {
  if (type_of(hv) == type::object) [[likely]] {
    field_site& fs = c.fields[pc[4]];
    node_t ctx = object::context_of(hv);
    const cell* f = kept_field(ctx, fs, field_word(c, pc[3]));
    const cell* built = c.k.data() + pc[5];
    // (a copy not made yet, of the method built for: made now, as its read makes it)
    if (f && type_of(f) == type::stand_in &&
        function::stand_in::spec_of(f) == function::spec_of(built) &&
        function::stand_in::copy_header(f) == built->header) {
      // A first call to run from the frozen body runs a copy the field does not take (object.h,
      // take_copy): the site keeps no slot, which holds the stand-in.
      const cell* taken = compiled::mode == compiled::tier::standard && !trace::active &&
                                  !eval_log::on
                              ? object::take_copy(ctx, uint32_t(fs.index))
                              : nullptr;
      if (taken) {
        if (same_method(taken, built) && function::descriptors_built(taken)) [[likely]] {
          uint32_t call = pc[9];
          c.calls[call] = call_site{nullptr, codes_freed};
          c.extras[call] = function::extra_of(taken);
          fs.ctx = 0;
          return taken;
        }
      }
      f = context::make_stand_in(ctx, uint32_t(fs.index));
      // A fresh copy has no code of its own and its body waits: the call finds its code.
      if (same_method(f, built) && function::descriptors_built(f)) [[likely]] {
        uint32_t call = pc[9];
        c.calls[call] = call_site{nullptr, codes_freed};
        c.extras[call] = function::extra_of(f);
        fs.ctx = ctx;
        fs.slot = f;
        fs.moves = memory::values_moves();
        return f;
      }
    }
    if (f && (same_value(f, built) ||
              (same_method(f, built) && function::descriptors_built(f)))) [[likely]] {
      node_t extra = function::extra_of(f);
      uint32_t call = pc[9];
      if (!same_value(f, built) && c.extras[call] != extra) {
        code* callee = detail::hinted_code(f);
        const cell* body = function::body_as_made(f);
        if (!callee && type_of(body) == type::block) {  // (else not called yet: no code)
          const detail::method_entry& m = detail::method_set(extra)[0];
          if (!detail::method_holds(m, extra, series::node_of(body), series::index_of(body),
                                    function::own_context_of(f)))
            return method_next_way(c, pc, hv);
          callee = m.c;
          detail::keep_hint(f, callee);
        }
        c.calls[call] = call_site{callee, codes_freed};
        c.extras[call] = extra;
      }
      fs.ctx = ctx;
      fs.slot = f;
      fs.moves = memory::values_moves();
      return f;
    }
  }
  return method_next_way(c, pc, hv);
}

// A method's call through a path (METHOD_OPEN) where the field does not hold the function it
// was built for as the site last found it: another object's copy of it (its descriptors
// built first, the code checked after), else a hand-over; the placeholder pushed and the
// frame opened.
[[gnu::noinline]] outcome method_open_way(code& c, const uint32_t* pc, const cell* R) {
  const cell* K = c.k.data();
  field_site& fs = c.fields[pc[4]];
  const cell* f = method_of(c, pc[3], operand_of(c, pc[1], pc[2], R), fs);
  auto taken = [&](const cell* g) {
    return same_method(g, K + pc[5]) || second_shape(g, K + pc[5], fs);
  };
  if (!f || !same_value(f, K + pc[5])) {
    if (!f || !taken(f)) {
      if (f && same_arguments(f, K + pc[5])) {
        // Another spec called the same way: the site's second shape (its slots its own).
        fs.second.spec = function::spec_of(f);
        fs.second.generation = compiled::generation;
      } else {
        // A method of another spec: noted, and the body built again for it (a path whose
        // field changes spec again and again stays the interpreter's: learn_method's count).
        if (f && type_of(f) == type::function && function::descriptors_built(f) && c.context &&
            compiled::learn_method(c.context, K + pc[3], f))
          relearn_body(&c, c.context);
        return {then::hand_over, pc[8]};
      }
    }
    if (!function::descriptors_built(f)) {
      // (a collection there: the code checked, the call the interpreter's from its start)
      describe_in_frame(f, pc[6], pc[7]);
      if (counts() != c.counts_seen && !holds(c)) return {then::hand_over, pc[8]};
      f = method_of(c, pc[3], operand_of(c, pc[1], pc[2], R), fs);
      if (!f || !taken(f)) return {then::hand_over, pc[8]};
    }
  }
  if (compiled::deopt_stress && compiled::stress_fails()) return {then::hand_over, pc[8]};
  *stack::top++ = *f;
  open_frame(pc[6], pc[7], stack::frame_bits::interpreted_function);
  return {then::next, 0};
}

// A call through a local (CALL_OPEN_L) whose function is not the one it was built for: one
// called the same way (its descriptors built first, the code checked after), else a hand-over.
[[gnu::noinline]] outcome call_open_local_way(code& c, const uint32_t* pc) {
  const cell* K = c.k.data();
  const cell* f = loop_locals + pc[1];
  if (!same_value(f, K + pc[2])) {
    if (type_of(f) != type::function || !same_method(f, K + pc[2]))
      return {then::hand_over, pc[5]};
    if (!function::descriptors_built(f)) {
      describe_in_frame(f, pc[3], pc[4]);
      if (counts() != c.counts_seen && !holds(c)) return {then::hand_over, pc[5]};
      f = loop_locals + pc[1];
      if (type_of(f) != type::function || !same_method(f, K + pc[2]))
        return {then::hand_over, pc[5]};
    }
  }
  if (compiled::deopt_stress && compiled::stress_fails()) return {then::hand_over, pc[5]};
  *stack::top++ = *f;
  open_frame(pc[3], pc[4], stack::frame_bits::interpreted_function);
  return {then::next, 0};
}

// A call of a method site's second shape (another spec than the one built for): its slots
// pushed here, after the constant arguments of the call's template; its calls come here each
// time (true).
[[gnu::noinline]] bool own_slots(code& c, const uint32_t* pc, const cell* fn) {
  c.extras[pc[2]] = 0;
  const cell* K = c.k.data();
  cell f = *fn;
  for (uint32_t i = 0; i < pc[5]; ++i) stack::push(K + pc[3] + i);
  binder::descriptors d(&f);
  binder::push_function_slots(&f, d, stack::arguments);
  return true;
}

// A method call site's callee found for the copy the placeholder holds (true: its slots
// pushed, a second shape's).
[[gnu::noinline]] bool method_found(code& c, const uint32_t* pc, const cell* fn) {
  call_site& cs = c.calls[pc[2]];
  cs.callee = method_code(fn);
  cs.freed = codes_freed;
  if (function::spec_of(fn) != function::spec_of(c.k.data() + pc[1])) [[unlikely]]
    return own_slots(c, pc, fn);
  c.extras[pc[2]] = function::extra_of(fn);
  return false;
}

// A call site's callee where it is not the running code and not as last found: found again
// (or built), checked; null where the interpreter calls it.
[[gnu::noinline]] code* callee_found(call_site& cs, cell* fbase) {
  code* callee = cs.callee;
  if (!callee || cs.freed != codes_freed)
    callee = callee_of(cs, fbase - 1, fbase);  // (the placeholder: the function called)
  if (callee && counts() != callee->counts_seen && !holds(*callee)) {
    if (callee->stale) cs.callee = nullptr;  // (found again, or built again, next time)
    return nullptr;
  }
  return callee;
}

// The codes frozen_callee found last, by their frozen body's node, while no code was freed.
struct frozen_hit {
  node_t node;
  code* c;
  uint64_t freed;
};
frozen_hit frozen_hits[64];

// The code of the frozen body a copy's first call runs (frozen_call), where it has code that
// holds and the stacks the room it asks, the run begun in the record the call pushes next
// (`rec`, whose other fields the call writes); null otherwise (the call is the interpreter's,
// which runs that body, or overflows where it would).
[[gnu::noinline]] code* frozen_callee(const cell* fn, uint32_t frame_values, record* rec) {
  if (!frozen_call(fn)) return nullptr;  // (its body pending among the rest)
  series_buffer* extra = memory::buffer_of(function::extra_of(fn));
  const cell* h = memory::buffer_of(series::node_of(extra->cells() + extra::pending))->cells();
  cell body = h[0];
  node_t frame = object::context_of(h + 3);
  node_t node = series::node_of(&body);
  frozen_hit& hit = frozen_hits[(node * 0x9E3779B1u) >> 26];
  code* c;
  if (hit.node == node && hit.freed == codes_freed && !hit.c->stale) [[likely]] {
    c = hit.c;
  } else {
    c = cached_body(&body, frame);
    if (!c) {
      // (found or built as the run finds it: the object context reading the copy's object, the
      // frame context the call's values)
      frozen_runs::scope run(*fn, frame_values);
      c = for_body(&body, frame);
    }
    // (read again: building may have collected)
    extra = memory::buffer_of(function::extra_of(fn));
    h = memory::buffer_of(series::node_of(extra->cells() + extra::pending))->cells();
  }
  if (!c || !c->frozen || (counts() != c->counts_seen && !holds(*c))) return nullptr;
  hit = frozen_hit{node, c, codes_freed};
  if (stack::top + c->room_cells >= stack::limit ||
      stack::frame_top + c->room_frames > stack::frame_limit)
    return nullptr;
  frozen_runs::note_ran_in(extra);
  frozen_runs::begin_with(rec->frozen, *fn, extra, h, frame_values);
  return c;
}

// The value cell a set-word writes directly with nothing to note first (direct_slot's where its
// values buffer is not clean and the cell holds no function), or null.
[[gnu::always_inline]] inline cell* quiet_slot(const cell* w) {
  node_t ctx = word::context_of(w);
  if (ctx == 0 || word::index_of(w) == word::unbound_index) return nullptr;
  const cell* h = context::header_cell(ctx);
  if (((h->header & context_flag::kind_mask) >> context_flag::kind_shift) ==
      context::kind_object)
    return nullptr;
  if (h->header & context_flag::on_stack) {
    uint32_t values = context::values_index_of(h);
    if (values == context::no_values) return nullptr;
    return stack::at_index(values + word::index_of(w));
  }
  node_t values = context::values_index_of(h);
  if (values == 0) return nullptr;
  series_buffer* s = memory::buffer_of(values);
  cell* slot = const_cast<cell*>(s->cells()) + word::index_of(w);
  if ((s->flags & series_flag::clean) || function::is_any_function(type_of(slot)))
    return nullptr;
  return slot;
}

// A loop's word's value cell (repeat's counter, foreach's one word) as its record keeps it,
// found again after anything that may have moved a values block or made it clean (a
// collection); null where quiet_slot gives none.
[[gnu::always_inline]] inline cell* loop_slot(record* r, const cell* w) {
  cell* slot = r->slot;
  if (slot && r->slot_moves == memory::values_moves() &&
      !function::is_any_function(type_of(slot))) [[likely]]
    return slot;
  slot = quiet_slot(w);
  r->slot = slot;
  r->slot_moves = memory::values_moves();
  return slot;
}

// repeat's word set to its round's number where quiet_slot gives no cell.
[[gnu::noinline]] flow counter_set(const cell* word, int32_t i) {
  cell counter = integer_type::make(i);
  cell w = *word;
  if (cell* slot = direct_slot(&w)) {
    *slot = counter;
    return flow::normal;
  }
  return catching_exits([&] { context::set_value(&w, &counter); });
}

// A foreach step other than one word set quietly from a block: done, next, or a status.
[[gnu::noinline]] outcome foreach_way(record* r) {
  cell* pos = r->loop_base - 2;
  if (!r->is_map && r->limit == 1 && type_of(pos) == type::block &&
      type_of(pos + 1) == type::word) {
    // One word set from a block's next value.
    if (block::rs_length(pos) <= 0) return {then::done, 0};
    cell v = *block::rs_head(pos);
    if (cell* slot = direct_slot(pos + 1)) {
      kaz::series::shift_index(pos, 1);
      *slot = v;
      return {then::next, 0};
    }
  }
  flow f = flow::normal;
  bool more = loops::foreach_step(pos, static_cast<uint32_t>(r->limit), r->is_map, f);
  if (!more) return {then::done, 0};
  if (f != flow::normal) return {then::unwind, static_cast<uint32_t>(f)};
  return {then::next, 0};
}

// Whether forall's word's series has values left.
[[gnu::noinline]] bool forall_more(const record* r) {
  cell w = r->caller_locals[0];
  cell cur = *context::get_value(&w);
  return loops::series_remaining(&cur) > 0;
}

// forall's word set back to its series as it began.
[[gnu::noinline]] flow forall_end(const record* r) {
  cell w = r->caller_locals[0];
  cell start = r->start;
  return catching_exits([&] { context::set_value(&w, &start); });
}

// A loop block's round run by the interpreter, a pending interrupt polled first.
[[gnu::noinline]] flow interpreted_round(const cell* block) {
  if (sysrt::interrupt_pending) [[unlikely]]
    if (halt_on_interrupt() != flow::normal) return flow::throw_;
  return expressions_of(block);
}

// A set-word's end the generic way (its frame open, the value at `v`).
[[gnu::noinline]] flow word_set_and_closed(const cell* word, cell* v) {
  cell w = *word;
  return set_word_and_close(&w, v);
}

// A returning call's callee's values index put back where its context's header moved.
[[gnu::noinline]] void values_index_back(record* rec) {
  context::set_values_index(rec->callee->context, rec->saved_values);
  if (rec->callee->frozen) {
    frozen_runs::end(rec->frozen);
    object::settle_copy(rec->frozen.r.fn);
  }
}

// Where the loop goes on once a status other than normal has dropped what it crosses: the
// operation in `fc`, or no pc where it reached the entry's record (the status to C++). Each
// activation of the loop it crosses is dropped as the interpreter's way drops it; `return` and
// `exit` end the innermost function's body; break and continue go on in their loop (an error
// in while's condition). The stacks are the runtime's (written back before, read again after).
struct unwound {
  const uint32_t* pc;
  code* fc;
};
[[gnu::noinline]] unwound unwind_records(flow status, code* fc, const uint32_t* pc) {
  cell* const bottom = stack::value_cells;
  record*& rs = detail::record_top;
  for (;;) {
    record* rec = rs - 1;
    if (rec->kind == detail::record_kind::loop) {
      detail::link_top = rec->loop_links;
      evaluator::code_chain = rec->chain;
      call_frame* f = rec->frame;
      stack::frame_top = f + 1;
      stack::arguments = stack::top = rec->loop_base;
      if (status == flow::break_ || status == flow::continue_) {
        uint32_t at = static_cast<uint32_t>(pc - fc->ops.data());
        if (at >= rec->cond && at < rec->cond_end) fire(err::throw_while_cond);
        return {status == flow::break_ ? rec->pc : rec->pc_continue, fc};
      }
      stack::frame_top = f;
      stack::arguments = bottom + f->saved_base;
      rs = rec;
      continue;
    }
    detail::link_top = rec->links;
    evaluator::code_chain = rec->chain;
    if (rec->kind == detail::record_kind::entry) {  // its frames dropped
      stack::frame_top = rec->frame;
      stack::arguments = stack::top = rec->caller_locals;
      rs = rec;
      release(rec->callee);
      return {nullptr, fc};
    }
    cell* locals = loop_locals;
    if (status == flow::return_ || status == flow::exit) {
      stack::frame_top = rec->frame + 1;
      stack::arguments = locals;
      if (status == flow::return_)
        *locals = stack::flow_value;
      else
        locals->header = type::unset;
      stack::top = locals + 1;
      return {fc->ops.data() + fc->return_pc, fc};
    }
    code* done = rec->callee;
    context::set_values_index(done->context, rec->saved_values);
    if (done->frozen) frozen_runs::end(rec->frozen);
    call_frame* f = rec->frame;
    stack::frame_top = f;
    stack::arguments = bottom + f->saved_base;
    stack::top = locals - 1;  // (the placeholder dropped too)
    rs = rec;
    fc = rec->caller;
    loop_locals = rec->caller_locals;
    pc = rec->pc - 1;  // (inside the call's operation: a while's condition asks)
    if (done != fc) release(done);
  }
}

// An error leaving the loop: the values of every function it entered put back, its links and
// records dropped.
[[gnu::noinline]] void dropped_at_error(record* entry_record) {
  record* r = detail::record_top;
  while (r > entry_record) {
    --r;
    if (r->kind == detail::record_kind::call) {
      context::set_values_index(r->callee->context, r->saved_values);
      if (r->callee->frozen) frozen_runs::end(r->frozen);
      if (r->callee != r->caller) release(r->callee);
    } else if (r->kind == detail::record_kind::entry) {
      release(r->callee);
    }
  }
  detail::record_top = entry_record;
  detail::link_top = entry_record->links;
  evaluator::code_chain = entry_record->chain;
}

flow run(code& entry, cell* entry_args, uint32_t entry_pc) {
  static void* const labels[op_count] = {
#define VM_OP(name, operands) &&L_##name,
#include "eval/vm_ops.h"
#undef VM_OP
  };
  cell* const bottom = stack::value_cells;
  cell* top = stack::top;
  cell* args = stack::arguments;
  call_frame* ftop = stack::frame_top;
  // The Near chain, the link stack's top and the record stack's top stay in memory.
  code_link*& chain = evaluator::code_chain;
  code_link*& lt = detail::link_top;
  record*& rs = detail::record_top;
  record* const entry_record = rs;
  {
    record* e = rs++;
    e->kind = detail::record_kind::entry;
    e->pc = nullptr;
    e->caller = nullptr;
    e->caller_locals = entry_args;
    e->callee = &entry;
    e->saved_values = 0;
    e->links = lt;
    e->frame = ftop;
    e->chain = chain;
    ++entry.users;
  }
  code* fc = &entry;
#define K (fc->k.data())
#define KS (fc->ks)
#define S (fc->slots.data())
#define M (fc->masks.data())
#define base (fc->ops.data())
  const uint32_t* pc = base + entry_pc;
  // The locals' base stays in memory too (one value fewer for registers), put back as the
  // activation ends.
  cell*& locals = loop_locals;
  cell* const outer_locals = locals;
  locals = entry_args;
  cell R[registers];
  flow status = flow::normal;
  uint32_t ho_site = 0;  // (the site a hand-over starts from)

#define SAVE()                          \
  do {                                  \
    stack::top = top;                   \
    stack::arguments = args;            \
    stack::frame_top = ftop;            \
  } while (0)
#define LOAD()                          \
  do {                                  \
    top = stack::top;                   \
    args = stack::arguments;            \
    ftop = stack::frame_top;            \
  } while (0)
// A call out of the loop whose operands are computed before it: the stacks written back before
// and read again after, so that no stack top lives across the call (GCC then keeps them in
// registers the call clobbers, and only the pc and the code in those it keeps).
#define SAVED(call)                     \
  ({                                    \
    SAVE();                             \
    auto r_ = (call);                   \
    LOAD();                             \
    r_;                                 \
  })
#define SAVED_VOID(call)                \
  do {                                  \
    SAVE();                             \
    call;                               \
    LOAD();                             \
  } while (0)
#define SWITCH_TO(c)                    \
  do {                                  \
    fc = (c);                           \
  } while (0)
// The registers zeroed where none is live (a round's start, a return into the caller), on the
// check's rare way that a collection sends every code down: a value left in one would otherwise
// keep what it points to through every scan of the native stack while the activation runs.
#define CLEAR_REGISTERS() std::memset(static_cast<void*>(R), 0, sizeof R)
#ifdef KAZ_VM_TRACE  // (a build that prints each operation it runs, for debugging the loop)
  static const char* const names[op_count] = {
#define VM_OP(name, operands) #name,
#include "eval/vm_ops.h"
#undef VM_OP
  };
#define DISPATCH()                                                                        \
  do {                                                                                    \
    std::fprintf(stderr, "  [%p] %u %s top %ld args %ld\n", static_cast<void*>(fc),       \
                 unsigned(pc - base), names[*pc], long(top - bottom), long(args - bottom)); \
    goto* labels[*pc];                                                                    \
  } while (0)
#else
#define DISPATCH() goto* labels[*pc]
#endif
#define NEXT(n)     \
  do {              \
    pc += (n) + 1;  \
    DISPATCH();     \
  } while (0)
#define OPEN(symbol_, context_, bits)                       \
  do {                                                      \
    call_frame* f_ = ftop++;                                \
    f_->header = (bits);                                    \
    f_->symbol = (symbol_);                                 \
    f_->saved_base = static_cast<uint32_t>(args - bottom);  \
    f_->name_context = (context_);                          \
    f_->function_context = 0;                               \
    f_->saved_values = 0;                                   \
    args = top;                                             \
  } while (0)
// (the link stack's top read once: a store through it could be read as one to it)
#define LINK_TO(code_, start_)    \
  do {                            \
    code_link* l_ = lt;           \
    l_->outer = chain;            \
    l_->code = (code_);           \
    l_->start = (start_);         \
    chain = l_;                   \
    lt = l_ + 1;                  \
  } while (0)
#define UNLINK_ONE() (chain = (--lt)->outer)
// A word's value cell read the generic way, its common case inline (value_held).
#define HELD_OR_GENERIC(w)                              \
  ({                                                    \
    const cell* held_ = value_held(w);                  \
    held_ ? held_ : SAVED(generic_value(w));            \
  })
#define OPERAND(kind, x)                                                   \
  ((kind) == operand::k   ? K + (x)                                        \
   : (kind) == operand::l ? static_cast<const cell*>(locals + (x))         \
   : (kind) == operand::g ? S[x].cell_at                                   \
   : (kind) == operand::r ? static_cast<const cell*>(R + (x))              \
                          : SAVED(generic_value(K + (x))))
// The operations of two leaf operands, each in its variants (vm_ops.h): `A` and `B` the
// operands' cells (never null: a word without a value reads as unset!).
// The same for an operand known not to be read the generic way (no call).
#define OPERAND_NO_CALL(kind, x)                                           \
  ((kind) == operand::k   ? K + (x)                                        \
   : (kind) == operand::l ? static_cast<const cell*>(locals + (x))         \
   : (kind) == operand::g ? S[x].cell_at                                   \
                          : static_cast<const cell*>(R + (x)))
#define OPND_L(i) (static_cast<const cell*>(locals + pc[i]))
#define OPND_K(i) (K + pc[i])
#define OPND_G(i) (S[pc[i]].cell_at)
#define OPND_I(i) (immediate{static_cast<int32_t>(pc[i])})
#define KINDS(NAME, BODY, kl, l, kr, r)                          \
  L_##NAME : BODY(OPERAND(pc[kl], pc[l]), OPERAND(pc[kr], pc[r])) \
  L_##NAME##_LK : BODY(OPND_L(l), OPND_K(r))                     \
  L_##NAME##_LL : BODY(OPND_L(l), OPND_L(r))                     \
  L_##NAME##_GK : BODY(OPND_G(l), OPND_K(r))                     \
  L_##NAME##_GL : BODY(OPND_G(l), OPND_L(r))                     \
  L_##NAME##_LG : BODY(OPND_L(l), OPND_G(r))                     \
  L_##NAME##_GG : BODY(OPND_G(l), OPND_G(r))                     \
  L_##NAME##_LI : BODY(OPND_L(l), OPND_I(r))                     \
  L_##NAME##_GI : BODY(OPND_G(l), OPND_I(r))
#define BOTH_NUMBERS(a, b) (fast_paths::number_operand(a) && number_operand(b))
#define BOTH_INTEGERS(a, b) (type_of(a) == type::integer && integer_operand(b))
// Two numbers' operation other than two integers': decimal!'s inline, the rest out of the loop
// (into `out`; in place: into the left operand).
#define NUMBERS_WAY(kind_, a_, b_, out_) \
  (float_operation(kind_, a_, b_, out_) || SAVED(number_operation(kind_, a_, b_, out_)))
#define NUMBERS_IN_PLACE(kind_, l_, r_) \
  (float_operation(kind_, l_, r_, l_) || SAVED(fast_paths::mixed(kind_, l_, r_)))
// Two numbers' operation into `out`: integers in line, any other numbers out of the loop.
#define NUMBERS_INTO(kind, a, b, out)                     \
  (BOTH_INTEGERS(a, b) ? integer_operation(kind, a, b, out) \
                       : SAVED(number_operation(kind, a, b, out)))
#define PAIR_BODY(A, B)                                                         \
  {                                                                             \
    const cell* a = A;                                                          \
    const auto b = B;                                                           \
    if (NUMBERS_INTO(static_cast<int>(pc[1]), a, b, top)) \
        [[likely]] {                                                            \
      ++top;                                                                    \
      pc = base + pc[6];                                                        \
      DISPATCH();                                                               \
    }                                                                           \
    NEXT(6);                                                                    \
  }
#define ARG_PAIR_BODY(A, B)                                                     \
  {                                                                             \
    const cell* a = A;                                                          \
    const auto b = B;                                                           \
    if (NUMBERS_INTO(static_cast<int>(pc[1]), a, b, top) && \
        ((M[pc[6]] >> (type_of(top) & 63)) & 1)) [[likely]] {                  \
      ++top;                                                                    \
      pc = base + pc[7];                                                        \
      DISPATCH();                                                               \
    }                                                                           \
    NEXT(7);                                                                    \
  }
#define Q_PAIR_BODY(A, B)                                                   \
  {                                                                         \
    const cell* a = A;                                                      \
    const auto b = B;                                                       \
    if (BOTH_INTEGERS(a, b)                                                 \
            ? integer_operation<true>(static_cast<int>(pc[2]), a, b, R + pc[1]) \
            : NUMBERS_WAY(static_cast<int>(pc[2]), a, b, R + pc[1])) \
        [[likely]]                                                          \
      NEXT(7);                                                              \
    pc = base + pc[7];                                                      \
    DISPATCH();                                                             \
  }
#define Q_IF_BODY(A, B)                                                          \
  {                                                                              \
    const cell* a = A;                                                           \
    const auto b = B;                                                            \
    int op_ = static_cast<int>(pc[2]);                                           \
    bool first_;                                                                 \
    if (BOTH_INTEGERS(a, b) && op_ >= fast_paths::equal) [[likely]] {           \
      bool r_ = fast_paths::compare_integers(op_, integer_type::value_of(a),      \
                                             integer_of(b));                      \
      logic_type::make_at(R, r_);                                                \
      first_ = static_cast<int>(pc[1]) == control_inline::unless ? !r_ : r_;    \
    } else {                                                                     \
      if (!BOTH_NUMBERS(a, b)) [[unlikely]] {                                    \
        pc = base + pc[11];                                                      \
        DISPATCH();                                                              \
      }                                                                          \
      if (!float_operation(op_, a, b, R) &&                                     \
          (R[0] = *a, !SAVED(infix_first_way(op_, R, b)))) [[unlikely]] {        \
        pc = base + pc[11];                                                      \
        DISPATCH();                                                              \
      }                                                                          \
      if (!((M[pc[7]] >> (type_of(R) & 63)) & 1)) [[unlikely]] {                 \
        pc = base + pc[10];                                                      \
        DISPATCH();                                                              \
      }                                                                          \
      first_ = static_cast<int>(pc[1]) == control_inline::unless ? is_false(R)   \
                                                                  : is_true(R);    \
    }                                                                            \
    if (first_) NEXT(11);                                                        \
    /* (the kind read where it is needed: kept across, it took a register) */   \
    pc = base + (static_cast<int>(pc[1]) == control_inline::either ? pc[8]       \
                                                                   : pc[9]);     \
    DISPATCH();                                                                  \
  }
#define COUNTS_MOVED()                                        \
  (counts() != fc->counts_seen)
// A conditional's choice on the condition in args[0] (operand 1 its kind, 2 its name): the
// first branch goes on at the next operation (`next_` operands on); a false if/unless closes the
// frame with none! and jumps to the operand `none_`, either's second branch to `second_`.
#define COND_GO(next_, none_, second_)                              \
  do {                                                              \
    int kind_ = static_cast<int>(pc[1]);                            \
    if (eval_log::on) [[unlikely]]                                  \
      SAVED_VOID(eval_log::record(eval_log::site::call, K + pc[2])); \
    cell* a_ = args;                                                \
    bool first_;                                                    \
    if (type_of(a_) == type::logic) {                               \
      first_ = (logic_type::value_of(a_) == 1) != (kind_ == control_inline::unless); \
    } else if (kind_ == control_inline::if_) {                      \
      first_ = !is_false(a_);                                       \
    } else if (kind_ == control_inline::unless) {                   \
      first_ = !is_true(a_);                                        \
    } else {                                                        \
      if (type_of(a_) == type::unset) [[unlikely]] SAVE();          \
      first_ = argument_true(a_);                                   \
    }                                                               \
    if (first_) NEXT(next_);                                        \
    if (kind_ != control_inline::either) {                          \
      call_frame* f_ = --ftop;                                      \
      cell* b_ = args;                                              \
      args = bottom + f_->saved_base;                               \
      b_[-1].header = type::none;                                   \
      top = b_;                                                     \
      pc = base + pc[none_];                                        \
      DISPATCH();                                                   \
    }                                                               \
    pc = base + pc[second_];                                        \
    DISPATCH();                                                     \
  } while (0)
// A pending interrupt polled: a halt unwinds the loop.
#define POLL()                                            \
  do {                                                    \
    if (sysrt::interrupt_pending) [[unlikely]] {          \
      if (SAVED(halt_on_interrupt()) != flow::normal) {   \
        status = flow::throw_;                            \
        goto unwind;                                      \
      }                                                   \
    }                                                     \
  } while (0)
// A loop block's round where the code no longer holds is the interpreter's (the block at
// operand 1), then the loop goes on at the operand `after_` names; what the code keeps is
// found again where it holds.
#define ROUND_OR_INTERPRETED(after_)                                \
  do {                                                              \
    if (COUNTS_MOVED()) [[unlikely]] {  /* (a stale code's too) */  \
      CLEAR_REGISTERS();                                            \
      if (!SAVED(holds(*fc))) {                                     \
        flow f_ = SAVED(expressions_of(K + pc[1]));                 \
        if (f_ != flow::normal) {                                   \
          status = f_;                                              \
          goto unwind;                                              \
        }                                                           \
        if (COUNTS_MOVED()) SAVED_VOID(holds(*fc));                 \
        pc = base + pc[after_];                                     \
        DISPATCH();                                                 \
      }                                                             \
    }                                                               \
  } while (0)
// A quiet round's end going on into the next (COUNT_ROUND's, FOREACH_ROUND's operands): its
// block's operation (pc[2]) where the poll or the check has work, else its statements (pc[3]).
#define NEXT_ROUND()                                                      \
  do {                                                                    \
    if (sysrt::interrupt_pending || COUNTS_MOVED()) [[unlikely]] {        \
      pc = base + pc[2];                                                  \
      DISPATCH();                                                         \
    }                                                                     \
    top = args;                                                           \
    pc = base + pc[3];                                                    \
    DISPATCH();                                                           \
  } while (0)
// A while's condition decided: a true one runs the round (pc[8]), a false one ends (pc[7]).
#define ROUND_CHOSEN(cond_)  \
  do {                       \
    if (cond_) {             \
      top = args;            \
      pc = base + pc[8];     \
      DISPATCH();            \
    }                        \
    pc = base + pc[7];       \
    DISPATCH();              \
  } while (0)
#define WHILE_IF_BODY(A, B)                                                          \
  {                                                                                  \
    /* (the condition block's poll and check: its way where either has work) */     \
    if (sysrt::interrupt_pending || COUNTS_MOVED()) [[unlikely]] {                   \
      pc = base + pc[6];                                                             \
      DISPATCH();                                                                    \
    }                                                                                \
    const cell* a = A;                                                               \
    const auto b = B;                                                                \
    int op_ = static_cast<int>(pc[1]);                                               \
    bool true_;                                                                      \
    if (BOTH_INTEGERS(a, b) && op_ >= fast_paths::equal) [[likely]] {               \
      true_ = fast_paths::compare_integers(op_, integer_type::value_of(a),           \
                                           integer_of(b));                            \
    } else if (NUMBERS_INTO(op_, a, b, R)) {        \
      true_ = is_true(R);                                                            \
    } else {                                                                         \
      pc = base + pc[6];                                                             \
      DISPATCH();                                                                    \
    }                                                                                \
    ROUND_CHOSEN(true_);                                                             \
  }
// An operation's part out of the loop (its stacks written back and read again) and what it
// leaves: go on `n` operands on, check first at `site_`, hand over, or unwind.
#define OUT_OF_LINE(call, n, site_)                   \
  do {                                                \
    outcome o_ = SAVED(call);                         \
    if (o_.what == then::next) [[likely]]             \
      NEXT(n);                                        \
    if (o_.what == then::check_next) {                \
      CHECK(site_);                                   \
      NEXT(n);                                        \
    }                                                 \
    if (o_.what == then::hand_over) HAND_OVER(o_.arg); \
    status = static_cast<flow>(o_.arg);               \
    goto unwind;                                      \
  } while (0)
// A hand-over at a site: one tail for every operation (hand_over: below).
#define HAND_OVER(site_)                                                      \
  do {                                                                        \
    ho_site = (site_);                                                        \
    goto hand_over;                                                           \
  } while (0)
// A function!'s slots after its fixed arguments pushed from their template (operand `k_`, `n_`
// cells; pushed one by one where the stack may not have the room, so that it overflows where
// the binder's pushes do).
#define PUSH_SLOTS(k_, n_)                                          \
  do {                                                              \
    const cell* t_ = KS + (k_);                                      \
    uint32_t n = (n_);                                              \
    if (top + n >= stack::limit) [[unlikely]] {                     \
      SAVED_VOID(push_checked(t_, n));                              \
    } else {                                                        \
      for (uint32_t i = 0; i < n; ++i) top[i] = t_[i];              \
      top += n;                                                     \
    }                                                               \
  } while (0)
  // After anything that may have run code: the code as built, else the interpreter from the
  // site (the state written back already).
#define CHECK(site_)                                  \
  do {                                                \
    if (COUNTS_MOVED()) [[unlikely]] {                \
      if (!SAVED(holds(*fc))) HAND_OVER(site_);       \
    }                                                 \
  } while (0)
// A set-word's end the generic way (its handler run, a watched write counted), the word
// K[kword] set, then the code checked (5: the operation's operands).
#define SET_GENERIC(kword, site_)                                  \
  do {                                                             \
    flow f_ = SAVED(word_set_and_closed(K + (kword), top - 1));    \
    if (f_ != flow::normal) {                                      \
      status = f_;                                                 \
      goto unwind;                                                 \
    }                                                              \
    CHECK(site_);                                                  \
    NEXT(5);                                                       \
  } while (0)

  try {
    DISPATCH();

  L_OPEN_BODY: {
    OPEN(body_symbol, body_context, stack::frame_bits::block);
    LINK_TO(K + pc[1], pc[2]);
    POLL();
    NEXT(2);
  }
  L_OPEN_BODY_JUMP: {
    OPEN(body_symbol, body_context, stack::frame_bits::block);
    LINK_TO(K + pc[1], pc[2]);
    POLL();
    pc = base + pc[3];
    DISPATCH();
  }
  L_BODY_RETURN: {
    call_frame* f = --ftop;
    cell* b = args;
    top = b + 1;
    args = bottom + f->saved_base;
    *args = *b;
    UNLINK_ONE();
    goto L_RETURN;
  }
  L_RETURN_Q: {
    const cell* v = OPERAND(pc[1], pc[2]);
    if (!leaf::plain_value(type_of(v))) [[unlikely]] {
      pc = base + pc[3];
      DISPATCH();
    }
    *args = *v;
    top = args + 1;
    goto L_RETURN;
  }
  L_RETURN: {
    record* rec = rs - 1;
    if (rec == entry_record) {  // back to C++
      rs = rec;
      SAVE();
      release(rec->callee);
      locals = outer_locals;
      return flow::normal;
    }
    // (a frozen body's run ended there too)
    if (memory::values_moves() == rec->callee->return_moves) [[likely]] {
      context::set_values_index_of(rec->callee->header, rec->saved_values);
    } else {
      SAVED_VOID(values_index_back(rec));
      rec = rs - 1;
    }
    code* done = rec->callee;
    call_frame* f = --ftop;
    cell* b = args;
    args = bottom + f->saved_base;
    b[-1] = *b;
    top = b;
    rs = rec;
    SWITCH_TO(rec->caller);
    locals = rec->caller_locals;
    pc = rec->pc;
    // (a recursive call keeps no count of its own)
    if (done != fc && --done->users == 0) [[unlikely]] SAVED_VOID(destroy(done));
    if (COUNTS_MOVED()) [[unlikely]] {
      CLEAR_REGISTERS();
      if (!SAVED(holds(*fc))) HAND_OVER(pc[-1]);
    }
    DISPATCH();
  }
  L_LINK_STMT:
    LINK_TO(K + pc[1], pc[2]);
    top = args;
    NEXT(2);
  L_STMT:
    top = args;
    chain->start = pc[1];
    NEXT(1);
  L_JUMP:
    pc = base + pc[1];
    DISPATCH();
  L_ROUND_JUMP: {
    // A loop run from C++ whose calls were left to the interpreter: built again once their
    // functions ran, the rounds going on in the new code.
    if (fc->retry_in && --fc->retry_in == 0 && rs - 2 == entry_record) [[unlikely]] {
      if (code* n = SAVED(loop_retried(fc, entry_record))) {
        SWITCH_TO(n);
        pc = base + round_pc;
        DISPATCH();
      }
    }
    pc = base + pc[1];
    DISPATCH();
  }
  L_HANDOVER:
    HAND_OVER(pc[1]);
  L_BLOCK_INTERP: {
    flow f = SAVED(expressions_of(K + pc[1]));
    if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    if (fc->redo_in) [[unlikely]] SAVED_VOID(redo_count(*fc));  // (then handed over from here)
    CHECK(pc[2]);
    NEXT(2);
  }
  L_PUSH_K:
    *top++ = K[pc[1]];
    NEXT(1);
  L_PUSH_KS:
    *top++ = KS[pc[1]];
    NEXT(1);
  L_PUSH_L: {
    const cell* v = locals + pc[1];
    if (!leaf::plain_value(type_of(v))) [[unlikely]]
      HAND_OVER(pc[2]);
    *top++ = *v;
    NEXT(2);
  }
  L_PUSH_G: {
    const cell* v = S[pc[1]].cell_at;
    if (!leaf::plain_value(type_of(v))) [[unlikely]]
      HAND_OVER(pc[2]);
    *top++ = *v;
    NEXT(2);
  }
  L_PUSH_W: {
    const cell* v = HELD_OR_GENERIC(K + pc[1]);
    if (!leaf::plain_value(type_of(v))) [[unlikely]]
      HAND_OVER(pc[2]);
    *top++ = *v;
    NEXT(2);
  }
  L_PUSH_GET_L:
    *top++ = locals[pc[1]];
    NEXT(1);
  L_PUSH_R:
    *top++ = R[pc[1]];
    NEXT(1);
  L_AFTER_L: {
    if (type_of(locals + pc[1]) == type::op) [[unlikely]]
      HAND_OVER(pc[2]);
    NEXT(2);
  }
  L_AFTER_G: {
    if (type_of(S[pc[1]].cell_at) == type::op) [[unlikely]]
      HAND_OVER(pc[2]);
    NEXT(2);
  }
  L_AFTER_W: {
    if (type_of(SAVED(generic_value(K + pc[1]))) == type::op) [[unlikely]]
      HAND_OVER(pc[2]);
    NEXT(2);
  }
  L_GUARD: {
    if (!SAVED(guard_held(*fc, pc))) [[unlikely]]
      HAND_OVER(pc[1]);
    NEXT(4);
  }
  KINDS(PAIR, PAIR_BODY, 2, 3, 4, 5)
  L_STEP_LEAF: {
    cell* left = top - 1;
    if (pc[2] && pc[5] != operand::w) [[likely]] {
      const cell* r = OPERAND_NO_CALL(pc[5], pc[6]);
      if (BOTH_INTEGERS(left, r)) {
        if (integer_operation(static_cast<int>(pc[2]), left, r, left)) [[likely]]
          NEXT(9);
      } else if (BOTH_NUMBERS(left, r) &&
                 NUMBERS_IN_PLACE(static_cast<int>(pc[2]), left, r)) {
        NEXT(9);
      }
    }
    OUT_OF_LINE(step_leaf_way(*fc, pc, R), 9, pc[1] + 2);
  }
  L_STEP_OPEN: {
    // A left operand other than a number: the frame's way where the operator takes it (its
    // type is checked before the right operand runs, as the call checks it).
    int fast = pc[2] ? static_cast<int>(pc[2]) : SAVED(infix_kind_of(K + pc[4]));
    if (!fast || (!fast_paths::number_operand(top - 1) &&
                  !((M[pc[7]] >> (type_of(top - 1) & 63)) & 1))) [[unlikely]]
      HAND_OVER(pc[1]);
    top--;
    OPEN(pc[5], pc[6], stack::frame_bits::interpreted_native);
    top++;
    NEXT(7);
  }
  L_STEP_CLOSE: {
    int fast = static_cast<int>(pc[2]);
    int32_t sum;
    if (fast == fast_paths::add && BOTH_INTEGERS(top - 2, top - 1) &&
        !__builtin_add_overflow(integer_type::value_of(top - 2), integer_type::value_of(top - 1),
                                &sum)) [[likely]] {  // (the commonest: two integers added)
      integer_type::put(top - 2, sum);
      call_frame* f = --ftop;
      top = args + 1;
      args = bottom + f->saved_base;
      NEXT(4);
    }
    if (fast && (BOTH_INTEGERS(top - 2, top - 1)
                     ? integer_operation(fast, top - 2, top - 1, top - 2)
                     : BOTH_NUMBERS(top - 2, top - 1) &&
                           NUMBERS_IN_PLACE(fast, top - 2, top - 1))) [[likely]] {
      call_frame* f = --ftop;
      top = args + 1;
      args = bottom + f->saved_base;
      NEXT(4);
    }
    OUT_OF_LINE(step_close_way(*fc, pc), 4, pc[1] + 2);
  }
  L_CALL_OPEN:
    *top++ = KS[pc[1]];
    OPEN(pc[2], pc[3], pc[4]);
    NEXT(4);
  L_CALL_OPEN_K: {
    *top++ = K[pc[1]];
    const cell* w = K + pc[2];
    OPEN(word::symbol_of(w), word::context_of(w), pc[3]);
    NEXT(3);
  }
#define ARG_BODY(V)                                                \
  {                                                                \
    const cell* v = V;                                             \
    if (!leaf::plain_value(type_of(v))) [[unlikely]]               \
      HAND_OVER(pc[4]);                                            \
    *top++ = *v;                                                   \
    if (!((M[pc[3]] >> (type_of(v) & 63)) & 1)) [[unlikely]] {     \
      SAVE();                                                      \
      wrong_argument(*fc, pc[4], top - 1);                         \
    }                                                              \
    NEXT(4);                                                       \
  }
  L_ARG: ARG_BODY(OPERAND(pc[1], pc[2]))
  L_ARG_L: ARG_BODY(OPND_L(2))
  L_ARG_K: ARG_BODY(OPND_K(2))
  L_ARG_G: ARG_BODY(OPND_G(2))
  L_ARG_L_AL: {
    const cell* v = locals + pc[1];
    if (!leaf::plain_value(type_of(v))) [[unlikely]]
      HAND_OVER(pc[2]);
    *top++ = *v;
    if (type_of(locals + pc[3]) == type::op) [[unlikely]]
      HAND_OVER(pc[4]);
    if (!((M[pc[5]] >> (type_of(v) & 63)) & 1)) [[unlikely]] {
      SAVE();
      wrong_argument(*fc, pc[6], top - 1);
    }
    NEXT(6);
  }
  KINDS(ARG_PAIR, ARG_PAIR_BODY, 2, 3, 4, 5)
  L_ARG_CHECK: {
    if (!((M[pc[1]] >> (type_of(top - 1) & 63)) & 1)) [[unlikely]] {
      SAVE();
      wrong_argument(*fc, pc[2], top - 1);
    }
    NEXT(2);
  }
  L_SLOTS:
    PUSH_SLOTS(pc[1], pc[2]);
    NEXT(2);
  L_REF_ARG: {
    const cell* v = pc[2] == operand::r ? R + pc[3] : OPERAND(pc[2], pc[3]);
    if (!leaf::plain_value(type_of(v))) [[unlikely]] {
      pc = base + pc[7];
      DISPATCH();
    }
    // (the binder pushes the value before moving it to its slot: it overflows there, its top
    // moved past the cell it would write)
    if (top + 1 >= stack::limit) [[unlikely]] {
      ++top;
      SAVE();
      stack::overflow();
    }
    if (!((M[pc[4]] >> (type_of(v) & 63)) & 1)) [[unlikely]] {
      *top++ = *v;  // (where the binder has it when it raises)
      SAVE();
      const level& l = fc->levels[fc->sites[pc[6]].level];
      cell fn = K[l.kfn], name = K[l.kname];
      binder::wrong_type(&fn, &name, pc[5], top - 1);
    }
    args[pc[1]] = *v;
    NEXT(7);
  }
  L_REF_FAIL:
    top = args + pc[1];
    HAND_OVER(pc[2]);
  L_CALL_REF: {
    const cell* v = OPERAND(pc[2], pc[3]);
    if (!leaf::plain_value(type_of(v))) [[unlikely]]
      NEXT(9);
    const cell* t = KS + pc[7];
    uint32_t n = pc[8];
    if (top + n + 1 >= stack::limit) [[unlikely]]
      SAVED_VOID(push_checked_past(t, n));
    if (!((M[pc[4]] >> (type_of(v) & 63)) & 1)) [[unlikely]] {
      SAVE();
      ref_wrong_type(*fc, pc[6], pc[5], t, n, v);
    }
    cell* to = top;
    top += n;
    do *to++ = *t++; while (to != top);
    args[pc[1]] = *v;
    pc = base + pc[9];
    goto call_enter;
  }
  L_CALL_NATIVE: {
    SAVE();
    flow f = call_native(K + pc[1]);
    LOAD();
    if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    CHECK(pc[2]);
    NEXT(2);
  }
  L_REF_PUSH: {
    const cell* v = pc[1] == operand::r ? R + pc[2] : OPERAND(pc[1], pc[2]);
    if (!leaf::plain_value(type_of(v))) [[unlikely]] {
      pc = base + pc[6];
      DISPATCH();
    }
    *top++ = *v;
    if (!((M[pc[3]] >> (type_of(v) & 63)) & 1)) [[unlikely]] {
      SAVE();
      const level& l = fc->levels[fc->sites[pc[5]].level];
      cell fn = K[l.kfn], name = K[l.kname];
      binder::wrong_type(&fn, &name, pc[4], top - 1);
    }
    NEXT(6);
  }
  L_CALL_REFS: {
    flow f = SAVED(call_native_refs(K + pc[1], fc->refs.data() + pc[2]));
    if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    CHECK(pc[3]);
    NEXT(3);
  }
  L_CALL_FUNC_R:
    if (top + pc[4] + 1 >= stack::limit) [[unlikely]]
      SAVED_VOID(push_checked_past(KS + pc[3], pc[4]));  // (raises: no room for the push past)
  L_CALL_FUNC: {  // (its slots one or more)
    const cell* t = KS + pc[3];
    uint32_t n = pc[4];
    if (top + n >= stack::limit) [[unlikely]] {
      SAVED_VOID(push_checked(t, n));
    } else {
      cell* to = top;
      top += n;
      do *to++ = *t++; while (to != top);
    }
    goto call_enter;
  }
  L_METHOD_OPEN: {
    const cell* hv = OPERAND(pc[1], pc[2]);
    const cell* f = method_cached(hv, fc->fields[pc[4]]);
    // (the function built for, or another object's copy of it whose descriptors are built)
    if (!compiled::deopt_stress) [[likely]] {
      if (!f)
        f = SAVED(method_next(*fc, pc, hv));
      else if (!same_value(f, K + pc[5]))
        f = SAVED(called_copy(f, K + pc[5]));
      if (f) [[likely]] {
        *top++ = *f;
        OPEN(pc[6], pc[7], stack::frame_bits::interpreted_function);
        NEXT(9);
      }
    }
    OUT_OF_LINE(method_open_way(*fc, pc, R), 9, pc[8]);
  }
  L_CALL_OPEN_L: {
    const cell* f = locals + pc[1];
    if (same_value(f, K + pc[2]) && !compiled::deopt_stress) [[likely]] {
      *top++ = *f;
      OPEN(pc[3], pc[4], stack::frame_bits::interpreted_function);
      NEXT(5);
    }
    OUT_OF_LINE(call_open_local_way(*fc, pc), 5, pc[5]);
  }
  L_CALL_METHOD: {
    // The code found for the function this call holds (another object's copy: found again).
    if (fc->extras[pc[2]] != function::extra_of(args - 1)) [[unlikely]]
      if (SAVED(method_found(*fc, pc, args - 1))) goto call_enter;  // (its slots its own)
    if (pc[4] == 0) goto call_enter;
    goto L_CALL_FUNC;
  }
  L_CALL_FUNC0: {
  call_enter:
    const call_site& cs = fc->calls[pc[2]];
    code* callee = cs.callee;
    // A call of the running code (recursion) needs no check: the caller's held at its last
    // check, and nothing ran since.
    if (callee != fc &&
        (!callee || cs.freed != codes_freed || counts() != callee->counts_seen)) [[unlikely]] {
      // (a copy's first call: its frozen body's code, the run begun with the activation; a
      // site that has no code is most often one, as a method's site meeting a fresh object)
      bool frozen_tried = !cs.callee;
      callee = frozen_tried
                   ? SAVED(frozen_callee(args - 1, static_cast<uint32_t>(args - bottom), rs))
                   : nullptr;
      if (!callee) {
        callee = SAVED(callee_found(fc->calls[pc[2]], args));
        if (!callee && !frozen_tried)
          callee = SAVED(frozen_callee(args - 1, static_cast<uint32_t>(args - bottom), rs));
        if (!callee) goto call_by_interpreter;
      }
    }
    if (top + callee->room_cells >= stack::limit ||
        ftop + callee->room_frames > stack::frame_limit) [[unlikely]] {
    call_by_interpreter:
      flow f = SAVED(end_prefix_call(call_interpreted(args - 1)));
      if (f != flow::normal) {
        status = f;
        goto unwind;
      }
      CHECK(pc[6]);
      NEXT(6);
    }
    // The activation: the callee's values at its frame's base, its frame a body's.
    cell* fbase = args;
    cell* h = callee->header;
    record* rec = rs++;
    rec->kind = detail::record_kind::call;
    rec->saved_values = context::values_index_of(h);
    context::set_values_index_of(h, static_cast<uint32_t>(fbase - bottom));
    (ftop - 1)->header |= frame_flag::body;
    rec->pc = pc + 7;
    rec->caller = fc;
    rec->caller_locals = locals;
    rec->callee = callee;
    rec->links = lt;
    rec->frame = ftop - 1;
    rec->chain = chain;
    if (callee != fc) ++callee->users;
    SWITCH_TO(callee);
    locals = fbase;
    pc = base;  // (a pending interrupt is found by the next body's poll)
    DISPATCH();
  }
  KINDS(Q_PAIR, Q_PAIR_BODY, 3, 4, 5, 6)
#define Q_LEAF_BODY(V)                         \
  {                                            \
    const cell* v = V;                         \
    if (leaf::plain_value(type_of(v))) [[likely]] { \
      R[pc[1]] = *v;                           \
      NEXT(4);                                 \
    }                                          \
    pc = base + pc[4];                         \
    DISPATCH();                                \
  }
  // (the divisor known positive when the code was built; any other left operand: Q_PAIR's)
#define Q_REM_BODY(A, PLAIN)                                                          \
  {                                                                                   \
    const cell* a = A;                                                                \
    if (type_of(a) != type::integer) [[unlikely]] goto L_##PLAIN;                     \
    integer_type::put(R + pc[1], integer_type::value_of(a) % static_cast<int32_t>(pc[6])); \
    NEXT(7);                                                                          \
  }
  L_Q_REM_LI: Q_REM_BODY(OPND_L(4), Q_PAIR_LI)
  L_Q_REM_GI: Q_REM_BODY(OPND_G(4), Q_PAIR_GI)
  L_Q_LEAF: Q_LEAF_BODY(OPERAND(pc[2], pc[3]))
  L_Q_LEAF_L: Q_LEAF_BODY(OPND_L(3))
  L_Q_LEAF_G: Q_LEAF_BODY(OPND_G(3))
  L_Q_LEAF_W: {
    Q_LEAF_BODY(HELD_OR_GENERIC(K + pc[3]))
  }
#define Q_OP_BODY(B)                                                                     \
  {                                                                                        \
    cell* a = R + pc[1];                                                                   \
    const cell* b = B;                                                                     \
    if (BOTH_INTEGERS(a, b) ? integer_operation(static_cast<int>(pc[2]), a, b, a)          \
                            : NUMBERS_WAY(static_cast<int>(pc[2]), a, b, a)) [[likely]] \
      NEXT(5);                                                                             \
    pc = base + pc[5];                                                                     \
    DISPATCH();                                                                            \
  }
  L_Q_OP: Q_OP_BODY(OPERAND(pc[3], pc[4]))
  L_Q_OP_R: Q_OP_BODY(R + pc[4])
  L_Q_OP_K: Q_OP_BODY(K + pc[4])
  L_Q_PATH: {
    const cell* hv = OPERAND(pc[3], pc[4]);
    const cell* v = path_cached(hv, fc->fields[pc[5]]);
    if (!v) [[unlikely]]
      if (!(v = path_same_words(hv, fc->fields[pc[5]])))
        v = SAVED(path_learning(*fc, pc[2], hv, fc->fields[pc[5]]));
    if (v && leaf::plain_value(type_of(v))) [[likely]] {
      R[pc[1]] = *v;
      NEXT(6);
    }
    pc = base + pc[6];
    DISPATCH();
  }
  L_PATH_READ: {
    const cell* hv = OPERAND(pc[2], pc[3]);
    const cell* v = path_cached(hv, fc->fields[pc[4]]);
    if (!v) [[unlikely]]
      if (!(v = path_same_words(hv, fc->fields[pc[4]])))
        v = SAVED(path_learning(*fc, pc[1], hv, fc->fields[pc[4]]));
    if (!v || !leaf::plain_value(type_of(v))) [[unlikely]]
      HAND_OVER(pc[5]);
    *top++ = *v;
    NEXT(5);
  }
  L_SET_PATH: {
    const cell* hv = OPERAND(pc[2], pc[3]);
    if (!set_path_cached(hv, fc->fields[pc[4]], R) &&
        !SAVED(set_path_learning(*fc, pc[1], hv, fc->fields[pc[4]], R))) [[unlikely]] {
      pc = base + pc[5];
      DISPATCH();
    }
    NEXT(5);
  }
  L_Q_ROUTINE: {
    cell* a = R + pc[1];
    if (!((M[pc[3]] >> (type_of(a) & 63)) & 1)) [[unlikely]] {
      pc = base + pc[4];
      DISPATCH();
    }
    if (pc[2] & compiled::quiet_call_mark) {
      if (!SAVED(run_quiet(pc[2], a))) [[unlikely]] {
        pc = base + pc[4];
        DISPATCH();
      }
    } else {
      SAVED_VOID(run_routine(pc[2], a));
    }
    NEXT(4);
  }
  L_Q_TEST:
    if (is_true(R + pc[1]) == (pc[2] != 0)) {
      pc = base + pc[3];
      DISPATCH();
    }
    NEXT(3);
#define Q_AFTER_BODY(V)                  \
  {                                      \
    if (type_of(V) == type::op) [[unlikely]] { \
      pc = base + pc[3];                 \
      DISPATCH();                        \
    }                                    \
    NEXT(3);                             \
  }
  L_Q_AFTER: Q_AFTER_BODY(OPERAND(pc[1], pc[2]))
  L_Q_AFTER_L: Q_AFTER_BODY(OPND_L(2))
  L_Q_AFTER_G: Q_AFTER_BODY(OPND_G(2))
#define Q_SELECT_BODY(n_)                                                    \
  {                                                                          \
    const cell* q = R;                                                       \
    uint32_t t = type_of(q);                                                 \
    if (t == type::unset || !((M[pc[2]] >> (t & 63)) & 1)) [[unlikely]] {    \
      pc = base + pc[5];                                                     \
      DISPATCH();                                                            \
    }                                                                        \
    int kind = static_cast<int>(pc[1]);                                      \
    bool first = kind == control_inline::unless ? is_false(q) : is_true(q);  \
    if (first) NEXT(n_);                                                     \
    pc = base + (kind == control_inline::either ? pc[3] : pc[4]);            \
    DISPATCH();                                                              \
  }
  L_Q_SELECT: Q_SELECT_BODY(5)
  L_Q_SELECT_L: {
    const cell* v = OPND_L(6);
    if (type_of(v) == type::logic) [[likely]] {  // (a refinement's; the condition takes it)
      R[0] = *v;
      if ((logic_type::value_of(v) == 1) != (pc[1] == control_inline::unless)) NEXT(7);
      pc = base + (pc[1] == control_inline::either ? pc[3] : pc[4]);
      DISPATCH();
    }
    if (!leaf::plain_value(type_of(v))) [[unlikely]] {
      pc = base + pc[7];
      DISPATCH();
    }
    R[0] = *v;
  }
    Q_SELECT_BODY(7)
  KINDS(Q_IF, Q_IF_BODY, 3, 4, 5, 6)
  L_Q_SET_L:
    locals[pc[3]] = R[pc[1]];
    NEXT(4);
  L_Q_SET_G: {
    const cell* v = R + pc[1];
    cell* slot = const_cast<cell*>(S[pc[3]].cell_at);
    if (function::is_any_function(type_of(slot))) [[unlikely]] {
      pc = base + pc[4];  // (a watched write: the set-word's own way, which checks after it)
      DISPATCH();
    }
    *slot = *v;
    NEXT(4);
  }
#define Q_SET_PAIR_BODY(A, B)                                                         \
  {                                                                                   \
    const cell* a = A;                                                                \
    const auto b = B;                                                                 \
    if (NUMBERS_INTO(static_cast<int>(pc[1]), a, b, R)) \
        [[likely]] {                                                                  \
      if (pc[6] == operand::l) {                                                      \
        locals[pc[7]] = R[0];                                                         \
        NEXT(8);                                                                      \
      }                                                                               \
      cell* slot_ = const_cast<cell*>(S[pc[7]].cell_at);                              \
      if (!function::is_any_function(type_of(slot_))) [[likely]] {                    \
        *slot_ = R[0];                                                                \
        NEXT(8);                                                                      \
      }                                                                               \
    }                                                                                 \
    pc = base + pc[8];                                                                \
    DISPATCH();                                                                       \
  }
  KINDS(Q_SET_PAIR, Q_SET_PAIR_BODY, 2, 3, 4, 5)
  L_Q_SET_PAIR_LR: Q_SET_PAIR_BODY(OPND_L(3), static_cast<const cell*>(R + pc[5]))
  L_Q_SET_PAIR_GR: Q_SET_PAIR_BODY(OPND_G(3), static_cast<const cell*>(R + pc[5]))
  // A set-word of its own number and another: two integers without overflow in the loop, other
  // numbers as fast_paths takes them (the slot then holds no function), else the general way.
  // Its value also into register 0 (INTO 1) or as the frame's (2: a round's or a body's last).
#define Q_VALUE_INTO(INTO, REGISTER, FRAME) \
  do {                                      \
    if ((INTO) == 1) {                      \
      REGISTER;                             \
    } else if ((INTO) == 2) {               \
      FRAME;                                \
      top = args + 1;                       \
    }                                       \
  } while (0)
// The own slot's new integer r_ (or the number in register 0) stored, and the operation done.
#define Q_INTEGER_STORED(INTO, N)                                            \
  do {                                                                       \
    integer_type::put(slot_, r_);                                            \
    Q_VALUE_INTO(INTO, integer_type::put(R, r_), integer_type::put(args, r_)); \
    NEXT(N);                                                                 \
  } while (0)
#define Q_NUMBER_STORED(SLOT, INTO, N)          \
  do {                                          \
    *(SLOT) = R[0];                             \
    Q_VALUE_INTO(INTO, (void)0, *args = R[0]);  \
    NEXT(N);                                    \
  } while (0)
// An own-slot operation's six kinds: a local's or a word's slot, its value nowhere else, into
// register 0 (0) or as the frame's (V).
#define OWN_SLOT_KINDS(NAME, BODY)                                  \
  L_##NAME##_L: BODY(locals + pc[1], 0)                             \
  L_##NAME##_G: BODY(const_cast<cell*>(S[pc[1]].cell_at), 0)        \
  L_##NAME##_L0: BODY(locals + pc[1], 1)                            \
  L_##NAME##_G0: BODY(const_cast<cell*>(S[pc[1]].cell_at), 1)       \
  L_##NAME##_LV: BODY(locals + pc[1], 2)                            \
  L_##NAME##_GV: BODY(const_cast<cell*>(S[pc[1]].cell_at), 2)
#define Q_INC_BODY(SLOT, INTO)                                                    \
  {                                                                               \
    cell* slot_ = SLOT;                                                           \
    int32_t r_;                                                                   \
    if (type_of(slot_) == type::integer) [[likely]] {                             \
      if (!__builtin_add_overflow(integer_type::value_of(slot_),                  \
                                  static_cast<int32_t>(pc[2]), &r_)) [[likely]] { \
        Q_INTEGER_STORED(INTO, 3);                                                \
      }                                                                           \
    } else if (SAVED(number_operation(fast_paths::add, slot_,              \
                                      immediate{static_cast<int32_t>(pc[2])}, R))) { \
      Q_NUMBER_STORED(SLOT, INTO, 3);                                             \
    }                                                                             \
    pc = base + pc[3];                                                            \
    DISPATCH();                                                                   \
  }
  OWN_SLOT_KINDS(Q_INC, Q_INC_BODY)
#define Q_ACC_BODY(SLOT, INTO) Q_ACC_OF(SLOT, INTO, R + 1)  /* (its register, as built) */
// (a leaf's value read in place: into register 1 for the general way, which may allocate)
#define Q_ACC_OF(SLOT, INTO, V)                                                   \
  {                                                                               \
    cell* slot_ = SLOT;                                                           \
    const cell* v_ = V;                                                           \
    int32_t r_, y_ = integer_type::value_of(v_);                                  \
    if (type_of(slot_) == type::integer && type_of(v_) == type::integer) [[likely]] { \
      /* (a subtraction adds the negated integer: the least one's way is the general) */ \
      if ((pc[3] == fast_paths::add || (y_ != INT32_MIN && ((y_ = -y_), true))) && \
          !__builtin_add_overflow(integer_type::value_of(slot_), y_, &r_)) [[likely]] { \
        Q_INTEGER_STORED(INTO, 4);                                                \
      }                                                                           \
    } else if (type_of(slot_) == type::float_ && type_of(v_) == type::float_) {    \
      double x_ = get_double(slot_), w_ = get_double(v_);                         \
      put_double(slot_, pc[3] == fast_paths::add ? x_ + w_ : x_ - w_);            \
      Q_VALUE_INTO(INTO, R[0] = *slot_, *args = *slot_);                          \
      NEXT(4);                                                                    \
    } else if ((v_ == R + 1 || (R[1] = *v_, true)) &&                             \
               NUMBERS_WAY(static_cast<int>(pc[3]), slot_, R + 1, R)) {           \
      Q_NUMBER_STORED(SLOT, INTO, 4);                                             \
    }                                                                             \
    pc = base + pc[4];                                                            \
    DISPATCH();                                                                   \
  }
  OWN_SLOT_KINDS(Q_ACC, Q_ACC_BODY)
  L_Q_ACC_LL: Q_ACC_OF(locals + pc[1], 0, OPND_L(2))
  L_Q_ACC_LG: Q_ACC_OF(locals + pc[1], 0, OPND_G(2))
  L_Q_ACC_GL: Q_ACC_OF(const_cast<cell*>(S[pc[1]].cell_at), 0, OPND_L(2))
  L_Q_ACC_GG: Q_ACC_OF(const_cast<cell*>(S[pc[1]].cell_at), 0, OPND_G(2))
  L_Q_SET_F:
    if (set_field_cached(const_cast<cell*>(S[pc[3]].cell_at), fc->fields[pc[4]], pc[5],
                         R + pc[1])) [[likely]]
      NEXT(6);
    if (SAVED(q_set_field_way(*fc, pc, R))) NEXT(6);
    pc = base + pc[6];
    DISPATCH();
  L_RESULT_R:
    *args = R[pc[1]];
    top = args + 1;
    NEXT(1);
  L_COND_CALL_Q: {
    *top++ = KS[pc[1]];
    OPEN(pc[2], pc[3], stack::frame_bits::interpreted_native);
    *top++ = R[0];
    if (!((M[pc[4]] >> (type_of(R) & 63)) & 1)) [[unlikely]] {
      SAVE();
      wrong_argument(*fc, pc[5], top - 1);
    }
    NEXT(5);
  }
  L_COND_GO_PUSH: {
    *top++ = K[pc[3]];
    if (pc[4] != none) *top++ = K[pc[4]];
    COND_GO(6, 6, 5);
  }
  L_COND_GO: {
    COND_GO(4, 4, 3);
  }
  L_BRANCH_END: {
    if (pc[1]) UNLINK_ONE();
    call_frame* f = --ftop;
    cell* b = args;
    args = bottom + f->saved_base;
    b[-1] = *b;
    top = b;
    pc = base + pc[2];
    DISPATCH();
  }
  L_PAREN_OPEN:
    OPEN(body_symbol, body_context, stack::frame_bits::block);
    LINK_TO(K + pc[1], pc[2]);
    NEXT(2);
  L_PAREN_CALL_OPEN:
    OPEN(body_symbol, body_context, stack::frame_bits::block);
    LINK_TO(K + pc[1], pc[2]);
    *top++ = KS[pc[4]];
    OPEN(pc[5], pc[6], pc[7]);
    NEXT(7);
  L_ALL_STEP: {
    // (a value as the native tests it: all's false or any's true decides)
    bool any = pc[1];
    bool decided = any != is_false(top - 1);
    if (!decided && !pc[3]) {
      --top;
      NEXT(3);
    }
    cell r = top[-1];
    if (any != decided) {  // none, as the native leaves it over its block argument
      r = *args;
      r.header = type::none;
    }
    call_frame* f = --ftop;
    cell* b = args;
    args = bottom + f->saved_base;
    b[-1] = r;
    top = b;
    pc = base + pc[2];
    DISPATCH();
  }
  L_CASE_END: {
    cell r = top[-1];
    call_frame* f = --ftop;
    cell* b = args;
    args = bottom + f->saved_base;
    b[-1] = r;
    top = b;
    NEXT(0);
  }
  L_PAREN_FRAME:
    OPEN(body_symbol, body_context, stack::frame_bits::block);
    NEXT(0);
  L_PAREN_CLOSE: {
    if (pc[1]) UNLINK_ONE();
    call_frame* f = --ftop;
    top = args + 1;
    args = bottom + f->saved_base;
    NEXT(1);
  }
  L_SET_OPEN: {
    const cell* w = K + pc[1];
    OPEN(word::symbol_of(w), word::context_of(w), stack::frame_bits::native);
    *top++ = *w;
    NEXT(1);
  }
  L_SET_CLOSE: {
    cell* v = top - 1;
    if (type_of(v) == type::unset) [[unlikely]] {
      SAVE();
      need_value(K + pc[3]);
    }
    if (pc[1] == operand::l) {
      locals[pc[2]] = *v;
    } else {
      cell* slot = pc[1] == operand::g ? const_cast<cell*>(S[pc[2]].cell_at) : nullptr;
      if (!slot || function::is_any_function(type_of(slot))) [[unlikely]] {
        flow f = SAVED(word_set_and_closed(K + pc[3], v));
        if (f != flow::normal) {
          status = f;
          goto unwind;
        }
        CHECK(pc[4]);
        NEXT(4);
      }
      *slot = *v;
    }
    *args = *v;
    call_frame* f = --ftop;
    top = args + 1;
    args = bottom + f->saved_base;
    NEXT(4);
  }
  L_SET_FIELD_CLOSE: {
    cell* v = top - 1;
    if (type_of(v) == type::unset) [[unlikely]] {
      SAVE();
      need_value(K + pc[2]);
    }
    cell* slot = const_cast<cell*>(S[pc[1]].cell_at);
    if (!set_field_cached(slot, fc->fields[pc[3]], pc[4], v) &&
        !SAVED(set_field_learning(K + pc[2], slot, fc->fields[pc[3]], pc[4], v))) [[unlikely]]
      SET_GENERIC(pc[2], pc[5]);
    *args = *v;
    call_frame* f = --ftop;
    top = args + 1;
    args = bottom + f->saved_base;
    NEXT(5);
  }

  L_CALL_LOG:
    SAVED_VOID(eval_log::record(eval_log::site::call, K + pc[1]));
    NEXT(1);
  L_NATIVE_END: {  // (after a loop, which ran code)
    call_frame* f = --ftop;
    cell* b = args;
    args = bottom + f->saved_base;
    b[-1] = *b;
    top = b;
    CHECK(pc[1]);
    NEXT(1);
  }
  L_LOOP: {
    SAVE();
    pc = open_loop(*fc, pc);
    LOAD();
    DISPATCH();
  }
  L_COUNT: {
    record* r = rs - 1;
    if (r->saved_values == 0) {
      pc = base + pc[1];
      DISPATCH();
    }
    --r->saved_values;
    NEXT(1);
  }
  L_COUNT_ROUND: {
    record* r = rs - 1;
    if (r->saved_values == 0) {
      pc = base + pc[1];
      DISPATCH();
    }
    --r->saved_values;
    NEXT_ROUND();
  }
  // repeat's word set to the next round's number: `ON_NEXT` where it is.
#define REPEAT_BODY(ON_NEXT)                                              \
  {                                                                       \
    record* r = rs - 1;                                                   \
    int32_t i = static_cast<int32_t>(++r->saved_values);                  \
    if (i > r->limit) {                                                   \
      pc = base + pc[1];                                                  \
      DISPATCH();                                                         \
    }                                                                     \
    if (cell* slot = loop_slot(r, r->caller_locals)) [[likely]] {         \
      *slot = integer_type::make(i);                                      \
      ON_NEXT;                                                            \
    }                                                                     \
    flow f = SAVED(counter_set(r->caller_locals, i));                     \
    if (f != flow::normal) {                                              \
      status = f;                                                         \
      goto unwind;                                                        \
    }                                                                     \
    ON_NEXT;                                                              \
  }
  L_REPEAT_SET: REPEAT_BODY(NEXT(1))
  L_REPEAT_ROUND: REPEAT_BODY(NEXT_ROUND())

  // foreach's step: `ON_NEXT` where its words are set.
#define FOREACH_BODY(ON_NEXT)                                             \
  {                                                                       \
    record* r = rs - 1;                                                   \
    cell* pos = r->loop_base - 2;                                         \
    if (!r->is_map && r->limit == 1 && type_of(pos) == type::block &&     \
        type_of(pos + 1) == type::word) {                                 \
      /* one word set from a block's next value */                        \
      if (block::rs_length(pos) <= 0) {                                   \
        pc = base + pc[1];                                                \
        DISPATCH();                                                       \
      }                                                                   \
      if (cell* slot = loop_slot(r, pos + 1)) [[likely]] {                \
        cell v = *block::rs_head(pos);                                    \
        kaz::series::shift_index(pos, 1);                                 \
        *slot = v;                                                        \
        ON_NEXT;                                                          \
      }                                                                   \
    }                                                                     \
    outcome o = SAVED(foreach_way(r));                                    \
    if (o.what == then::next) [[likely]]                                  \
      ON_NEXT;                                                            \
    if (o.what == then::done) {                                           \
      pc = base + pc[1];                                                  \
      DISPATCH();                                                         \
    }                                                                     \
    status = static_cast<flow>(o.arg);                                    \
    goto unwind;                                                          \
  }
  L_FOREACH_STEP: FOREACH_BODY(NEXT(1))
  L_FOREACH_ROUND: FOREACH_BODY(NEXT_ROUND())

  L_FORALL_TEST: {
    if (!SAVED(forall_more(rs - 1))) {
      pc = base + pc[1];
      DISPATCH();
    }
    NEXT(1);
  }
  L_FORALL_NEXT: {
    record* r = rs - 1;
    SAVE();
    flow f = loops::forall_next(r->caller_locals, &r->start);
    LOAD();
    if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    NEXT(0);
  }
  L_FORALL_END: {
    flow f = SAVED(forall_end(rs - 1));
    if (f == flow::break_) {
      *args = stack::flow_value;
      top = args + 1;
    } else if (f == flow::continue_) {
      args->header = type::unset;
      top = args + 1;
    } else if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    NEXT(0);
  }
  KINDS(WHILE_IF, WHILE_IF_BODY, 2, 3, 4, 5)
  // while's ordering of an integer and the operation's (any other left operand: WHILE_IF's).
#define WHILE_ORDER(NAME, CMP, A, PLAIN)                                          \
  L_##NAME : {                                                                    \
    if (sysrt::interrupt_pending || COUNTS_MOVED()) [[unlikely]] {                \
      pc = base + pc[6];                                                          \
      DISPATCH();                                                                 \
    }                                                                             \
    const cell* a = A;                                                            \
    if (type_of(a) != type::integer) [[unlikely]] goto L_##PLAIN;                 \
    ROUND_CHOSEN(integer_type::value_of(a) CMP static_cast<int32_t>(pc[5]));     \
  }
  WHILE_ORDER(WHILE_LT_LI, <, OPND_L(3), WHILE_IF_LI)
  WHILE_ORDER(WHILE_LT_GI, <, OPND_G(3), WHILE_IF_GI)
  WHILE_ORDER(WHILE_LE_LI, <=, OPND_L(3), WHILE_IF_LI)
  WHILE_ORDER(WHILE_LE_GI, <=, OPND_G(3), WHILE_IF_GI)
  WHILE_ORDER(WHILE_GT_LI, >, OPND_L(3), WHILE_IF_LI)
  WHILE_ORDER(WHILE_GT_GI, >, OPND_G(3), WHILE_IF_GI)
  WHILE_ORDER(WHILE_GE_LI, >=, OPND_L(3), WHILE_IF_LI)
  WHILE_ORDER(WHILE_GE_GI, >=, OPND_G(3), WHILE_IF_GI)
  // The same of two integers (any other operands: WHILE_IF's).
#define WHILE_ORDER2(NAME, CMP, A, B, PLAIN)                                       \
  L_##NAME : {                                                                    \
    if (sysrt::interrupt_pending || COUNTS_MOVED()) [[unlikely]] {                \
      pc = base + pc[6];                                                          \
      DISPATCH();                                                                 \
    }                                                                             \
    const cell* a = A;                                                            \
    const cell* b = B;                                                            \
    if (type_of(a) != type::integer || type_of(b) != type::integer) [[unlikely]]  \
      goto L_##PLAIN;                                                             \
    ROUND_CHOSEN(integer_type::value_of(a) CMP integer_type::value_of(b));        \
  }
  WHILE_ORDER2(WHILE_LT_LL, <, OPND_L(3), OPND_L(5), WHILE_IF_LL)
  WHILE_ORDER2(WHILE_LT_GG, <, OPND_G(3), OPND_G(5), WHILE_IF_GG)
  WHILE_ORDER2(WHILE_LE_LL, <=, OPND_L(3), OPND_L(5), WHILE_IF_LL)
  WHILE_ORDER2(WHILE_LE_GG, <=, OPND_G(3), OPND_G(5), WHILE_IF_GG)
  WHILE_ORDER2(WHILE_GT_LL, >, OPND_L(3), OPND_L(5), WHILE_IF_LL)
  WHILE_ORDER2(WHILE_GT_GG, >, OPND_G(3), OPND_G(5), WHILE_IF_GG)
  WHILE_ORDER2(WHILE_GE_LL, >=, OPND_L(3), OPND_L(5), WHILE_IF_LL)
  WHILE_ORDER2(WHILE_GE_GG, >=, OPND_G(3), OPND_G(5), WHILE_IF_GG)
  L_WHILE_TEST: {
    if (type_of(args) == type::unset) [[unlikely]] SAVE();
    if (!argument_true(args)) {
      pc = base + pc[1];
      DISPATCH();
    }
    NEXT(1);
  }
  L_UNTIL_TEST: {
    if (type_of(args) == type::unset) [[unlikely]] SAVE();
    if (!argument_true(args)) {
      pc = base + pc[1];
      DISPATCH();
    }
    NEXT(1);
  }
  L_BLOCK_ROUND: {
    top = args;
    POLL();
    ROUND_OR_INTERPRETED(3);
    LINK_TO(K + pc[1], pc[2]);
    NEXT(3);
  }
  L_BLOCK_QUIET: {
    top = args;
    POLL();
    ROUND_OR_INTERPRETED(2);
    NEXT(2);
  }
  L_BLOCK_INTERP_ROUND: {
    top = args;
    flow f = SAVED(interpreted_round(K + pc[1]));
    if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    if (COUNTS_MOVED()) SAVED_VOID(holds(*fc));
    NEXT(1);
  }
  L_UNLINK:
    UNLINK_ONE();
    NEXT(0);
  L_BREAK_VALUE:
    *args = stack::flow_value;
    top = args + 1;
    pc = base + pc[1];
    DISPATCH();
  L_CONTINUE_UNSET:
    args->header = type::unset;
    top = args + 1;
    pc = base + pc[1];
    DISPATCH();
  L_LOOP_END: {
    --rs;
    call_frame* f = --ftop;
    cell* b = args;
    args = bottom + f->saved_base;
    if (pc[1]) {  // while's: its value unset!
      args->header = type::unset;
    } else {
      *args = *b;
    }
    top = args + 1;
    NEXT(1);
  }

  // The interpreter from a site (the state written back here): where compiled code goes on.
  hand_over: {
    flow f = flow::normal;
    uint32_t at = SAVED(handover(*fc, ho_site, rs[-1].links, f));
    if (f != flow::normal) {
      status = f;
      goto unwind;
    }
    pc = base + at;
    DISPATCH();
  }

  // A status other than normal: the activations it crosses dropped (out of the loop's way).
  unwind: {
    SAVE();
    unwound u = unwind_records(status, fc, pc);
    LOAD();
    if (!u.pc) {  // (the entry's record: the status to C++)
      locals = outer_locals;
      return status;
    }
    SWITCH_TO(u.fc);
    pc = u.pc;
    status = flow::normal;
    DISPATCH();
  }
  } catch (...) {
    dropped_at_error(entry_record);
    locals = outer_locals;
    throw;
  }
#undef SAVE
#undef LOAD
}

void init() {
  detail::records = new record[record_capacity];
  detail::record_top = detail::records;
  detail::links = new code_link[record_capacity];
  detail::link_top = detail::links;
  body_name = body_word();
  body_symbol = word::symbol_of(body_name);
  body_context = word::context_of(body_name);
  collector::add_mark_callback(mark_running);
  init_cache();
}

}  // namespace kaz::interp::vm
