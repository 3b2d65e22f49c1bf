/*
 * Copying a prototype's methods into a new object. Each copy is a function of its own with a
 * body of its own: the method's body copied deeply, bound to the new object (`self` included)
 * and then to the copy's own context. What the copy comes to hold depends only on the body's
 * cells and on the words of the two contexts, which are the prototype's and the method's own
 * for every object made from that prototype. So the walk that finds it runs once per method
 * and prototype and leaves a plan:
 *   - the blocks of the body in the order a deep copy makes them (the body first, then each
 *     nested block, paren and path where it lies, depth first), each with the node, index and
 *     length it is copied from and the block and position its copy goes to;
 *   - the word cells the binding changes, each with the block and position it lies at, and
 *     what it is bound to: a slot of the new object, the object as `self`, or a slot of the
 *     copy's context (the prototype's word indexes are the new object's).
 * A copy by plan makes the copy's context, the body's blocks and the function's extra block in
 * one allocation, copies the cells and writes the planned bindings. The copy's context shares
 * the method's word block (see context.h).
 *
 * A plan holds while the blocks' stamps (its blocks are watched for plans from the walk on, so
 * their stamps move by writes alone), the epoch of planned stamps, the two contexts' word counts
 * and the method's body cell are what they were; it holds node ids, so every collection drops
 * the plans. Plans and prototypes are found by their nodes in tables that forget nothing until
 * then: whether a make plans, freezes or copies the general way depends on what was made before
 * it, never on which node ids happen to share a slot. A body that a deep copy would refuse (a block that holds itself) or whose binding
 * would reach into values it does not copy (a hash!) has no plan, and neither does a method
 * whose context has a word table: those take the general way (copy_function_value).
 */
#include <cstring>
#include <vector>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/object.h"
#include "core/object_internal.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/node_frames.h"
#include "memory/series_frames.h"

namespace kaz::object {

uint32_t detail::plans_generation = 0;

namespace {

constexpr uint32_t max_blocks = max_plan_blocks;  // blocks of a body copied by plan
constexpr uint32_t max_depth = 32;   // nesting of a body walked for a plan

struct plan_block {
  node_t node;        // copied from this block
  uint32_t stamp;     // as its stamp was when planned
  uint32_t index;     // from this index
  uint32_t count;     // this many cells
  uint32_t parent;    // the copy goes into this block's copy (the body: none)
  uint32_t position;  // at this position
};

enum class target : uint32_t { object_slot, object_self, function_slot };
constexpr uint32_t no_parent_block = 0xFFFFFFFF;

struct plan_word {
  uint32_t block;
  uint32_t position;
  target to;
  uint32_t index;
};

struct method_plan {
  node_t extra = 0;  // the method (its extra block); 0: an empty entry
  node_t prototype;
  uint32_t prototype_words;
  node_t function_context;
  uint32_t function_words;
  uint32_t epoch;
  uint32_t first_block, blocks;
  uint32_t first_word, words;
  node_t frozen = 0;  // the frozen copy of the body made for it (0: none yet)
};

/*
 * Entries found by their key in open addressing (linear probes, grown at half full), emptied
 * with the plans and never otherwise: an entry stays whatever other keys come. Growth moves
 * the entries: a reference to one holds until the next `find` of its table or emptying.
 */
template <class Entry>
class entry_table {
 public:
  static constexpr uint32_t first_size = 256;

  // The entry for the key; a new one (its key set, the rest as Entry{} leaves it) when the
  // table had none, with `made` set.
  [[gnu::always_inline]] Entry& find(typename Entry::key_type key, bool& made) {
    Entry& e = slots[Entry::hash(key) >> shift];
    if (e.is(key)) [[likely]] {
      made = false;
      return e;
    }
    return find_further(key, made);
  }
  uint32_t size() const { return used; }
  void clear() {
    if (!used) return;
    if (mask + 1 > first_size) {
      std::vector<Entry>(first_size).swap(slots);
      mask = first_size - 1;
      shift = first_shift;
    } else {
      for (Entry& e : slots) e = Entry{};
    }
    used = 0;
  }

 private:
  [[gnu::noinline]] Entry& find_further(typename Entry::key_type key, bool& made) {
    if (2 * (used + 1) > mask + 1) grow();
    for (uint32_t i = Entry::hash(key) >> shift;; i = (i + 1) & mask) {
      Entry& e = slots[i];
      if (e.is(key)) {
        made = false;
        return e;
      }
      if (e.empty()) {
        e = Entry{};
        e.set_key(key);
        ++used;
        made = true;
        return e;
      }
    }
  }
  void grow() {
    std::vector<Entry> old(slots.size() * 2);
    old.swap(slots);
    mask = static_cast<uint32_t>(slots.size()) - 1;
    --shift;
    for (const Entry& e : old) {
      if (e.empty()) continue;
      uint32_t i = Entry::hash(e.key()) >> shift;
      while (!slots[i].empty()) i = (i + 1) & mask;
      slots[i] = e;
    }
  }
  std::vector<Entry> slots = std::vector<Entry>(first_size);
  static constexpr uint32_t first_shift = 24;  // (32 less the bits of first_size)
  uint32_t mask = first_size - 1;
  uint32_t shift = first_shift;  // an entry's first slot: its key's hash shifted right so far
  uint32_t used = 0;
};


// Plans by method and prototype; the blocks and words of all plans in two arrays, emptied with
// the table.
struct method_key {
  node_t extra, prototype;
};
struct plan_entry {
  using key_type = method_key;
  method_plan plan;
  bool planned = false;  // false: no plan holds (never made, or the walk refused the body)
  bool empty() const { return plan.extra == 0; }
  bool is(method_key k) const { return plan.extra == k.extra && plan.prototype == k.prototype; }
  method_key key() const { return {plan.extra, plan.prototype}; }
  void set_key(method_key k) {
    plan.extra = k.extra;
    plan.prototype = k.prototype;
  }
  static uint32_t hash(method_key k) { return k.extra * 0x9E3779B1u ^ k.prototype * 0x85EBCA77u; }
};
entry_table<plan_entry> table;
std::vector<plan_block> all_blocks;
std::vector<plan_word> all_words;
constexpr size_t max_entries = 1 << 16;  // past this, the tables are emptied

/*
 * What a copy of a whole prototype takes: its context's buffers and, for each of its methods
 * in slot order, the method (extra block and context, to check it is still the one there)
 * and its plan (none: the method is copied another way).
 */
struct object_entry {
  using key_type = node_t;
  node_t prototype = 0;  // 0: an empty entry
  bool planned = false;  // false: copied once, no plan made yet
  uint32_t words;
  uint32_t epoch;
  uint32_t first_method, methods;
  uint32_t first_count, counts;
  uint64_t seen;  // memory::planned_writes() when its methods were last checked one by one
  bool all_pending;  // every method of it has a plan with a frozen body
  uint32_t first_image, image_words;  // its image in all_images (where all_pending), in words
  uint32_t first_image_at;            // its buffers' places in the image, in all_image_at
  node_t values;  // the prototype's values block when its values were last walked
  bool series;    // whether they held copied series then
  bool lines;     // whether one of them was marked as starting a new line then
  bool shares;    // its copies share its words (it took no word block of its own since)
  bool values_imaged = false;  // its image holds the values as last walked (image_values)
  uint32_t first_walked = 0;   // the values as last walked, in all_walked (`words` cells)

