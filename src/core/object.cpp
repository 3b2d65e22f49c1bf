// Making objects: from a spec block or another object, copies with their methods rebound, the
// unevaluated `construct`, and setting many fields at once.
#include "core/object.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/evaluator.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/object_internal.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/typeset.h"
#include "core/word.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"
#include "runtime/fire.h"

namespace kaz::object {

namespace {

uint32_t class_counter = 100;

// A copy of a block- or string-family value, from its index; nested blocks too when deep.
cell copy_series(const cell* v, bool deep) {
  cell source = *v;
  uint32_t t = type_of(&source);
  cell out;
  if (is_any_string(t)) {
    string::make_at(&out, string::length_from_head(&source) + 1, t);
    string::append_string(series::node_of(&out), &source);
  } else {
    out = *block::copy_cells(&source, deep, true);
    stack::drop_values(1);
  }
  out.header = source.header & ~new_line_flag;
  set_type(&out, t);
  return out;
}

// Gives every series value of a context a copy of its own (blocks bound to the context) and
// every method a body of its own.
void own_values(node_t ctx) {
  for (uint32_t i = 0; i < context::size(ctx); ++i) {
    cell v = context::values(ctx)[i];
    uint32_t t = type_of(&v);
    if (copied_series(t)) {
      cell c = copy_series(&v, true);
      stack::push(&c);  // held while binding
      if (!is_any_string(t)) context::bind_block(ctx, &c, true);
      context::values_rw(ctx)[i] = c;
      stack::drop_values(1);
    } else if (t == type::function) {
      copy_function_value(&v, ctx);
      context::values_rw(ctx)[i] = v;
    }
  }
}

// Clears the new-line markers of a new object's values (stand-ins as they are).
void clear_new_lines(node_t ctx) {
  cell* v = context::values_held_rw(ctx);
  for (uint32_t i = 0, n = context::size(ctx); i < n; ++i) v[i].header &= ~new_line_flag;
}

// Clears the word-set marks of a new object's context and the new-line markers of its values.
void settle(node_t ctx) {
  context::clear_word_marks(ctx);
  clear_new_lines(ctx);
}

}  // namespace

void make_empty_at(cell* c, uint32_t capacity) {
  node_t ctx = context::create(capacity, false, false, 0, context::kind_object);
  *c = cell{type::object, ctx, 0, 0};
  *context::owner_cell_rw(ctx) = *c;
}

uint32_t next_class_id() { return ++class_counter; }

void copy_function_value(cell* fn, node_t object_ctx) {
  cell f = *fn;
  cell body = function::body(&f);
  if (type_of(&body) != type::block) fire(err::script_bad_func_def, &f);
  uint32_t base = stack::index_of(stack::top);
  stack::push(&f);
  cell spec = series::make(type::block, function::spec_of(&f));
  node_t fctx = context::clone(function::context_of(&f), context::kind(function::context_of(&f)));
  cell copy = *block::copy_cells(&body, true, true);
  context::bind_block(object_ctx, &copy, true);
  // make_value copies the body once more and binds it to the function's new context.
  cell made;
  function::make_value(&made, &spec, &copy, fctx, 0, f.header & ~type_mask);
  stack::top = stack::at_index(base);
  *fn = made;
}

namespace {

// A plan that plan_object was asked for (it may make an entry, so it is asked once a copy).
struct asked_plan {
  bool found;
  object_plan plan;
};

/*
 * The copy of a context of up to index_from words and the copies of its methods that have
 * plans, made in one allocation (see plan_object). Once the plans were dropped (by a collection
 * in that allocation or in the copy of a method without a plan, or by a nested object's copy
 * trimming them), those found before may be stale: the methods left are then copied one by
 * one, by their plans still where they hold. A prototype
 * without a plan has its methods copied the general way.
 */
struct together {
  uint32_t methods = 0;  // of the plan, 0 when the methods are copied one by one
  bool planned = false;  // whether the prototype has a plan
  uint32_t generation;   // of the plans when this one was found
  bool cleared = false;  // what of `made` is unused is zero
  bool imaged = false;   // the buffers were made from the plan's image
  bool counted = false;  // `counts` holds the plan's
  bool stand_ins = false;  // the values came with the image, the stand-ins in place
  object_plan plan;
  uint32_t counts[max_object_buffers];  // the plan's, which a collection would drop
  node_t made[max_object_buffers];  // on the native stack, which keeps them while filled

