// The datatype registry: each datatype's name, parent and one implementation per action slot.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz {

// Action slot numbers (1-62).
namespace slot {
enum id : uint32_t {
#define ACTION(n, cname, word, ...) cname = n,
#include "core/actions.def"
#undef ACTION
};
constexpr uint32_t count = 0
#define ACTION(n, cname, word, ...) +1
#include "core/actions.def"
#undef ACTION
    ;
constexpr bool numbered_in_order() {
  uint32_t expected = 1;
  bool ok = true;
#define ACTION(n, cname, word, ...) ok = ok && (n) == expected++;
#include "core/actions.def"
#undef ACTION
  return ok;
}
static_assert(numbered_in_order(), "actions.def: slots numbered 1, 2, 3, ... in order");
}  // namespace slot

/*
 * The slot calling forms. Value arguments come first, then refinements in spec order. A
 * refinement with an argument is given as that argument's cell, or null when absent; a flag
 * refinement as a bool; a count as an int32 (-1 absent unless noted). The slots with many
 * refinements (random, mold, append, insert and change, find and select, round, sort, trim,
 * open, read, write) take them in one struct instead, below. Slots answer the result cell
 * (often the first argument, which is the call's result slot) unless noted. The "stack" slots
 * take their arguments from the evaluation stack (stack::arguments on) and write the result
 * slot themselves.
 */

// The refinements of mold: whether each flag was given and /part's argument (null when
// absent).
struct mold_options {
  bool only = false;
  bool all = false;
  bool flat = false;
  cell* part = nullptr;

  // The same refinements without /only: what a container's values are molded with.
  mold_options without_only() const { return {.all = all, .flat = flat, .part = part}; }
};

// The flag refinements of random. Taken by value: it travels in one register.
struct random_options {
  bool seed = false;
  bool secure = false;
  bool only = false;
};

// The refinements of append, insert and change: /part's count (-1 absent), whether /only was
// given and /dup's count (1 absent). Taken by value: it travels in two registers, append's
// dispatch being hot.
struct insert_options {
  int32_t part = -1;
  bool only = false;
  int32_t dup = 1;
};

// The refinements of find and select, each field named after its refinement: an argument's
// cell (null when absent) or whether a flag was given. select has no /tail nor /match (false).
struct find_options {
  cell* part = nullptr;
  bool only = false;
  bool case_ = false;
  bool same = false;
  bool any = false;
  cell* with = nullptr;
  cell* skip = nullptr;
  bool last = false;
  bool reverse = false;
  bool tail = false;
  bool match = false;
};

// The flag refinements of round (its /to scale is an argument of its own), in the order they
// are tried where several are given.
struct round_flags {
  bool even = false;
  bool down = false;
  bool half_down = false;
  bool floor = false;
  bool ceiling = false;
  bool half_ceiling = false;
};

// The refinements of sort: the arguments of /skip, /compare and /part (null when absent) and
// whether each flag was given.
struct sort_options {
  bool case_ = false;
  cell* skip = nullptr;
  cell* compare = nullptr;
  cell* part = nullptr;
  bool all = false;
  bool reverse = false;
  bool stable = false;
};

// The refinements of trim: whether each flag was given and /with's argument (null when absent).
struct trim_options {
  bool head = false;
  bool tail = false;
  bool auto_ = false;
  bool lines = false;
  bool all = false;
  cell* with = nullptr;
};

// The refinements of open, read and write: whether each flag was given and each argument's
// cell (null when absent).
struct open_options {
  bool new_ = false;
  bool read = false;
  bool write = false;
  bool seek = false;
  cell* allow = nullptr;
};
struct read_options {
  cell* part = nullptr;
  cell* seek = nullptr;
  bool binary = false;
  bool lines = false;
  bool info = false;
  cell* as = nullptr;
};
struct write_options {
  bool binary = false;
  bool lines = false;
  bool info = false;
  bool append = false;
  cell* part = nullptr;
  cell* seek = nullptr;
  cell* allow = nullptr;
  cell* as = nullptr;
};