  bool empty() const { return prototype == 0; }
  bool is(node_t k) const { return prototype == k; }
  node_t key() const { return prototype; }
  void set_key(node_t k) { prototype = k; }
  static uint32_t hash(node_t k) { return k * 0x9E3779B1u; }
};
struct method_entry {
  node_t extra;
  node_t function_context;
  uint32_t function_words;
  planned_method planned;  // planned.plan.blocks == no_plan: copied another way
};
entry_table<object_entry> object_table;
std::vector<method_entry> all_methods;
// For each of all_methods with a frozen body, the stand-in every copy of the prototype gets in
// its slot (type::stand_in: the method's header, the frozen body, the spec).
std::vector<cell> all_stand_ins;
std::vector<uint32_t> all_counts;
std::vector<uint64_t> all_images;
std::vector<uint32_t> all_image_at;
// (only compared: the node ids they hold are never followed)
std::vector<cell> all_walked;

uint32_t& generation = detail::plans_generation;  // counts the times the plans were dropped

/*
 * The buffers an object plan's methods are read from (their extra blocks, contexts, word
 * blocks and bodies' blocks) are watched (series_flag::planned) while the plans last: while
 * memory::planned_writes() stays the same, none of them was written, and a make checks only
 * which functions the prototype holds.
 */
std::vector<node_t> planned_nodes;

void watch_planned(node_t node) {
  series_buffer* s = memory::buffer_of(node);
  if (s->flags & series_flag::planned) return;
  memory::watch(s, series_flag::planned);
  planned_nodes.push_back(node);
}

void unwatch_planned() {
  for (node_t n : planned_nodes)
    if (memory::nodes::in_use(n) && memory::buffer_of(n)->node == n)
      memory::unwatch(memory::buffer_of(n), series_flag::planned);
  planned_nodes.clear();
}

void forget_plans() {
  ++generation;
  unwatch_planned();
  if (all_blocks.empty() && all_words.empty() && all_methods.empty() && !table.size() &&
      !object_table.size())
    return;
  table.clear();
  object_table.clear();
  all_blocks.clear();
  all_words.clear();
  all_methods.clear();
  all_stand_ins.clear();
  all_counts.clear();
  all_images.clear();
  all_image_at.clear();
  all_walked.clear();
}

// The walk that makes a plan, over the method's body as a deep copy would copy it.
struct planner {
  node_t prototype;
  node_t function_context;
  uint32_t self_id;
  uint32_t first_block;
  uint32_t depth = 0;

  bool block(const cell* b, uint32_t parent, uint32_t position) {
    if (++depth > max_depth || all_blocks.size() - first_block >= max_blocks) return false;
    node_t node = series::node_of(b);
    // A block met again inside itself: the copy refuses it.
    for (uint32_t k = parent; k != no_parent; k = all_blocks[first_block + k].parent)
      if (all_blocks[first_block + k].node == node) return false;
    auto ordinal = static_cast<uint32_t>(all_blocks.size() - first_block);
    uint32_t count = block::length_from_head(b);
    watch_planned(node);  // (its stamp moves to the watched half once, before it is kept)
    const series_buffer* s = memory::buffer_of(node);
    all_blocks.push_back({node, s->stamp, series::index_of(b), count, parent, position});
    for (uint32_t i = 0; i < count; ++i) {
      // Re-read: the arrays may have grown, the block has not.
      const cell* v = memory::buffer_of(node)->cells() + series::index_of(b) + i;
      uint32_t t = type_of(v);
      if (t == type::block || t == type::paren || is_any_path(t)) {
        cell nested = *v;
        if (!block(&nested, ordinal, i)) return false;
      } else if (is_any_block(t)) {
        return false;  // bound in place, not copied
      } else if (t >= type::word && t <= type::refinement) {
        word(v, ordinal, i);
      }
    }
    --depth;
    return true;
  }

  // The binding to the object (with `self`), then to the function's context, as the two walks
  // over the copy would leave it.
  void word(const cell* w, uint32_t ordinal, uint32_t position) {
    uint32_t sym = word::symbol_of(w);
    int32_t in_function = context::find_symbol(function_context, sym, true);
    if (in_function >= 0) {
      all_words.push_back({ordinal, position, target::function_slot, uint32_t(in_function)});
      return;
    }
    if (type_of(w) == type::word && symbol::resolve(sym) == self_id) {
      all_words.push_back({ordinal, position, target::object_self, context::unresolved});
      return;
    }
    int32_t in_object = context::find_symbol(prototype, sym, true);
    if (in_object >= 0)
      all_words.push_back({ordinal, position, target::object_slot, uint32_t(in_object)});
  }

