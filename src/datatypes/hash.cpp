// hash!: a block whose values are indexed by a hashtable of kind 0. The block actions keep the
// table in step; this file makes, converts, molds, copies and sorts hashes.
#include "core/block_storage.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "datatypes/block_actions.h"
#include "datatypes/map.h"
#include "datatypes/series_common.h"
#include "datatypes/series_types.h"
#include "memory/collector.h"
#include "memory/hashtable.h"
#include "runtime/fire.h"

namespace kaz::hash_type {

namespace {

// The cell, holding a block, becomes a hash! over a new table of that block's values.
cell* index_block(cell* c) {
  uint32_t n = block::absolute_length(c);
  // The table is sized to the block's length with a floor of 1, so an empty block still gets a
  // table, built over the block's node in data2.
  node_t table = hashtable::create(n < 1 ? 1 : n, c->data2, hashtable::hash_block, 1);
  set_type(c, type::hash);
  // From here on data3 carries the table, while data1 and data2 keep the block's head and node.
  c->data3 = table;
  return c;
}

cell* copy(cell* series, cell* result, cell* part, bool deep, cell* types) {
  // A local copy keeps the source's head and table once result is written, even if result and
  // series are the same cell.
  cell source = *series;
  // Only a plain copy of the whole hash from its first value keeps every value at its position, so
  // only then can the table be copied instead of rebuilt; a copy at head 3, for example, is
  // indexed afresh.
  bool whole = source.data1 == 0 && !part && !types && !deep;
  // The source is pushed so that block_type::copy works on a stack cell.
  cell* held = stack::push(&source);
  block_type::copy(held, result, part, deep, types);
  *held = *result;
  // The copy is treated as a block until it gets its own table.
  set_type(held, type::block);
  if (whole) {
    node_t table = hashtable::copy(source.data3, held->data2);
    set_type(held, type::hash);
    held->data3 = table;
  } else {
    index_block(held);
  }
  *result = *held;
  // Result now holds the finished hash, so the stack top goes back to the pushed cell.
  stack::top = held;
  return result;
}

cell* make(cell* proto, cell* spec_arg, uint32_t) {
  cell spec = *spec_arg;
  uint32_t st = type_of(&spec);
  if (st == type::hash) return copy(&spec, proto, nullptr, false, nullptr);
  cell* held;
  if (st == type::integer || st == type::float_) {
    int32_t n = series::to_int_arg(&spec);
    // A number gives the block's starting size, at least 1, so make hash! 0 and make hash! -5 both
    // reserve one cell.
    held = block::push_only(n < 1 ? 1 : static_cast<uint32_t>(n));
  } else if (st == type::block) {
    held = block::copy_cells(&spec, false, false);
  } else {
    held = stack::reserve_cell();
    block_type::to(held, &spec, type::block);
  }
  set_type(held, type::block);
  index_block(held);
  *proto = *held;
  stack::top = held;
  return proto;
}

cell* to(cell* proto, cell* spec, uint32_t t) {
  if (type_of(spec) == type::hash) return copy(spec, proto, nullptr, false, nullptr);
  cell* held = stack::reserve_cell();
  block_type::to(held, spec, type::block);
  set_type(held, type::block);
  index_block(held);
  *proto = *held;
  stack::top = held;
  return proto;
}

int32_t mold(cell* h, cell* buffer, const mold_options& how, int32_t limit, int32_t indent) {
  if (!how.only) {
    string::append_ascii(series::node_of(buffer), "make hash! ");
    // The prefix is 11 characters long and is taken off the budget before the block molds its
    // values.
    limit -= 11;
  }
  return block_type::mold(h, buffer, how, limit, indent);
}

// Sorting moves values: the sorted range is indexed again afterwards.
cell* sort(cell* series, const sort_options& how) {
  cell* r = block_type::sort(series, how);
  uint32_t n = block::length_from_head(series);
  // The sort reorders only the values from the head on, so the n values from data1 are hashed
  // again, with the old and new lengths of that range both n.
  block::hash_spliced(series, series->data1, n, n);
  return r;
}

}  // namespace

void init() {
  registry::add(type::hash, {.make = make, .to = to, .mold = mold, .copy = copy, .sort = sort},
                inherited(slot::reflect, slot::form, slot::eval_path, slot::compare,
                          slot::append, slot::at, slot::back, slot::change, slot::clear,
                          slot::find, slot::head, slot::head_q, slot::index_q, slot::insert,
                          slot::length_q, slot::move, slot::next, slot::pick, slot::poke,
                          slot::put, slot::remove, slot::reverse, slot::select, slot::skip,
                          slot::swap, slot::tail, slot::tail_q, slot::take, slot::trim,
                          slot::modify));
  // Collection of hash cells uses the map type's payload marker.
  collector::set_type_marker(type::hash, map::mark_payload);
}

}  // namespace kaz::hash_type