namespace slot_fn {
using make = cell* (*)(cell* proto, cell* spec, uint32_t type);  // also `to`
using random = const cell* (*)(cell* value, random_options how);
using reflect = cell* (*)(cell* value, uint32_t field_symbol);
// form and mold answer the budget left (negative once overrun).
using form = int32_t (*)(cell* value, cell* buffer, cell* part, int32_t limit);
using mold = int32_t (*)(cell* value, cell* buffer, const mold_options& how, int32_t limit,
                         int32_t indent);
// value is null for a get; gparent and p_item name the owner of the parent when known.
using eval_path = const cell* (*)(cell* parent, cell* element, cell* value, cell* path,
                            cell* gparent, cell* p_item, int32_t index, bool case_, bool get,
                            bool tail);
using compare = int32_t (*)(cell* value1, cell* value2, int32_t op);
using stack = void (*)();
using unary = cell* (*)(cell* value);  // negate, complement, clear, create, close, delete, ...
using round = cell* (*)(cell* value, cell* scale, const round_flags& how);
using test = bool (*)(cell* value);  // even?, odd?
// append and insert share one implementation.
using insert = cell* (*)(cell* series, cell* value, insert_options how, bool append);
using change = cell* (*)(cell* series, cell* value, insert_options how);
using copy = cell* (*)(cell* value, cell* result, cell* part, bool deep, cell* types);
using find = cell* (*)(cell* series, cell* value, const find_options& how);
using length = int32_t (*)(cell* series);  // -1 answers none
using move = cell* (*)(cell* origin, cell* target, cell* part);
using pick = const cell* (*)(cell* series, int32_t index, cell* boxed);
using poke = cell* (*)(cell* series, int32_t index, cell* value, cell* boxed);
using put = cell* (*)(cell* series, cell* key, cell* value, bool case_);
using remove = cell* (*)(cell* series, cell* part, cell* key);
using reverse = cell* (*)(cell* series, cell* part, cell* skip);
using select = cell* (*)(cell* series, cell* value, const find_options& how);
using sort = cell* (*)(cell* series, const sort_options& how);
using binary = cell* (*)(cell* value1, cell* value2);  // swap, rename
using take = cell* (*)(cell* series, cell* part, bool deep, bool last);
using trim = cell* (*)(cell* series, const trim_options& how);
using modify = cell* (*)(cell* target, cell* field, cell* value, bool case_);
using open = cell* (*)(cell* port, const open_options& how);
using read = cell* (*)(cell* source, const read_options& how);
using write = cell* (*)(cell* destination, cell* data, const write_options& how);
}  // namespace slot_fn

// One datatype's 62 slots, in slot order; null means "not supported".
struct action_row {
#define ACTION(n, cname, word, form, arity, result) slot_fn::form cname;
#include "core/actions.def"
#undef ACTION
};
static_assert(sizeof(action_row) == slot::count * sizeof(void*), "one pointer per slot");

// The slots a datatype takes from its parent, as a set of slot numbers.
struct inherited {
  uint64_t bits = 0;
  constexpr inherited() = default;
  template <class... S>
  constexpr explicit inherited(S... slots) : bits(((uint64_t(1) << (slots - 1)) | ... | 0)) {}
  constexpr bool has(uint32_t s) const { return (bits >> (s - 1)) & 1; }
  static constexpr inherited all() {
    inherited i;
    i.bits = (uint64_t(1) << slot::count) - 1;
    return i;
  }
  // Every slot but the ones given (a type that overrides a few of its parent's slots).
  template <class... S>
  static constexpr inherited all_but(S... slots) {
    inherited i = all();
    i.bits &= ~inherited(slots...).bits;
    return i;
  }
};

namespace registry {

// Registers a datatype. The inherited slots copy the parent's entries as they stand now, so
// parents register first; an inherited slot without a parent stays null.
void add(uint32_t id, const action_row& own, inherited from_parent = {});

namespace detail {
extern action_row rows[type::max_id + 1];
}
// The row of a datatype id (every id up to type::max_id has one; unregistered rows are empty).
// Inline: every action call reads it.
inline const action_row& row(uint32_t id) { return detail::rows[id <= type::max_id ? id : 0]; }

// Name with its "!" ("block!"), and the length of the name without it.
const char* name(uint32_t id);
uint32_t name_length(uint32_t id);
uint32_t parent(uint32_t id);
uint32_t highest_id();
bool registered(uint32_t id);

// Registers every datatype of the runtime, parents first (start-up).
void init_all();
// Sets the global word of every datatype's name (integer!) to its datatype! value.
void make_name_words();

}  // namespace registry

}  // namespace kaz
