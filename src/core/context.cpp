// Contexts: making them from specs, finding, adding and binding words, and reading and setting
// the value of a bound word.
#include "core/context.h"

#include <cstring>

#include "core/block_storage.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"
#include "runtime/fire.h"

namespace kaz::context {

node_t global = 0;

namespace {

constexpr uint32_t global_capacity = 3000;

void mark_global() {
  if (global) collector::mark_context(&global);
}

// A context! cell: its symbols table, and its values block unless they live on the stack.
void mark_header(cell* c) {
  if (c->data1) collector::mark_series(&c->data1);
  if (!(c->header & context_flag::on_stack)) collector::mark_series(&c->data2);
}

inline bool is_self(uint32_t sym) { return symbol::resolve(sym) == symbol::resolve(words::sym.self); }

// The slot a word found at `position` stands for (its own position, or in the global context
// the shared slot of the first spelling).
inline int32_t slot_at(node_t ctx, int32_t position) {
  return position < 0 ? position : static_cast<int32_t>(word::index_of(&words(ctx)[position]));
}

/*
 * A context without a table, searched word by word as its table would answer: the word of the
 * exact spelling, else (alias) the first one whose name is equal without regard to case.
 */
int32_t scan_position(node_t ctx, uint32_t sym, bool alias) {
  const series_buffer* b = memory::buffer_of(header_cell(ctx)->data1);
  const cell* w = b->cells();
  uint32_t n = b->cell_count();
  for (uint32_t p = 0; p < n; ++p)
    if (word::symbol_of(&w[p]) == sym) return static_cast<int32_t>(p);
  if (!alias) return -1;
  uint32_t canonical = symbol::resolve(sym);
  for (uint32_t p = 0; p < n; ++p)
    if (symbol::resolve(word::symbol_of(&w[p])) == canonical) return static_cast<int32_t>(p);
  return -1;
}

/*
 * The position of a symbol's word. Without case variants of its name, comparing symbol ids is
 * enough, and the probe stops at an exact match without looking other symbols up.
 */
inline int32_t find_position(node_t ctx, uint32_t sym, bool case_insensitive) {
  bool alias = case_insensitive && symbol::has_variants(sym);
  if (!indexed(header_cell(ctx))) return scan_position(ctx, sym, alias);
  return hashtable::find_in_context(symbols_node(ctx), sym, alias);
}

// Whether a symbol names an object's handler, on-change* or on-deep-change* (their canonical
// ids are found at the first call: words are added before the runtime's symbols are made).
bool names_handler(uint32_t sym) {
  static uint32_t change = 0, deep_change = 0;
  if (!change) {
    change = symbol::resolve(symbol::make("on-change*"));
    deep_change = symbol::resolve(symbol::make("on-deep-change*"));
  }
  uint32_t id = symbol::resolve(sym);
  return id == change || id == deep_change;
}

// Gives a context the table over its words, once they are more than index_from (or, for the
// global context, from the start), with room for `capacity` words.
void build_index(node_t ctx, uint32_t capacity) {
  node_t word_block = header_cell(ctx)->data1;
  node_t table = hashtable::create(capacity, word_block, hashtable::symbols);
  cell* h = header_cell_rw(ctx);
  h->data1 = table;
  h->header &= ~context_flag::no_index;
}

// Gives a context the copy of the table of `source`, whose words its word block holds in the
// same order.
void copy_index(node_t ctx, node_t source) {
  node_t table = hashtable::create_copy(symbols_node(source), header_cell(ctx)->data1);
  cell* h = header_cell_rw(ctx);
  h->data1 = table;
  h->header &= ~context_flag::no_index;
}

// Gives a context that shares its word block a copy of its own, its words bound to it and
// marked as its header marked them.
void own_words(node_t ctx) {
  uint32_t n = size(ctx);
  node_t block = memory::alloc_cells(n + 4);
  series_buffer* s = memory::buffer_of(block);
  const cell* from = words(ctx);
  cell* to = s->cells_rw();
  uint32_t marks = header_cell(ctx)->data3;
  for (uint32_t i = 0; i < n; ++i) {
    to[i] = from[i];
    word::set_context(&to[i], ctx);
    if ((marks >> i) & 1) to[i].header |= context_flag::word_set;
  }
  s->tail = s->offset + n * static_cast<uint32_t>(sizeof(cell));
  cell* h = header_cell_rw(ctx);
  h->data1 = block;
  h->data3 = 0;
  h->header &= ~context_flag::shared_words;
}

/*
 * The symbol's position, or -1 after a word for it was appended (its position in *added): the
 * table's own search and addition, or the same word by word. A context keeps note of a word
 * for an object's handler.
 */
int32_t find_or_append(node_t ctx, uint32_t sym, bool alias, int32_t* added);
int32_t find_or_add_position(node_t ctx, uint32_t sym, bool alias, int32_t* added) {
  int32_t found = find_or_append(ctx, sym, alias, added);
  if (found < 0 && names_handler(sym)) header_cell_rw(ctx)->header |= context_flag::handler_words;
  return found;
}

int32_t find_or_append(node_t ctx, uint32_t sym, bool alias, int32_t* added) {
  if (!indexed(header_cell(ctx))) {
    int32_t found = scan_position(ctx, sym, alias);
    if (found >= 0) {
      *added = found;
      return found;
    }
    if (shares_words(ctx)) own_words(ctx);
    uint32_t index = size(ctx);
    if (index < index_from) {
      *memory::append_cell(header_cell(ctx)->data1) = cell{type::word, ctx, sym, index};
      *added = static_cast<int32_t>(index);
      return -1;
    }
    build_index(ctx, 2 * index_from);
  }
  return hashtable::find_in_context(symbols_node(ctx), sym, alias, ctx, added);
}

}  // namespace

void word_at(node_t ctx, uint32_t index, cell* out) {
  *out = words(ctx)[index];
  out->header &= ~(context_flag::word_set | new_line_flag);
  word::set_context(out, ctx);  // a shared block's words are bound to the first context
}

namespace {

// Fills fresh buffers as a new context: `ctx` (room for two cells) its context! cell with the
// header bits given and an unset! owner, `word_block` the source's words (none without one)
// rebound to it, `vals` (0 for a stack context) as many values, unset! or the source's.
// The source's n words, rebound to ctx and unmarked.
inline void copy_words(cell* to, node_t ctx, node_t source, uint32_t n) {
  const cell* from = words(source);
  for (uint32_t i = 0; i < n; ++i) {
    to[i] = from[i];
    to[i].data1 = ctx;
    to[i].header &= ~context_flag::word_set;
  }
}

void fill(node_t ctx, uint32_t bits, node_t word_block, node_t vals, node_t source,
          bool source_values = false) {
  {
    series_buffer* s = memory::buffer_of(ctx);
    s->tail = s->offset + 32;
    cell* h = s->cells_rw();
    h->header = type::context | bits | context_flag::no_index;
    h->data1 = word_block;
    h->data2 = (bits & context_flag::on_stack) ? no_values : vals;
    h->data3 = 0;
    h[1] = unset_type::make();
  }
  uint32_t n = source ? size(source) : 0;
  if (n) {
    header_cell_rw(ctx)->header |= header_cell(source)->header & context_flag::handler_words;
    series_buffer* s = memory::buffer_of(word_block);
    copy_words(s->cells_rw(), ctx, source, n);
    s->tail = s->offset + n * static_cast<uint32_t>(sizeof(cell));
  }
  if (vals) {
    series_buffer* s = memory::buffer_of(vals);
    cell* v = s->cells_rw();
    if (source_values && n)
      std::memcpy(v, values(source), size_t(n) * sizeof(cell));
    else
      for (uint32_t i = 0; i < n; ++i) v[i] = unset_type::make();
    s->tail = s->offset + n * static_cast<uint32_t>(sizeof(cell));
    s->flags |= series_flag::values;  // compiled code keeps pointers into it
  }
}


}  // namespace

node_t create(uint32_t capacity, bool stack_values, bool creator_flag, node_t source,
              uint32_t kind) {
  if (capacity == 0) capacity = 1;
  uint32_t n = source ? size(source) : 0;
  if (capacity < n) capacity = n;
  // The context, its words and its values are made together; a table indexes the words when
  // there are more than index_from.
  const uint32_t counts[3] = {2, capacity, capacity};
  node_t made[3] = {0, 0, 0};
  memory::alloc_cells_together(counts, stack_values ? 2 : 3, made);
  fill(made[0],
       ((kind << context_flag::kind_shift) & context_flag::kind_mask) |
           (stack_values ? context_flag::on_stack : 0) |
           (creator_flag ? context_flag::creator : 0),
       made[1], made[2], source);
  if (n > index_from) {
    // The source's words are copied in order: its table serves as it stands.
    if (indexed(header_cell(source)))
      copy_index(made[0], source);
    else
      build_index(made[0], capacity);
  }
  return made[0];
}

void fill_copy(node_t ctx, node_t word_block, node_t vals, node_t source, uint32_t kind) {
  uint32_t bits = (header_cell(source)->header & context_flag::creator) |
                  ((kind << context_flag::kind_shift) & context_flag::kind_mask);
  if (word_block) {
    fill(ctx, bits, word_block, vals, source, true);
    return;
  }
  series_buffer* s = memory::buffer_of(ctx);
  s->tail = s->offset + 2 * static_cast<uint32_t>(sizeof(cell));
  cell* h = s->cells_rw();
  h[0] = copy_header(source, kind, true);
  h[1] = unset_type::make();
  series_buffer* v = memory::buffer_of(vals);
  v->tail = v->offset + size(source) * static_cast<uint32_t>(sizeof(cell));
  v->flags |= series_flag::values;  // compiled code keeps pointers into it
  fill_copy_cells(ctx, 0, vals, source);
}

cell copy_header(node_t source, uint32_t kind, bool shared) {
  uint32_t from = header_cell(source)->header;
  uint32_t bits = (from & context_flag::creator) |
                  ((kind << context_flag::kind_shift) & context_flag::kind_mask);
  cell h{type::context | bits | context_flag::no_index, 0, 0, 0};
  if (shared) h.header |= context_flag::shared_words;
  if (size(source)) h.header |= from & context_flag::handler_words;
  return h;
}

void fill_copy_cells(node_t ctx, node_t word_block, node_t vals, node_t source,
                     bool values_too) {
  const cell* from = header_cell(source);
  node_t symbols = from->data1;
  uint32_t n = memory::buffer_of(words_node(source))->cell_count();
  cell* h = memory::buffer_of(ctx)->cells_rw();
  h->data1 = word_block ? word_block : symbols;
  h->data2 = vals;
  if (word_block) copy_words(memory::buffer_of(word_block)->cells_rw(), ctx, source, n);
  if (n && values_too)
    std::memcpy(static_cast<void*>(memory::buffer_of(vals)->cells_rw()), values(source),
                size_t(n) * sizeof(cell));
}

bool share_object_words(node_t prototype) {
  const cell* h = header_cell(prototype);
  if (h->header & context_flag::shared_words) return true;
  if (indexed(h) || (h->header & context_flag::on_stack)) return false;
  uint32_t marks = 0;
  const cell* w = words(prototype);
  uint32_t n = size(prototype);
  for (uint32_t i = 0; i < n; ++i)
    if (w[i].header & context_flag::word_set) marks |= 1u << i;
  if (marks) {
    cell* words = words_rw(prototype);
    for (uint32_t i = 0; i < n; ++i) words[i].header &= ~context_flag::word_set;
  }
  cell* hw = header_cell_rw(prototype);
  hw->header |= context_flag::shared_words;
  hw->data3 = marks;
  return true;
}

void share_words(node_t source) {
  if (!shares_words(source)) header_cell_rw(source)->header |= context_flag::shared_words;
}


node_t make_from_spec(const cell* spec_in, bool stack_values, bool creator_flag, uint32_t kind) {
  cell spec = *spec_in;
  spec.data1 = 0;  // the whole buffer
  auto n = static_cast<uint32_t>(block::rs_length(&spec));
  node_t ctx = create(n, stack_values, creator_flag, 0, kind);
  for (uint32_t i = 0; i < static_cast<uint32_t>(block::rs_length(&spec)); ++i) {
    const cell* v = block::rs_head(&spec) + i;
    uint32_t t = type_of(v);
    if (t == type::word || t == type::get_word || t == type::lit_word || t == type::refinement)
      add_word(ctx, word::symbol_of(v));
  }
  return ctx;
}

int32_t find_symbol(node_t ctx, uint32_t sym, bool case_insensitive) {
  return slot_at(ctx, find_position(ctx, sym, case_insensitive));
}

int32_t find_or_add_symbol(node_t ctx, uint32_t sym, bool case_insensitive, int32_t* added) {
  int32_t found =
      find_or_add_position(ctx, sym, case_insensitive && symbol::has_variants(sym), added);
  if (found >= 0) return slot_at(ctx, found);
  if (!on_stack(ctx)) memory::append_cell(header_cell(ctx)->data2);  // its unset! value
  return -1;
}

uint32_t add_word(node_t ctx, uint32_t sym) {
  int32_t added = -1;
  int32_t found = find_or_add_symbol(ctx, sym, true, &added);
  return static_cast<uint32_t>(found >= 0 ? found : added);
}

uint32_t put_word_value(node_t ctx, uint32_t sym, const cell* value) {
  cell v = *value;
  uint32_t index = add_word(ctx, sym);
  if (cell* vals = values_rw(ctx)) vals[index] = v;
  return index;
}


int32_t bind_word(node_t ctx, cell* word) {
  int32_t index = find_symbol(ctx, word::symbol_of(word), true);
  if (index >= 0) {
    word->data1 = ctx;
    word->data3 = static_cast<uint32_t>(index);
  }
  return index;
}

bool collect_set_words(node_t ctx, const cell* block_in) {
  uint32_t before = size(ctx);
  cell b = *block_in;
  for (int32_t i = 0; i < block::rs_length(&b); ++i) {
    const cell* v = block::rs_head(&b) + i;
    if (type_of(v) != type::set_word) continue;
    // A field of the same spelling, the common case, is found without the general search.
    uint32_t sym = word::symbol_of(v);
    if (!indexed(header_cell(ctx)) && scan_position(ctx, sym, false) >= 0) continue;
    add_word(ctx, sym);
  }
  return size(ctx) > before;
}

void intern_global(uint32_t sym, cell* out, bool case_insensitive, bool copy) {
  int32_t added = -1;
  int32_t position = find_or_add_position(global, sym,
                                          case_insensitive && symbol::has_variants(sym), &added);
  cell w;
  if (position < 0) {
    // Added: a later spelling of a name shares the slot of the first one.
    memory::append_cell(header_cell(global)->data2);
    if (symbol::alias(sym) > 0) {
      int32_t shared = find_position(global, symbol::resolve(sym), true);
      uint32_t index = word::index_of(&words(global)[shared]);
      words_rw(global)[added].data3 = index;
    }
    position = added;
  }
  word_at(global, static_cast<uint32_t>(position), &w);
  if (copy) w.data2 = sym;
  *out = w;
}

void word_of_symbol(node_t ctx, uint32_t sym, cell* out) {
  if (ctx) {
    int32_t position = find_position(ctx, sym, false);
    if (position >= 0) {
      word_at(ctx, static_cast<uint32_t>(position), out);
      return;
    }
  }
  intern_global(sym, out);
}

const cell* get_value(const cell* word) {
  node_t ctx = word::context_of(word);
  if (word::index_of(word) == unresolved) {
    if (ctx && is_self(word::symbol_of(word))) return owner_cell(ctx);
    fire(err::script_no_value, word);
  }
  if (ctx == 0) fire(err::script_not_defined, word);
  const cell* vals = values_held(ctx);
  if (!vals) fire(err::script_not_in_context, word);
  if (on_stack(ctx)) return vals + word::index_of(word);
  return real_slot(ctx, vals, word::index_of(word));
}

void set_in(cell* word, const cell* value_in, node_t ctx, bool fire_hook) {
  if (ctx == 0) fire(err::script_not_defined, word);
  if (word::index_of(word) == unresolved) {
    int32_t index = find_symbol(ctx, word::symbol_of(word), false);
    if (index < 0) index = static_cast<int32_t>(add_word(ctx, word::symbol_of(word)));
    word->data3 = static_cast<uint32_t>(index);
  }
  const cell* vals = values_held(ctx);  // (a stand-in written over is made no copy)
  if (!vals) fire(err::script_not_defined, word);
  uint32_t index = word::index_of(word);
  // (A stack context's values are the stack's cells, which no stamp covers.)
  auto write = [&] {
    if (on_stack(ctx))
      values_rw(ctx)[index] = *value_in;
    else
      *slot_to_write(memory::buffer_of(values_node(ctx)), index) = *value_in;
  };
  if (kind(ctx) != kind_object) {
    write();
    return;
  }
  mark_set(ctx, index);
  const cell* owner = owner_cell(ctx);
  if (!fire_hook || object::hooks_of(owner) == 0 || type_of(owner) != type::object) {
    write();
    return;
  }
  // The handler sees the old and the new value; both stay on the stack while it runs.
  cell* top = stack::top;
  cell* old = stack::push(real_slot(ctx, vals, index));
  cell* now = stack::push(value_in);
  values_rw(ctx)[index] = *now;
  cell o = *owner;
  cell w = *word;
  object::fire_on_change(&o, &w, old, now);
  stack::top = top;
}

node_t clone(node_t src, uint32_t kind_code) {
  const cell* h = header_cell(src);
  bool stack_values = h->header & context_flag::on_stack;
  bool creator_flag = h->header & context_flag::creator;
  return create(size(src), stack_values, creator_flag, src, kind_code);
}

uint64_t marks_cleared = 0;

void clear_word_marks(node_t ctx) {
  ++marks_cleared;
  if (shares_words(ctx)) {
    header_cell_rw(ctx)->data3 = 0;
    return;
  }
  cell* w = words_rw(ctx);
  for (uint32_t i = 0, n = size(ctx); i < n; ++i) w[i].header &= ~context_flag::word_set;
}

void init_type() {
  registry::add(type::context, {});
  collector::set_type_marker(type::context, mark_header);
}

void init() {
  if (global) return;
  global = create(global_capacity, false, false, 0, 0);
  build_index(global, global_capacity);
  collector::add_mark_callback(mark_global);
}

}  // namespace kaz::context
