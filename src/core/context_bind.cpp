// Binding a block's words to a context, deeply.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/block_copy.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/object.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"

namespace kaz::context {

namespace {

/*
 * A walk looks each word up in a table of the context's slots by canonical symbol id instead
 * of probing the context's hashtable: an array read per word. The table is filled from the
 * context's words before the walk and emptied after it; binding allocates nothing, so the ids
 * and the symbol block stay put meanwhile. A context that holds two spellings of one name
 * (the global context) or many words for a small block is bound through its hashtable.
 */
std::vector<uint32_t> slot_by_symbol;  // slot + 1 by canonical id, 0: not in the context
std::vector<uint32_t> filled;          // the ids set for the current walk

// Empties the entries of a walk however it ends (a walk too deep raises an error).
struct table_user {
  ~table_user() {
    for (uint32_t id : filled) slot_by_symbol[id] = 0;
    filled.clear();
  }
};

// Fills the table with the context's slots; false (nothing filled) when two words of the
// context share a canonical id.
bool fill_table(node_t ctx, const symbol::resolver& names) {
  uint32_t count = symbol::count();
  if (slot_by_symbol.size() <= count) slot_by_symbol.resize(count + 1, 0);
  const cell* w = words(ctx);
  for (uint32_t p = 0, n = size(ctx); p < n; ++p) {
    uint32_t sym = word::symbol_of(&w[p]);
    uint32_t id = sym == 0 || sym > count ? 0 : names.resolve(sym);
    if (id == 0 || slot_by_symbol[id]) {
      for (uint32_t f : filled) slot_by_symbol[f] = 0;
      filled.clear();
      return false;
    }
    slot_by_symbol[id] = word::index_of(&w[p]) + 1;
    filled.push_back(id);
  }
  return true;
}

/*
 * The walk over a block and the blocks inside it that binds each word `slot_of` finds a slot
 * for (its canonical id to the slot + 1, 0 for none); with self_bind, a word! `self` is bound to
 * the context with index -1.
 */
template <class SlotOf>
void bind_walk(const cell* block_in, node_t ctx, bool self_bind, uint32_t self_id,
               const symbol::resolver& names, const SlotOf& slot_of) {
  cell b = *block_in;
  cycle_guard guard(series::node_of(&b));
  if (!guard.entered()) return;
  cell* head = block::rs_head_rw(&b);
  for (int32_t i = 0, n = block::rs_length(&b); i < n; ++i) {
    cell* v = head + i;
    uint32_t t = type_of(v);
    if (is_any_block(t)) {
      cell nested = *v;
      bind_walk(&nested, ctx, self_bind, self_id, names, slot_of);
    } else if (t >= type::word && t <= type::refinement) {
      uint32_t id = names.resolve(word::symbol_of(v));
      if (self_bind && t == type::word && id == self_id) {
        v->data1 = ctx;
        v->data3 = unresolved;
      } else if (uint32_t slot = slot_of(id)) {
        v->data1 = ctx;
        v->data3 = slot - 1;
      }
    }
  }
}

/*
 * A deep copy (blocks, parens and paths) whose words are bound as bind_walk without self_bind
 * binds them, in the one pass that copies them; false when the copy holds a hash!, which is not
 * copied: the caller binds the copy as a whole then (its walk goes into the hash).
 */
template <class SlotOf>
bool copy_bound(cell* target, const cell* block_in, node_t ctx, const SlotOf& slot_of) {
  bool whole = true;
  block::copy_deep_into(target, block_in, true, [&](cell* v) {
    uint32_t t = type_of(v);
    if (t >= type::word && t <= type::refinement) {
      // (the symbol block may move while the copies are made: no resolver is kept)
      if (uint32_t slot = slot_of(symbol::resolve(word::symbol_of(v)))) {
        v->data1 = ctx;
        v->data3 = slot - 1;
      }
    } else if (t == type::hash) {
      whole = false;
    }
  });
  return whole;
}

struct walk {
  node_t ctx;
  bool self_bind;
  uint32_t self_id;
  symbol::resolver names;

  void run(const cell* block_in) const {
    bind_walk(block_in, ctx, self_bind, self_id, names, slot_of);
  }
  bool copy(cell* target, const cell* block_in) const {
    return copy_bound(target, block_in, ctx, slot_of);
  }
  static uint32_t slot_of(uint32_t id) { return slot_by_symbol[id]; }
};

/*
 * A context without a word table (up to index_from words) and a block of a few values (with
 * the blocks inside it, most of the time: the walk's cost grows with the words times the
 * context's): the context's canonical ids are gathered first and each word of the block is
 * compared with them. No context but the global one holds two words of one canonical id (words are added
 * case-insensitively), so the first equal id is the word's slot.
 */
constexpr int32_t small_block = 8;

struct small_walk {
  node_t ctx;
  bool self_bind;
  uint32_t self_id;
  symbol::resolver names;
  uint32_t n;
  uint32_t ids[index_from];  // filled for the context's n words
  uint32_t slots[index_from];