  static constexpr uint32_t no_parent = 0xFFFFFFFF;
};

// The plan of a method for a prototype of that many words: found, made, or null when it has
// none.
method_plan* plan_for(const cell* fn, node_t prototype, uint32_t prototype_words) {
  node_t extra = function::extra_of(fn);
  node_t fctx = function::own_context_of(fn);
  const cell* body = function::body_as_made(fn);  // (a pending body: no plan)
  if (type_of(body) != type::block) return nullptr;
  bool made;
  plan_entry& e = table.find({extra, prototype}, made);
  method_plan& m = e.plan;
  if (e.planned) {
    const plan_block* b = all_blocks.data() + m.first_block;
    bool holds = m.prototype_words == prototype_words && m.function_context == fctx &&
                 m.function_words == context::size(fctx) && m.epoch == memory::planned_epoch() &&
                 series::node_of(body) == b[0].node && series::index_of(body) == b[0].index;
    for (uint32_t k = 0; holds && k < m.blocks; ++k)
      holds = memory::buffer_of(b[k].node)->stamp == b[k].stamp;
    if (holds) return &m;
  }
  // A method's own stack context without a table, which its copies can share.
  const cell* h = context::header_cell(fctx);
  if (context::indexed(h) || !(h->header & context_flag::on_stack) || context::kind(fctx) != 0)
    return nullptr;
  auto first_block = static_cast<uint32_t>(all_blocks.size());
  auto first_word = static_cast<uint32_t>(all_words.size());
  planner p{prototype, fctx, symbol::resolve(words::sym.self), first_block};
  cell b = *body;
  e.planned = false;
  if (!p.block(&b, planner::no_parent, 0)) {
    all_blocks.resize(first_block);
    all_words.resize(first_word);
    return nullptr;
  }
  context::share_words(fctx);  // its copies will share its word block
  m = method_plan{extra,
                  prototype,
                  context::size(prototype),
                  fctx,
                  context::size(fctx),
                  memory::planned_epoch(),
                  first_block,
                  static_cast<uint32_t>(all_blocks.size()) - first_block,
                  first_word,
                  static_cast<uint32_t>(all_words.size()) - first_word};
  e.planned = true;
  return &m;
}

}  // namespace

bool find_plan(const cell* fn, node_t prototype, uint32_t prototype_words, plan_ref* out) {
  const method_plan* m = plan_for(fn, prototype, prototype_words);
  if (!m) return false;
  *out = plan_ref{m->first_block, m->blocks, m->first_word, m->words};
  return true;
}

uint32_t plan_counts(const plan_ref& plan, uint32_t* counts) {
  counts[0] = 2;
  const plan_block* pb = all_blocks.data() + plan.first_block;
  for (uint32_t k = 0; k < plan.blocks; ++k) counts[1 + k] = pb[k].count ? pb[k].count : 1;
  counts[1 + plan.blocks] = 5;
  return plan.blocks + 2;
}


void trim_plans() {
  if (all_blocks.size() > max_entries || all_words.size() > max_entries ||
      all_methods.size() > max_entries || all_counts.size() > max_entries ||
      all_images.size() > 16 * max_entries || all_walked.size() > max_entries)
    forget_plans();
}

namespace {

// Whether a method is the one planned, its plan still good: its extra block and context,
// the context's words, the body cell and the body's blocks' stamps.
bool still_planned(const cell* fn, const method_entry& e) {
  if (function::extra_of(fn) != e.extra || function::own_context_of(fn) != e.function_context)
    return false;
  const plan_ref& plan = e.planned.plan;
  if (plan.blocks == no_plan) return true;
  if (context::size(e.function_context) != e.function_words) return false;
  const cell* body = function::body_as_made(fn);
  const plan_block* b = all_blocks.data() + plan.first_block;
  if (type_of(body) != type::block || series::node_of(body) != b[0].node ||
      series::index_of(body) != b[0].index)
    return false;
  for (uint32_t k = 0; k < plan.blocks; ++k)
    if (memory::buffer_of(b[k].node)->stamp != b[k].stamp) return false;
  return true;
}

/*
 * The values in the image of a copy where every method gets a stand-in: the prototype's as
 * they are now, each method's stand-in in its slot. Written where a make finds the values as
 * they were last walked (entry_holds: a clean values block) and the image's were not written
 * since that walk; they hold until the entry is walked again.
 */
void image_values(object_entry& o, node_t prototype) {
  o.values_imaged = true;
  if (!o.image_words) return;
  uint32_t n = context::size(prototype);
  auto* p = reinterpret_cast<uint8_t*>(all_images.data() + o.first_image);
  uint32_t at = all_image_at[o.first_image_at + (o.shares ? 1 : 2)];
  auto* v = reinterpret_cast<cell*>(p + at + sizeof(series_buffer));
  if (n) std::memcpy(static_cast<void*>(v), context::values(prototype), size_t(n) * sizeof(cell));
  const method_entry* m = all_methods.data() + o.first_method;
  const cell* stand_ins = all_stand_ins.data() + o.first_method;
  for (uint32_t k = 0; k < o.methods; ++k) v[m[k].planned.index] = stand_ins[k];
}

/*
 * The image of a copy of the entry's prototype where every method gets a stand-in
 * (object_plan): the headers of its buffers in one bump and the context's cells but for its
 * nodes. Made again in the same place whenever the stand-ins are filled (the entry's buffers
 * stay the same).
 */
void make_image(object_entry& o, node_t prototype) {
  if (!o.all_pending) {
    o.image_words = 0;
    return;
  }
  constexpr uint32_t header = sizeof(series_buffer);
  const uint32_t* counts = all_counts.data() + o.first_count;
  uint32_t bytes = 0;
  for (uint32_t i = 0; i < o.counts; ++i) bytes += header + counts[i] * uint32_t(sizeof(cell));
  if (o.image_words != bytes / 8) {
    o.image_words = bytes / 8;
    o.first_image = static_cast<uint32_t>(all_images.size());
    o.first_image_at = static_cast<uint32_t>(all_image_at.size());
    all_images.resize(all_images.size() + o.image_words);
    all_image_at.resize(all_image_at.size() + o.counts);
  }
  uint32_t* at = all_image_at.data() + o.first_image_at;
  auto* p = reinterpret_cast<uint8_t*>(all_images.data() + o.first_image);
  std::memset(p, 0, bytes);
  for (uint32_t i = 0, b = 0; i < o.counts; ++i) {
    at[i] = b;
    b += header + counts[i] * uint32_t(sizeof(cell));
  }
  auto set_header = [&](uint32_t i, uint32_t flags, uint32_t offset, uint32_t tail) {
    memory::lay_out_header(p + at[i], flags, counts[i] * uint32_t(sizeof(cell)), offset, tail);
  };
  auto cells = [&](uint32_t i) { return reinterpret_cast<cell*>(p + at[i] + header); };
  uint32_t n = context::size(prototype);
  constexpr auto cell_bytes = static_cast<uint32_t>(sizeof(cell));
  set_header(0, 0, 0, 2 * cell_bytes);
  cells(0)[0] = context::copy_header(prototype, context::kind_object, o.shares);
  cells(0)[1] = unset_type::make();
  if (!o.shares) set_header(1, 0, 0, n * cell_bytes);
  set_header(o.shares ? 1 : 2, series_flag::values | series_flag::stand_ins, 0, n * cell_bytes);
  o.values_imaged = false;
}

/*
 * The stand-in of each of the entry's methods that has a frozen body: its header as the
 * prototype's slot has it, the frozen body and the spec. They are read from buffers watched
 * for plans, so they hold while memory::planned_writes() stays.
 */
void fill_pending_copies(object_entry& o, node_t prototype) {
  o.all_pending = true;
  for (uint32_t k = 0; k < o.methods; ++k) {
    const method_entry& e = all_methods[o.first_method + k];
    const plan_ref& plan = e.planned.plan;
    if (plan.blocks == no_plan || !plan.frozen) {
      o.all_pending = false;
      continue;
    }
    const cell* f = context::values(prototype) + e.planned.index;
    all_stand_ins[o.first_method + k] = function::stand_in::make(f, plan.frozen);
  }
  make_image(o, prototype);
}

// The entry of a prototype whose values and their methods are still the ones planned; *series
// tells whether its values hold copied series, *lines whether one is marked as starting a line,
// *imaged whether the image (where there is one) holds the values as they are.
bool entry_holds(object_entry& o, node_t prototype, uint32_t n, bool* series, bool* lines,
                 bool* imaged) {
  if (!o.planned || o.words != n || o.epoch != memory::planned_epoch() ||
      o.shares != context::shares_words(prototype))
    return false;
  const cell* v = context::values(prototype);
  const method_entry* m = all_methods.data() + o.first_method;
  uint64_t writes = memory::planned_writes();
  uint32_t k = 0;
  uint64_t seen_series = 0;
  uint32_t seen_lines = 0;
  // A clean values block was not written since the last collection, which dropped every entry
  // before this one's values were last walked: they hold what they held then. Values the same
  // as those walked, cell for cell, hold it too.
  node_t values = context::values_node(prototype);
  cell* walked = all_walked.data() + o.first_walked;
  if (o.seen == writes && o.values == values &&
      ((memory::buffer_of(values)->flags & series_flag::clean) ||
       std::memcmp(v, walked, size_t(n) * sizeof(cell)) == 0)) {
    *series = o.series;
    *lines = o.lines;
    if (!o.values_imaged && o.image_words) image_values(o, prototype);
    *imaged = true;
    return true;
  }
  if (o.seen == writes) {  // the methods' own buffers as they were: the same functions will do
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t t = type_of(v + i);
      seen_lines |= v[i].header;
      if (t != type::function) {
        seen_series |= copied_series_types >> (t & 63);
        continue;
      }
      if (k == o.methods || m[k].planned.index != i || v[i].data3 != m[k].extra ||
          v[i].data1 != m[k].function_context)
        return false;
      ++k;
    }
    if (k != o.methods) return false;
    *series = o.series = seen_series & 1;
    *lines = o.lines = seen_lines & new_line_flag;
    o.values = values;
    o.values_imaged = false;
    std::memcpy(static_cast<void*>(walked), v, size_t(n) * sizeof(cell));
    return true;
  }
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t t = type_of(v + i);
    seen_lines |= v[i].header;
    if (t != type::function) {
      seen_series |= copied_series_types >> (t & 63);
      continue;
    }
    if (k == o.methods || m[k].planned.index != i || !still_planned(v + i, m[k])) return false;
    ++k;
  }
  *series = seen_series & 1;
  if (k != o.methods) return false;
  o.series = *series;
  *lines = o.lines = seen_lines & new_line_flag;
  o.values = values;
  std::memcpy(static_cast<void*>(walked), v, size_t(n) * sizeof(cell));
  o.seen = writes;
  fill_pending_copies(o, prototype);  // (what they are read from may have been written)
  return true;
}

