// The action slots of object!: reflection, text, paths, comparison, copy, select, put, modify.
#include "core/actions.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/object.h"
#include "core/object_internal.h"
#include "core/ownership.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"
#include "memory/cycle_stack.h"
#include "runtime/fire.h"

namespace kaz::object {

namespace {

// The one shared none cell: eval_path hands out its address for a get at the tail of a path whose
// field is absent or unset, so callers must not write through that result.
const cell none_value = none_type::make();

// Words match when their symbols resolve to the same id, so spelling variants that resolve
// together count as one name in every field lookup and comparison here.
inline bool same_word(uint32_t a, uint32_t b) { return symbol::resolve(a) == symbol::resolve(b); }

inline bool is_handler(uint32_t sym) {
  return same_word(sym, words::sym.on_change) || same_word(sym, words::sym.on_deep_change);
}

// The four word types accepted as a path element by eval_path and as a key by select.
inline bool is_word_key(uint32_t t) {
  return t == type::word || t == type::set_word || t == type::get_word || t == type::lit_word;
}

inline uint32_t text_length(node_t out) { return memory::buffer_of(out)->length(); }

// Each level adds four spaces. mold_object calls this again for the closing bracket's line.
void indentation(node_t out, int32_t levels) {
  for (int32_t k = 0; k < levels; ++k) string::append_ascii(out, "    ");
}

[[noreturn]] void invalid_arg(const cell* v) {
  // The value is copied to a local cell, and that copy is what the error carries.
  cell a = *v;
  fire(err::script_invalid_arg, &a);
}

// Leaves a block built on the stack as the result in `out` and drops what was pushed.
cell* block_result(cell* out, uint32_t base) {
  *out = *stack::at_index(base);
  // The result cell is read out first. Then the stack top goes back to base, which drops the block
  // and anything pushed above it.
  stack::top = stack::at_index(base);
  return out;
}

// form prints the fields without brackets at indent 0 and leaves out the handler fields, since all
// is false.
int32_t form(cell* o, cell* buffer, cell* part, int32_t limit) {
  return serialize_body(o, buffer, false, false, part, limit, 0);
}

int32_t mold(cell* o, cell* buffer, const mold_options& how, int32_t limit, int32_t indent) {
  return mold_object(o, buffer, "make object! [", how, limit, indent);
}

// Only a word! key is accepted; any other key raises invalid-key-type naming the key's datatype.
// The value is stored through the path setter, so a word the object lacks raises invalid-path and
// fields are never added. The value set is then left in o as the result.
cell* put(cell* o, cell* key, cell* value, bool case_) {
  if (type_of(key) != type::word) {
    cell dt = datatype_type::make(type_of(key));
    fire(err::script_invalid_key_type, &dt);
  }
  cell k = *key;
  cell v = *value;
  cell path = none_value;
  eval_path(o, &k, &v, &path, nullptr, nullptr, 0, case_, false, true);
  *o = v;
  return o;
}

// modify knows three fields: changed (value must be none) clears the set-marks that reflect's
// changed reads, owner makes the object own all its fields' series, and owned takes a block or
// none. Any other field raises invalid-arg.
cell* modify(cell* o, cell* field, cell* value, bool) {
  cell f = *field;
  if (!is_any_word(type_of(&f))) invalid_arg(&f);
  if (same_word(word::symbol_of(&f), words::sym.changed)) {
    if (type_of(value) != type::none) invalid_arg(value);
    context::clear_word_marks(o->data1);
    return o;
  }
  if (same_word(word::symbol_of(&f), words::sym.owner)) {
    own_fields(o, nullptr);
    return o;
  }
  if (same_word(word::symbol_of(&f), words::sym.owned)) {
    cell v = *value;
    if (type_of(&v) == type::none) {
      disown_fields(o);
    } else if (type_of(&v) == type::block) {
      // [owner word]: what the object holds belongs to that owner's field, as for a series;
      // a block of field words makes the object the owner of those fields.
      const cell* h = block::rs_head(&v);
      if (block::rs_length(&v) >= 2 && type_of(h) == type::object && is_any_word(type_of(h + 1))) {
        cell owner = h[0], word = h[1];
        ownership::set_owner(o, &owner, &word);
      } else {
        own_fields(o, &v);
      }
    } else {
      invalid_arg(&v);
    }
    return o;
  }
  invalid_arg(&f);
}

}  // namespace

int32_t serialize_body(const cell* object, cell* buffer, bool all, bool flat, cell* part,
                       int32_t limit, int32_t indent) {
  cell obj = *object;
  node_t ctx = obj.data1;
  // The guard marks this context while its values are molded, so compare_objects can see it as
  // already being visited.
  cycle_guard guard(ctx);
  node_t out = series::node_of(buffer);
  bool first = true;
  for (uint32_t i = 0; i < context::size(ctx); ++i) {
    // The limit is checked only before a field starts. One field's text can therefore run past it,
    // and the limit can go negative.
    if (part && limit <= 0) break;
    cell w;
    context::word_at(ctx, i, &w);
    if (!all && is_handler(word::symbol_of(&w))) continue;
    uint32_t before = text_length(out);
    if (flat) {
      if (!first) string::append_ascii(out, " ");
    } else {
      // In a nested body (indent > 0) the first field also starts on a new line, so the opener is
      // followed by a line break.
      if (!first || indent > 0) string::append_ascii(out, "\n");
      indentation(out, indent);
    }
    first = false;
    cell name = series::make(type::string, symbol::name_string(word::symbol_of(&w)));
    string::append_string(out, &name);
    string::append_ascii(out, ": ");
    cell v = context::values(ctx)[i];
    // A word value gets a quote so that loading the text gives back the word instead of evaluating
    // it.
    if (type_of(&v) == type::word) string::append_ascii(out, "'");
    // The name, separator and quote count against the limit. Example: field a on the first flat
    // pass appends "a: " (3 chars), so a limit of 10 becomes 7 before the value is molded.
    limit -= static_cast<int32_t>(text_length(out) - before);
    // The value's own new-line flag is cleared on the copy, so the value stays on the same line as
    // its name.
    v.header &= ~new_line_flag;
    limit = actions::mold(&v, buffer, {.all = all, .flat = flat, .part = part}, limit, indent);
  }
  return limit;
}

int32_t mold_object(const cell* object, cell* buffer, const char* opener,
                    const mold_options& how, int32_t limit, int32_t indent) {
  node_t out = series::node_of(buffer);
  // A context already being molded is written as a cycle marker and not expanded again.
  if (cycle_stack::emit_marker(object, out, &limit, true)) return limit;
  if (how.only) return serialize_body(object, buffer, how.all, how.flat, how.part, limit, indent);
  uint32_t start = text_length(out);
  string::append_ascii(out, opener);
  limit -= static_cast<int32_t>(text_length(out) - start);
  uint32_t before = text_length(out);
  limit = serialize_body(object, buffer, how.all, how.flat, how.part, limit, indent + 1);
  uint32_t closing = text_length(out);
  // closing > before only when the body wrote text, so an empty object molds as `make object! []`
  // with no line break.
  if (!how.flat && closing > before) {
    string::append_ascii(out, "\n");
    indentation(out, indent);
  }
  string::append_ascii(out, "]");
  // The closing newline, indentation and bracket are charged to the limit as well.
  return limit - static_cast<int32_t>(text_length(out) - closing);
}

// Each reflected value overwrites the object cell. words, changed, values and body are built as
// blocks on the data stack; class, owner and events? are scalars; any other field raises
// internal-not-done.
cell* reflect(cell* object, uint32_t field) {
  cell o = *object;
  node_t ctx = o.data1;
  uint32_t n = context::size(ctx);
  uint32_t base = stack::index_of(stack::top);
  if (same_word(field, words::sym.words) || same_word(field, words::sym.changed)) {
    bool changed_only = same_word(field, words::sym.changed);
    cell* b = block::push_only(n);
    for (uint32_t i = 0; i < n; ++i) {
      // For changed, only slots whose set-mark is on are listed; modify with changed clears those
      // marks.
      if (changed_only && !context::marked_set(ctx, i)) continue;
      cell w;
      context::word_at(ctx, i, &w);
      block::append_copy(b, &w);
    }
    return block_result(object, base);
  }
  if (same_word(field, words::sym.values)) {
    cell* b = block::push_only(n);
    for (uint32_t i = 0; i < n; ++i) {
      cell v = context::values(ctx)[i];
      block::append_copy(b, &v);
    }
    return block_result(object, base);
  }
  if (same_word(field, words::sym.body)) {
    cell* b = block::push_only(2 * n);
    for (uint32_t i = 0; i < n; ++i) {
      cell w;
      context::word_at(ctx, i, &w);
      // body gives each field as a set-word that starts a new line. Word and path values become
      // lit-word and lit-path, so evaluating the body yields the same values.
      w.header = type::set_word | new_line_flag;
      block::append_copy(b, &w);
      cell v = context::values(ctx)[i];
      v.header &= ~new_line_flag;
      if (type_of(&v) == type::word) set_type(&v, type::lit_word);
      if (type_of(&v) == type::path) set_type(&v, type::lit_path);
      block::append_copy(b, &v);
    }
    return block_result(object, base);
  }
  if (same_word(field, words::sym.class_)) {
    *object = integer_type::make(static_cast<int32_t>(o.data2));
  } else if (same_word(field, words::sym.owner)) {
    *object = logic_type::make(context::header_cell(ctx)->header & context_flag::owned);
  } else if (same_word(field, words::sym.events_q)) {
    *object = logic_type::make(o.data3);
  } else {
    fire(err::internal_not_done);
  }
  return object;
}

const cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t, bool,
                bool get, bool tail) {
  cell o = *parent;
  node_t ctx = o.data1;
  if (!is_word_key(type_of(element))) fire(err::script_invalid_path, path, element);
  int32_t index = static_cast<int32_t>(word::index_of(element));
  // A cached binding is trusted only when it points at this context and is resolved. Otherwise the
  // symbol is searched, and a hit rebinds the element in place so the next evaluation skips the
  // search.
  if (word::context_of(element) != ctx || word::index_of(element) == context::unresolved) {
    index = context::find_symbol(ctx, word::symbol_of(element), true);
    if (index >= 0) {
      element->data1 = ctx;
      element->data3 = static_cast<uint32_t>(index);
    }
  }
  if (value) {
    // A set on a missing field or on self raises invalid-path. A set never adds a field.
    if (index < 0 || same_word(word::symbol_of(element), words::sym.self))
      fire(err::script_invalid_path, path, element);
    cell w = *element;
    context::set_in(&w, value, ctx, true);
    return value;
  }
  const cell* held = context::values_held(ctx);
  // An absent or unset field gives none for a get at the path's tail, invalid-path at any other
  // tail access, and unset-path before the tail.
  if (index < 0 || type_of(held + index) == type::unset) {
    if (get && tail) return const_cast<cell*>(&none_value);
    if (tail) fire(err::script_invalid_path, path, element);
    fire(err::script_unset_path, path, element);
  }
  return context::real_slot(ctx, held, static_cast<uint32_t>(index));
}

