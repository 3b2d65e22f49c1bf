// map!: making, key normalisation, path access, find/select/put/remove, reflection, form and
// mold, comparison and copy.
#include "datatypes/map.h"

#include <optional>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/typeset.h"
#include "core/word.h"
#include "datatypes/integer.h"
#include "datatypes/series_types.h"
#include "datatypes/simple_types.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"
#include "memory/cycle_stack.h"
#include "memory/hashtable.h"
#include "runtime/fire.h"

namespace kaz::map {

namespace {

// Lookup codes of the hashtable (the comparison operations).
constexpr int32_t by_equal = 0;
// Comparison code 2 is the case-sensitive look-up, and 9 is the identity code, under which
// compare_entries answers 0 only for the very same map.
constexpr int32_t by_strict = 2;
constexpr int32_t by_same = 9;

// The cell a read path answers for a key with no live pair; every such read gets a pointer to this
// one shared none.
cell none_result{type::none, 0, 0, 0};

// The map! datatype value, used as the first argument of bad-to-arg errors in make_map.
cell map_datatype() { return cell{type::datatype_, type::map, 0, 0}; }

series_buffer* entries(const cell* m) { return memory::buffer_of(entries_of(m)); }
const cell* entry_cell(const cell* m, uint32_t position) { return entries(m)->cells() + position; }
cell* entry_cell_rw(const cell* m, uint32_t position) { return entries(m)->cells_rw() + position; }
uint32_t cell_count(const cell* m) { return entries(m)->length(); }
// A pair is live while its value cell's header is non-zero; key_position must be the even index of
// a key with its value cell inside the series.
bool live_at(const cell* m, uint32_t key_position) {
  return entry_cell(m, key_position + 1)->header != 0;
}

// A key as it leaves the map as a value: set-words become words.
void as_word_key(cell* key) {
  // Only set-word! is changed, because normalize_key stores every word key as a set-word!; other
  // key types pass through.
  if (type_of(key) == type::set_word) set_type(key, type::word);
}

// Converts a numeric spec, truncating toward zero: 3.7 gives 3 and -2147483648.5 gives
// -2147483648, while 2147483648.0 or NaN fails the test and raises out-of-range.
int32_t to_int_arg(const cell* n) {
  if (type_of(n) == type::integer) return integer_type::value_of(n);
  double d = get_double(n);
  if (!(d > -2147483649.0 && d < 2147483648.0)) fire(err::script_out_of_range, n);
  return static_cast<int32_t>(d);
}

// The look-up of a key other than an integer, or a word without /same: its position, or -1.
// It leaves the key's hash in *hash (when asked) for the put that may follow.
[[gnu::noinline]] int32_t lookup_other(const cell* m, const cell* key, int32_t op,
                                       std::optional<uint32_t>* hash) {
  // Word keys reach this point only with /same, and they leave *hash empty, so a later add_key
  // hashes the key itself.
  if (is_any_word(type_of(key))) return hashtable::find(table_of(m), key, 0, 1, op);
  // Hashed once here so that put_value can hand the same hash to add_key instead of hashing a
  // second time.
  uint32_t h = hashtable::hash_value(key, false);
  if (hash) *hash = h;
  return hashtable::find_key(table_of(m), key, h, op);
}

// The key's position, or -1 (see lookup_other for `hash`).
inline int32_t lookup(const cell* m, const cell* key, bool case_, bool same = false,
                      std::optional<uint32_t>* hash = nullptr) {
  // Integer and word keys, the commonest, straight to their probes.
  uint32_t kt = type_of(key);
  // Integer keys ignore case_ and same: there is one probe for them.
  if (kt == type::integer)
    return hashtable::find_integer_key(table_of(m), integer_type::value_of(key));
  // Every word type shares one probe by symbol unless /same asks for identity.
  if (!same && (kt == type::word || kt == type::set_word || kt == type::lit_word ||
                kt == type::get_word)) {
    // (hashtable::find_word_key, its spellings read here without a call)
    uint32_t s = word::symbol_of(key);
    int32_t at = hashtable::word_key_at_hint(table_of(m), s);
    // The remembered place is taken as it stands when the look-up is case-sensitive or the symbol
    // has no variants; otherwise the full probe decides, passing case_ along.
    if (at >= 0 && (case_ || !symbol::has_variants(s))) return at;
    return hashtable::detail::probe_word_key(table_of(m), s, case_);
  }
  // Picks the comparison code: /same gives 9, case-sensitive gives 2, otherwise 0.
  return lookup_other(m, key, same ? by_same : case_ ? by_strict : by_equal, hash);
}

/*
 * Puts a value under a key (the path names the key in errors). An absent key is normalised
 * first, so that a bad key changes nothing, then appended with its value; a removed key gets
 * its pair back in place.
 */
// Appends the pair of a key look-up did not find (normalised, its value unset) and indexes it:
// the key's position, which is an earlier one where a removed pair is revived.
uint32_t add_key(const cell* m, const cell* key, const cell* path, const uint32_t* hash) {
  // Works on a copy so the caller's key keeps its type and new-line marker; only the stored key is
  // normalised.
  cell k = *key;
  clear_new_line(&k);
  normalize_key(&k, path ? path : key);
  series_buffer* s = memory::reserve_tail_in_region(entries(m), 2 * sizeof(cell));
  // Two cells were reserved at the tail, so the new key sits at length - 2; in a series of 6
  // cells, for example, the key goes at 4 and its value at 5.
  auto position = static_cast<uint32_t>(s->length() - 2);
  cell* pair = s->cells_rw() + position;
  pair[0] = k;
  // The value stays unset until the caller writes it through the answered position.
  pair[1] = cell{type::unset, 0, 0, 0};
  // (The normalised key is the same text, hashed alike.)
  uint32_t kept = hashtable::put_key(table_of(m), position, hash);
  // When put_key answers an earlier position, the removed pair there is reused, and the two cells
  // just reserved are given back by moving the tail down.
  if (kept != position) entries(m)->tail -= 2 * sizeof(cell);  // a removed pair revived
  return kept;
}

void put_value(cell* m, const cell* key, const cell* value, bool case_, const cell* path) {
  cell v = *value;
  std::optional<uint32_t> hash;
  // Only the lookup_other path fills hash; for integer and word keys it stays empty, and add_key
  // gets null.
  int32_t at = lookup(m, key, case_, false, &hash);
  if (at < 0) at = static_cast<int32_t>(add_key(m, key, path, hash ? &*hash : nullptr));
  *entry_cell_rw(m, static_cast<uint32_t>(at) + 1) = v;
}

// ---------------------------------------------------------------------------------------------
// make and to.

cell* make_map(cell* proto, cell* spec, int32_t t) {
  cell s = *spec;
  uint32_t st = type_of(&s);
  cell dt = map_datatype();
  // A number gives an empty map with room for that many pairs: 0 reserves 2 cells, 5 reserves 10,
  // and 2.9 truncates to 2 and reserves 4.
  if (st == type::integer || st == type::float_) {
    // t is negative only for to, which refuses a numeric spec.
    if (t < 0) fire(err::script_bad_to_arg, &dt, &s);
    int32_t n = to_int_arg(&s);
    if (n < 0) fire(err::script_out_of_range, &s);
    uint64_t size = n == 0 ? 2 : 2 * uint64_t(n);
    // The requested byte size must stay below the series limit, or no-memory is raised before
    // anything is allocated.
    if (size * sizeof(cell) >= memory::max_series_bytes) fire(err::internal_no_memory);
    return init_cell(proto, nullptr, static_cast<uint32_t>(size));
  }
  if (st == type::block || st == type::paren || st == type::hash) {
    // A negative length from the spec's position is treated as empty; an odd count cannot form
    // pairs and raises invalid-arg.
    int32_t n = block::rs_length(&s);
    if (n < 0) n = 0;
    if (n % 2 != 0) fire(err::script_invalid_arg, &s);
    return init_cell(proto, &s, 0);
  }
  if (st == type::map) {
    slot_fn::copy copy = registry::row(type::map).copy;
    // A map! spec is copied shallowly through the registered copy action.
    return copy(&s, proto, nullptr, false, nullptr);
  }
  fire(err::script_bad_to_arg, &dt, &s);
}

// make and to share make_map; only the sign of t differs, and that sign decides whether a numeric
// spec is allowed.
cell* make(cell* proto, cell* spec, uint32_t) { return make_map(proto, spec, 0); }
cell* to(cell* proto, cell* spec, uint32_t) { return make_map(proto, spec, -1); }

// ---------------------------------------------------------------------------------------------
// reflect.

cell* reflect(cell* m, uint32_t field) {
  cell map = *m;
  // The field symbol is compared after resolution against words, values and body; any other field
  // raises not-done.
  uint32_t f = symbol::resolve(field);
  enum { words, values, body } what;
  if (f == symbol::resolve(symbol::make("words"))) what = words;
  else if (f == symbol::resolve(symbol::make("values"))) what = values;
  else if (f == symbol::resolve(symbol::make("body"))) what = body;
  else fire(err::internal_not_done);
  uint32_t live = entry_count(&map);
  // body needs two cells per live pair, and an empty map still reserves one cell: 3 live pairs
  // give 6 cells for body and 3 for words.
  uint32_t capacity = live == 0 ? 1 : what == body ? 2 * live : live;
  cell out;
  block::init_cell(&out, capacity);
  // The result block is kept on the stack while give_out_key and the appends allocate, and it is
  // popped again after it is copied into *m.
  cell* held = stack::push(&out);
  uint32_t n = cell_count(&map);
  // Steps over whole pairs only; removed pairs are skipped by live_at.
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    if (!live_at(&map, i)) continue;
    cell key = *entry_cell(&map, i);
    cell value = *entry_cell(&map, i + 1);
    if (what == words) {
      as_word_key(&key);
      give_out_key(&key);
      block::append_copy(held, &key);
    } else if (what == values) {
      block::append_copy(held, &value);
    } else {
      give_out_key(&key);
      // Marks each key with a new line so that the molded body shows one pair per line.
      key.header |= new_line_flag;
      block::append_copy(held, &key);
      block::append_copy(held, &value);
    }
  }
  *m = *held;
  stack::top = held;
  return m;
}

// ---------------------------------------------------------------------------------------------
// form and mold.

void indent_by(node_t out, int32_t level, int32_t* limit) {
  // Four spaces per level, with the limit lowered to match: level 2 writes 8 characters and takes
  // 8 from the limit.
  for (int32_t k = 0; k < level; ++k) string::append_ascii(out, "    ");
  *limit -= 4 * level;
}

/*
 * The pairs as text. `indent` puts each pair on a line of its own at `level` (the separator
 * then follows every pair); otherwise the separator (a space when flat, else a line feed) goes
 * between pairs only. `leading_line` starts with a line feed (mold).
 */
int32_t mold_entries(const cell* m, cell* buffer, bool all, bool flat, cell* part,
                     int32_t limit, bool indent, int32_t level, bool leading_line) {
  cell map = *m;
  // An empty map writes nothing, not even the leading line feed.
  if (entry_count(&map) == 0) return limit;
  node_t out = series::node_of(buffer);
  const char* separator = "\n";
  // Flat output ignores indent and the leading line, and separates pairs with a space.
  if (flat) {
    separator = " ";
    indent = false;
  } else if (leading_line) {
    string::append_ascii(out, "\n");
    --limit;
  }
  cycle_guard guard(entries_of(&map));
  uint32_t n = cell_count(&map);
  // Finding the last live pair first keeps a trailing separator out: with pairs at 0, 2 and 4 and
  // the one at 4 removed, last is 4, so a separator follows pair 0 only.
  uint32_t last = 0;  // past the last live pair
  for (uint32_t i = 0; i + 1 < n; i += 2)
    if (live_at(&map, i)) last = i + 2;
  for (uint32_t i = 0; i + 1 < n && i < last; i += 2) {
    if (!live_at(&map, i)) continue;
    cell key = *entry_cell(&map, i);
    cell value = *entry_cell(&map, i + 1);
    if (indent) indent_by(out, level, &limit);
    limit = actions::mold(&key, buffer, {.all = all, .flat = flat, .part = part}, limit, level);
    string::append_ascii(out, " ");
    // The single space written between key and value is taken off the limit before the value is
    // molded.
    limit = actions::mold(&value, buffer, {.all = all, .flat = flat, .part = part}, limit - 1,
                          level);
    // With indent, every pair is followed by the separator; otherwise only pairs before the last
    // live one are.
    if (indent || i + 2 < last) {
      string::append_ascii(out, separator);
      --limit;
    }
    // The limit counts down only when /part is in force, and output stops once it falls below 1.
    if (part && limit < 1) break;
    // Molding may have grown or shortened the pairs (it runs no code, but stay safe).
    n = cell_count(&map);
    if (last > n) last = n;
  }
  return limit;
}

int32_t form(cell* m, cell* buffer, cell* part, int32_t limit) {
  // emit_marker writes the marker for a map already being output and answers true; form and mold
  // differ only in its last argument.
  if (cycle_stack::emit_marker(m, series::node_of(buffer), &limit, false)) return limit;
  return mold_entries(m, buffer, false, false, part, limit, false, 0, false);
}

int32_t mold(cell* m, cell* buffer, const mold_options& how, int32_t limit, int32_t indent) {
  if (cycle_stack::emit_marker(m, series::node_of(buffer), &limit, true)) return limit;
  node_t out = series::node_of(buffer);
  // /only writes the pairs bare, with no brackets and no indentation.
  if (how.only)
    return mold_entries(m, buffer, how.all, how.flat, how.part, limit, false, indent, false);
  string::append_ascii(out, "#[");
  limit -= 2;
  int32_t before = limit;
  // Entries go one level deeper than the brackets and start on a new line.
  limit = mold_entries(m, buffer, how.all, how.flat, how.part, limit, true, indent + 1, true);
  // The closing bracket is indented to the outer level only when entries were written, the map is
  // nested and the output is not flat.
  if (limit != before && indent >= 1 && !how.flat) indent_by(out, indent, &limit);
  string::append_ascii(out, "]");
  return limit - 1;
}

// ---------------------------------------------------------------------------------------------
// Path access and the keyed actions.

const cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t,
                bool case_, bool, bool) {
  // A null value means a read; otherwise the path sets the key, and the path is passed on for
  // error messages.
  if (!value) {
    int32_t at = lookup(parent, element, case_);
    if (at < 0) return &none_result;
    return entry_cell(parent, static_cast<uint32_t>(at) + 1);
  }
  put_value(parent, element, value, case_, path);
  return value;
}