// Watches what the entry's methods are read from, and renews the stamps their plans keep
// (watching moves them).
void watch_methods(const object_entry& o) {
  for (uint32_t k = 0; k < o.methods; ++k) {
    const method_entry& e = all_methods[o.first_method + k];
    const plan_ref& plan = e.planned.plan;
    if (plan.blocks == no_plan) continue;  // (checked by its extra block and context alone)
    watch_planned(e.extra);
    watch_planned(e.function_context);
    watch_planned(context::words_node(e.function_context));
    plan_block* b = all_blocks.data() + plan.first_block;
    for (uint32_t j = 0; j < plan.blocks; ++j) {
      watch_planned(b[j].node);
      b[j].stamp = memory::buffer_of(b[j].node)->stamp;
    }
  }
}

}  // namespace

namespace {
node_t freeze(const cell* fn_in, const method_plan& m);
}  // namespace

bool plan_object(node_t prototype, object_plan* out) {
  const cell* h = context::header_cell(prototype);
  // (a prototype holding stand-ins is copied the general way, which passes them on)
  if (context::indexed(h) || (h->header & context_flag::on_stack) ||
      (h->data2 && (memory::buffer_of(h->data2)->flags & series_flag::stand_ins))) {
    trim_plans();
    return false;
  }
  uint32_t n = context::size(prototype);
  bool made;
  object_entry* o = &object_table.find(prototype, made);
  bool series = false, lines = false, imaged = false;
  // An entry that holds adds nothing to the tables: they are trimmed where one is made or
  // checked again (and where a method is copied by a plan of its own).
  if (made || !entry_holds(*o, prototype, n, &series, &lines, &imaged)) {
    uint32_t before = generation;
    trim_plans();
    if (generation != before) o = &object_table.find(prototype, made);
    // A prototype copied once is copied the general way: most are never copied again. (The
    // tables' own bounds are checked as they take new keys.)
    if (made) {
      if (object_table.size() > max_entries || table.size() > max_entries) forget_plans();
      return false;
    }
    o->planned = false;
    // First what allocates: the bodies of methods that are themselves pending copies made,
    // and a frozen body for each plan (a collection there drops the plans: none this time).
    for (uint32_t i = 0; i < n; ++i) {
      cell v = context::values(prototype)[i];
      if (type_of(&v) != type::function) continue;
      if (function::body_pending(&v)) function::make_body(&v);
      uint32_t found = generation;
      method_plan* m = plan_for(&v, prototype, n);
      if (m && !m->frozen) {
        node_t frozen = freeze(&v, *m);
        if (generation != found) return false;
        m->frozen = frozen;
      }
    }
    // The context, its words unless it shares the prototype's, its values.
    bool shares = context::share_object_words(prototype);
    auto first_method = static_cast<uint32_t>(all_methods.size());
    auto first_count = static_cast<uint32_t>(all_counts.size());
    all_counts.insert(all_counts.end(), {2, n ? n : 1});
    if (!shares) all_counts.push_back(n ? n : 1);
    for (uint32_t i = 0; i < n; ++i) {
      const cell* v = context::values(prototype) + i;
      if (type_of(v) != type::function) continue;
      method_entry e{function::extra_of(v), function::own_context_of(v), 0,
                     planned_method{i, plan_ref{0, no_plan, 0, 0}, 0}};
      const method_plan* m = plan_for(v, prototype, n);
      uint32_t used = static_cast<uint32_t>(all_counts.size()) - first_count;
      // (a frozen body's copy takes no buffer: a stand-in until read)
      uint32_t need = m ? (m->frozen ? 0 : m->blocks + 2) : 0;
      if (m && used + need <= max_object_buffers) {
        e.function_words = m->function_words;
        e.planned.plan = plan_ref{m->first_block, m->blocks, m->first_word, m->words, m->frozen};
        e.planned.first = used;
        all_counts.resize(all_counts.size() + need);
        if (need) plan_counts(e.planned.plan, all_counts.data() + first_count + used);
      }
      all_methods.push_back(e);
      all_stand_ins.emplace_back();
    }
    o = &object_table.find(prototype, made);  // (the other table grew, this one did not)
    *o = object_entry{prototype,
                      true,
                      n,
                      0,
                      first_method,
                      static_cast<uint32_t>(all_methods.size()) - first_method,
                      first_count,
                      static_cast<uint32_t>(all_counts.size()) - first_count,
                      0,
                      false,
                      0,
                      0,
                      0,
                      0,
                      false,
                      false,
                      shares,
                      false,
                      static_cast<uint32_t>(all_walked.size())};
    all_walked.resize(all_walked.size() + n);  // (walked at the next make: `values` is 0)
    watch_methods(*o);
    fill_pending_copies(*o, prototype);
    o->epoch = memory::planned_epoch();
    o->seen = memory::planned_writes();
    for (uint32_t i = 0; i < n; ++i) {
      const cell* v = context::values(prototype) + i;
      if (copied_series(type_of(v))) series = true;
      if (v->header & new_line_flag) lines = true;
    }
    o->series = series;
    o->lines = lines;
  }
  out->counts = all_counts.data() + o->first_count;
  out->buffers = o->counts;
  out->first_method = o->first_method;
  out->methods = o->methods;
  out->all_pending = o->all_pending;
  out->series = series;
  out->lines = lines;
  out->shares = o->shares;
  out->image = o->image_words ? all_images.data() + o->first_image : nullptr;
  out->values_imaged = imaged && out->image;
  out->image_bytes = uint64_t(o->image_words) * 8;
  out->image_at = all_image_at.data() + o->first_image_at;
  return true;
}

const planned_method& planned_at(const object_plan& plan, uint32_t k) {
  return all_methods[plan.first_method + k].planned;
}

namespace {

/*
 * Copies blocks listed in the order a deep copy makes them (a plan's, or a frozen body's walked
 * the same way) into the buffers made for them, each nested value pointed at its block's copy,
 * and answers the copies' cells through `cells_at`: nothing runs between the writes (no
 * collection, no evaluation), so a pointer taken for the cells serves the words too.
 */
struct block_copies {
  static constexpr uint32_t kept_blocks = 32;
  const node_t* made;
  cell* cells_of[kept_blocks];  // (each written by `copy` before it is read)

  explicit block_copies(const node_t* made_for) : made(made_for) {}

  cell* cells_at(uint32_t k) {
    return k < kept_blocks ? cells_of[k] : memory::buffer_of(made[k])->cells_rw();
  }

  void copy(const plan_block* pb, uint32_t blocks) {
    for (uint32_t k = 0; k < blocks; ++k) {
      series_buffer* s = memory::buffer_of(made[k]);
      uint32_t count = pb[k].count;
      cell* to = s->cells_rw();
      if (k < kept_blocks) cells_of[k] = to;
      const cell* from = memory::buffer_of(pb[k].node)->cells() + pb[k].index;
      std::memcpy(static_cast<void*>(to), from, count * sizeof(cell));
      s->tail.start(s->offset + count * static_cast<uint32_t>(sizeof(cell)));  // (a fresh buffer)
      if (k > 0) {  // the nested value, its header kept, now the copy from its head
        cell* at = cells_at(pb[k].parent) + pb[k].position;
        uint32_t header = at->header;
        *at = series::make(type_of(at), made[k]);
        at->header = header;
      }
    }
  }