int32_t compare_objects(const cell* a_in, const cell* b_in, int32_t op) {
  cell a = *a_in;
  cell b = *b_in;
  // One context is equal to itself; for same any other pair is unequal (-1).
  if (a.data1 == b.data1) return 0;
  if (op == actions::op::same) return -1;
  // If a is already being visited by an outer comparison, the answer is 0 when b is too and -1
  // otherwise. This stops recursion through cyclic objects.
  if (cycle_guard::contains(a.data1)) return cycle_guard::contains(b.data1) ? 0 : -1;
  uint32_t na = context::size(a.data1), nb = context::size(b.data1);
  // Field counts order first, so an object with 2 fields sorts before one with 3, whatever their
  // values.
  if (na != nb) return na < nb ? -1 : 1;
  // Both sides are marked: a cycle met on one side only is an order, on both an equality.
  cycle_guard guard(a.data1), guard_b(b.data1);
  for (uint32_t i = 0; i < na; ++i) {
    uint32_t sa = symbol::resolve(word::symbol_of(&context::words(a.data1)[i]));
    uint32_t sb = symbol::resolve(word::symbol_of(&context::words(b.data1)[i]));
    // Field names are compared by resolved symbol id, in context order.
    if (sa != sb) return sa < sb ? -1 : 1;
    cell x = context::values(a.data1)[i];
    cell y = context::values(b.data1)[i];
    uint32_t tx = type_of(&x), ty = type_of(&y);
    auto number = [](uint32_t t) { return t == type::integer || t == type::float_ || t == type::percent; };
    // Different types are ordered by type number. The exceptions are any two word types and any
    // two of integer, float and percent, which go on to compare_direct.
    if (tx != ty && !(is_any_word(tx) && is_any_word(ty)) && !(number(tx) && number(ty)))
      return tx < ty ? -1 : 1;
    int32_t r = actions::compare_direct(&x, &y, op);
    if (r != 0) return r;
  }
  return 0;
}

cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types) {
  // A /part argument raises invalid-refine-arg. A copy always gets on-set info of its own.
  if (part) {
    cell w;
    words::global_word(words::sym.part, &w);
    cell p = *part;
    fire(err::script_invalid_refine_arg, &w, &p);
  }
  copy_context(value, result, deep, types, true);
  return result;
}

cell* select(cell* o, cell* key, const find_options&) {
  // A key that is not a word type raises invalid-type. The field's value, or none, replaces the
  // object cell.
  if (!is_word_key(type_of(key))) {
    cell dt = datatype_type::make(type_of(key));
    fire(err::script_invalid_type, &dt);
  }
  cell k = *key;
  select_word(o, &k, o);
  return o;
}

namespace {

int32_t compare(cell* a, cell* b, int32_t op) {
  // Only an object! right side is compared; any other type, error! and port! included, returns -2
  // at once.
  if (type_of(b) != type::object) return -2;
  return compare_objects(a, b, op);
}

}  // namespace

void mark_payload(cell* c) {
  collector::mark_context(&c->data1);
  // The on-set node is marked only when present; 0 means the object has none.
  if (c->data3) collector::mark_node(&c->data3);
}

namespace {

// A stand-in in a method field (object_methods.cpp): its frozen body, its spec, and the copy
// or object it names (function.h).
void mark_stand_in(cell* c) {
  collector::mark_series(&c->data1);
  collector::mark_series(&c->data2);
  // The third slot is a context only when it is non-zero.
  if (c->data3) collector::mark_context(&c->data3);
}

}  // namespace

void init() {
  // The deep-change handler and method plans are set up before object! is registered.
  install_deep_change_handler();
  init_method_plans();
  registry::add(type::object, {.make = make,
                               .reflect = reflect,
                               .form = form,
                               .mold = mold,
                               .eval_path = eval_path,
                               .compare = compare,
                               .copy = copy,
                               .put = put,
                               .select = select,
                               .modify = modify});
  collector::set_type_marker(type::object, mark_payload);
  // stand_in cells get a marker of their own, since their slots hold series and not a context.
  collector::set_type_marker(type::stand_in, mark_stand_in);
}

}  // namespace kaz::object
