// Contexts: symbols mapped to value slots. The global context, every object and every function
// has one; a bound word carries its context and slot index, so reading it needs no lookup.
#pragma once

#include <cstdint>

#include "core/function.h"
#include "core/scalar_cell.h"
#include "core/stack.h"
#include "core/word.h"
#include "memory/hashtable.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz {

/*
 * A context node's buffer holds two cells. Cell 0 (context!): bits 11-12 of the header the kind
 * (2 for objects: it also switches the word-set marks on), bit 22 values on the evaluation
 * stack, bit 24 a creator flag (copied by clones); data1 the node of its symbols, a hashtable
 * (symbols kind) over the word block, one word! per slot bound to the context itself, in order
 * of addition; data2 the node of the values block, or for a stack context the value-stack index
 * of the running call's first argument (no_values when no call runs). Cell 1: the owner value
 * (unset! at first).
 *
 * A context of up to index_from words has no hashtable: data1 is the word block itself (bit 25,
 * no_index), searched word by word, which costs less than hashing for so few. The table is
 * built when a word added takes it past that size, and never dropped.
 *
 * The stack contexts of a method's copies share the method's word block (bit 26, shared_words,
 * on all of them), and so do the objects made from a prototype by its plan and the prototype
 * itself: their words are bound to the first context, so a word is handed out with the context
 * asked for (word_at), and a context that gets a word added takes a word block of its own
 * first. A shared block carries no word-set marks: a heap context that shares its words keeps
 * its marks in its header cell's data3 (bit i for word i; such a context has at most index_from
 * words), and takes them onto its words when it takes a block of its own.
 *
 * Word indexes never change once given, so bound words stay valid as a context grows. A word's
 * index is its position in the word block, except in the global context where a later case
 * variant of a name shares the first spelling's slot.
 */
namespace context_flag {
constexpr uint32_t kind_shift = 11;
constexpr uint32_t kind_mask = 0x1800;
constexpr uint32_t on_stack = 0x400000;
constexpr uint32_t creator = 0x1000000;
constexpr uint32_t no_index = 0x2000000;  // data1 is the word block: no hashtable over it
constexpr uint32_t shared_words = 0x4000000;  // its word block may be another context's too
constexpr uint32_t handler_words = 0x8000000;  // it has a word on-change* or on-deep-change*
constexpr uint32_t cloned_bits = on_stack | creator;  // what a clone of a context keeps
constexpr uint32_t owned = 0x10000;       // an object that owns series (reactivity)
constexpr uint32_t frozen = 0x20000;      // a frozen body's own context (core/frozen_runs.h)
constexpr uint32_t word_set = 0x2000;     // on a word of a kind-2 context: its value was set
}  // namespace context_flag