  // The plan's bindings, in the order of their blocks: each block's cells are reached once.
  void bind(const plan_ref& plan, node_t object_ctx, node_t function_ctx) {
    const plan_word* pw = all_words.data() + plan.first_word;
    cell* cells = nullptr;
    for (uint32_t i = 0, in = no_parent_block; i < plan.words; ++i) {
      if (pw[i].block != in) cells = cells_at(in = pw[i].block);
      word::bind(cells + pw[i].position,
                 pw[i].to == target::function_slot ? function_ctx : object_ctx, pw[i].index);
    }
  }
};

/*
 * A frozen copy of a method's body (a block of four: the copy, its object context, the method,
 * its frame context): the body copied by plan, its words bound to two contexts of its own where
 * a copy's go to the new object and the copy's context. The object context has the
 * prototype's words and, until a copy runs the body (core/frozen_runs.h), its values and
 * owner; the frame context has the method's words. Both are flagged context_flag::frozen, the
 * blocks series_flag::frozen. Nothing reaches it but the copies that make their bodies from it
 * or run it, so it stays what the method's body was when the plan was made, whatever a script
 * does to that body later. 0 when a collection on the way dropped the plan.
 */
node_t freeze(const cell* fn_in, const method_plan& m) {
  cell fn = *fn_in;
  uint32_t counts[max_plan_blocks + 1];
  node_t made[max_plan_blocks + 1];
  uint32_t found = generation;
  node_t prototype = m.prototype;
  plan_ref plan{m.first_block, m.blocks, m.first_word, m.words};
  node_t own = function::own_context_of(&fn);
  // The body's own contexts (kept on the stack while the rest is made): one for the object,
  // one for the method's frame (core/frozen_runs.h).
  uint32_t mark = stack::index_of(stack::top);
  node_t object_ctx = context::create(context::size(prototype), false, false, prototype,
                                      context::kind(prototype));
  cell held{type::object, object_ctx, 0, 0};
  stack::push(&held);
  node_t frame_ctx = context::create(context::size(own), true, false, own, context::kind(own));
  held = cell{type::object, frame_ctx, 0, 0};
  stack::push(&held);
  if (generation != found) {
    stack::top = stack::at_index(mark);
    return 0;
  }
  const plan_block* pb = all_blocks.data() + m.first_block;
  counts[0] = 4;
  for (uint32_t k = 0; k < m.blocks; ++k) counts[1 + k] = pb[k].count ? pb[k].count : 1;
  memory::alloc_cells_together(counts, m.blocks + 1, made);
  stack::top = stack::at_index(mark);
  if (generation != found) return 0;
  cell* oh = context::header_cell_rw(object_ctx);
  oh->header |= context_flag::frozen;
  oh->data2 = context::values_node(prototype);  // (read only while a copy runs the body)
  oh[1] = *context::owner_cell(prototype);
  cell* fh = context::header_cell_rw(frame_ctx);
  fh->header |= context_flag::frozen;
  fh[1] = fn;  // (its owner the method, as the method's context's is)
  block_copies c(made + 1);
  c.copy(all_blocks.data() + plan.first_block, plan.blocks);
  c.bind(plan, object_ctx, frame_ctx);
  for (uint32_t k = 0; k < plan.blocks; ++k)
    memory::buffer_of(made[1 + k])->flags |= series_flag::frozen;
  series_buffer* s = memory::buffer_of(made[0]);
  s->tail = s->offset + 4 * static_cast<uint32_t>(sizeof(cell));
  cell* h = s->cells_rw();
  h[0] = series::make(type::block, made[1]);
  h[1] = cell{type::object, object_ctx, 0, 0};
  h[2] = fn;
  h[3] = cell{type::object, frame_ctx, 0, 0};
  return made[0];
}

/*
 * What the copies made from a frozen body need of it, found by one walk and kept while its node
 * ids hold (until the next collection): its blocks in the order a deep copy makes them (the
 * plan's order) and the words to rebind, each at its block's ordinal and position, with
 * object_slot for one bound to the prototype and function_slot for one bound to the method's
 * context.
 */
struct frozen_layout {
  node_t frozen = 0;  // 0: an empty entry
  uint32_t generation;
  node_t prototype, method_context;
  std::vector<plan_block> blocks;
  std::vector<uint32_t> counts;  // the cells each block's copy takes
  std::vector<plan_word> words;
  /*
   * The copies' buffers as one bump of a frame lays them out (memory::alloc_cells_linked_
   * from): each block's header (a fresh buffer's flags as they stood when it was laid out, its
   * size, tail and stamp as block_copies::copy leaves them) and cells, each nested value as
   * series::make leaves it but for its node. Then where each block lies and the value naming
   * it, the start bits, and the words to rebind (at bytes of the image): first those bound to
   * the object, then those bound to the copy's context.
   */
  uint32_t fresh;
  std::vector<uint64_t> image;
  std::vector<memory::linked_buffer> at;
  std::vector<uint64_t> starts;
  std::vector<uint32_t> words_at;
  uint32_t object_words;

  void walk(node_t node, uint32_t parent, uint32_t position) {
    auto ordinal = static_cast<uint32_t>(blocks.size());
    uint32_t count = memory::buffer_of(node)->length();
    blocks.push_back(plan_block{node, 0, 0, count, parent, position});
    counts.push_back(count ? count : 1);
    for (uint32_t i = 0; i < count; ++i) {
      const cell* v = memory::buffer_of(node)->cells() + i;
      uint32_t t = type_of(v);
      if (t == type::block || t == type::paren || is_any_path(t)) {
        walk(series::node_of(v), ordinal, i);
      } else if (t >= type::word && t <= type::refinement) {
        node_t bound = word::context_of(v);
        if (bound == prototype)
          words.push_back(plan_word{ordinal, i, target::object_slot, 0});
        else if (bound == method_context)
          words.push_back(plan_word{ordinal, i, target::function_slot, 0});
      }
    }
  }

  void make_image() {
    constexpr uint32_t header = sizeof(series_buffer);
    fresh = memory::fresh_cells_flags();
    image.clear();
    at.clear();
    starts.clear();
    words_at.clear();
    uint32_t bytes = 0;
    for (uint32_t k = 0; k < blocks.size(); ++k) {
      at.push_back(memory::linked_buffer{bytes, 0});
      bytes += header + counts[k] * uint32_t(sizeof(cell));
    }
    image.assign(bytes / 8, 0);
    starts.assign((bytes + 511) / 512, 0);
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    auto cell_at = [&](uint32_t k, uint32_t i) {
      return at[k].header + header + i * uint32_t(sizeof(cell));
    };
    for (uint32_t k = 0; k < blocks.size(); ++k) {
      memory::lay_out_header(p + at[k].header, fresh, counts[k] * uint32_t(sizeof(cell)), 0,
                             blocks[k].count * uint32_t(sizeof(cell)));
      std::memcpy(p + cell_at(k, 0), memory::buffer_of(blocks[k].node)->cells(),
                  blocks[k].count * sizeof(cell));
      starts[at[k].header / 512] |= uint64_t(1) << (at[k].header / 8 % 64);
      if (k == 0) continue;
      at[k].link = cell_at(blocks[k].parent, blocks[k].position);
      auto* v = reinterpret_cast<cell*>(p + at[k].link);
      uint32_t h = v->header;
      *v = series::make(type_of(v), 0);
      v->header = h;
    }
    for (const plan_word& w : words)
      if (w.to == target::object_slot) words_at.push_back(cell_at(w.block, w.position));
    object_words = static_cast<uint32_t>(words_at.size());
    for (const plan_word& w : words)
      if (w.to != target::object_slot) words_at.push_back(cell_at(w.block, w.position));
  }
};
// Found at one of four places from the node's hash (an empty one, one of an earlier
// generation, or the first place, gives way): frozen bodies whose nodes hash to one place do
// not walk each other out at each body made.
constexpr uint32_t layout_bits = 8, layout_ways = 4;
frozen_layout layouts[1u << layout_bits];

inline uint32_t layout_place(node_t frozen) { return (frozen * 0x9E3779B1u) >> (32 - layout_bits); }
inline bool holds(const frozen_layout& e) {
  return e.frozen && e.generation == generation && e.fresh == memory::fresh_cells_flags();
}

[[gnu::noinline]] const frozen_layout& find_layout(node_t frozen) {
  uint32_t at = layout_place(frozen);
  frozen_layout* free_one = nullptr;
  for (uint32_t k = 0; k < layout_ways; ++k) {
    frozen_layout& e = layouts[(at + k) & ((1u << layout_bits) - 1)];
    if (holds(e)) {
      if (e.frozen == frozen) return e;
    } else if (!free_one) {
      free_one = &e;
    }
  }
  frozen_layout& l = free_one ? *free_one : layouts[at];
  const cell* h = memory::buffer_of(frozen)->cells();
  l.frozen = frozen;
  l.generation = generation;
  l.prototype = h[1].data1;
  l.method_context = h[3].data1;
  l.blocks.clear();
  l.counts.clear();
  l.words.clear();
  frozen_runs::as_frozen spec_windows;  // (a make's spec bound in place for a while)
  l.walk(series::node_of(h), no_parent_block, 0);
  l.make_image();
  return l;
}

// (the first place inline: where the body's layout mostly is)
[[gnu::always_inline]] inline const frozen_layout& layout_of(node_t frozen) {
  const frozen_layout& e = layouts[layout_place(frozen)];
  if (e.frozen == frozen && holds(e)) [[likely]] return e;
  return find_layout(frozen);
}

}  // namespace

