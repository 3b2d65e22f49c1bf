// Paths and pick over a datatype's fields, driven by a table with a row per field.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz::field_paths {

/*
 * One field: the word that names it and the functions that read and write it. One function
 * may serve several rows, told apart by `which` (the type's own field number).
 */
struct row {
  const char* word;  // nullptr: the field answers to its number only
  void (*get)(const cell* v, int32_t which, cell* out);
  // Writes the field in place; false refuses the value (bad-path-set naming it). nullptr: the
  // field is read-only (bad-path-set naming the step).
  bool (*set)(cell* v, int32_t which, const cell* value);
  int32_t which;
  uint32_t symbol = 0;  // the word's resolved symbol, made on first use
};

/*
 * A datatype's fields. Rows 1 to `numbered` also answer to integer! steps (pick's char! and
 * logic! count as their numbers); a row's word matches whatever its case. The options keep
 * each datatype's own errors.
 */
struct table {
  row* rows;
  uint32_t count;
  uint32_t numbered;
  uint32_t (*numbered_of)(const cell* v) = nullptr;  // instead of `numbered`, when it varies
  bool words_only_in_paths = false;  // a path's integer! step names no field
  // Fields by number only: a path step that is no integer! is invalid-type, a number beyond
  // the fields out-of-range.
  bool numbers_only = false;
  bool pick_names_value = false;  // pick by an unknown word: cannot-use (word, value)
  bool set_needs_field = false;   // set-path by an unknown step: bad-path-set, not invalid-path
  bool interned = false;
};

// The eval-path slot: reads the field into a cell the caller copies at once, or sets it in
// place and answers the value. A step that names no field is invalid-path (but as the options
// say).
const cell* eval_path(table& t, cell* parent, cell* element, cell* value, cell* path);

// The pick slot: the field replaces the value; a step that names no field is out-of-range.
const cell* pick(table& t, cell* v, int32_t number, cell* picked);

// The eval-path and pick slots of a datatype whose fields are table `T`.
template <table& T>
const cell* eval_path_slot(cell* parent, cell* element, cell* value, cell* path, cell*, cell*,
                           int32_t, bool, bool, bool) {
  return eval_path(T, parent, element, value, path);
}
template <table& T>
const cell* pick_slot(cell* v, int32_t number, cell* picked) {
  return pick(T, v, number, picked);
}

// The cell a path read answers through (kept for the caller to copy at once); datatypes whose
// paths have no field table answer through it too.
const cell* answer(const cell& c);

// Makes the answer cell a collector root (a field may hold a series).
void init();

}  // namespace kaz::field_paths