cell* find(cell* m, cell* key, const find_options& how) {
  // find answers the stored key itself, converted as it leaves the map, not the key's value.
  int32_t at = lookup(m, key, how.case_, how.same);
  if (at < 0) {
    // Only the header changes to none; the data words keep what they held.
    m->header = type::none;
    return m;
  }
  cell k = *entry_cell(m, static_cast<uint32_t>(at));
  as_word_key(&k);
  give_out_key(&k);
  *m = k;
  return m;
}

}  // namespace

const cell* selected_other(const cell* m, const cell* key) {
  // Case-insensitive look-up with no refinements, as plain select does.
  int32_t at = lookup(m, key, false);
  return at < 0 ? nullptr : entry_cell(m, static_cast<uint32_t>(at) + 1);
}

cell* put_in_place(const cell* m, const cell* key) {
  const series_buffer* s = entries(m);
  // Whether two more cells fit in the entry series' allocation without growing it.
  bool room = uint64_t(s->tail) + 2 * sizeof(cell) <= s->size;
  int32_t at;
  if (type_of(key) == type::integer) {
    // One probe finds the key or takes its bucket for the pair appended at the block's end.
    int32_t v = integer_type::value_of(key);
    // The first try reads the remembered place; when that misses and there is room,
    // put_integer_key takes a bucket for a pair at the series' end.
    at = hashtable::integer_key_at_hint(table_of(m), v);
    if (at < 0 && room) {
      auto position = static_cast<uint32_t>(s->cell_count());
      at = hashtable::put_integer_key(table_of(m), v, position);
      // When the table keeps the new position, the pair is appended at once, with its key's
      // new-line marker dropped and its value unset.
      if (at == static_cast<int32_t>(position)) {  // (the block has room: nothing moves)
        cell k = *key;
        clear_new_line(&k);
        series_buffer* e = entries(m);
        e->tail += 2 * sizeof(cell);
        cell* pair = e->cells_rw() + position;
        pair[0] = k;
        pair[1] = cell{type::unset, 0, 0, 0};
        return pair + 1;
      }
    }
    // Either the remembered place missed and nothing was added, or the put answered no position,
    // so the full probe decides.
    if (at < 0) at = hashtable::find_integer_key(table_of(m), v);
  } else {
    at = lookup(m, key, false);
    // Of the other key types, only a plain word is added here, and only when the series has room
    // and the table takes the key in place; anything else answers null.
    if (at < 0 && type_of(key) == type::word && room && hashtable::takes_key_in_place(table_of(m)))
      at = static_cast<int32_t>(add_key(m, key, nullptr, nullptr));
  }
  return at < 0 ? nullptr : entry_cell_rw(m, static_cast<uint32_t>(at) + 1);
}

