// error!: making errors from the catalogue and from specs, raising them, and the type's slots.
#include "core/error.h"

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error_internal.h"
#include "core/evaluator.h"
#include "core/object.h"
#include "core/object_internal.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "memory/collector.h"

namespace kaz::error {

// The error being raised: raise stores it here just before throwing language_error, and mark_roots
// keeps its context alive while the exception unwinds.
cell in_flight = unset_type::make();

namespace {

node_t prototype = 0;  // the context every error copies (a root)

// The order matches the field indexes: init adds these words in this order, so the k-th word of
// the prototype is field k, which make_blank and field_of rely on when they index the values
// directly.
const char* const field_names[field::count] = {"code", "type", "id",    "arg1",  "arg2",
                                               "arg3", "near", "where", "stack", "files"};

// Registered by init; the prototype is marked only once it is set.
void mark_roots() {
  collector::mark_values(&in_flight, &in_flight + 1);
  if (prototype) collector::mark_context(&prototype);
}

// Fills code, type and id from a category index and an id position.
void set_entry(const cell* e, uint32_t c, uint32_t k) {
  // The code packs the category and the id position as category*100 + position; for example, c = 3
  // and k = 12 give 312, which create and make_from_spec split back with /100 and %100.
  cell code = integer_type::make(static_cast<int32_t>(c * 100 + k));
  set_field(e, field::code, &code);
  cell t, i;
  node_t category = category_context(c);
  // If the category context exists and holds a word at k past its fixed_fields leading words, type
  // and id are those words. Otherwise defined_words supplies them.
  if (category && k + fixed_fields < context::size(category)) {
    context::word_at(categories(), c, &t);
    context::word_at(category, k + fixed_fields, &i);
  } else {
    defined_words(c, k, &t, &i);
  }
  set_field(e, field::type, &t);
  set_field(e, field::id, &i);
}

// A new error! from the prototype, every field none.
void make_blank(cell* out) {
  // Each error gets its own clone of the prototype's context. The owner cell is then pointed back
  // at the new error! value.
  node_t ctx = context::clone(prototype, context::kind_object);
  cell* vals = context::values_rw(ctx);
  for (uint32_t k = 0; k < field::count; ++k) vals[k] = none_type::make();
  *out = cell{type::error, ctx, class_id, 0};
  *context::owner_cell_rw(ctx) = *out;
}

}  // namespace

const cell* field_of(const cell* e, uint32_t index) { return values_of(e) + index; }
cell* field_rw(const cell* e, uint32_t index) { return values_rw(e) + index; }

// A null argument becomes none, so arg1 to arg3 are always set.
void create(cell* out, err e, const cell* arg1, const cell* arg2, const cell* arg3) {
  const err_info& info = error_info(e);
  cell args[3];
  const cell* given[3] = {arg1, arg2, arg3};
  for (int k = 0; k < 3; ++k) args[k] = given[k] ? *given[k] : none_type::make();
  cell made;
  make_blank(&made);
  set_entry(&made, info.code / 100, info.code % 100);
  for (uint32_t k = 0; k < 3; ++k) set_field(&made, field::arg1 + k, &args[k]);
  *out = made;
}

void make_from_spec(cell* out, const cell* spec_in) {
  cell spec = *spec_in;
  // The blank error lives on the stack from base, so the evaluation of a set-word spec cannot lose
  // it. Everything pushed after it is dropped at the end.
  uint32_t base = stack::index_of(stack::top);
  cell* e = stack::reserve_cell();
  make_blank(e);
  // Raises invalid-spec-field, naming the field word (type or id) that could not be resolved.
  auto bad_field = [](const cell& word) {
    cell w = word;
    fire(err::script_invalid_spec_field, &w);
  };
  switch (type_of(&spec)) {
    case type::integer: {
      auto code = integer_type::value_of(&spec);
      // Rejects a negative code, a category past the catalogue, or a position past that category's
      // ids. For example, 312 needs category 3 to have more than 12 ids.
      if (code < 0 || static_cast<uint32_t>(code / 100) >= category_count() ||
          static_cast<uint32_t>(code % 100) >= id_count(static_cast<uint32_t>(code / 100)))
        fire(err::script_out_of_range, &spec);
      set_entry(e, static_cast<uint32_t>(code / 100), static_cast<uint32_t>(code % 100));
      break;
    }
    case type::block: {
      int32_t n = block::rs_length(&spec);
      uint32_t first = n > 0 ? type_of(block::rs_head(&spec)) : type::unset;
      cell t, i;
      if (first == type::word) {
        t = *block::rs_head(&spec);
        // A lone word names no id. It is reported as a bad type if it is not a category, and
        // otherwise as a bad id.
        if (n < 2) {
          if (category_of(&t) < 0) bad_field(words::word.type);
          bad_field(words::word.id);
        }
        i = *(block::rs_head(&spec) + 1);
      } else if (first == type::set_word) {
        // The spec is bound to the error's own context, with `self` bound to it, and evaluated.
        // Then type and id are read back from the fields it set.
        context::bind_block(e->data1, &spec, true);
        uint32_t mark = stack::index_of(stack::top);
        flow f = evaluator::eval_block(&spec, false);
        stack::top = stack::at_index(mark);
        raise_exit(f);
        // The error is re-read by its stack index after evaluation, rather than through the
        // earlier pointer.
        e = stack::at_index(base);
        t = *field_of(e, field::type);
        i = *field_of(e, field::id);
      } else {
        fire(err::internal_invalid_error);
      }
      int32_t c = type_of(&t) == type::word ? category_of(&t) : -1;
      if (c < 0) bad_field(words::word.type);
      // In the set-word form, an id left as none gets past this check. It then gets k = -1 and is
      // reported as a bad id field.
      if (type_of(&i) != type::word && (first == type::word || type_of(&i) != type::none))
        fire(err::script_invalid_arg, &i);
      int32_t k = type_of(&i) == type::word ? id_of(static_cast<uint32_t>(c), &i) : -1;
      if (k < 0) bad_field(words::word.id);
      set_entry(stack::at_index(base), static_cast<uint32_t>(c), static_cast<uint32_t>(k));
      break;
    }
    case type::string:
      // A string spec becomes a user message, with the string as arg1. This replaces the blank
      // error made above.
      create(e, err::user_message, &spec, nullptr, nullptr);
      break;
    default: {
      cell dt = datatype_type::make(type::error);
      fire(err::script_bad_make_arg, &dt, &spec);
    }
  }
  *out = *stack::at_index(base);
  stack::top = stack::at_index(base);
}

std::string type_name(const cell* e) {
  const cell* t = field_of(e, field::type);
  // Yields an empty string when the field does not hold a word of any kind.
  return is_any_word(type_of(t)) ? std::string(symbol::spelling(word::symbol_of(t))) : std::string();
}

std::string id_name(const cell* e) {
  const cell* t = field_of(e, field::id);
  return is_any_word(type_of(t)) ? std::string(symbol::spelling(word::symbol_of(t))) : std::string();
}

void raise(const cell* e_in) {
  cell e = *e_in;
  // Missing where, near and stack fields are filled from the current call. Near is kept only when
  // near_code gives a block.
  if (type_of(field_of(&e, field::where)) == type::none) {
    cell name;
    stack::get_call_name(&name);
    set_field(&e, field::where, &name);
  }
  if (type_of(field_of(&e, field::near)) == type::none) {
    cell near;
    evaluator::near_code(&near);
    if (type_of(&near) == type::block) set_field(&e, field::near, &near);
  }
  if (type_of(field_of(&e, field::stack)) != type::block) {
    auto top = static_cast<uint32_t>(stack::frame_top - stack::frame_bottom);
    cell level = integer_type::make(static_cast<int32_t>(top));
    set_field(&e, field::stack, &level);
    // The deepest frame count recorded by any raised error is kept in error_frames_end.
    if (top > stack::error_frames_end) stack::error_frames_end = top;  // kept readable
  }
  uint32_t code = static_cast<uint32_t>(integer_type::value_of(field_of(&e, field::code)));
  // A code field that is not an integer makes the thrown id internal_invalid_error.
  err id = type_of(field_of(&e, field::code)) == type::integer ? entry_of_code(code)
                                                                : err::internal_invalid_error;
  // A trace callback needs frames: not while the stacks are full.
  if (id != err::internal_stack_overflow) evaluator::trace_error(&e);
  // Set before the throw, so whoever catches language_error can read the full error here.
  in_flight = e;
  throw language_error(id);
}

namespace {

cell* make(cell* proto, cell* spec, uint32_t) {
  make_from_spec(proto, spec);
  return proto;
}

int32_t form_slot(cell* e, cell* buffer, cell*, int32_t limit) { return form(e, buffer, limit); }

int32_t mold_slot(cell* e, cell* buffer, const mold_options& how, int32_t limit, int32_t indent) {
  return object::mold_object(e, buffer, "make error! [", how, limit, indent);
}

int32_t compare(cell* a, cell* b, int32_t op) {
  // Returns -2 when the other value is not an error!.
  if (type_of(b) != type::error) return -2;
  return object::compare_objects(a, b, op);
}

}  // namespace

void init_type() {
  registry::add(type::error, {.make = make,
                              .form = form_slot,
                              .mold = mold_slot,
                              .eval_path = object::eval_path,
                              .compare = compare},
                inherited(slot::reflect, slot::copy, slot::select));
  collector::set_type_marker(type::error, object::mark_payload);
}

bool ready() { return prototype != 0; }

namespace {
// The raiser `fire` calls once the prototype exists.
[[noreturn]] void raise_new(err e, const cell* arg1, const cell* arg2, const cell* arg3) {
  cell made;
  create(&made, e, arg1, arg2, arg3);
  cell* kept = stack::push(&made);  // on the stack while where and near are filled in
  raise(kept);
}
}  // namespace

void init() {
  // Repeated calls do nothing once the prototype exists.
  if (prototype) return;
  collector::add_mark_callback(mark_roots);
  node_t proto = context::create(field::count, false, false, 0, context::kind_object);
  for (const char* name : field_names) context::add_word(proto, symbol::make(name));
  build_catalogue();
  // The prototype is published and the raiser installed only after the catalogue is built. Until
  // then ready() is false, and fire does not reach raise_new, which clones the prototype.
  prototype = proto;
  set_error_raiser(raise_new);
}

}  // namespace kaz::error