namespace {

// A copy whose body waits (a stand-in's, made at its first read): its context and its extra
// cells in one buffer (function.h).
void copy_pending(cell* fn, node_t frozen, node_t object_ctx, const node_t* made) {
  cell f = *fn;
  node_t ctx = made[0];
  cell copy = function::make_cell(ctx, function::spec_of(&f), ctx);
  copy.header = f.header;
  context::fill_sharing(ctx, function::own_context_of(&f), copy);
  // The extra cells after the context's two: the buffer's used part (the context's header is
  // read from the start of its data).
  series_buffer* s = memory::buffer_of(ctx);
  constexpr auto header_bytes = 2 * static_cast<uint32_t>(sizeof(cell));
  s->offset.start(header_bytes);
  s->tail.start(header_bytes + extra::copy_cells * static_cast<uint32_t>(sizeof(cell)));
  s->flags |= series_flag::context;
  cell* x = s->cells_rw();
  const cell* d = function::extra_cells(&f) + extra::descriptors;
  x[extra::body] = cell{type::object, object_ctx, 0, 0};
  // The descriptors follow from the spec, which the copy shares.
  x[extra::descriptors] = type_of(d) == type::block ? *d : unset_type::make();
  x[extra::code] = unset_type::make();
  x[extra::pending] = series::make(type::block, frozen);
  x[extra::replay] = unset_type::make();
  *fn = copy;
}

}  // namespace

void write_stand_ins(const object_plan& plan, cell* values, node_t values_node) {
  const method_entry* m = all_methods.data() + plan.first_method;
  const cell* stand_ins = all_stand_ins.data() + plan.first_method;
  for (uint32_t k = 0; k < plan.methods; ++k) values[m[k].planned.index] = stand_ins[k];
  memory::buffer_of(values_node)->flags |= series_flag::stand_ins;
}

namespace {

/*
 * The copy a stand-in stands for, bound to the object whose values hold it: the frozen body
 * keeps the method (its third cell), whose spec, context and descriptors the copy shares, as
 * copy_pending lays them out. Its buffer is copied from an image kept per frozen body (until
 * the next collection), in one bump where the frame has room: then nothing can collect.
 * Otherwise the collector is held off while the buffer is made, so that no pointer a reader
 * holds moves.
 */
struct collector_held {
  bool was = collector::active();
  collector_held() { collector::set_active(false); }
  ~collector_held() { collector::set_active(was); }
  collector_held(const collector_held&) = delete;
  collector_held& operator=(const collector_held&) = delete;
};

constexpr uint32_t copy_cells = 2 + extra::copy_cells;
struct copy_image {
  node_t frozen = 0;  // 0: an empty entry
  uint32_t generation;
  // The buffer as copy_pending leaves it (its header as memory::lay_out_header lays it out),
  // but for its function cell and its object.
  uint64_t words[(sizeof(series_buffer) + copy_cells * sizeof(cell)) / 8];
};
constexpr uint32_t image_bits = 8;
copy_image copy_images[1u << image_bits];

// (out of line: the common way then saves no registers)
[[gnu::noinline]] void lay_out_image(copy_image& e, node_t frozen) {
  auto* p = reinterpret_cast<uint8_t*>(e.words);
  auto* c = reinterpret_cast<cell*>(p + sizeof(series_buffer));
  const cell* f = memory::buffer_of(frozen)->cells() + 2;  // the method
  const cell* d = function::extra_cells(f) + extra::descriptors;
  e.frozen = frozen;
  e.generation = generation;
  constexpr auto cell_bytes = static_cast<uint32_t>(sizeof(cell));
  memory::lay_out_header(p, series_flag::context, copy_cells * cell_bytes, 2 * cell_bytes,
                         copy_cells * cell_bytes);
  c[0] = context::sharing_header(function::own_context_of(f));
  c[1] = unset_type::make();  // (the copy's function cell to write)
  cell* x = c + 2;
  x[extra::body] = cell{type::object, 0, 0, 0};  // (the object to write)
  x[extra::descriptors] = type_of(d) == type::block ? *d : unset_type::make();
  x[extra::code] = unset_type::make();
  x[extra::pending] = series::make(type::block, frozen);
  x[extra::replay] = unset_type::make();
}

[[gnu::always_inline]] inline const copy_image& image_of(node_t frozen) {
  copy_image& e = copy_images[(frozen * 0x9E3779B1u) >> (32 - image_bits)];
  auto* c = reinterpret_cast<const cell*>(reinterpret_cast<const uint8_t*>(e.words) +
                                          sizeof(series_buffer));
  auto descriptors = [frozen] {
    const cell* f = memory::buffer_of(frozen)->cells() + 2;  // the method
    return function::extra_cells(f) + extra::descriptors;
  };
  // (descriptors the method built since are taken too)
  if (e.frozen != frozen || e.generation != generation ||
      (type_of(c + 2 + extra::descriptors) != type::block &&
       type_of(descriptors()) == type::block)) [[unlikely]]
    lay_out_image(e, frozen);
  return e;
}

// The copy made where the frame or the nodes frame has no room (or a collection is due).
[[gnu::noinline]] cell make_real_held(const cell& s, node_t object_ctx) {
  collector_held held;
  node_t frozen = function::stand_in::frozen_of(&s);
  uint32_t count = copy_cells;
  node_t made;
  memory::alloc_cells_together(&count, 1, &made);
  cell fn = memory::buffer_of(frozen)->cells()[2];
  fn.header = function::stand_in::copy_header(&s);
  copy_pending(&fn, frozen, object_ctx, &made);
  return fn;
}

// A new copy of the method a stand-in stands for, bound to the object (as copy_pending lays it
// out, its body waiting).
[[gnu::always_inline]] inline cell new_copy(const cell& s, node_t object_ctx) {
  const copy_image& image = image_of(function::stand_in::frozen_of(&s));
  if (series_buffer* b = memory::alloc_cells_from(image.words)) [[likely]] {
    node_t made = b->node;
    auto* c = reinterpret_cast<cell*>(reinterpret_cast<uint8_t*>(b) + sizeof(series_buffer));
    cell fn = function::make_cell(made, function::stand_in::spec_of(&s), made);
    fn.header = function::stand_in::copy_header(&s);
    c[1] = fn;
    c[2 + extra::body].data1 = object_ctx;
    return fn;
  }
  return make_real_held(s, object_ctx);
}

/*
 * The copy a stand-in that is not fresh stands for: a taken one's copy (a first call's, which
 * runs or ran) becomes the field's as it is; one whose first call ran gets a new copy noting
 * the object that call's `make` bound the spec block to, if any, its next call making its body
 * (so bound) and running the body's code.
 */
[[gnu::noinline]] cell named_copy(const cell& s, node_t object_ctx) {
  node_t named = function::stand_in::named_of(&s);
  if (function::stand_in::is_taken(&s)) {
    series_buffer* b = memory::buffer_of(named);
    memory::note_write(b);  // (no stamp: nothing reads the flag but the run's end)
    const_cast<cell*>(b->cells())[extra::code].header &= ~function::taken_copy_flag;
    return *context::owner_cell(named);
  }
  cell fn = new_copy(s, object_ctx);
  cell* x = const_cast<cell*>(memory::buffer_of(function::extra_of(&fn))->cells());
  if (named) {
    cell made = *context::owner_cell(named);
    made.header = (made.header & ~(new_line_flag | 0x00FF0000u)) |
                  (function::stand_in::ordinal_of(&s) << 16);
    x[extra::replay] = made;
  }
  x[extra::code].header |= function::ran_frozen_flag;
  return fn;
}

[[gnu::always_inline]] inline void make_real(node_t object_ctx, series_buffer* values,
                                             uint32_t index) {
  cell s = values->cells()[index];
  cell fn = function::stand_in::fresh(&s) ? new_copy(s, object_ctx) : named_copy(s, object_ctx);
  memory::note_write(values);  // (no stamp renewed: the slot holds what it stood for)
  const_cast<cell*>(values->cells())[index] = fn;
}

/*
 * Copies a first call ran from compiled code that nothing names after it, by frozen body, for
 * other objects' first calls until the plans are next dropped (every collection drops them, and
 * may free the copies).
 */
struct copy_pool {
  node_t frozen = 0;
  uint32_t generation = 0;
  uint32_t count = 0;
  node_t copies[4];
};
copy_pool copy_pools[64];
inline copy_pool& pool_of(node_t frozen) { return copy_pools[(frozen * 0x9E3779B1u) >> 26]; }

// A pooled copy made ready for another object: its function cell as the stand-in has it, its
// object, a code cell with no hint nor flag, no replay; the rest is as every copy of the method
// has it (the run's end put its context's values index back).
inline void refill(node_t copy, const cell& s, node_t object_ctx) {
  cell* c = reinterpret_cast<cell*>(memory::buffer_of(copy)->data_rw());
  c[1].header = function::stand_in::copy_header(&s);
  cell* x = c + 2;
  x[extra::body].data1 = object_ctx;
  x[extra::code] = unset_type::make();
  x[extra::replay] = unset_type::make();
}

// Where take_copy found the field of a copy it took, for settle_copy to look first.
struct taken_field {
  node_t copy;
  uint32_t index;
};
taken_field taken_fields[16];
inline taken_field& taken_field_of(node_t copy) {
  return taken_fields[(copy * 0x9E3779B1u) >> 28];
}

// make_stand_in's work, kept out of its cold section: a function called only from cold code is
// built for size too (the image's copy a string move, the image's lookup and the start bit
// calls).
[[gnu::noinline, gnu::hot]] const cell* make_real_at(node_t ctx, uint32_t index) {
  // (a frozen body's object context reads the values of the object whose copy runs it)
  if (context::header_cell(ctx)->header & context_flag::frozen) [[unlikely]]
    ctx = context::owner_cell(ctx)->data1;
  series_buffer* s = memory::buffer_of(context::values_node(ctx));
  if (!collector::detail::collecting) [[likely]] make_real(ctx, s, index);
  return s->cells() + index;
}

}  // namespace