namespace context {

constexpr uint32_t no_values = 0xFFFFFFFF;
constexpr uint32_t kind_object = 2;
constexpr uint32_t unresolved = 0xFFFFFFFF;  // a word's index: not looked up yet, or `self`
constexpr uint32_t index_from = 16;          // contexts of more words have a hashtable

extern node_t global;  // the global context (a root)

inline const cell* header_cell(node_t ctx) {
  return reinterpret_cast<const cell*>(memory::buffer_of(ctx)->data());
}
inline cell* header_cell_rw(node_t ctx) {
  return reinterpret_cast<cell*>(memory::buffer_of(ctx)->data_rw());
}
inline const cell* owner_cell(node_t ctx) { return header_cell(ctx) + 1; }
inline cell* owner_cell_rw(node_t ctx) { return header_cell_rw(ctx) + 1; }
inline bool on_stack(node_t ctx) { return header_cell(ctx)->header & context_flag::on_stack; }
inline uint32_t kind(node_t ctx) {
  return (header_cell(ctx)->header & context_flag::kind_mask) >> context_flag::kind_shift;
}
// The hashtable over the words, of a context that has one (indexed).
inline node_t symbols_node(node_t ctx) { return header_cell(ctx)->data1; }
// The node of the value block of a context not on the stack (0: none yet).
inline node_t values_node(node_t ctx) { return header_cell(ctx)->data2; }
// A stack context's values index: the stack index of its running call's first argument, or
// no_values. Read from the header cell itself where the caller has it.
inline uint32_t values_index_of(const cell* header) { return header->data2; }
inline uint32_t values_index(node_t ctx) { return values_index_of(header_cell(ctx)); }
inline void set_values_index_of(cell* header, uint32_t index) { header->data2 = index; }
inline void set_values_index(node_t ctx, uint32_t index) {
  set_values_index_of(header_cell_rw(ctx), index);
}
inline bool indexed(const cell* header) { return !(header->header & context_flag::no_index); }
// The same two nodes read from a header cell the caller has: the values node of a context not
// on the stack, the word block of one without a hashtable.
inline node_t values_node_of(const cell* header) { return header->data2; }
inline node_t word_block_of(const cell* header) { return header->data1; }
inline node_t words_node(node_t ctx) {
  const cell* h = header_cell(ctx);
  return indexed(h) ? hashtable::data_block(h->data1) : h->data1;
}

// The word block's cells (valid until the next allocation) and their count.
inline const cell* words(node_t ctx) { return memory::buffer_of(words_node(ctx))->cells(); }
inline cell* words_rw(node_t ctx) { return memory::buffer_of(words_node(ctx))->cells_rw(); }
inline uint32_t size(node_t ctx) { return memory::buffer_of(words_node(ctx))->cell_count(); }

/*
 * A method field of an object that `make` made by a plan may hold a stand-in (type::stand_in)
 * instead of the method's copy, its values block flagged series_flag::stand_ins: the copy is
 * made at the field's first read (object_methods.cpp). `values` and `values_rw` make every
 * stand-in of the block first; `values_held` and `values_held_rw` answer the cells as they
 * are, for readers that make a slot's own copy (`real_slot`) or pass stand-ins on as they are.
 * A copy is made with the collector held off: no pointer a reader holds moves.
 */
[[gnu::cold]] void make_stand_ins(node_t ctx);
[[gnu::cold, gnu::returns_nonnull]] const cell* make_stand_in(node_t ctx, uint32_t index);
inline const cell* values_held(node_t ctx) {
  const cell* h = header_cell(ctx);
  if (h->header & context_flag::on_stack)
    return h->data2 == no_values ? nullptr : stack::at_index(h->data2);
  return h->data2 == 0 ? nullptr : memory::buffer_of(h->data2)->cells();
}
inline cell* values_held_rw(node_t ctx) {
  const cell* h = header_cell(ctx);
  if (h->header & context_flag::on_stack)
    return h->data2 == no_values ? nullptr : stack::at_index(h->data2);
  return h->data2 == 0 ? nullptr : memory::buffer_of(h->data2)->cells_rw();
}
// The value cells from slot 0, or null when a stack context has no running call.
inline const cell* values(node_t ctx) {
  const cell* h = header_cell(ctx);
  if (h->header & context_flag::on_stack)
    return h->data2 == no_values ? nullptr : stack::at_index(h->data2);
  if (h->data2 == 0) return nullptr;
  const series_buffer* s = memory::buffer_of(h->data2);
  if (s->flags & series_flag::stand_ins) [[unlikely]] make_stand_ins(ctx);
  return s->cells();
}
inline cell* values_rw(node_t ctx) {
  const cell* h = header_cell(ctx);
  if (h->header & context_flag::on_stack)
    return h->data2 == no_values ? nullptr : stack::at_index(h->data2);
  if (h->data2 == 0) return nullptr;
  series_buffer* s = memory::buffer_of(h->data2);
  if (s->flags & series_flag::stand_ins) [[unlikely]] make_stand_ins(ctx);
  return s->cells_rw();
}
// Slot `index` of a heap context's values (held), its stand-in made first where it holds one.
inline const cell* real_slot(node_t ctx, const cell* held, uint32_t index) {
  const cell* v = held + index;
  if (type_of(v) == type::stand_in) [[unlikely]] return make_stand_in(ctx, index);
  return v;
}
// Slot `index` of a value block, to write a new value into. A value block is never code: its
// stamp is read only where compiled guards watch it, for the slots that held functions when
// they were built. So a slot that holds no function is written in place (the collector told,
// as a renewed stamp would tell it); one that holds a function is reached through the stamping
// accessor, which counts the write.
inline cell* slot_to_write(series_buffer* values, uint32_t index) {
  const cell* slot = values->cells() + index;
  if (function::is_any_function(type_of(slot))) [[unlikely]] return values->cells_rw() + index;
  memory::note_write(values);
  return const_cast<cell*>(slot);
}

// Whether a word named on-change* or on-deep-change* was ever added (words are never removed).
inline bool has_handler_words(node_t ctx) {
  return header_cell(ctx)->header & context_flag::handler_words;
}

// The word at an index, as a value to hand out (its word-set mark cleared).
void word_at(node_t ctx, uint32_t index, cell* out);

inline bool shares_words(node_t ctx) {
  return header_cell(ctx)->header & context_flag::shared_words;
}
// An object's word-set mark: marking a word (as set_in does), whether it is marked.
inline void mark_set(node_t ctx, uint32_t index) {
  uint32_t flags = header_cell(ctx)->header;
  if (flags & (context_flag::shared_words | context_flag::frozen)) [[unlikely]] {
    // A frozen body's object context marks the object whose copy runs it.
    if (flags & context_flag::frozen) return mark_set(owner_cell(ctx)->data1, index);
    header_cell_rw(ctx)->data3 |= 1u << index;
  } else {
    words_rw(ctx)[index].header |= context_flag::word_set;
  }
}
inline bool marked_set(node_t ctx, uint32_t index) {
  if (shares_words(ctx)) return (header_cell(ctx)->data3 >> index) & 1;
  return words(ctx)[index].header & context_flag::word_set;
}
// Readies a heap context for objects that share its words (its marks moved to its header): true
// where it has no table (or it shares them already).
bool share_object_words(node_t prototype);

// A new context (capacity 0 taken as 1). With a source, its words are copied (rebound to the
// new node, marks cleared) and a heap context gets as many unset! values.
node_t create(uint32_t capacity, bool on_stack, bool creator_flag, node_t source, uint32_t kind);
// A copy of a heap context of up to index_from words, of the kind given (its words rebound to
// it, its values the source's), in fresh buffers the caller made together with others: `ctx`
// with room for two cells, `word_block` and `vals` for the source's words. The owner is unset!.
// With word_block 0, the copy shares the source's words (share_object_words readied it).
void fill_copy(node_t ctx, node_t word_block, node_t vals, node_t source, uint32_t kind);
// The header cell fill_copy writes (its word block and values 0), and the rest of fill_copy
// for buffers whose headers and context cells are already as it leaves them but for that
// cell's word block and values: those, the words and the values (not where `values_too` is
// false: the buffers already hold them).
cell copy_header(node_t source, uint32_t kind, bool shared);
void fill_copy_cells(node_t ctx, node_t word_block, node_t vals, node_t source,
                     bool values_too = true);
// fill_copy_cells for a copy that shares the source's words and whose values block already
// holds its values: the header cell's word block and values.
inline void fill_shared_copy_cells(node_t ctx, node_t vals, node_t source) {
  cell* h = header_cell_rw(ctx);
  h->data1 = header_cell(source)->data1;
  h->data2 = vals;
}
// A stack context of the source's kind and words, sharing the source's word block (a stack
// context without a table, which share_words readied), in a fresh buffer of two cells the
// caller made together with others, with its owner.
void share_words(node_t source);
// The header cell of such a context (the same for every context sharing the source's words).
inline cell sharing_header(node_t source) {
  const cell* from = header_cell(source);
  return cell{type::context | context_flag::on_stack | context_flag::no_index |
                  context_flag::shared_words |
                  (from->header & (context_flag::cloned_bits | context_flag::kind_mask |
                                   context_flag::handler_words)),
              from->data1, no_values, 0};
}
inline void fill_sharing(node_t ctx, node_t source, const cell& owner) {
  cell header = sharing_header(source);
  series_buffer* s = memory::buffer_of(ctx);
  s->tail.start(s->offset + 2 * static_cast<uint32_t>(sizeof(cell)));  // (a fresh buffer)
  cell* h = s->cells_rw();
  h[0] = header;
  h[1] = owner;
}
// A context holding, in order, every word!, get-word!, lit-word! and refinement! of the whole
// spec buffer (case variants share one word); a heap context's values are unset!.
node_t make_from_spec(const cell* spec_block, bool on_stack, bool creator_flag, uint32_t kind);

// Lookup: index or -1. With case_insensitive the canonical ids are compared (the first word
// added answers); otherwise the symbol ids.
int32_t find_symbol(node_t ctx, uint32_t symbol, bool case_insensitive);
// The index of the symbol, or -1 after appending a new word; *added receives its index then.
int32_t find_or_add_symbol(node_t ctx, uint32_t symbol, bool case_insensitive, int32_t* added);
// Adds the symbol when absent (case-insensitive lookup); answers its index. A heap context's
// values block gets a new unset! cell.
uint32_t add_word(node_t ctx, uint32_t symbol);
// Adds or overwrites a value (case-insensitive lookup).
uint32_t put_word_value(node_t ctx, uint32_t symbol, const cell* value);

// Binding: writes context and index into the word when the context holds its symbol
// (case-insensitive); answers the index or -1 (the word is left alone).
int32_t bind_word(node_t ctx, cell* word);
// Binds every word of a block, deeply (cycle-safe). With self_bind, a word! `self` is bound to
// the context with index -1.
void bind_block(node_t ctx, const cell* block, bool self_bind);
// A deep copy of the block (blocks, parens and paths, as copy_cells deep with paths) on the
// evaluation stack, its words bound to the context as bind_block without self_bind binds them.
cell* copy_and_bind(node_t ctx, const cell* block);
// Adds every set-word of the block (from its index); true when the context grew.
bool collect_set_words(node_t ctx, const cell* block);
// collect_set_words, then bind_block: an object's spec.
bool collect_and_bind(node_t ctx, const cell* block, bool self_bind);
// The same where ctx holds a copy of source's words (a new object made from the prototype
// source): source's words gathered once while they stay as they are. *plain (when given) is
// set true where the block, as bound, has the shape object::plain_spec takes; left alone else.
bool collect_and_bind_copy(node_t ctx, node_t source, const cell* block, bool self_bind,
                           bool* plain = nullptr);

/*
 * The global word of a symbol, added (unset!) when absent; all spellings share one slot. With
 * case_insensitive any case variant found answers, otherwise only the exact spelling (a new
 * alias gets a word of its own that points at the shared slot). With copy, a variant found
 * is answered with the requested spelling.
 */
void intern_global(uint32_t symbol, cell* out, bool case_insensitive = true, bool copy = true);
// The context's own word for the symbol when present (exact), else the global word.
void word_of_symbol(node_t ctx, uint32_t symbol, cell* out);

// The value cell of a word: `self` unresolved answers the owner; errors no-value (other
// unresolved words), not-defined (unbound), not-in-context (no values).
const cell* get_value(const cell* word);

/*
 * Stores a value for the word in `ctx` (resolving an unresolved index first, and writing it
 * into the word). In an object context the word-set mark is set; with fire_hook and an owner
 * that has on-set info, its on-change* handler runs with the word, old and new value.
 */
void set_in(cell* word, const cell* value, node_t ctx, bool fire_hook);
inline void set_value(cell* word, const cell* value, bool fire_hook = true) {
  // The commonest cases here: a word resolved in a context that is not an object's, its values
  // on the heap or in a running call's frame.
  node_t ctx = word::context_of(word);
  if (ctx != 0 && word::index_of(word) != unresolved) {
    const cell* h = header_cell(ctx);
    if (kind(ctx) != kind_object) {
      if (!(h->header & context_flag::on_stack)) {
        if (h->data2 != 0) {
          *slot_to_write(memory::buffer_of(h->data2), word::index_of(word)) = *value;
          return;
        }
      } else if (h->data2 != no_values) {
        *stack::at_index(h->data2 + word::index_of(word)) = *value;
        return;
      }
    }
  }
  set_in(word, value, ctx, fire_hook);
}

// A new context with the same size, flags and words, its words rebound to it; answers the node.
node_t clone(node_t ctx, uint32_t kind);

// Clears the word-set marks of every word.
void clear_word_marks(node_t ctx);
// Counts clear_word_marks: what keeps a word known marked (compiled code setting a field)
// knows it while the count holds.
extern uint64_t marks_cleared;

// Registers context! (a name, no actions) and the marker of its cells.
void init_type();
void init();

}  // namespace context
}  // namespace kaz
