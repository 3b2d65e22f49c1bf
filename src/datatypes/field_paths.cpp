// Field paths and pick: a step resolved to a row of the datatype's table, then read or written.
#include "datatypes/field_paths.h"

#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_support.h"
#include "memory/collector.h"
#include "runtime/fire.h"

namespace kaz::field_paths {

namespace {

// Every path read answers through this one cell, so each read overwrites the last; init roots it
// so a series it holds survives collection.
cell result{type::none, 0, 0, 0};

constexpr uint32_t no_symbol = ~0u;

// Steps are 1-based against numbered_of(v) when set, else numbered: with 15 fields, 0 and 16 both
// give nullptr.
inline const row* by_number(const table& t, const cell* v, int32_t n) {
  uint32_t limit = t.numbered_of ? t.numbered_of(v) : t.numbered;
  return n >= 1 && static_cast<uint32_t>(n) <= limit ? &t.rows[n - 1] : nullptr;
}

// Runs once per table, on its first word lookup; rows without a word get no_symbol.
[[gnu::noinline]] void intern(table& t) {
  for (uint32_t i = 0; i < t.count; ++i)
    t.rows[i].symbol = t.rows[i].word ? symbol::resolve(symbol::make(t.rows[i].word)) : no_symbol;
  t.interned = true;
}

// Linear search by resolved symbol; the first row with that symbol wins.
inline const row* by_word(table& t, const cell* w) {
  if (!scalar::is_word(w)) return nullptr;
  if (!t.interned) intern(t);
  uint32_t s = symbol::resolve(word::symbol_of(w));
  for (uint32_t i = 0; i < t.count; ++i)
    if (t.rows[i].symbol == s) return &t.rows[i];
  return nullptr;
}

// An error naming the path and the step.
[[noreturn, gnu::cold]] void fire_step(err e, const cell* path, const cell* element) {
  cell c = *element;
  fire(e, path, &c);
}

}  // namespace

// With words_only_in_paths an integer step finds no row, so it falls to invalid-path or
// bad-path-set below.
const cell* eval_path(table& t, cell* parent, cell* element, cell* value, cell* path) {
  const row* r;
  if (type_of(element) == type::integer) {
    r = t.words_only_in_paths ? nullptr
                              : by_number(t, parent, integer_type::value_of(element));
    if (!r && t.numbers_only) fire(err::script_out_of_range, element);
  } else {
    if (t.numbers_only) scalar::fire_invalid_type(element);
    r = by_word(t, element);
  }
  // Set errors in order: an unknown step, then a read-only row, both name the step; a setter that
  // refuses names the value instead.
  if (value) {
    if (!r && !t.set_needs_field) fire_step(err::script_invalid_path, path, element);
    if (!r || !r->set) fire_step(err::script_bad_path_set, path, element);
    if (!r->set(parent, r->which, value)) fire(err::script_bad_path_set, path, value);
    return value;
  }
  if (!r) fire_step(err::script_invalid_path, path, element);
  r->get(parent, r->which, &result);
  return &result;
}

// An integer picks by number even when words_only_in_paths is set; that option binds paths only.
const cell* pick(table& t, cell* v, int32_t number, cell* picked) {
  cell n;
  const cell* boxed = scalar::pick_index(picked, number, &n);
  const row* r = nullptr;
  if (type_of(boxed) == type::integer) {
    r = by_number(t, v, integer_type::value_of(boxed));
  } else if (!t.numbers_only) {
    r = by_word(t, boxed);
    if (!r && t.pick_names_value && scalar::is_word(boxed)) {
      cell w = *boxed, x = *v;
      fire(err::script_cannot_use, &w, &x);
    }
  }
  if (!r) fire(err::script_out_of_range, boxed);
  cell out;
  r->get(v, r->which, &out);
  *v = out;
  return v;
}

const cell* answer(const cell& c) {
  result = c;
  return &result;
}

void init() {
  // The flag keeps repeated calls from adding the root twice.
  static bool rooted = false;
  if (!rooted) collector::add_root_cells(&result);
  rooted = true;
}

}  // namespace kaz::field_paths
