// The stack entries of the actions: each takes its arguments off the evaluation stack and calls
// the implementation of the first argument's datatype.
#include "natives/action_dispatch.h"

#include "core/action_rows.h"
#include "core/actions.h"
#include "core/builtin_args.h"
#include "core/block_storage.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "datatypes/port.h"
#include "datatypes/series_common.h"
#include "datatypes/simple_types.h"
#include "datatypes/string_actions.h"
#include "eval/arguments.h"
#include "eval/compiled.h"
#include "eval/fast_paths.h"
#include "runtime/fire.h"

namespace kaz::actions {

namespace {

using builtin::arg;
using builtin::ref;
using builtin::ref_arg;
inline const action_row& row_of(const cell* v) { return registry::row(type_of(v)); }

// Stores an implementation's answer as the result (null: it wrote the result slot itself).
inline flow result(const cell* r) {
  if (r && r != stack::arguments) *stack::arguments = *r;
  stack::top = stack::arguments + 1;
  return flow::normal;
}

/*
 * The implementation of slot `s` for a value. A port's actions from 25 (append) on belong to its
 * actor: a port whose actor is a handle takes them from the native actor table the handle
 * designates, where an empty entry raises no-port-action (ports with an actor object never get
 * here: their actions are forwarded first, see port_aware).
 */
template <class F>
[[gnu::noinline]] F port_or_missing_slot(const cell* v, uint32_t s, F action_row::*member) {
  if (s > slot::xor_t && type_of(v) == type::port) {
    if (const action_row* actor = port_type::actor_table(v)) {
      F f = actor->*member;
      if (!f) fire(err::access_no_port_action);
      return f;
    }
  }
  F f = row_of(v).*member;
  if (!f) unsupported(v, s);
  return f;
}
// (the datatype's own row read inline: a port's, or a slot it lacks, out of line)
template <class F>
[[gnu::always_inline]] inline F slot_of(const cell* v, uint32_t s, F action_row::*member) {
  F f = row_of(v).*member;
  if (type_of(v) == type::port || !f) [[unlikely]] return port_or_missing_slot(v, s, member);
  return f;
}

// Whether none of the first n refinements is given (a call without a path passes the table of
// none; an absent refinement's entry is -1, a given one's not negative).
inline bool none_given(const int32_t* refs, uint32_t n) {
  if (refs == interp::binder::no_refinements.refs) return true;
  int32_t given = -1;
  for (uint32_t k = 0; k < n; ++k) given &= refs[k];
  return given < 0;
}

// Whether find's refinements are absent but for /case.
inline bool only_case_given(const int32_t* refs) {
  if (refs == interp::binder::no_refinements.refs) return true;
  int32_t given = -1;
#pragma GCC unroll 16
  for (uint32_t k = 0; k < find_ref::refinement_count; ++k)
    if (k != find_ref::case_) given &= refs[k];
  return given < 0;
}

#define KAZ_SLOT(value, name) auto f = slot_of(value, slot::name, &action_row::name)

// make and to dispatch on the type a datatype! names, else on the prototype's own type.
static_assert(same_ordinal({make_arg::type, to_arg::type}) &&
              same_ordinal({make_arg::spec, to_arg::spec}));
// make or to of anything but an object made from a prototype.
[[gnu::noinline]] flow make_or_to_type(bool to) {
  cell* proto = arg(make_arg::type);
  uint32_t t = type_of(proto) == type::datatype_ ? datatype_type::id_of(proto) : type_of(proto);
  // (a frozen body's literal given as it stands: only an object's make binds it in place)
  if (t != type::object) frozen_runs::escape(arg(make_arg::spec));
  const action_row& row = registry::row(t);
  slot_fn::make f = to ? row.to : row.make;
  if (!f) {
    cell dt = datatype_type::make(t);
    unsupported(&dt, to ? slot::to : slot::make);
  }
  return result(f(proto, arg(make_arg::spec), t));
}

flow make_or_to(bool to) {
  cell* proto = arg(make_arg::type);
  // (an object made from a prototype: object!'s row, called straight)
  if (!to && type_of(proto) == type::object)
    return result(object::make(proto, arg(make_arg::spec), type::object));
  return make_or_to_type(to);
}

// The actions whose slot reads its arguments from the stack and leaves the result in place,
// dispatched on their first argument.
#define KAZ_STACK_SLOT(name, first)                                   \
  flow name(const int32_t*) {                                         \
    slot_of(arg(name##_arg::first), slot::name, &action_row::name)(); \
    stack::top = stack::arguments + 1;                                \
    return flow::normal;                                              \
  }

int32_t count_of(cell* c) {
  if (type_of(c) == type::integer) return integer_type::value_of(c);
  return 0;
}

// A series that keeps its values in a buffer (the only ones /part may count on).
bool buffer_series_q(const cell* v) {
  uint32_t t = type_of(v);
  return (is_any_block(t) || is_any_string(t) || is_buffer_type(t) || t == type::map) &&
         series::node_of(v) != 0;
}

// A series' index, clamped to its buffer's current length.
int32_t clamped_index(const cell* v) {
  const series_buffer* b = memory::buffer_of(series::node_of(v));
  uint32_t unit = b->unit() ? b->unit() : 1;
  uint64_t len = b->used_bytes() / unit;
  return static_cast<int32_t>(series::index_of(v) < len ? series::index_of(v) : len);
}

void invalid_part_arg(cell* value, cell* part) { kaz::series::bad_refine_arg(value, "part", part); }

// The /part argument of append and insert (and change): a count, or a series of the same
// buffer whose index difference is the count (-1 when absent).
int32_t part_count(cell* series, cell* part, bool change) {
  if (!part) return -1;
  bool buffered = buffer_series_q(series);
  if (!change && !buffered) fire(err::script_invalid_part, part);
  if (type_of(part) == type::integer) return integer_type::value_of(part);
  if (!buffered || type_of(part) != type_of(series) ||
      kaz::series::node_of(part) != kaz::series::node_of(series))
    invalid_part_arg(series, part);
  if (change)
    return static_cast<int32_t>(kaz::series::index_of(part)) -
           static_cast<int32_t>(kaz::series::index_of(series));
  return clamped_index(part) - clamped_index(series);
}

// A negative /part count moves the series' head back by as much (not below its start) and
// becomes the distance moved.
int32_t step_back(cell* series, int32_t part) {
  int64_t back = -int64_t(part);  // (the most negative count has no 32-bit opposite)
  int64_t index = kaz::series::index_of(series);
  if (back > index) back = index;
  kaz::series::shift_index(series, -static_cast<int32_t>(back));
  return static_cast<int32_t>(back);
}

// append and insert read their arguments and refinements at the same places.
static_assert(same_ordinal({append_arg::series, insert_arg::series}) &&
              same_ordinal({append_arg::value, insert_arg::value}) &&
              same_ordinal({append_ref::part, insert_ref::part}) &&
              same_ordinal({append_ref::only, insert_ref::only}) &&
              same_ordinal({append_ref::dup, insert_ref::dup}));
[[gnu::always_inline]] inline flow insert_or_append(bool append, const int32_t* refs) {
  cell* series = arg(insert_arg::series);
  slot_fn::insert impl = append ? slot_of(series, slot::append, &action_row::append)
                                : slot_of(series, slot::insert, &action_row::insert);
  insert_options how;
  if (refs == interp::binder::no_refinements.refs)  // (a call without a path)
    return result(impl(series, arg(insert_arg::value), how, append));
  how.part = part_count(series, ref_arg(refs, insert_ref::part), false);
  if (how.part == 0) return result(series);
  if (how.part < 0 && ref_arg(refs, insert_ref::part)) {
    if (kaz::series::index_of(series) == 0) return result(series);
    how.part = step_back(series, how.part);
  }
  how.only = ref(refs, insert_ref::only);
  if (cell* d = ref_arg(refs, insert_ref::dup)) {
    how.dup = count_of(d);
    if (how.dup < 1) return result(series);
  }
  return result(impl(series, arg(insert_arg::value), how, append));
}

// find's and select's refinements as their slots take them. select's are the first nine of
// find's, at the same ordinals; its refs hold no /tail nor /match.
static_assert(same_ordinal({find_ref::part, select_ref::part}) &&
              same_ordinal({find_ref::only, select_ref::only}) &&
              same_ordinal({find_ref::case_, select_ref::case_}) &&
              same_ordinal({find_ref::same, select_ref::same}) &&
              same_ordinal({find_ref::any, select_ref::any}) &&
              same_ordinal({find_ref::with, select_ref::with}) &&
              same_ordinal({find_ref::skip, select_ref::skip}) &&
              same_ordinal({find_ref::last, select_ref::last}) &&
              same_ordinal({find_ref::reverse, select_ref::reverse}) &&
              int(select_ref::refinement_count) == int(find_ref::tail));
[[gnu::always_inline]] inline find_options find_options_of(const int32_t* refs, bool find) {
  find_options how;
  if (refs == interp::binder::no_refinements.refs) return how;
  how.part = ref_arg(refs, find_ref::part);
  how.only = ref(refs, find_ref::only);
  how.case_ = ref(refs, find_ref::case_);
  how.same = ref(refs, find_ref::same);
  how.any = ref(refs, find_ref::any);
  how.with = ref_arg(refs, find_ref::with);
  how.skip = ref_arg(refs, find_ref::skip);
  how.last = ref(refs, find_ref::last);
  how.reverse = ref(refs, find_ref::reverse);
  if (find) {
    how.tail = ref(refs, find_ref::tail);
    how.match = ref(refs, find_ref::match);
  }
  return how;
}

}  // namespace

namespace entry {

flow make(const int32_t*) { return make_or_to(false); }
flow to(const int32_t*) { return make_or_to(true); }

flow random(const int32_t* refs) {
  using a = random_arg;
  KAZ_SLOT(arg(a::value), random);
  return result(f(arg(a::value), {.seed = ref(refs, random_ref::seed),
                                   .secure = ref(refs, random_ref::secure),
                                   .only = ref(refs, random_ref::only)}));
}

flow reflect(const int32_t*) {
  using a = reflect_arg;
  KAZ_SLOT(arg(a::value), reflect);
  return result(f(arg(a::value), word::symbol_of(arg(a::field))));
}

// form and mold: an empty string for a /part limit below 1; otherwise the text written into a
// fresh buffer, cut to the limit (the implementations may write past it).
static_assert(same_ordinal({form_arg::value, mold_arg::value}));
flow form_or_mold(const int32_t* refs, bool mold) {
  cell* part = ref_arg(refs, mold ? uint32_t(mold_ref::part) : uint32_t(form_ref::part));
  int32_t limit = 0x7FFFFFFF;
  if (part) {
    limit = count_of(part);
    if (limit <= 0) {
      cell s;
      string::make_at(&s, 1);
      stack::set_result_only(&s);
      return flow::normal;
    }
  }
  cell value = *arg(form_arg::value);
  cell part_copy;
  if (part) part_copy = *part;
  cell* part_arg = part ? &part_copy : nullptr;
  mold_options how;
  if (mold)
    how = {.only = ref(refs, mold_ref::only),
           .all = ref(refs, mold_ref::all),
           .flat = ref(refs, mold_ref::flat),
           .part = part_arg};
  stack::keep_result_only();
  cell* buffer = stack::reserve_cell();
  string::make_at(buffer, 16);
  if (mold)
    actions::mold(&value, buffer, how, limit, 0);
  else
    actions::form(&value, buffer, part_arg, limit);
  if (part) {
    series_buffer* s = string::buffer_of(buffer);
    if (s->length() > static_cast<uint32_t>(limit)) s->tail = s->offset + limit * s->unit();
  }
  stack::set_result_only(buffer);
  return flow::normal;
}

flow form(const int32_t* refs) { return form_or_mold(refs, false); }
flow mold(const int32_t* refs) { return form_or_mold(refs, true); }

flow eval_path(const int32_t*) {
  KAZ_SLOT(arg(0), eval_path);
  cell* value = stack::top - stack::arguments > 2 ? arg(2) : nullptr;
  return result(f(arg(0), arg(1), value, nullptr, nullptr, nullptr, 0, false, false, true));
}

KAZ_STACK_SLOT(absolute, value)
KAZ_STACK_SLOT(add, value1)
KAZ_STACK_SLOT(divide, value1)
KAZ_STACK_SLOT(multiply, value1)
KAZ_STACK_SLOT(power, number)
KAZ_STACK_SLOT(remainder, value1)
KAZ_STACK_SLOT(subtract, value1)
KAZ_STACK_SLOT(and_t, value1)
KAZ_STACK_SLOT(or_t, value1)
KAZ_STACK_SLOT(xor_t, value1)
KAZ_STACK_SLOT(at, series)
KAZ_STACK_SLOT(back, series)
KAZ_STACK_SLOT(head, series)
KAZ_STACK_SLOT(head_q, series)
KAZ_STACK_SLOT(index_q, series)
KAZ_STACK_SLOT(next, series)
KAZ_STACK_SLOT(skip, series)
KAZ_STACK_SLOT(tail, series)
KAZ_STACK_SLOT(tail_q, series)
#undef KAZ_STACK_SLOT

flow negate(const int32_t*) {
  using a = negate_arg;
  KAZ_SLOT(arg(a::number), negate);
  return result(f(arg(a::number)));
}

flow round(const int32_t* refs) {
  using a = round_arg;
  KAZ_SLOT(arg(a::n), round);
  round_flags how{.even = ref(refs, round_ref::even),
                  .down = ref(refs, round_ref::down),
                  .half_down = ref(refs, round_ref::half_down),
                  .floor = ref(refs, round_ref::floor),
                  .ceiling = ref(refs, round_ref::ceiling),
                  .half_ceiling = ref(refs, round_ref::half_ceiling)};
  return result(f(arg(a::n), ref_arg(refs, round_ref::to), how));
}

flow even_q(const int32_t*) {
  using a = even_q_arg;
  KAZ_SLOT(arg(a::number), even_q);
  bool r = f(arg(a::number));
  cell v = logic_type::make(r);
  return result(&v);
}

flow odd_q(const int32_t*) {
  using a = odd_q_arg;
  KAZ_SLOT(arg(a::number), odd_q);
  bool r = f(arg(a::number));
  cell v = logic_type::make(r);
  return result(&v);
}

flow complement(const int32_t*) {
  using a = complement_arg;
  KAZ_SLOT(arg(a::value), complement);
  return result(f(arg(a::value)));
}

flow append(const int32_t* refs) {
  // A char! appended to a string!, the commonest append while text is built.
  if (type_of(arg(insert_arg::value)) == type::char_ &&
      type_of(arg(insert_arg::series)) == type::string &&
      none_given(refs, insert_ref::refinement_count))
    return result(string_type::append_char(arg(insert_arg::series), arg(insert_arg::value)));
  return insert_or_append(true, refs);
}
flow insert(const int32_t* refs) { return insert_or_append(false, refs); }

flow change(const int32_t* refs) {
  using a = change_arg;
  cell* series = arg(a::series);
  KAZ_SLOT(series, change);
  insert_options how;
  how.part = part_count(series, ref_arg(refs, change_ref::part), true);
  if (how.part < 0 && ref_arg(refs, change_ref::part))
    how.part = buffer_series_q(series) ? step_back(series, how.part) : 0;
  how.only = ref(refs, change_ref::only);
  if (cell* d = ref_arg(refs, change_ref::dup)) {
    // change's count is a number!: a float or percent counts its whole part, as /part does.
    how.dup = type_of(d) == type::integer ? count_of(d) : kaz::series::to_int_arg(d);
    if (how.dup < 1) return result(series);
  }
  return result(f(series, arg(a::value), how));
}

flow clear(const int32_t*) {
  using a = clear_arg;
  KAZ_SLOT(arg(a::series), clear);
  return result(f(arg(a::series)));
}

flow copy(const int32_t* refs) {
  using a = copy_arg;
  KAZ_SLOT(arg(a::value), copy);
  if (refs == interp::binder::no_refinements.refs) {  // (a call without a path)
    cell value = *arg(a::value);
    return result(f(&value, stack::reserve_cell(), nullptr, false, nullptr));
  }
  if (ref(refs, copy_ref::types)) {
    cell name;
    stack::get_call_name(&name);
    cell dt = datatype_type::make(type_of(arg(a::value)));
    // The refinement's argument word.
    cell kind = word::make_unbound(type::word, symbol::make("kind"), word::unbound_index);
    fire(err::script_expect_arg, &name, &dt, &kind);
  }
  cell value = *arg(a::value);
  cell* fresh = stack::reserve_cell();
  return result(
      f(&value, fresh, ref_arg(refs, copy_ref::part), ref(refs, copy_ref::deep), nullptr));
}

flow find(const int32_t* refs) {
  using a = find_arg;
  // A char! in a string! with no refinement, the commonest search, goes straight to its scan.
  if (type_of(arg(a::series)) == type::string && type_of(arg(a::value)) == type::char_ &&
      none_given(refs, find_ref::refinement_count))
    return result(string_type::find_char(arg(a::series), arg(a::value)));
  // Text in a string! with no refinement but /case, the next commonest, straight to its scan.
  if (type_of(arg(a::series)) == type::string && type_of(arg(a::value)) == type::string &&
      only_case_given(refs))
    return result(string_type::find_text(arg(a::series), arg(a::value), ref(refs, find_ref::case_)));
  KAZ_SLOT(arg(a::series), find);
  return result(f(arg(a::series), arg(a::value), find_options_of(refs, true)));
}

flow length_q(const int32_t*) {
  using a = length_q_arg;
  KAZ_SLOT(arg(a::series), length_q);
  int32_t n = f(arg(a::series));
  cell v;
  if (n < 0) {
    v.header = type::none;
  } else {
    v = integer_type::make(n);
  }
  return result(&v);
}

flow move(const int32_t* refs) {
  using a = move_arg;
  KAZ_SLOT(arg(a::origin), move);
  return result(f(arg(a::origin), arg(a::target), ref_arg(refs, move_ref::part)));
}

// The index of pick and poke: integer! and char! give their value, true 1 and false 2.
int32_t index_argument(const cell* c) {
  switch (type_of(c)) {
    case type::integer:
      return integer_type::value_of(c);
    case type::char_:
      return static_cast<int32_t>(char_type::code_of(c));
    case type::logic:
      return logic_type::value_of(c) ? 1 : 2;
    default:
      return 0;
  }
}

flow pick(const int32_t*) {
  using a = pick_arg;
  // The commonest pick and poke, a block! at an integer position inside it, taken directly.
  if (const cell* v = fast_paths::block_pick(arg(a::series), arg(a::index))) return result(v);
  // The character of a string! at an integer position inside it, as the series' pick gives it.
  const cell* series = arg(a::series);
  const cell* index = arg(a::index);
  if (type_of(series) == type::string && type_of(index) == type::integer) {
    int32_t k = integer_type::value_of(index);
    const series_buffer* s = string::buffer_of(series);
    uint64_t at = uint64_t(kaz::series::index_of(series)) + uint64_t(k) - 1;
    if (k >= 1 && at < s->length()) {
      uint32_t unit = s->unit();
      *stack::arguments = char_type::make(string::get_char(s->head() + at * unit, unit));
      stack::top = stack::arguments + 1;
      return flow::normal;
    }
  }
  KAZ_SLOT(arg(a::series), pick);
  return result(f(arg(a::series), index_argument(arg(a::index)), arg(a::index)));
}

flow poke(const int32_t*) {
  using a = poke_arg;
  if (cell* at = fast_paths::block_poke_slot(arg(a::series), arg(a::index))) {
    *at = *arg(a::value);
    return result(arg(a::value));
  }
  KAZ_SLOT(arg(a::series), poke);
  return result(f(arg(a::series), index_argument(arg(a::index)), arg(a::value), arg(a::index)));
}

flow put(const int32_t* refs) {
  using a = put_arg;
  KAZ_SLOT(arg(a::series), put);
  return result(f(arg(a::series), arg(a::key), arg(a::value), ref(refs, put_ref::case_)));
}

flow remove(const int32_t* refs) {
  using a = remove_arg;
  KAZ_SLOT(arg(a::series), remove);
  return result(f(arg(a::series), ref_arg(refs, remove_ref::part), ref_arg(refs, remove_ref::key)));
}

flow reverse(const int32_t* refs) {
  using a = reverse_arg;
  KAZ_SLOT(arg(a::series), reverse);
  return result(
      f(arg(a::series), ref_arg(refs, reverse_ref::part), ref_arg(refs, reverse_ref::skip)));
}

flow select(const int32_t* refs) {
  using a = select_arg;
  // A map!'s key with no refinement, the commonest select, answered directly.
  if (type_of(arg(a::series)) == type::map && none_given(refs, select_ref::refinement_count)) {
    const cell* v = map::selected(arg(a::series), arg(a::value));
    if (v)
      *stack::arguments = *v;
    else
      stack::arguments->header = type::none;
    stack::top = stack::arguments + 1;
    return flow::normal;
  }
  KAZ_SLOT(arg(a::series), select);
  return result(f(arg(a::series), arg(a::value), find_options_of(refs, false)));
}

flow sort(const int32_t* refs) {
  using a = sort_arg;
  KAZ_SLOT(arg(a::series), sort);
  return result(f(arg(a::series), {.case_ = ref(refs, sort_ref::case_),
                                   .skip = ref_arg(refs, sort_ref::skip),
                                   .compare = ref_arg(refs, sort_ref::compare),
                                   .part = ref_arg(refs, sort_ref::part),
                                   .all = ref(refs, sort_ref::all),
                                   .reverse = ref(refs, sort_ref::reverse),
                                   .stable = ref(refs, sort_ref::stable)}));
}

flow swap(const int32_t*) {
  using a = swap_arg;
  KAZ_SLOT(arg(a::series1), swap);
  return result(f(arg(a::series1), arg(a::series2)));
}

flow take(const int32_t* refs) {
  using a = take_arg;
  KAZ_SLOT(arg(a::series), take);
  return result(f(arg(a::series), ref_arg(refs, take_ref::part), ref(refs, take_ref::deep),
                  ref(refs, take_ref::last)));
}

flow trim(const int32_t* refs) {
  using a = trim_arg;
  KAZ_SLOT(arg(a::series), trim);
  return result(f(arg(a::series), {.head = ref(refs, trim_ref::head),
                                   .tail = ref(refs, trim_ref::tail),
                                   .auto_ = ref(refs, trim_ref::auto_),
                                   .lines = ref(refs, trim_ref::lines),
                                   .all = ref(refs, trim_ref::all),
                                   .with = ref_arg(refs, trim_ref::with)}));
}

#define KAZ_UNARY_ACTION(name, first)         \
  flow name(const int32_t*) {                 \
    KAZ_SLOT(arg(name##_arg::first), name);   \
    return result(f(arg(name##_arg::first))); \
  }
KAZ_UNARY_ACTION(create, port)
KAZ_UNARY_ACTION(close, port)
KAZ_UNARY_ACTION(delete_, file)
KAZ_UNARY_ACTION(open_q, port)
KAZ_UNARY_ACTION(query, target)
KAZ_UNARY_ACTION(update, port)
#undef KAZ_UNARY_ACTION

flow modify(const int32_t* refs) {
  using a = modify_arg;
  KAZ_SLOT(arg(a::target), modify);
  return result(f(arg(a::target), arg(a::field), arg(a::value), ref(refs, modify_ref::case_)));
}

flow open(const int32_t* refs) {
  using a = open_arg;
  KAZ_SLOT(arg(a::port), open);
  return result(f(arg(a::port), {.new_ = ref(refs, open_ref::new_),
                                 .read = ref(refs, open_ref::read),
                                 .write = ref(refs, open_ref::write),
                                 .seek = ref(refs, open_ref::seek),
                                 .allow = ref_arg(refs, open_ref::allow)}));
}

flow read(const int32_t* refs) {
  using a = read_arg;
  KAZ_SLOT(arg(a::source), read);
  return result(f(arg(a::source), {.part = ref_arg(refs, read_ref::part),
                                   .seek = ref_arg(refs, read_ref::seek),
                                   .binary = ref(refs, read_ref::binary),
                                   .lines = ref(refs, read_ref::lines),
                                   .info = ref(refs, read_ref::info),
                                   .as = ref_arg(refs, read_ref::as)}));
}

flow rename(const int32_t*) {
  using a = rename_arg;
  KAZ_SLOT(arg(a::from), rename);
  return result(f(arg(a::from), arg(a::to)));
}

flow write(const int32_t* refs) {
  using a = write_arg;
  KAZ_SLOT(arg(a::destination), write);
  return result(f(arg(a::destination), arg(a::data), {.binary = ref(refs, write_ref::binary),
                                                      .lines = ref(refs, write_ref::lines),
                                                      .info = ref(refs, write_ref::info),
                                                      .append = ref(refs, write_ref::append),
                                                      .part = ref_arg(refs, write_ref::part),
                                                      .seek = ref_arg(refs, write_ref::seek),
                                                      .allow = ref_arg(refs, write_ref::allow),
                                                      .as = ref_arg(refs, write_ref::as)}));
}

// compare has no language word; its table entry compares the first two arguments (op equal).
flow compare_entry(const int32_t*) {
  bool r = actions::compare(arg(0), arg(1), op::equal);
  cell v = logic_type::make(r);
  return result(&v);
}

#undef KAZ_SLOT

// The slots without an entry of their own name: compare's, and set-path's (none).
constexpr native_entry compare = compare_entry;
constexpr native_entry set_path = nullptr;

}  // namespace entry

namespace {

// Actions 25 to 62 on a port whose actor is an object go to the actor's functions.
template <uint32_t S, native_entry E>
[[gnu::noinline]] flow port_entry(const int32_t* refs) {
  if (!port_type::actor_table(stack::arguments)) return port_type::forward(S, refs);
  return E(refs);
}
// (a port's test alone before the entry: nothing kept across a call)
template <uint32_t S, native_entry E>
flow port_aware(const int32_t* refs) {
  if (type_of(stack::arguments) == type::port) [[unlikely]] return port_entry<S, E>(refs);
  return E(refs);
}

// A slot's stack entry: from append on wrapped to reach a port's actor.
template <uint32_t S, native_entry E>
constexpr native_entry slot_entry() {
  if constexpr (S >= slot::append && E != nullptr)
    return port_aware<S, E>;
  else
    return E;
}

}  // namespace

namespace {

// The calls of pick, poke, select, put and length? the evaluator may make quietly (compiled.h, quiet_call):
// a block!'s value (a string!'s character) at an integer inside it, and a map!'s value of an integer or word key (put:
// of a key it has), each as their entries above answer them, and length? of a block! or
// string!. A value that is
// unset! or a function, which whatever receives it checks, is left to the call; so is a poke of
// a block whose writes are watched.
using interp::compiled::type_bit;
bool plain_result(cell* a, const cell* v) {
  if (type_of(v) == type::unset || function::is_any_function(type_of(v))) return false;
  *a = *v;
  return true;
}
// The position of a block!'s value at an integer inside it, from the buffer's head, or -1 (the
// buffer found once).
inline int64_t quiet_block_at(const cell* a, series_buffer*& s) {
  if (type_of(a) != type::block || type_of(a + 1) != type::integer) return -1;
  int32_t k = integer_type::value_of(a + 1);
  s = memory::buffer_of(kaz::series::node_of(a));
  uint64_t at = uint64_t(kaz::series::index_of(a)) + uint64_t(k) - 1;
  return k >= 1 && at < s->cell_count() ? int64_t(at) : -1;
}
bool quiet_pick(cell* a) {
  if (type_of(a) == type::string) {  // a character inside it, as the entry gives it
    if (type_of(a + 1) != type::integer) return false;
    int32_t k = integer_type::value_of(a + 1);
    const series_buffer* s = string::buffer_of(a);
    uint64_t at = uint64_t(kaz::series::index_of(a)) + uint64_t(k) - 1;
    if (k < 1 || at >= s->length()) return false;
    uint32_t unit = s->unit();
    *a = char_type::make(string::get_char(s->head() + at * unit, unit));
    return true;
  }
  series_buffer* s;
  int64_t at = quiet_block_at(a, s);
  return at >= 0 && plain_result(a, s->cells() + at);
}
// The values a quiet poke writes (its spec takes them all).
constexpr uint64_t poked =
    type_bit(type::none) | type_bit(type::logic) | type_bit(type::integer) |
    type_bit(type::float_) | type_bit(type::percent) | type_bit(type::char_) |
    type_bit(type::pair) | type_bit(type::word) | type_bit(type::block) |
    type_bit(type::string);
bool quiet_poke(cell* a) {
  series_buffer* s;
  int64_t at = quiet_block_at(a, s);
  // (an owner is told of the change; a block compiled code runs is looked at again after it;
  // the first write to an old block after a collection is remembered the general way)
  cell* cells;
  if (at < 0 || !(poked & type_bit(type_of(a + 2) & 63)) ||
      (s->flags & (series_flag::owned | series_flag::watched | series_flag::watched_values)) ||
      !(cells = s->cells_rw_counted()))
    return false;
  cells[at] = a[2];
  a[0] = a[2];
  return true;
}
[[gnu::noinline]] bool quiet_put_probing(cell* a) {  // (nothing allocated: see put_in_place)
  if (type_of(a + 1) != type::integer && type_of(a + 1) != type::word) return false;
  cell* at = map::put_in_place(a, a + 1);
  if (!at) return false;
  *at = a[2];
  a[0] = a[2];
  return true;
}
// (a word key at its remembered place written without a call, as quiet_select reads it; an
// integer key, often a new one counted up, goes to put_in_place's one probe at once)
bool quiet_put(cell* a) {
  if (type_of(a) != type::map || !(poked & type_bit(type_of(a + 2) & 63))) return false;
  cell* at;
  if (type_of(a + 1) != type::word || !(at = map::put_at_hint(a, a + 1)))
    return quiet_put_probing(a);
  *at = a[2];
  a[0] = a[2];
  return true;
}
bool quiet_length(cell* a) {
  if (type_of(a) != type::block && type_of(a) != type::string) return false;
  cell v = *a;
  *a = integer_type::make(static_cast<int32_t>(kaz::series::length_from_head(&v)));
  return true;
}
[[gnu::noinline]] bool quiet_select_probing(cell* a) {
  if (type_of(a + 1) != type::integer && type_of(a + 1) != type::word) return false;
  const cell* v = map::selected(a, a + 1);
  if (!v) {
    a->header = type::none;
    return true;
  }
  return plain_result(a, v);
}
// (a key at its remembered place read without a call: the entry then saves no registers)
bool quiet_select(cell* a) {
  if (type_of(a) != type::map) return false;
  if (const cell* v = map::selected_at_hint(a, a + 1)) return plain_result(a, v);
  return quiet_select_probing(a);
}

}  // namespace

void init_table() {
  static constexpr native_entry table[slot::count] = {
#define ACTION(n, cname, word, form, arity, result) slot_entry<n, entry::cname>(),
#include "core/actions.def"
#undef ACTION
  };
  for (uint32_t i = 0; i < slot::count; ++i) function::register_action(i + 1, table[i]);
  using interp::compiled::quiet_calls;
  using interp::compiled::quiet_position;
  static_assert(natives::count + slot::count <= interp::compiled::quiet_calls_size);
  quiet_calls[quiet_position(true, slot::pick)] = {
      quiet_pick, 2, {type_bit(type::block) | type_bit(type::string), type_bit(type::integer)}};
  quiet_calls[quiet_position(true, slot::poke)] = {
      quiet_poke, 3, {type_bit(type::block), type_bit(type::integer), poked}};
  quiet_calls[quiet_position(true, slot::put)] = {
      quiet_put, 3, {type_bit(type::map), type_bit(type::integer) | type_bit(type::word), poked}};
  interp::compiled::quiet_call_writes[quiet_position(true, slot::poke)] = true;
  interp::compiled::quiet_call_writes[quiet_position(true, slot::put)] = true;
  quiet_calls[quiet_position(true, slot::length_q)] = {
      quiet_length, 1, {type_bit(type::block) | type_bit(type::string)}};
  quiet_calls[quiet_position(true, slot::select)] = {
      quiet_select, 2, {type_bit(type::map), type_bit(type::integer) | type_bit(type::word)}};
}

}  // namespace kaz::actions