  // With `stand_ins_wanted`, the copy's methods get their stand-ins where the plan has them all.
  // `asked`: what plan_object answered for `from` already (null: ask it here).
  node_t clone(node_t from, bool stand_ins_wanted, const asked_plan* asked) {
    if (asked ? !asked->found : !plan_object(from, &plan)) {
      forget_unused(0);
      return clone_values(from);
    }
    if (asked) plan = asked->plan;
    planned = true;
    generation = plans_generation();
    methods = plan.methods;
    if (plan.image && memory::alloc_cells_together_from(plan.image, plan.image_bytes,
                                                        plan.image_at, plan.buffers, made)) {
      imaged = true;  // (the counts are not needed again)
      stand_ins = stand_ins_wanted && plan.values_imaged;
      fill(from);
      return made[0];
    }
    std::copy(plan.counts, plan.counts + plan.buffers, counts);
    counted = true;
    if (!memory::alloc_cells_together_in_place(counts, plan.buffers, made)) {
      forget_unused(0);
      memory::alloc_cells_together(counts, plan.buffers, made);
    }
    fill(from);
    return made[0];
  }

  // The context's buffers made: its words (none where it shares the prototype's), its values.
  void fill(node_t from) {
    node_t words = plan.shares ? 0 : made[1], values = made[plan.shares ? 1 : 2];
    if (stand_ins && plan.shares)
      context::fill_shared_copy_cells(made[0], values, from);
    else if (imaged)
      context::fill_copy_cells(made[0], words, values, from, !stand_ins);
    else
      context::fill_copy(made[0], words, values, from, context::kind_object);
  }

  // Before anything that may collect: the stack scan reads all of `made` and `counts`, and what
  // an earlier frame left past the parts filled (node ids of objects dropped long ago) would
  // keep what it names alive. The copy by plan allocates nothing, so this is rare.
  void forget_unused(uint32_t filled) {
    if (cleared) return;
    std::memset(made + filled, 0, (max_object_buffers - filled) * sizeof(node_t));
    uint32_t kept = counted ? plan.buffers : 0;
    std::memset(counts + kept, 0, (max_object_buffers - kept) * sizeof(uint32_t));
    cleared = true;
  }
  void before_allocating() { forget_unused(planned ? plan.buffers : 0); }

  // Whether all the methods can get their stand-ins at once (no collection since the plan).
  bool all_pending() const {
    return planned && plan.all_pending && plans_generation() == generation;
  }

  // The plan of the method that comes next, while the plans found are still good (a
  // collection drops them, and anything but a copy by plan may allocate); else null.
  const planned_method* next_method(uint32_t& next) {
    if (plans_generation() != generation) methods = 0;
    return next < methods ? &planned_at(plan, next++) : nullptr;
  }