namespace {

cell* select(cell* m, cell* key, const find_options& how) {
  int32_t at = lookup(m, key, how.case_, how.same);
  if (at < 0) {
    m->header = type::none;
    return m;
  }
  *m = *entry_cell(m, static_cast<uint32_t>(at) + 1);
  return m;
}

cell* put(cell* m, cell* key, cell* value, bool case_) {
  // put answers the value it was given, not the map.
  put_value(m, key, value, case_, nullptr);
  return value;
}

cell* remove(cell* m, cell*, cell* key) {
  // The look-up is case-sensitive, so removing 'a leaves a separate 'A pair; an absent key leaves
  // the map unchanged.
  if (!key) fire(err::script_missing_arg);
  int32_t at = lookup(m, key, true);
  if (at >= 0) hashtable::remove_value(table_of(m), static_cast<uint32_t>(at));
  return m;
}

cell* clear(cell* m) {
  hashtable::clear(table_of(m));
  return m;
}

int32_t length_q(cell* m) { return static_cast<int32_t>(entry_count(m)); }

// ---------------------------------------------------------------------------------------------
// copy and compare.

bool type_in(const cell* types, uint32_t t) {
  // /types may be a single datatype! or a typeset!.
  if (type_of(types) == type::datatype_) return datatype_type::id_of(types) == t;
  return typeset::has(types, t);
}

// Replaces every value (not key) of the pairs whose type is among `types` by its copy.
void copy_values_of_types(cell* pairs, bool deep, const cell* types) {
  uint32_t n = memory::buffer_of(series::node_of(pairs))->length();
  // Visits the value cells only, at odd indexes 1, 3, 5 and so on.
  for (uint32_t i = 1; i < n; i += 2) {
    cell v = *block::rs_abs_at(pairs, i);
    uint32_t t = type_of(&v);
    if (!type_in(types, t)) continue;
    slot_fn::copy f = registry::row(t).copy;
    // A value whose datatype has no copy action is kept as it stands.
    if (!f) continue;
    // The value is pushed so it stays reachable while the copy allocates; resetting top afterwards
    // drops both the pushed value and the result cell.
    cell* source = stack::push(&v);
    cell* out = stack::reserve_cell();
    // With deep, the types are passed down so that nested copies keep the same filter.
    cell* r = f(source, out, nullptr, deep, deep ? const_cast<cell*>(types) : nullptr);
    *block::rs_abs_at_rw(pairs, i) = *r;
    stack::top = source;
  }
}

/*
 * A copy holds the live pairs only (removed ones are left behind) over a table of its own. With
 * deep, nested series are copied too; with /types, only those of the given types among the
 * values.
 */
cell* copy(cell* m, cell* result, cell*, bool deep, cell* types) {
  cell map = *m;
  std::optional<cycle_guard> guard;
  // A deep copy with /types that re-enters a map already under the guard resets the cycle stack
  // and raises no-cycle.
  if (deep && types) {
    if (cycle_guard::contains(entries_of(&map))) {
      cycle_stack::reset();
      fire(err::internal_no_cycle);
    }
    guard.emplace(entries_of(&map));
  }
  cell pairs;
  // Room for every live pair plus one spare pair.
  block::init_cell(&pairs, 2 * entry_count(&map) + 2);
  cell* held = stack::push(&pairs);
  uint32_t n = cell_count(&map);
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    if (!live_at(&map, i)) continue;
    cell key = *entry_cell(&map, i);
    cell value = *entry_cell(&map, i + 1);
    block::append_copy(held, &key);
    block::append_copy(held, &value);
  }
  if (deep && !types) {
    // A deep copy without /types copies every nested series; setting top to held + 1 keeps only
    // the held block on the stack.
    cell* deep_copy = block::copy_cells(held, true, true);
    *held = *deep_copy;
    stack::top = held + 1;
  } else if (types) {
    copy_values_of_types(held, deep, types);
  }
  pairs = *held;
  // init_cell copies the gathered pairs again and builds a fresh table over them; setting top to
  // held then drops the working block.
  init_cell(result, &pairs, 0);
  stack::top = held;
  return result;
}

