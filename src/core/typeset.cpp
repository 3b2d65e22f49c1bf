// typeset!: building sets from datatypes and typeset words, counting and forming them, and the
// type's slots.
#include "core/scalar_cell.h"
#include "core/typeset.h"

#include "core/block_storage.h"
#include "core/context.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "runtime/fire.h"
#include "runtime/runtime_error.h"

namespace kaz::typeset {

namespace {

// Unions another typeset into ts word by word; ts keeps its own header.
void merge(cell* ts, const cell* other) {
  ts->data1 |= other->data1;
  ts->data2 |= other->data2;
  ts->data3 |= other->data3;
}

}  // namespace

// A word is looked up once and its value used, so a word whose value is another word raises
// invalid-arg. Datatype ids of 96 or more set no bit, because add ignores them. Errors name the
// element as given, not its value.
void add_word(cell* ts, const cell* element) {
  const cell* v = element;
  if (type_of(v) == type::word) {
    v = context::get_value(v);
    if (type_of(v) == type::unset) fire(err::script_no_value, element);
  }
  if (type_of(v) == type::typeset) {
    merge(ts, v);
  } else if (type_of(v) == type::datatype_) {
    add(ts, datatype_type::id_of(v));
  } else {
    fire(err::script_invalid_arg, element);
  }
}

// Only ids 1 to registry::highest_id() are counted, so bits for id 0 and for ids past the highest
// registered one, as set by make_default or complement, never add to the result.
uint32_t count_types(const cell* ts) {
  uint32_t n = 0;
  for (uint32_t t = 1; t <= registry::highest_id(); ++t)
    if (has(ts, t)) ++n;
  return n;
}

namespace {

// Serves both make and to. A typeset spec is copied with its header reset. A block is gathered
// into a cleared local and written to proto only after every element was added, so a failing
// element leaves proto as it was.
cell* make(cell* proto, cell* spec, uint32_t) {
  if (type_of(spec) == type::typeset) {
    *proto = *spec;
    proto->header = type::typeset;
    return proto;
  }
  if (type_of(spec) != type::block) {
    cell dt = datatype_type::make(type::typeset);
    fire(err::script_bad_to_arg, &dt, spec);
  }
  cell ts;
  clear(&ts);
  cell b = *spec;
  for (int32_t i = 0; i < block::rs_length(&b); ++i) {
    cell e = *(block::rs_head(&b) + i);
    add_word(&ts, &e);
  }
  *proto = ts;
  return proto;
}

// Unless only is set, output is make typeset! [ ... ] with names in id order, and the 15 taken off
// limit is that prefix's length. With part set, output stops before the next name once limit
// reaches zero, leaving the bracket open.
int32_t serialize(cell* ts, cell* buffer, bool only, cell* part, int32_t limit) {
  node_t out = series::node_of(buffer);
  if (!only) {
    string::append_ascii(out, "make typeset! [");
    limit -= 15;
  }
  bool any = false;
  for (uint32_t t = 1; t <= registry::highest_id(); ++t) {
    if (!has(ts, t)) continue;
    if (part && limit <= 0) return limit;
    string::append_ascii(out, registry::name(t));
    string::append_ascii(out, " ");
    limit -= static_cast<int32_t>(registry::name_length(t) + 2);
    any = true;
  }
  // Drops the space after the last name, either by moving the tail back one unit or by removing
  // the last character before the bracket; an empty set molds as make typeset! [].
  series_buffer* s = memory::buffer_of(out);
  if (only) {
    if (any) s->tail -= s->unit();
  } else if (any) {
    string::remove_part(out, s->length() - 1, 1);
    string::append_ascii(out, "]");
  } else {
    string::append_ascii(out, "]");
  }
  return limit;
}

int32_t form(cell* v, cell* buffer, cell* part, int32_t limit) {
  return serialize(v, buffer, false, part, limit);
}

int32_t mold(cell* v, cell* buffer, const mold_options& how, int32_t limit, int32_t) {
  return serialize(v, buffer, how.only, how.part, limit);
}

// Any b that is not a typeset, and any unlisted op, answers -2. Ops 7 and 8 order the sets by
// count_types, so two different sets of equal size compare as 0.
int32_t compare(cell* a, cell* b, int32_t op) {
  if (type_of(b) != type::typeset) return -2;
  switch (op) {
    case 0: case 1: case 2: case 9: case 12:
      return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3 ? 0 : 1;
    case 7: case 8: {
      uint32_t x = count_types(a), y = count_types(b);
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
      return -2;
  }
}

}  // namespace

// The result replaces the first argument in its stack slot, and a datatype b becomes a one-bit set
// first. For a = {1 2} and b = {2 3}, code 11 gives {1} and code 7 gives {1 3}.
void set_operation(int32_t code) {
  cell* a = stack::arguments;
  cell* b = a + 1;
  cell other;
  if (type_of(b) == type::datatype_) {
    clear(&other);
    add(&other, datatype_type::id_of(b));
  } else if (type_of(b) == type::typeset) {
    other = *b;
  } else {
    fire(err::script_invalid_arg, b);
  }
  switch (code) {
    case 5: case 9:
      merge(a, &other);
      break;
    case 6: case 10:
      a->data1 &= other.data1, a->data2 &= other.data2, a->data3 &= other.data3;
      break;
    case 7: case 12:
      a->data1 ^= other.data1, a->data2 ^= other.data2, a->data3 ^= other.data3;
      break;
    case 11:
      a->data1 &= ~other.data1, a->data2 &= ~other.data2, a->data3 &= ~other.data3;
      break;
    case 8:
      break;  // unique: the first argument itself
    default:
      sysrt::quit_with_code(101, sysrt::code_address(&set_operation));
  }
  stack::top = stack::arguments + 1;
}

namespace {

void and_t() { set_operation(6); }
void or_t() { set_operation(5); }
void xor_t() { set_operation(7); }

// Flips all 96 bits in place, so unset!'s bit and the bits past the highest id become set too.
cell* complement(cell* v) {
  v->data1 = ~v->data1;
  v->data2 = ~v->data2;
  v->data3 = ~v->data3;
  return v;
}

// The options are ignored, and the logic result overwrites the first argument slot.
cell* find(cell* ts, cell* value, const find_options&) {
  if (type_of(value) != type::datatype_) fire(err::script_invalid_arg, value);
  bool r = has(ts, datatype_type::id_of(value));
  cell* out = stack::arguments;
  out->header = type::logic;
  out->data1 = r ? 1 : 0;
  return out;
}

}  // namespace

void make_default(cell* ts) {
  ts->header = type::typeset;
  ts->data1 = ts->data2 = ts->data3 = 0xFFFFFFFF;
  map_bytes(ts)[type::unset >> 3] &= uint8_t(~(0x80u >> (type::unset & 7)));
}

// Global words are appended to a block pushed on the stack; after the cell is copied out, the top
// goes back to base.
void to_block(const cell* ts_in, cell* block_cell) {
  cell ts = *ts_in;
  uint32_t base = stack::index_of(stack::top);
  cell* b = block::push_only(4);
  for (uint32_t t = 1; t <= registry::highest_id(); ++t) {
    if (!has(&ts, t)) continue;
    cell w;
    context::intern_global(symbol::make(registry::name(t)), &w);
    block::append_copy(b, &w);
  }
  *block_cell = *b;
  stack::top = stack::at_index(base);
}

// Unlike add_word, a word with no value is not singled out: its unset value falls through to
// invalid-type-spec, which names the element as written.
void make_from_spec(cell* ts, cell* type_block) {
  clear(ts);
  cell b = *type_block;
  for (int32_t i = 0; i < block::rs_length(&b); ++i) {
    cell e = *(block::rs_head(&b) + i);
    const cell* v = &e;
    if (type_of(v) == type::word) v = context::get_value(v);
    if (type_of(v) == type::datatype_) {
      add(ts, datatype_type::id_of(v));
    } else if (type_of(v) == type::typeset) {
      merge(ts, v);
    } else if (type_of(v) != type::block) {
      fire(err::script_invalid_type_spec, &e);
    }
  }
}

void init() {
  registry::add(type::typeset, {.make = make,
                                .to = make,
                                .form = form,
                                .mold = mold,
                                .compare = compare,
                                .and_t = and_t,
                                .complement = complement,
                                .or_t = or_t,
                                .xor_t = xor_t,
                                .find = find});
}

}  // namespace kaz::typeset