  small_walk(node_t c, bool self, uint32_t self_symbol)
      : ctx(c), self_bind(self), self_id(self_symbol) {
    gather(ctx, names, &n, ids, slots);
  }
  // With the ids and slots gathered before from a context of the same words.
  small_walk(node_t c, bool self, uint32_t self_symbol, uint32_t count, const uint32_t* from_ids,
             const uint32_t* from_slots)
      : ctx(c), self_bind(self), self_id(self_symbol), n(count) {
    std::copy(from_ids, from_ids + n, ids);
    std::copy(from_slots, from_slots + n, slots);
  }

  static void gather(node_t ctx, const symbol::resolver& names, uint32_t* n, uint32_t* ids,
                     uint32_t* slots) {
    const cell* from = words(ctx);
    *n = size(ctx);
    for (uint32_t p = 0; p < *n; ++p) {
      ids[p] = names.resolve(word::symbol_of(&from[p]));
      slots[p] = word::index_of(&from[p]);
    }
  }

  uint32_t slot_of(uint32_t id) const {
    for (uint32_t k = 0; k < n; ++k)
      if (ids[k] == id) return slots[k] + 1;
    return 0;
  }
  void run(const cell* block_in) const {
    bind_walk(block_in, ctx, self_bind, self_id, names,
              [this](uint32_t id) { return slot_of(id); });
  }
  bool copy(cell* target, const cell* block_in) const {
    return copy_bound(target, block_in, ctx, [this](uint32_t id) { return slot_of(id); });
  }