const cell* take_copy(node_t object_ctx, uint32_t index) {
  if (collector::detail::collecting) return nullptr;
  constexpr uint32_t refused = context_flag::handler_words | context_flag::owned |
                               context_flag::frozen | context_flag::on_stack;
  if (context::header_cell(object_ctx)->header & refused) return nullptr;
  series_buffer* values = memory::buffer_of(context::values_node(object_ctx));
  cell s = values->cells()[index];
  if (type_of(&s) != type::stand_in || !function::stand_in::fresh(&s)) return nullptr;
  copy_pool& p = pool_of(function::stand_in::frozen_of(&s));
  node_t copy;
  if (p.frozen == function::stand_in::frozen_of(&s) && p.generation == generation && p.count) {
    copy = p.copies[--p.count];
    refill(copy, s, object_ctx);
  } else {
    cell fn = new_copy(s, object_ctx);
    copy = function::own_context_of(&fn);
  }
  series_buffer* b = memory::buffer_of(copy);
  memory::note_write(b);
  const_cast<cell*>(b->cells())[extra::code].header |= function::taken_copy_flag;
  s.header |= function::stand_in::taken;
  s.data3 = copy;
  taken_field_of(copy) = taken_field{copy, index};
  memory::note_write(values);  // (no stamp renewed: the slot stands for what it stood for)
  const_cast<cell*>(values->cells())[index] = s;
  return context::owner_cell(copy);
}

void settle_copy(const cell& fn) {
  node_t copy = function::own_context_of(&fn);
  series_buffer* b = memory::buffer_of(copy);
  cell* x = const_cast<cell*>(b->cells());
  if (!(x[extra::code].header & function::taken_copy_flag)) return;
  memory::note_write(b);
  x[extra::code].header &= ~function::taken_copy_flag;
  // (a body made while it ran: the copy is the field's, as the field's next read makes it)
  if (type_of(x + extra::body) != type::object) return;
  series_buffer* values =
      memory::buffer_of(context::values_node(object::context_of(x + extra::body)));
  cell* v = const_cast<cell*>(values->cells());
  auto names = [&](uint32_t i) {
    return type_of(v + i) == type::stand_in && function::stand_in::is_taken(v + i) &&
           function::stand_in::named_of(v + i) == copy;
  };
  uint32_t n = values->cell_count();
  const taken_field& t = taken_field_of(copy);
  uint32_t i = t.copy == copy && t.index < n ? t.index : 0;
  if (!names(i))
    for (i = 0; i < n && !names(i); ++i) {
    }
  if (i == n) return;  // (the field was written over: nothing names the copy)
  cell s = function::stand_in::fresh_of(v + i);
  s.header |= function::stand_in::ran;
  if (type_of(x + extra::replay) == type::object) {
    s.header |= (x[extra::replay].header >> 16 & 0xFF) << function::stand_in::ordinal_shift;
    s.data3 = object::context_of(x + extra::replay);
  }
  memory::note_write(values);  // (no stamp renewed: the slot stands for what it stood for)
  v[i] = s;
  copy_pool& p = pool_of(s.data1);
  if (p.frozen != s.data1 || p.generation != generation) [[unlikely]]
    p = copy_pool{s.data1, generation, 0, {}};
  if (p.count < 4) p.copies[p.count++] = copy;
}

void copy_by_plan(cell* fn, const plan_ref& plan, node_t object_ctx, const node_t* made) {
  if (plan.frozen) {
    *fn = function::stand_in::make(fn, plan.frozen);
    memory::buffer_of(context::values_node(object_ctx))->flags |= series_flag::stand_ins;
    return;
  }
  cell f = *fn;
  node_t ctx = made[0], extra_node = made[1 + plan.blocks];
  cell copy = function::make_cell(ctx, function::spec_of(&f), extra_node);
  copy.header = f.header;
  context::fill_sharing(ctx, function::own_context_of(&f), copy);
  block_copies c(made + 1);
  c.copy(all_blocks.data() + plan.first_block, plan.blocks);
  c.bind(plan, object_ctx, ctx);
  series_buffer* s = memory::buffer_of(extra_node);
  s->tail = s->offset + 5 * static_cast<uint32_t>(sizeof(cell));
  cell* x = s->cells_rw();
  const cell* source = function::extra_cells(&f);
  x[extra::body] = series::make(type::block, made[1]);
  x[extra::descriptors] = type_of(source + extra::descriptors) == type::block
                              ? source[extra::descriptors]
                              : unset_type::make();
  x[extra::code] = unset_type::make();
  x[extra::op_function] = unset_type::make();
  x[extra::lookup] = unset_type::make();
  *fn = copy;
}

