// map!: key/value pairs in insertion order, indexed by a hashtable of kind 1.
#pragma once

#include <cstdint>

#include "core/scalar_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "memory/hashtable.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::map {

/*
 * A map! cell: data1 0, data2 the node of the entry series (a cell series of key, value pairs in
 * the order the keys were first put), data3 the node of the kind-1 hashtable over it.
 * A removed pair stays in place with its value cell's header 0; its key stays indexed, and
 * putting the key again revives the pair where it was. Keys are stored normalised: any word as
 * a set-word!, text and binary! keys as private copies.
 */
inline node_t entries_of(const cell* m) { return m->data2; }
inline node_t table_of(const cell* m) { return m->data3; }
// A map! cell over its entry series and hashtable.
inline cell make(node_t entries, node_t table) { return cell{type::map, 0, entries, table}; }

// The marker of map! and hash! cells (one layout: a cell series and the hashtable over it).
void mark_payload(cell* c);

// Live pairs.
uint32_t entry_count(const cell* m);
// What select gives for the key without refinements: its pair's value cell, or null where no
// live pair has the key (an integer's look-up inline).
const cell* selected_other(const cell* m, const cell* key);
inline const cell* selected(const cell* m, const cell* key) {
  if (type_of(key) != type::integer) return selected_other(m, key);
  int32_t v = integer_type::value_of(key);
  if (const cell* k = hashtable::integer_pair_at_hint(table_of(m), v)) return k + 1;
  int32_t at = hashtable::detail::probe_integer_key(table_of(m), v);
  return at < 0 ? nullptr : memory::buffer_of(entries_of(m))->cells() + at + 1;
}
// selected's answer where the look-up's first read gives it (an integer key, or a word key of
// one spelling, at its pair's remembered place), without a call; else null: selected then says.
[[gnu::always_inline]] inline const cell* selected_at_hint(const cell* m, const cell* key) {
  const cell* k = nullptr;
  if (type_of(key) == type::integer) {
    k = hashtable::integer_pair_at_hint(table_of(m), integer_type::value_of(key));
  } else if (type_of(key) == type::word) {
    uint32_t s = word::symbol_of(key);
    k = hashtable::word_pair_at_hint(table_of(m), s);
    if (k && symbol::has_variants(s)) k = nullptr;
  }
  return k ? k + 1 : nullptr;
}
// The same cell to write (put_in_place's answer), where the write is counted by the block's stamp
// alone; else null: put_in_place then says.
[[gnu::always_inline]] inline cell* put_at_hint(const cell* m, const cell* key) {
  const cell* v = selected_at_hint(m, key);
  if (!v) return nullptr;
  series_buffer* s = memory::buffer_of(entries_of(m));
  cell* cells = s->cells_rw_counted();
  return cells ? cells + (v - s->cells()) : nullptr;
}
// What put without refinements writes: the value cell of the key's live pair (for the write),
// of a new pair where the key is an integer or a word that the map takes without allocating
// (its value unset until written); otherwise null, nothing done.
cell* put_in_place(const cell* m, const cell* key);
// Whether values of the datatype may be keys (the 24 key datatypes).
bool key_type_q(uint32_t type_id);
// Brings a key into its stored form in place; another datatype raises invalid-path with the
// path (or, without one, the key itself) and the key's datatype.
void normalize_key(cell* key, const cell* path);

// A stored key as it leaves the map as a value (reflection, find, foreach, set): its new-line
// marker dropped and a text or binary! key made a copy of its own, so that nothing done with
// it reaches the map's key. May allocate.
void give_out_key(cell* key);

// Makes the cell a map! over a copy of the block (its pairs indexed, later duplicates merged
// into the first), or over a new empty block of `size` cells when block is null. With `adopt`
// the block itself becomes the map's (a block made for it that nothing else holds).
cell* init_cell(cell* c, const cell* block, uint32_t size, bool adopt = false);

// extend of a map: puts the key/value pairs of a block; an odd count raises invalid-arg.
cell* put_pairs(cell* m, const cell* block, bool case_);

// One step of foreach over a map: sets the `count` words of the block `words` from the pairs at
// the series cell's position on (removed pairs skipped), moving that position on. Words left
// over at the end are set to none. Answers whether any word was set.
bool foreach_next(cell* words, cell* series, uint32_t count);

void init();

}  // namespace kaz::map