  // Whether the context holds a word of every set-word of the block (from its index).
  bool holds_set_words(const cell* block_in) const {
    cell b = *block_in;
    const cell* head = block::rs_head(&b);
    for (int32_t i = 0, count = block::rs_length(&b); i < count; ++i) {
      if (type_of(head + i) != type::set_word) continue;
      uint32_t id = names.resolve(word::symbol_of(head + i));
      uint32_t k = 0;
      while (k < n && ids[k] != id) ++k;
      if (k == n) return false;
    }
    return true;
  }
};

// The walk through the context's hashtable.
void bind_by_lookup(node_t ctx, const cell* block_in, bool self_bind, uint32_t self_id) {
  cell b = *block_in;
  cycle_guard guard(series::node_of(&b));
  if (!guard.entered()) return;
  for (int32_t i = 0; i < block::rs_length(&b); ++i) {
    cell* v = block::rs_head_rw(&b) + i;
    uint32_t t = type_of(v);
    if (is_any_block(t)) {
      cell nested = *v;
      bind_by_lookup(ctx, &nested, self_bind, self_id);
    } else if (t >= type::word && t <= type::refinement) {
      if (self_bind && t == type::word && symbol::resolve(word::symbol_of(v)) == self_id) {
        v->data1 = ctx;
        v->data3 = unresolved;
      } else {
        bind_word(ctx, v);
      }
    }
  }
}

}  // namespace

namespace {

/*
 * What bind_flat made of a block against the gathered words: the block's length, each cell as
 * it must read (its type, and a word's symbol) with the bits that must match, the words it bound
 * (their byte offsets in the block and the slots they take) and whether the block has the shape
 * a make sets without the evaluator (object::plain_spec). A block of the same types and symbols
 * is bound the same way (a symbol's canonical id never changes).
 */
typedef uint32_t cell_bits __attribute__((vector_size(16)));
struct flat_binding {
  cell_bits want[small_block];
  cell_bits mask[small_block];
  int32_t n = 0;  // 0: none kept
  bool self_bind;
  bool plain;
  node_t node;     // the block it last bound and that block's head index and stamp after it:
  uint32_t index;  // while they hold, the block is that one as it was then
  uint32_t stamp;
  uint32_t count;                 // the words bound
  uint32_t at[small_block];       // their byte offsets from the block's head, in order
  uint32_t to[small_block];       // and the slots they take
};

/*
 * The ids and slots small_walk gathers of a context's words, kept by word block while its stamp
 * holds, until a collection (which may give its node to another block): a prototype's, which
 * each object made from it copies word for word. With the last two flat bindings made with
 * them (a make's spec is most often one of a few).
 */
struct gathered_words {
  node_t words = 0;
  uint32_t stamp, epoch, collections, n;
  uint32_t ids[index_from];
  uint32_t slots[index_from];
  flat_binding bindings[2];
  uint32_t next_binding;  // the one a new binding takes; the other was kept or hit last
};
gathered_words gathered[16];

[[gnu::noinline]] void gather_again(gathered_words& g, node_t ctx, node_t block,
                                    uint32_t collections) {
  g.words = block;
  g.stamp = memory::buffer_of(block)->stamp;
  g.epoch = memory::stamp_epoch();
  g.collections = collections;
  small_walk::gather(ctx, symbol::resolver(), &g.n, g.ids, g.slots);
  g.bindings[0].n = g.bindings[1].n = 0;
  g.next_binding = 0;
}

[[gnu::always_inline]] inline gathered_words& gathered_of(node_t ctx) {
  node_t block = words_node(ctx);
  const series_buffer* b = memory::buffer_of(block);
  gathered_words& g = gathered[(block * 0x9E3779B1u) >> 28];
  uint32_t collections = collector::stats().cycles;
  if (g.words != block || g.stamp != b->stamp || g.epoch != memory::stamp_epoch() ||
      g.collections != collections) [[unlikely]]
    gather_again(g, ctx, block, collections);
  return g;
}

// Whether the block's n cells from head read as the kept binding's.
inline bool matches(const flat_binding& f, const cell* head, int32_t n, bool self_bind) {
  if (f.n != n || f.self_bind != self_bind) return false;
  cell_bits differ{};
  for (int32_t i = 0; i < n; ++i) {
    cell_bits c;
    std::memcpy(&c, head + i, sizeof c);
    differ |= (c ^ f.want[i]) & f.mask[i];
  }
  return (differ[0] | differ[2]) == 0;  // (the header's type, a word's symbol)
}

/*
 * The block (its n cells from `head`, at `index` of its buffer `s`) bound as a kept binding of
 * the same types and symbols binds it, the one hit last tried first; null when none is kept.
 */
flat_binding* bind_as_kept(node_t ctx, gathered_words& g, const cell* head, int32_t n,
                           bool self_bind, series_buffer* s, uint32_t index) {
  flat_binding* f = &g.bindings[g.next_binding ^ 1];
  if (f->node != s->node || f->stamp != s->stamp || f->index != index || f->n != n ||
      f->self_bind != self_bind) {
    if (!matches(*f, head, n, self_bind)) {
      f = &g.bindings[g.next_binding];
      if (!matches(*f, head, n, self_bind)) return nullptr;
      g.next_binding ^= 1;
    }
  }
  auto* w = reinterpret_cast<uint8_t*>(s->cells_rw() + index);
  for (uint32_t k = 0; k < f->count; ++k) {
    auto* v = reinterpret_cast<cell*>(w + f->at[k]);
    v->data1 = ctx;
    v->data3 = f->to[k];
  }
  f->node = s->node;
  f->index = index;
  f->stamp = s->stamp;
  return f;
}

/*
 * A block holding no block (a spec like `[x: 1 y: b]`) whose set-words all name words of the
 * context: its words bound as bind_walk binds them, by the ids gathered from a context of the
 * same words, each looked up once, and kept. False, nothing bound, for any other block.
 */
[[gnu::noinline]] bool bind_flat_anew(node_t ctx, gathered_words& g, series_buffer* s,
                                      uint32_t index, int32_t n, bool self_bind, bool* plain) {
  const cell* head = s->cells() + index;
  symbol::resolver names;
  uint32_t self_id = self_bind ? symbol::resolve(words::sym.self) : 0;
  uint32_t to[small_block];  // the index each bound word takes
  uint32_t bound = 0;        // which of the block's words are bound (bits)
  for (int32_t i = 0; i < n; ++i) {
    const cell* v = head + i;
    uint32_t t = type_of(v);
    if (is_any_block(t)) return false;
    if (t < type::word || t > type::refinement) continue;
    uint32_t id = names.resolve(word::symbol_of(v));
    if (self_bind && t == type::word && id == self_id) {
      to[i] = unresolved;
      bound |= 1u << i;
      continue;
    }
    uint32_t k = 0;
    while (k < g.n && g.ids[k] != id) ++k;
    if (k < g.n) {
      to[i] = g.slots[k];
      bound |= 1u << i;
    } else if (t == type::set_word) {
      return false;
    }
  }
  bool is_plain = object::plain_spec(head, n, bound);
  if (n > 0) {
    flat_binding& f = g.bindings[g.next_binding];
    g.next_binding ^= 1;
    f.node = 0;
    f.n = n;
    f.self_bind = self_bind;
    f.plain = is_plain;
    f.count = 0;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t t = type_of(head + i);
      bool is_word = t >= type::word && t <= type::refinement;
      f.want[i] = cell_bits{t, 0, is_word ? word::symbol_of(head + i) : 0, 0};
      f.mask[i] = cell_bits{type_mask, 0, is_word ? ~0u : 0, 0};
      if ((bound >> i) & 1) {
        f.at[f.count] = static_cast<uint32_t>(i) * static_cast<uint32_t>(sizeof(cell));
        f.to[f.count++] = to[i];
      }
    }
  }
  cell* w = s->cells_rw() + index;  // (the walk's one write of the block's stamp)
  for (; bound; bound &= bound - 1) {
    int i = __builtin_ctz(bound);
    w[i].data1 = ctx;
    w[i].data3 = to[i];
  }
  if (n > 0) {
    flat_binding& f = g.bindings[g.next_binding ^ 1];
    f.node = s->node;
    f.index = index;
    f.stamp = s->stamp;
  }
  if (plain) *plain = is_plain;
  return true;
}

// The ways of collect_and_bind_copy past a kept binding.
[[gnu::noinline]] bool bind_copy_anew(node_t ctx, node_t source, const cell* block_in,
                                      bool self_bind, bool* plain) {
  int32_t length = block::rs_length(block_in);
  if (!indexed(header_cell(source)) && source != global && length <= small_block) {
    gathered_words& g = gathered_of(source);
    cell b = *block_in;
    series_buffer* s = block::buffer_of(&b);
    if (bind_flat_anew(ctx, g, s, block::head_index_in(&b, s), length, self_bind, plain))
      return false;
    small_walk w(ctx, self_bind, symbol::resolve(words::sym.self), g.n, g.ids, g.slots);
    if (w.holds_set_words(block_in)) {
      w.run(block_in);
      return false;
    }
  }
  return collect_and_bind(ctx, block_in, self_bind);
}

}  // namespace