int32_t compare_entries(cell* a, cell* b, int32_t op) {
  // The same entries and the same table mean the same map under every comparison.
  if (a->data2 == b->data2 && a->data1 == b->data1) return 0;
  if (op == by_same) return -1;
  // A map already being compared counts as equal only to another map that is also being compared,
  // which stops the recursion.
  if (cycle_guard::contains(a->data2)) return cycle_guard::contains(b->data2) ? 0 : -1;
  uint32_t la = entry_count(a), lb = entry_count(b);
  if (la != lb) {
    // For equality codes, maps with different counts are simply unequal; for ordering, the count
    // decides, so 3 pairs against 5 answers -1.
    if (op <= 2 || op == 12) return 1;
    return la < lb ? -1 : 1;
  }
  if (la == 0) return 0;
  cycle_guard ga(a->data2);
  cycle_guard gb(b->data2);
  // Codes 1 and 12 compare keys and values case-insensitively, like code 0; only code 2 is
  // case-sensitive.
  int32_t code = op == by_strict ? by_strict : by_equal;
  uint32_t n = cell_count(a);
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    if (!live_at(a, i)) continue;
    cell key = *entry_cell(a, i);
    cell value = *entry_cell(a, i + 1);
    // Each live key of a must be found in b; since the counts are equal, matching every key and
    // value proves the two maps equal.
    int32_t at = lookup(b, &key, code == by_strict);
    if (at < 0) return 1;
    cell other = *entry_cell(b, static_cast<uint32_t>(at) + 1);
    if (actions::compare_direct(&value, &other, code) == 0) continue;
    if (code == by_strict) return 1;
    // Case variants of the key may stand apart in the other map: any of them may match.
    bool matched = false;
    uint32_t m = cell_count(b);
    for (uint32_t j = 0; j + 1 < m && !matched; j += 2) {
      // Looks through b's other live pairs for a key of the same type that is equal without case
      // and carries an equal value.
      if (!live_at(b, j) || static_cast<int32_t>(j) == at) continue;
      cell k2 = *entry_cell(b, j);
      cell v2 = *entry_cell(b, j + 1);
      matched = type_of(&k2) == type_of(&key) && actions::compare_direct(&k2, &key, 0) == 0 &&
                actions::compare_direct(&value, &v2, 0) == 0;
    }
    if (!matched) return 1;
    n = cell_count(a);
  }
  return 0;
}