bool copy_method(cell* fn, node_t prototype, node_t object_ctx) {
  trim_plans();  // (a plan made again at each copy would grow the tables)
  cell f = *fn;  // held here, so the method's nodes stay while the copy is made
  plan_ref plan;
  if (!find_plan(&f, prototype, context::size(prototype), &plan)) return false;
  uint32_t counts[max_plan_blocks + 2];
  node_t made[max_plan_blocks + 2];
  uint32_t n = plan_counts(plan, counts);
  uint32_t found = generation;
  memory::alloc_cells_together(counts, n, made);
  // A collection on the way dropped the plan and may have renumbered its nodes.
  if (generation != found) return false;
  copy_by_plan(fn, plan, object_ctx, made);
  return true;
}

void init_method_plans() { collector::add_mark_callback(forget_plans); }

}  // namespace kaz::object

namespace kaz::function {

namespace {

// make_body where the frame or the nodes frame has no room (or a collection is due): the
// blocks made one by one, which may collect. (Out of line: the common way saves fewer
// registers and keeps no room for the nodes on its stack.)
[[gnu::noinline]] cell make_body_apart(cell f, node_t frozen, node_t object_ctx, node_t own) {
  using namespace object;
  const frozen_layout* l = &layout_of(frozen);
  auto n = static_cast<uint32_t>(l->blocks.size());
  node_t made[max_plan_blocks];
  uint32_t found = generation;
  // (the layout's counts: a collection on the way walks no layout again)
  memory::alloc_cells_together(l->counts.data(), n, made);
  if (generation != found) l = &find_layout(frozen);  // (its nodes may have been renumbered)
  block_copies c(made);
  c.copy(l->blocks.data(), n);
  cell* cells = nullptr;
  const plan_word* w = l->words.data();
  const plan_word* end = w + l->words.size();
  for (uint32_t in = no_parent_block; w != end; ++w) {
    if (w->block != in) cells = c.cells_at(in = w->block);
    word::set_context(cells + w->position, w->to == target::object_slot ? object_ctx : own);
  }
  cell* xw = extra_cells_rw(&f);
  xw[extra::body] = series::make(type::block, made[0]);
  return xw[extra::body];
}

// The words at bytes [w, end) of a body's buffers bound to the context (four at a time).
[[gnu::always_inline]] inline void bind_at(uint8_t* base, const uint32_t* w, const uint32_t* end,
                                           node_t ctx) {
  auto at = [base](uint32_t byte) { return reinterpret_cast<cell*>(base + byte); };
  for (const uint32_t* fours = w + ((end - w) & ~3); w != fours; w += 4) {
    word::set_context(at(w[0]), ctx);
    word::set_context(at(w[1]), ctx);
    word::set_context(at(w[2]), ctx);
    word::set_context(at(w[3]), ctx);
  }
  for (; w != end; ++w) word::set_context(at(*w), ctx);
}

}  // namespace

// The body of a copy made pending: its frozen body copied, the words bound to the prototype
// bound to the copy's object, those bound to the method's context to the copy's. Its blocks
// are copied from the frozen body's layout in one bump where the frame has room.
[[gnu::always_inline]] inline cell make_body_now(const cell* fn_in) {
  using namespace object;
  cell f = *fn_in;
  const cell* x = extra_cells(&f);
  node_t object_ctx = x[extra::body].data1;
  node_t frozen = series::node_of(x + extra::pending);
  node_t own = own_context_of(&f);
  const frozen_layout& l = layout_of(frozen);
  series_buffer* b = memory::alloc_cells_linked_from(l.image.data(), l.image.size() * 8,
                                                     l.starts.data(), l.at.data(),
                                                     static_cast<uint32_t>(l.at.size()));
  if (!b) [[unlikely]] return make_body_apart(f, frozen, object_ctx, own);
  auto* base = reinterpret_cast<uint8_t*>(b);
  const uint32_t* w = l.words_at.data();
  bind_at(base, w, w + l.object_words, object_ctx);
  bind_at(base, w + l.object_words, w + l.words_at.size(), own);
  cell* xw = extra_cells_rw(&f);
  xw[extra::body] = series::make(type::block, b->node);
  return xw[extra::body];
}

namespace {

// The block at `ordinal` of a body, its blocks counted as a frozen body's layout counts them
// (depth first, in the order of their cells); 0 past the last.
node_t nth_block(node_t node, uint32_t& ordinal) {
  if (ordinal == 0) return node;
  --ordinal;
  series_buffer* s = memory::buffer_of(node);
  uint32_t n = s->length();
  for (uint32_t i = 0; i < n; ++i) {
    const cell* v = memory::buffer_of(node)->cells() + i;
    uint32_t t = type_of(v);
    if (t == type::block || t == type::paren || is_any_path(t))
      if (node_t found = nth_block(series::node_of(v), ordinal)) return found;
  }
  return 0;
}

// The ordinal of a frozen body's block in its layout, or no_parent_block.
uint32_t ordinal_in(node_t frozen, node_t block) {
  const object::frozen_layout& l = object::layout_of(frozen);
  for (uint32_t k = 0; k < l.blocks.size(); ++k)
    if (l.blocks[k].node == block) return k;
  return object::no_parent_block;
}

}  // namespace

node_t block_of_body(node_t body, uint32_t ordinal) { return nth_block(body, ordinal); }

cell make_body(const cell* fn_in) {
  cell f = *fn_in;
  cell body = make_body_now(&f);
  if (frozen_runs::active()) [[unlikely]] frozen_runs::note_made(&f);
  // A make of its first call's spec block, done on the frozen body, done on the copy's too.
  cell r = extra_cells(&f)[extra::replay];
  if (type_of(&r) == type::object) [[unlikely]] {
    extra_cells_rw(&f)[extra::replay] = unset_type::make();
    if (node_t spec = block_of_body(series::node_of(&body), (r.header >> 16) & 0xFF)) {
      cell b = series::make(type::block, spec);
      context::bind_block(object::context_of(&r), &b, true);
    }
  }
  return body;
}

node_t twin_block(const cell* fn_in, node_t frozen_block) {
  cell f = *fn_in;
  node_t frozen = series::node_of(extra_cells(&f) + extra::pending);
  uint32_t k = ordinal_in(frozen, frozen_block);
  if (k == object::no_parent_block) return 0;
  cell body = function::body(&f);
  return block_of_body(series::node_of(&body), k);
}

uint32_t frozen_ordinal(const cell* fn_in, node_t frozen_block) {
  cell f = *fn_in;
  return ordinal_in(series::node_of(extra_cells(&f) + extra::pending), frozen_block);
}

}  // namespace kaz::function

namespace kaz::context {

void make_stand_ins(node_t ctx) {
  if (collector::detail::collecting) return;  // (the collector reads them as they are)
  if (header_cell(ctx)->header & context_flag::frozen) ctx = owner_cell(ctx)->data1;
  series_buffer* s = memory::buffer_of(values_node(ctx));
  uint32_t n = s->cell_count();
  for (uint32_t i = 0; i < n; ++i)
    if (type_of(s->cells() + i) == type::stand_in) object::make_real(ctx, s, i);
  s->flags &= ~series_flag::stand_ins;
}

const cell* make_stand_in(node_t ctx, uint32_t index) { return object::make_real_at(ctx, index); }

}  // namespace kaz::context