bool collect_and_bind_copy(node_t ctx, node_t source, const cell* block_in, bool self_bind,
                           bool* plain) {
  cell b = *block_in;
  series_buffer* s = block::buffer_of(&b);
  uint32_t count = s->cell_count(), index = b.data1;
  if (index < count && count - index <= small_block && !indexed(header_cell(source)) &&
      source != global) {
    auto length = static_cast<int32_t>(count - index);
    gathered_words& g = gathered_of(source);
    if (const flat_binding* f = bind_as_kept(ctx, g, s->cells() + index, length, self_bind, s,
                                             index)) {
      if (plain) *plain = f->plain;
      return false;
    }
  }
  return bind_copy_anew(ctx, source, block_in, self_bind, plain);
}

// A small context that has a word for every set-word is bound with one gathering of its ids.
bool collect_and_bind(node_t ctx, const cell* block_in, bool self_bind) {
  int32_t length = block::rs_length(block_in);
  if (!indexed(header_cell(ctx)) && ctx != global && length <= small_block) {
    small_walk w(ctx, self_bind, symbol::resolve(words::sym.self));
    if (w.holds_set_words(block_in)) {
      w.run(block_in);
      return false;
    }
  }
  bool grew = collect_set_words(ctx, block_in);
  bind_block(ctx, block_in, self_bind);
  return grew;
}

void bind_block(node_t ctx, const cell* block_in, bool self_bind) {
  uint32_t self_id = symbol::resolve(words::sym.self);
  uint32_t words_in = size(ctx);
  int32_t length = block::rs_length(block_in);
  if (!indexed(header_cell(ctx)) && ctx != global && length <= small_block) {
    small_walk(ctx, self_bind, self_id).run(block_in);
    return;
  }
  // The table pays once the block is not much smaller than the context.
  bool small = words_in <= 64 || static_cast<int64_t>(words_in) <= 8 * static_cast<int64_t>(length);
  if (ctx != global && filled.empty() && small) {
    table_user user;
    symbol::resolver names;
    if (fill_table(ctx, names)) {
      walk{ctx, self_bind, self_id, names}.run(block_in);
      return;
    }
  }
  bind_by_lookup(ctx, block_in, self_bind, self_id);
}

cell* copy_and_bind(node_t ctx, const cell* block_in) {
  cell* copy = stack::reserve_cell();
  uint32_t words_in = size(ctx);
  int32_t length = block::rs_length(block_in);
  bool whole = false;
  if (!indexed(header_cell(ctx)) && ctx != global && length <= small_block) {
    whole = small_walk(ctx, false, 0).copy(copy, block_in);
  } else if (ctx != global && filled.empty() &&
             (words_in <= 64 || static_cast<int64_t>(words_in) <= 8 * static_cast<int64_t>(length))) {
    table_user user;
    symbol::resolver names;
    if (!fill_table(ctx, names)) {
      cell source = *block_in;
      block::copy_deep_into(copy, &source, true, [](cell*) {});
    } else {
      whole = walk{ctx, false, 0, names}.copy(copy, block_in);
    }
  } else {
    cell source = *block_in;
    block::copy_deep_into(copy, &source, true, [](cell*) {});
  }
  if (!whole) bind_block(ctx, copy, false);
  return copy;
}

}  // namespace kaz::context