int32_t compare(cell* a, cell* b, int32_t op) {
  if (type_of(b) != type::map) return -2;
  switch (op) {
    case 0:
    case 1:
    case 2:
    case 9:
    case 12:
      return compare_entries(a, b, op);
    case 7:
    case 8:
      // Codes 7 and 8 order maps by the identity of their entry series, not by their contents.
      return a->data2 == b->data2 ? 0 : a->data2 < b->data2 ? -1 : 1;
    default:
      return -2;
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Support.

uint32_t entry_count(const cell* m) { return hashtable::live_count(table_of(m)); }

bool key_type_q(uint32_t t) {
  switch (t) {
    case type::word:
    case type::set_word:
    case type::lit_word:
    case type::get_word:
    case type::string:
    case type::file:
    case type::url:
    case type::tag:
    case type::email:
    case type::ref:
    case type::binary:
    case type::char_:
    case type::integer:
    case type::float_:
    case type::percent:
    case type::time:
    case type::date:
    case type::money:
    case type::pair:
    case type::tuple:
    case type::point2d:
    case type::point3d:
    case type::refinement:
    case type::issue:
      return true;
    default:
      return false;
  }
}

void normalize_key(cell* key, const cell* path) {
  uint32_t t = type_of(key);
  // A key of another datatype raises invalid-path with the path and a datatype! of the key's type.
  if (!key_type_q(t)) {
    cell p = *path;
    cell dt{type::datatype_, t, 0, 0};
    fire(err::script_invalid_path, &p, &dt);
  }
  // Word, lit-word and get-word keys are stored as set-word!, so every word form finds the same
  // pair.
  if (t == type::word || t == type::lit_word || t == type::get_word) {
    set_type(key, type::set_word);
  } else if (is_any_string(t) || t == type::binary) {
    cell k = *key;
    series_buffer* s = memory::buffer_of(series::node_of(&k));
    uint32_t unit = s->unit() ? s->unit() : 1;
    uint32_t length = s->length();
    // Only the part from the key's index to the tail is kept, an index past the tail giving an
    // empty copy; "abcdef" at index 2 is stored as "cdef" at index 0.
    uint32_t head = series::index_of(&k) < length ? series::index_of(&k) : length;
    node_t copied = memory::copy_part(s, head, length - head);
    key->header = k.header;
    key->data1 = 0;
    key->data2 = copied;
    key->data3 = 0;
    (void)unit;
  }
}

void give_out_key(cell* key) {
  clear_new_line(key);
  uint32_t t = type_of(key);
  if (!is_any_string(t) && t != type::binary) return;
  series_buffer* s = memory::buffer_of(series::node_of(key));
  // Stored text keys sit at index 0, so the whole series is copied; the stored header is then put
  // back over the new cell.
  cell copy = series::make(t, memory::copy_part(s, 0, s->length()));
  copy.header = key->header;
  *key = copy;
}

cell* init_cell(cell* c, const cell* block, uint32_t size, bool adopt) {
  // Keeps the target cell's header flags other than its type and new-line marker.
  uint32_t flags = c->header & ~type_mask & ~new_line_flag;
  cell b;
  if (block && adopt) {
    b = *block;
    set_type(&b, type::block);
    b.data1 = 0;
    series_buffer* s = memory::buffer_of(series::node_of(&b));
    // The adopted block's cells lose their new-line markers in place, and its length becomes the
    // table's size.
    for (cell* p = s->cells_rw(); p < s->cells_tail(); ++p) clear_new_line(p);
    size = s->length();
    *c = b;
  } else if (block) {
    cell src = *block;
    cell* copied = block::copy_cells(&src, false, false);
    b = *copied;
    set_type(&b, type::block);
    series_buffer* s = memory::buffer_of(series::node_of(&b));
    for (cell* p = s->cells_rw(); p < s->cells_tail(); ++p) clear_new_line(p);
    size = s->length();
    *c = b;  // keeps the block reachable while the table is made
    // The copy was made on the stack; once *c holds it, the stack slot is given back.
    stack::top = copied;
  } else {
    // No block given: a new empty block of `size` cells.
    block::init_cell(&b, size);
    *c = b;
  }
  // The hashtable is built over the block's cells, and the header then becomes map!.
  node_t table = hashtable::create(size, series::node_of(&b), hashtable::map_block, 1);
  c->header = flags | type::map;
  c->data1 = 0;
  c->data2 = b.data2;
  c->data3 = table;
  return c;
}

cell* put_pairs(cell* m, const cell* block, bool case_) {
  cell spec = *block;
  int32_t n = block::rs_length(&spec);
  if (n < 0) n = 0;
  if (n % 2 != 0) fire(err::script_invalid_arg, &spec);
  // One growth for the whole block.
  series_buffer* s = entries(m);
  uint64_t need = uint64_t(s->tail) + uint64_t(n) * sizeof(cell);
  // Grows the entry series once to fit every pair of the spec, instead of growing it pair by pair.
  if (need > s->size) memory::expand_series_copy(s, static_cast<uint32_t>(memory::round16(need)));
  for (int32_t i = 0; i + 1 < n; i += 2) {
    cell key = *(block::rs_head(&spec) + i);
    cell value = *(block::rs_head(&spec) + i + 1);
    put_value(m, &key, &value, case_, nullptr);
    if (block::rs_length(&spec) < n) break;  // the spec shrank under us
  }
  return m;
}

bool foreach_next(cell* words, cell* series, uint32_t count) {
  cell map = *series;
  bool any = false;
  uint32_t n = cell_count(&map);
  // The series cell's data1 is a cell index into the entries, not a pair count.
  uint32_t at = series->data1;
  for (uint32_t w = 0; w < count; ++w) {
    cell word = *(block::rs_head(words) + w);
    uint32_t wt = type_of(&word);
    if (wt != type::word && wt != type::set_word && wt != type::get_word && wt != type::lit_word)
      fire(err::script_invalid_arg, &word);
    // Each even word is a key word and first skips removed pairs; the odd word after it takes the
    // value at the next cell.
    if (w % 2 == 0)
      while (at + 1 < n && !live_at(&map, at)) at += 2;
    cell v{type::none, 0, 0, 0};
    // With count 2 and the pair at 0 removed, the first word skips to 2 and takes that key, and
    // the second takes the value at 3, leaving the position at 4.
    if (at < n) {
      v = *entry_cell(&map, at);
      if (w % 2 == 0) {
        as_word_key(&v);
        give_out_key(&v);
      }
      clear_new_line(&v);
      ++at;
      any = true;
    }
    context::set_value(&word, &v);
    // The count is read again after each word is set, in case the entries changed.
    n = cell_count(&map);
  }
  // The moved position is stored back so that the next step resumes there.
  series->data1 = at;
  return any;
}

void mark_payload(cell* c) {
  // The entries are always marked, and the table only when data3 holds one.
  collector::mark_series(&c->data2);
  if (c->data3) collector::mark_series(&c->data3);
}

void init() {
  registry::add(type::map, {.make = make,
                            .reflect = reflect,
                            .to = to,
                            .form = form,
                            .mold = mold,
                            .eval_path = eval_path,
                            .compare = compare,
                            .clear = clear,
                            .copy = copy,
                            .find = find,
                            .length_q = length_q,
                            .put = put,
                            .remove = remove,
                            .select = select});
  // The collector reaches the entry series and the table through mark_payload.
  collector::set_type_marker(type::map, mark_payload);
}

}  // namespace kaz::map