  // (in a frame of its own: inlined, the buffer's place of `from` stayed in copy_object's frame
  // all through the copy, where the stack scan took the number for a node's)
  // (fresh stand-ins copied as they are: one names no object, so it is what the copy would get)
  [[gnu::noinline]] static node_t clone_values(node_t from) {
    uint32_t n = context::size(from);
    // (a stand-in that names a copy or an object is its object's alone: its copy made first,
    // which the copy gets as it would have)
    for (uint32_t i = 0; i < n; ++i) {
      const cell* v = context::values_held(from) + i;
      if (type_of(v) == type::stand_in && !function::stand_in::fresh(v))
        context::make_stand_in(from, i);
    }
    node_t ctx = context::clone(from, context::kind_object);
    for (uint32_t i = 0; i < n; ++i)
      context::values_held_rw(ctx)[i] = context::values_held(from)[i];
    constexpr uint32_t flag = series_flag::stand_ins;
    if (n && (memory::buffer_of(context::values_node(from))->flags & flag))
      memory::buffer_of(context::values_node(ctx))->flags |= flag;
    return ctx;
  }
};

void copy_values(together& batch, node_t from, node_t ctx, bool deep, const cell* types_in,
                 bool* series_left);

// copy_context; *series_left tells whether the source holds series values that were left
// shared (make copies them once the spec is bound), *lines_left whether a value of the copy may
// be marked as starting a new line.
void copy_object(const cell* source, cell* out, bool deep, const cell* types_in, bool hooks,
                 bool* series_left, bool* lines_left, const asked_plan* asked = nullptr) {
  cell src = *source;
  cell types{};
  if (types_in) types = *types_in;
  node_t from = src.data1;
  // Copying a nested object of the types met again inside itself would not end.
  std::optional<cycle_guard> guard;
  if (types_in && deep) {
    if (cycle_guard::contains(from)) fire(err::internal_no_cycle);
    guard.emplace(from);
  }
  together batch;
  bool stand_ins_wanted = !deep && !types_in;
  node_t ctx = batch.clone(from, stand_ins_wanted, asked);
  cell made{type_of(&src), ctx, src.data2, 0};  // (its handlers wake up once it is built)
  uint32_t base = stack::index_of(stack::top);
  stack::push(&made);  // keeps the copy alive while its values are copied
  *context::owner_cell_rw(ctx) = made;
  if (batch.stand_ins) {
    if (batch.plan.series) *series_left = true;
    *lines_left = batch.plan.lines;
  } else if (stand_ins_wanted && batch.all_pending()) {
    write_stand_ins(batch.plan, context::values_held_rw(ctx), context::values_node(ctx));
    if (batch.plan.series) *series_left = true;
    *lines_left = batch.plan.lines;
  } else {
    copy_values(batch, from, ctx, deep, types_in ? &types : nullptr, series_left);
  }
  if (hooks) {
    batch.before_allocating();
    init_on_set(stack::at_index(base));
  }
  *out = *stack::at_index(base);
  stack::top = stack::at_index(base);
}

// The values of a copy made by copy_object, but for the stand-ins of a plan that has them all.
void copy_values(together& batch, node_t from, node_t ctx, bool deep, const cell* types_in,
                 bool* series_left) {
  cell types{};
  if (types_in) types = *types_in;
  uint32_t n = context::size(from);
  // The copy's values, while nothing but copies by plan ran (which allocate nothing).
  cell* planned_values = batch.methods ? context::values_held_rw(ctx) : nullptr;
  for (uint32_t i = 0, next = 0; i < n; ++i) {
    cell v = planned_values ? planned_values[i] : context::values_held(ctx)[i];
    uint32_t t = type_of(&v);
    if (t == type::function) {
      const planned_method* m = batch.next_method(next);
      if (m && m->plan.blocks != no_plan) {
        copy_by_plan(&v, m->plan, ctx, batch.made + m->first);
        if (!planned_values) planned_values = context::values_held_rw(ctx);
        planned_values[i] = v;  // (no collection since the values were read)
        continue;
      } else {
        planned_values = nullptr;
        batch.before_allocating();
        if (!batch.planned || !copy_method(&v, from, ctx)) copy_function_value(&v, ctx);
      }
    } else if (types_in ? typeset::has(&types, t) : deep) {
      batch.before_allocating();
      planned_values = nullptr;
      if (copied_series(t)) {
        v = copy_series(&v, deep);
      } else if (types_in && is_any_object(t)) {
        copy_context(&v, &v, deep, &types, true);
      } else {
        continue;
      }
    } else {
      if (copied_series(t)) *series_left = true;
      continue;
    }
    context::values_held_rw(ctx)[i] = v;
  }
}

/*
 * make's copy where the prototype's plan lays the whole object down from its image: its values
 * with the stand-ins in place, its words shared. The context and its values in one bump, the
 * context cell pointed at the prototype's words and the values, the owner written, into *out,
 * as copy_object leaves them. False, with nothing made, for another plan or where the bump has
 * no room: copy_object goes on with the plan.
 */
[[gnu::always_inline]] inline bool copy_from_image(const cell& src, const object_plan& plan,
                                                   cell* out, bool* series_left,
                                                   bool* lines_left) {
  if (!plan.image || !plan.values_imaged || !plan.shares || plan.buffers != 2) return false;
  node_t made[2];
  if (!memory::alloc_cells_together_from(plan.image, plan.image_bytes, plan.image_at, 2, made))
    return false;
  context::fill_shared_copy_cells(made[0], made[1], src.data1);
  cell c{type_of(&src), made[0], src.data2, 0};
  *context::owner_cell_rw(made[0]) = c;
  *out = c;
  *series_left = plan.series;
  *lines_left = plan.lines;
  return true;
}

}  // namespace

void copy_context(const cell* source, cell* out, bool deep, const cell* types_in, bool hooks) {
  bool series_left = false, lines_left = true;
  copy_object(source, out, deep, types_in, hooks, &series_left, &lines_left);
}

void copy_values_rebind(node_t source, node_t target, bool copy_all) {
  uint32_t n = context::size(source);
  for (uint32_t i = 0; i < n; ++i) {
    cell v = copy_all ? context::values(source)[i] : context::values_held(source)[i];
    uint32_t t = type_of(&v);
    if (copied_series(t)) {
      cell c = copy_series(&v, true);
      stack::push(&c);
      if (!is_any_string(t)) context::bind_block(target, &c, true);
      context::values_held_rw(target)[i] = c;  // (the target's stand-ins left as they are)
      stack::drop_values(1);
    } else if (copy_all) {
      context::values_rw(target)[i] = v;
    }
  }
}

bool extend_values(node_t target, node_t source) {
  uint32_t before = context::size(target);
  for (uint32_t i = 0; i < context::size(source); ++i) {
    cell v = context::values(source)[i];
    context::put_word_value(target, word::symbol_of(&context::words(source)[i]), &v);
  }
  own_values(target);
  return context::size(target) > before;
}

namespace {

// Values a block holds that evaluate to themselves.
constexpr uint64_t plain_constants =
    uint64_t(1) << type::none | uint64_t(1) << type::logic | uint64_t(1) << type::block |
    uint64_t(1) << type::string | uint64_t(1) << type::file | uint64_t(1) << type::url |
    uint64_t(1) << type::char_ | uint64_t(1) << type::integer | uint64_t(1) << type::float_ |
    uint64_t(1) << type::pair | uint64_t(1) << type::percent | uint64_t(1) << type::tuple |
    uint64_t(1) << type::time | uint64_t(1) << type::tag | uint64_t(1) << type::email |
    uint64_t(1) << type::date | uint64_t(1) << type::money | uint64_t(1) << type::binary;
constexpr int32_t max_plain_fields = 16;
// Values of a word that evaluating it would not simply give: unset, a stand-in, functions.
constexpr uint64_t not_plain_values =
    uint64_t(1) << type::unset | uint64_t(1) << type::stand_in | uint64_t(1) << type::native |
    uint64_t(1) << type::action | uint64_t(1) << type::op | uint64_t(1) << type::function |
    uint64_t(1) << type::routine;
static_assert(type::max_id < 64);

/*
 * The values of a spec block bound to the new object's context `ctx` whose shape is known to
 * be plain (plain_spec, or checked by set_plainly): each set-word's value, a constant or a word
 * of another context whose value is neither unset nor a function, set as evaluating the spec
 * would set it, without the evaluator, but for the word-set marks, which settle would clear at
 * once. False, with nothing set, where a value word is not such a word.
 */
[[gnu::always_inline]] inline bool set_plain_values(node_t ctx, const cell* c, int32_t n,
                                                    const uint8_t* slots = nullptr) {
  const cell* from[max_plain_fields];
  node_t last = 0;  // the context of the last value word (most often all of them are one's)
  const cell* last_values = nullptr;
  uint32_t last_size = 0;
  int32_t fields = n / 2;
  for (int32_t k = 0; k < fields; ++k) {
    const cell* v = c + 2 * k + 1;
    if (type_of(v) == type::word) {
      node_t in = word::context_of(v);
      uint32_t index = word::index_of(v);
      if (in != last) {
        if (in == 0 || in == ctx) return false;
        last = in;
        last_values = context::values_held(in);
        last_size = last_values ? context::size(in) : 0;
      }
      if (index >= last_size) return false;  // (unresolved too)
      v = last_values + index;
      if ((not_plain_values >> (type_of(v) & 63)) & 1) return false;
    }
    from[k] = v;
  }
  // Nothing below allocates or runs code: the owner has no handlers while it is made, so each
  // field's value is written as set_in writes an object's.
  series_buffer* vals = memory::buffer_of(context::values_node(ctx));
  for (int32_t k = 0; k < fields; ++k) {
    cell* slot = context::slot_to_write(vals, slots ? slots[k] : word::index_of(c + 2 * k));
    *slot = *from[k];
    slot->header &= ~new_line_flag;
  }
  return true;
}

/*
 * A spec block bound to the new object's context `ctx` that is only set-words of its words,
 * each followed by a constant or by a word of another context whose value is neither unset nor
 * a function: its words set as set_plain_values sets them. False, with nothing set, for any
 * other spec (or while evaluation does more than that: a trace).
 */
[[gnu::noinline]] bool set_plainly(node_t ctx, const cell* spec) {
  cell s = *spec;
  int32_t n = block::rs_length(&s);
  if (n <= 0 || n % 2 || n > 2 * max_plain_fields || evaluator::observed()) return false;
  const cell* c = block::rs_head(&s);
  for (int32_t i = 0; i < n; i += 2) {
    const cell* w = c + i;
    if (type_of(w) != type::set_word || word::context_of(w) != ctx ||
        word::index_of(w) == context::unresolved)
      return false;
    uint32_t t = type_of(c + i + 1);
    if (t != type::word && (t >= 64 || !((plain_constants >> t) & 1))) return false;
  }
  return set_plain_values(ctx, c, n);
}

// set_plainly for a spec whose shape its binding found plain.
[[gnu::always_inline]] inline bool set_plain_spec(node_t ctx, const cell* spec) {
  if (evaluator::observed()) return false;
  cell s = *spec;
  return set_plain_values(ctx, block::rs_head(&s), block::rs_length(&s));
}

// The spec evaluated for the new object's context `ctx`, its word-set marks cleared after (in a
// frame of its own: make's quiet way keeps fewer registers without it).
[[gnu::noinline]] void eval_spec(node_t ctx, const cell* spec) {
  uint32_t mark = stack::index_of(stack::top);
  flow f = evaluator::eval_block(spec, false);
  stack::top = stack::at_index(mark);
  raise_exit(f);
  settle(ctx);
}

}  // namespace

bool plain_spec(const cell* head, int32_t n, uint32_t bound) {
  if (n <= 0 || n % 2 || n > 2 * max_plain_fields) return false;
  for (int32_t i = 0; i < n; i += 2) {
    if (type_of(head + i) != type::set_word || !((bound >> i) & 1)) return false;
    uint32_t t = type_of(head + i + 1);
    if (t == type::word ? (bound >> (i + 1)) & 1 : t >= 64 || !((plain_constants >> t) & 1))
      return false;
  }
  return true;
}

namespace {

// make's spec block bound to the new object's context and set or evaluated, its prototype's
// context `from` (0: none); true where the context grew, *quiet where the spec set its fields
// and ran no code. `window`: the frozen block's (core/frozen_runs.h), told the object made.
[[gnu::always_inline]] inline bool bind_and_set(node_t ctx, node_t from, cell* s,
                                                bool series_left, bool lines_left, bool* quiet,
                                                uint32_t base,
                                                frozen_runs::spec_window* window = nullptr) {
  bool plain = false;
  bool grew = from ? context::collect_and_bind_copy(ctx, from, s, true, &plain)
                   : context::collect_and_bind(ctx, s, true);
  if (window) window->bound(stack::at_index(base));
  if (series_left) copy_values_rebind(from, ctx, false);
  if (plain ? set_plain_spec(ctx, s) : set_plainly(ctx, s)) {
    *quiet = true;
    // No word of the new context is marked set (its words came unmarked, and no code ran
    // that could mark them): no site of compiled code has a mark to forget. The values set
    // and the series copied carry no new-line marker; those of the prototype may.
    if (lines_left) clear_new_lines(ctx);
  } else {
    eval_spec(ctx, s);
  }
  return grew;
}

/*
 * What binding a frozen body's spec block (core/frozen_runs.h) to a new object of the
 * prototype whose context is `from` would leave: where that is plain (plain_spec: each
 * set-word a word of the prototype, each value a constant or a word the binding leaves as it
 * is), the set-words' slots. Kept by the block's node and the prototype's words until the next
 * collection (a frozen block never changes).
 */
struct frozen_plain {
  node_t spec = 0, words = 0;
  uint32_t cycles = 0;
  bool plain = false;
  uint8_t slots[max_plain_fields];
};
frozen_plain frozen_plains[64];

[[gnu::noinline]] void plan_frozen_plain(frozen_plain& e, node_t spec, node_t from) {
  e.spec = spec;
  e.words = context::words_node(from);
  e.cycles = collector::stats().cycles;
  e.plain = false;
  const series_buffer* s = memory::buffer_of(spec);
  uint32_t n = s->length();
  if (n == 0 || n % 2 || n > 2 * max_plain_fields) return;
  const cell* c = s->cells();
  uint32_t self_id = symbol::resolve(words::sym.self);
  for (uint32_t i = 0; i < n; i += 2) {
    if (type_of(c + i) != type::set_word) return;
    int32_t k = context::find_symbol(from, word::symbol_of(c + i), true);
    if (k < 0 || k > 0xFF) return;
    e.slots[i / 2] = static_cast<uint8_t>(k);
    const cell* v = c + i + 1;
    uint32_t t = type_of(v);
    if (t == type::word) {
      if (context::find_symbol(from, word::symbol_of(v), true) >= 0 ||
          symbol::resolve(word::symbol_of(v)) == self_id)
        return;
    } else if (t >= 64 || !((plain_constants >> t) & 1)) {
      return;
    }
  }
  e.plain = true;
}

// The same for a frozen body's block (out of line: make's common way keeps no window).
[[gnu::noinline]] bool frozen_spec(node_t ctx, node_t from, cell* s, bool series_left,
                                   bool lines_left, bool* quiet, uint32_t base) {
  // A plain one set from the frozen block as it stands: what binding it in a window, setting
  // its values and putting it back would leave.
  if (from && !series_left && !evaluator::observed()) {
    uint32_t ordinal = frozen_runs::spec_ordinal(s);
    if (ordinal <= 0xFF) {
      node_t node = series::node_of(s);
      node_t words = context::words_node(from);
      // (two ways: the last found first, the one it displaced second)
      uint32_t cycles = collector::stats().cycles;
      auto holds = [&](const frozen_plain& x) {
        return x.spec == node && x.words == words && x.cycles == cycles;
      };
      frozen_plain* set = frozen_plains + ((((node ^ words * 0x85EBCA6Bu) * 0x9E3779B1u) >> 27) << 1);
      if (!holds(set[0])) {
        std::swap(set[0], set[1]);
        if (!holds(set[0])) plan_frozen_plain(set[0], node, from);
      }
      const frozen_plain& e = set[0];
      const series_buffer* b = memory::buffer_of(node);
      if (e.plain && set_plain_values(ctx, b->cells(), static_cast<int32_t>(b->length()),
                                      e.slots)) {
        frozen_runs::note_spec(ordinal, stack::at_index(base));
        *quiet = true;
        if (lines_left) clear_new_lines(ctx);
        return false;
      }
    }
  }
  frozen_runs::spec_window window;
  bool open = window.open(s);
  return bind_and_set(ctx, from, s, series_left, lines_left, quiet, base,
                      open ? &window : nullptr);
}

}  // namespace

// make (slot 1): from a prototype object (or none) and a spec block or object.
cell* make(cell* proto, cell* spec, uint32_t) {
  cell p = *proto;
  cell s = *spec;
  bool from_object = type_of(&p) == type::object;
  uint32_t base = stack::index_of(stack::top);
  cell* r = stack::reserve_cell();  // the new object, kept alive on the stack
  bool series_left = false, lines_left = true;
  if (from_object) {
    asked_plan asked;
    asked.found = plan_object(p.data1, &asked.plan);
    if (!asked.found || !copy_from_image(p, asked.plan, r, &series_left, &lines_left))
      copy_object(&p, r, false, nullptr, false, &series_left, &lines_left, &asked);
  } else {
    make_empty_at(r, 4);
  }
  node_t ctx = r->data1;
  bool grew, quiet = false;  // quiet: the spec set its fields and ran no code
  if (type_of(&s) == type::object) {
    grew = extend_values(ctx, s.data1);
  } else {
    if (type_of(&s) != type::block) fire(err::syntax_malconstruct, &s);
    node_t from = from_object ? p.data1 : 0;
    // (a spec block of a frozen body run for a method copy's call: core/frozen_runs.h)
    if (frozen_runs::active() &&
        (memory::buffer_of(series::node_of(&s))->flags & series_flag::frozen)) [[unlikely]]
      grew = frozen_spec(ctx, from, &s, series_left, lines_left, &quiet, base);
    else
      grew = bind_and_set(ctx, from, &s, series_left, lines_left, &quiet, base);
  }
  r = stack::at_index(base);
  // A copy of the prototype's words, of its class, whose handlers no code could have added:
  // the copy's owner cell already holds it as it is, with no on-set info.
  if (grew || !from_object || !quiet || context::has_handler_words(ctx)) {
    r->data2 = grew || !from_object ? next_class_id() : p.data2;
    init_on_set(r);
  }
  *proto = *r;
  stack::top = stack::at_index(base);
  return proto;
}

void construct_words(node_t ctx, const cell* spec_in, bool only) {
  cell spec = *spec_in;
  spec.data1 = 0;  // the whole buffer
  int32_t n = block::rs_length(&spec);
  int32_t i = 0;
  while (i < n) {
    if (type_of(block::rs_head(&spec) + i) != type::set_word) {
      ++i;
      continue;
    }
    int32_t end = i;
    while (end < n && type_of(block::rs_head(&spec) + end) == type::set_word) ++end;
    cell value = none_type::make();
    if (end < n) value = *(block::rs_head(&spec) + end);
    value.header &= ~new_line_flag;
    if (!only && type_of(&value) == type::word) {
      uint32_t s = symbol::resolve(word::symbol_of(&value));
      auto is = [s](uint32_t w) { return s == symbol::resolve(w); };
      if (is(words::sym.true_) || is(words::sym.yes) || is(words::sym.on))
        value = logic_type::make(true);
      else if (is(words::sym.false_) || is(words::sym.no) || is(words::sym.off))
        value = logic_type::make(false);
      else if (is(words::sym.none))
        value = none_type::make();
    }
    for (int32_t k = i; k < end; ++k) {
      uint32_t index = context::add_word(ctx, word::symbol_of(block::rs_head(&spec) + k));
      context::values_rw(ctx)[index] = value;
    }
    i = end + 1;
  }
}

void construct(cell* out, const cell* spec, const cell* prototype, bool only) {
  cell s = *spec;
  uint32_t base = stack::index_of(stack::top);
  cell* r = stack::reserve_cell();
  if (prototype) {
    copy_context(prototype, r, true, nullptr, true);
  } else {
    make_empty_at(r, 4);
    r->data2 = next_class_id();
    *context::owner_cell_rw(r->data1) = *r;
  }
  construct_words(r->data1, &s, only);
  *out = *stack::at_index(base);
  stack::top = stack::at_index(base);
}

int32_t word_index(const cell* object, const cell* word) {
  return context::find_symbol(object->data1, word::symbol_of(word), true);
}

void select_word(const cell* object, const cell* word, cell* out) {
  int32_t index = word_index(object, word);
  if (index < 0)
    *out = none_type::make();
  else
    *out = *context::real_slot(object->data1, context::values_held(object->data1),
                               static_cast<uint32_t>(index));
}

void set_values(const cell* object, const cell* value_in, bool any, bool only, bool some) {
  cell o = *object;
  cell v = *value_in;
  node_t ctx = o.data1;
  uint32_t n = context::size(ctx);
  uint32_t vt = type_of(&v);
  bool spread = !only && (vt == type::block || vt == type::object);
  // The source value of field i: from a block by position (none past its end), from an object
  // by name (absent: the field is left alone).
  auto source = [&](uint32_t i, cell* out) {
    if (vt == type::block) {
      if (static_cast<int32_t>(i) < block::rs_length(&v))
        *out = *(block::rs_head(&v) + i);
      else
        *out = none_type::make();
      return true;
    }
    int32_t k = context::find_symbol(v.data1, word::symbol_of(&context::words(ctx)[i]), true);
    if (k < 0) return false;
    *out = context::values(v.data1)[k];
    return true;
  };
  auto handler_field = [&](uint32_t i) {
    uint32_t s = symbol::resolve(word::symbol_of(&context::words(ctx)[i]));
    return s == symbol::resolve(words::sym.on_change) ||
           s == symbol::resolve(words::sym.on_deep_change);
  };
  if (spread && !some && !any) {
    for (uint32_t i = 0; i < n; ++i) {
      cell x;
      if (source(i, &x) && type_of(&x) == type::unset) {
        cell w;
        context::word_at(ctx, i, &w);
        fire(err::script_need_value, &w);
      }
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    cell x = v;
    if (spread && !source(i, &x)) continue;
    if (some && type_of(&x) == type::none) continue;
    x.header &= ~new_line_flag;
    cell w;
    context::word_at(ctx, i, &w);
    context::set_in(&w, &x, ctx, !handler_field(i));
  }
}

}  // namespace kaz::object
