// Series, set and conversion natives: the set operations, complement?, the URL and base-N
// codecs, case conversion, the new-line marker, extend and as.
#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/typeset.h"
#include "core/word.h"
#include "datatypes/base_codecs.h"
#include "datatypes/binary.h"
#include "datatypes/bitset.h"
#include "datatypes/block_actions.h"
#include "datatypes/date.h"
#include "datatypes/map.h"
#include "datatypes/money.h"
#include "datatypes/simple_types.h"
#include "datatypes/string_actions.h"
#include "datatypes/url.h"
#include "memory/case_map.h"
#include "natives/natives.h"
#include "runtime/fire.h"

namespace kaz::natives {

namespace {

using builtin::arg;
using builtin::expect;
using builtin::expect_arg;
using builtin::ref;
using builtin::ref_arg;

flow done(const cell* result) {
  stack::set_result_only(result);
  return flow::normal;
}

cell datatype_of(uint32_t t) { return datatype_type::make(t); }

// ---------------------------------------------------------------------------------------------
// Set operations.

namespace set_code {
// These codes are passed on to the block, string and bitset operations; the typeset and date
// branches check them here.
constexpr int32_t unique = 8;
constexpr int32_t union_ = 9;
constexpr int32_t intersect = 10;
constexpr int32_t exclude = 11;
constexpr int32_t difference = 12;
}  // namespace set_code

// typeset!: the 96-bit maps combined bit by bit.
void typeset_operation(int32_t code) {
  // The map_bytes of set1 are changed in place. For example, with a=1100 and b=1010, union gives
  // 1110, intersect 1000, exclude 0100 and difference (xor) 0110.
  uint8_t* a = typeset::map_bytes(arg(union__arg::set1));
  const uint8_t* b = typeset::map_bytes(arg(union__arg::set2));
  for (int i = 0; i < 12; ++i) {
    switch (code) {
      case set_code::union_:
        a[i] |= b[i];
        break;
      case set_code::intersect:
        a[i] &= b[i];
        break;
      case set_code::exclude:
        a[i] &= uint8_t(~b[i]);
        break;
      case set_code::difference:
        a[i] ^= b[i];
        break;
      // Unique reaches this default and changes nothing, but set_operation rejects unique for
      // typesets before calling this.
      default:
        break;
    }
  }
}

// The set natives read their sets, /case and /skip at the same places (unique has no set2).
static_assert(same_ordinal({union__arg::set1, intersect_arg::set1, unique_arg::set,
                            difference_arg::set1, exclude_arg::set1}));
static_assert(same_ordinal({union__arg::set2, intersect_arg::set2, difference_arg::set2,
                            exclude_arg::set2}));
static_assert(same_ordinal({union__ref::case_, intersect_ref::case_, unique_ref::case_,
                            difference_ref::case_, exclude_ref::case_}));
static_assert(same_ordinal({union__ref::skip, intersect_ref::skip, unique_ref::skip,
                            difference_ref::skip, exclude_ref::skip}));
flow set_operation(int32_t code, const int32_t* refs) {
  constexpr uint32_t set1 = union__arg::set1, set2 = union__arg::set2;
  bool case_ = ref(refs, union__ref::case_);
  cell* skip = ref_arg(refs, union__ref::skip);
  uint32_t t1 = type_of(arg(set1));
  if (code != set_code::unique) {
    uint32_t t2 = type_of(arg(set2));
    bool list1 = t1 == type::block || t1 == type::hash;
    bool list2 = t2 == type::block || t2 == type::hash;
    // Block and hash may be mixed with each other; every other pair must have the same type. For
    // example, string with binary fires expect-val with both datatypes.
    if (list1 ? !list2 : t1 != t2) {
      cell x = datatype_of(t1), y = datatype_of(t2);
      fire(err::script_expect_val, &x, &y);
    }
  }
  switch (t1) {
    case type::block:
    case type::hash:
      // The block operation is given only /case, /skip and the code.
      block_type::set_operation(case_, skip, code);
      // If set1 was a block but its slot now holds another type, it is retyped to block and its
      // table is cleared.
      if (t1 == type::block && type_of(arg(set1)) != type::block) {
        // The result has set1's datatype, whatever set2's.
        set_type(arg(set1), type::block);
        block::clear_table(arg(set1));
      }
      break;
    case type::string:
      string_type::set_operation(case_, skip, code);
      break;
    case type::bitset: {
      using op = bitset_type::set_op;
      // The bitset operation maps difference to xor, exclude to exclude, and unique to unique.
      bitset_type::set_operation(code == set_code::union_       ? op::or_
                                 : code == set_code::intersect  ? op::intersect
                                 : code == set_code::difference ? op::xor_
                                 : code == set_code::exclude    ? op::exclude
                                                                : op::unique);
      break;
    }
    case type::typeset:
      // A typeset has no unique operation.
      expect(code != set_code::unique, arg(set1), set1);
      typeset_operation(code);
      break;
    case type::date:
      // A date supports only difference.
      expect(code == set_code::difference, arg(set1), set1);
      date_type::difference(arg(set1), arg(set2));
      break;
    default:
      expect_arg(arg(set1), set1);
  }
  // The stack is cut back to the first argument slot, so that slot is what remains.
  stack::top = stack::arguments + 1;
  return flow::normal;
}

// ---------------------------------------------------------------------------------------------
// Codecs.

// The base of debase and enbase: 64 by default, else 64, 58, 16 or 2.
static_assert(same_ordinal({debase_ref::base, enbase_ref::base}));
uint32_t base_of(const int32_t* refs) {
  cell* b = ref_arg(refs, debase_ref::base);
  // With no /base the base is 64. For example, /base 32 fires invalid-arg with the base cell.
  if (!b) return 64;
  auto base = integer_type::value_of(b);
  if (base != 64 && base != 58 && base != 16 && base != 2) fire(err::script_invalid_arg, b);
  return static_cast<uint32_t>(base);
}

cell* new_text(uint32_t capacity) {
  // The string is built in a reserved stack cell, which is returned as the result.
  cell* out = stack::reserve_cell();
  string::make_at(out, capacity);
  return out;
}

}  // namespace

flow union_(const int32_t* refs) { return set_operation(set_code::union_, refs); }
flow intersect(const int32_t* refs) { return set_operation(set_code::intersect, refs); }
flow unique(const int32_t* refs) { return set_operation(set_code::unique, refs); }
flow difference(const int32_t* refs) { return set_operation(set_code::difference, refs); }
flow exclude(const int32_t* refs) { return set_operation(set_code::exclude, refs); }

flow complement_q(const int32_t*) {
  cell* bits = builtin::typed_arg(complement_q_arg::bits, type::bitset);
  bool on = memory::buffer_of(bitset_type::node_of(bits))->flags & series_flag::complement;
  cell v = logic_type::make(on);
  return done(&v);
}

flow dehex(const int32_t*) {
  cell value = *arg(dehex_arg::value);
  // The capacity is the input length, since percent decoding never lengthens text.
  cell* out = new_text(string::length_from_head(&value));
  url::decode_percent(&value, series::node_of(out));
  return done(out);
}

flow enhex(const int32_t*) {
  cell value = *arg(enhex_arg::value);
  // The capacity is three units for each input unit, room for a %XX triplet. Strict mode applies
  // only to string! input.
  cell* out = new_text(string::length_from_head(&value) * 3);
  url::encode_percent(&value, series::node_of(out),
                      type_of(&value) == type::string ? url::strict : 0);
  return done(out);
}

flow debase(const int32_t* refs) {
  uint32_t base = base_of(refs);
  cell value = *arg(debase_arg::value);
  uint32_t count = string::length_from_head(&value);
  cell bytes;
  binary::init_cell(&bytes, binary::decoded_room(base, count));
  // The binary is pushed so that it stays on the stack while decoding writes into it.
  cell* held = stack::push(&bytes);
  string::text t = string::text_of(&value);
  series_buffer* s = binary::buffer_of(held);
  int64_t n = binary::decode(base, t.p, t.length, t.unit, s->tail_rw());
  // A negative count marks input that could not be decoded, and the result is none.
  if (n < 0) {
    cell none = none_type::make();
    return done(&none);
  }
  s->tail += static_cast<uint32_t>(n);
  return done(held);
}

flow enbase(const int32_t* refs) {
  uint32_t base = base_of(refs);
  cell value = *arg(enbase_arg::value);
  cell bytes = value;
  // A value that is not binary is first written out as bytes into a pushed binary. The length is
  // checked against the series maximum before it is narrowed to 32 bits.
  if (type_of(&value) != type::binary) {
    uint64_t n = binary::byte_count(&value, -1, false);
    if (n >= memory::max_series_bytes) fire(err::script_too_long);
    binary::init_cell(&bytes, static_cast<uint32_t>(n));
    series_buffer* s = binary::buffer_of(stack::push(&bytes));
    binary::write_bytes(s->tail_rw(), &value, -1, false);
    s->tail += static_cast<uint32_t>(n);
  }
  uint32_t n = binary::rs_length(&bytes);
  uint64_t room = binary::encoded_room(base, n);
  // The encoded size gets the same maximum check before it is narrowed.
  if (room >= memory::max_series_bytes) fire(err::script_too_long);
  cell* out = new_text(static_cast<uint32_t>(room));
  series_buffer* s = string::buffer_of(out);
  uint8_t* end = binary::encode(base, s->tail_rw(), binary::rs_head(&bytes), n);
  // The tail advances by the distance from the old tail to the end pointer that encode returned.
  s->tail += static_cast<uint32_t>(end - s->tail_ptr());
  return done(out);
}

flow uppercase(const int32_t* refs) {
  // The case is changed in place, honouring /part, and the argument slot is left as the result.
  unicode::change_case_value(arg(uppercase_arg::string), ref_arg(refs, uppercase_ref::part), true);
  stack::top = stack::arguments + 1;
  return flow::normal;
}

flow lowercase(const int32_t* refs) {
  unicode::change_case_value(arg(lowercase_arg::string), ref_arg(refs, lowercase_ref::part), false);
  stack::top = stack::arguments + 1;
  return flow::normal;
}

// ---------------------------------------------------------------------------------------------
// The new-line marker.

flow new_line(const int32_t* refs) {
  cell position = *arg(new_line_arg::position);
  bool on = logic_type::value_of(arg(new_line_arg::value)) != 0;
  bool all = ref(refs, new_line_ref::all);
  cell* skip = ref_arg(refs, new_line_ref::skip);
  int32_t n = block::rs_length(&position);
  cell* c = n > 0 ? block::rs_head_rw(&position) : nullptr;
  auto mark = [](cell* v, bool set) {
    v->header = set ? v->header | new_line_flag : v->header & ~new_line_flag;
  };
  // /skip takes precedence over /all. With size 2, value true and five values, the flag is set on
  // values 0, 2 and 4 and cleared on 1 and 3; with value false the pattern is reversed. A size
  // below 1 fires out-of-range.
  if (skip) {
    int32_t size = builtin::integer_at_least(skip, 1, err::script_out_of_range);
    for (int32_t i = 0; i < n; ++i) mark(c + i, (i % size == 0) == on);
  } else if (all) {
    for (int32_t i = 0; i < n; ++i) mark(c + i, on);
  } else if (n > 0) {
    mark(c, on);
  }
  return done(&position);
}

flow new_line_q(const int32_t*) {
  cell position = *arg(new_line_q_arg::position);
  // The result is false at the tail; otherwise it is the new-line flag of the value at the
  // position.
  bool on = block::rs_length(&position) > 0 && (block::rs_head(&position)->header & new_line_flag);
  cell v = logic_type::make(on);
  return done(&v);
}

// ---------------------------------------------------------------------------------------------
// extend and as.

flow extend(const int32_t* refs) {
  // Only map! targets are handled; any other target fires not-done.
  if (type_of(arg(extend_arg::obj)) != type::map) fire(err::internal_not_done);
  cell* spec = arg(extend_arg::spec);
  if (type_of(spec) == type::map) {
    // A map spec is first reflected as body into a pushed copy, which then serves as the pairs.
    slot_fn::reflect body = registry::row(type::map).reflect;
    cell* pairs = stack::push(spec);
    body(pairs, symbol::make("body"));
    spec = pairs;
  }
  // /case is passed on to put_pairs.
  map::put_pairs(arg(extend_arg::obj), spec, ref(refs, extend_ref::case_));
  stack::top = stack::arguments + 1;
  return flow::normal;
}

flow as_money(const int32_t*) {
  cell currency = *arg(as_money_arg::currency);
  int32_t index = money_type::currency_index(symbol::spelling(word::symbol_of(&currency)));
  // An unknown currency fires bad-denom.
  if (index < 0) fire(err::script_bad_denom, &currency);
  cell amount = *arg(as_money_arg::amount);
  cell* out = stack::reserve_cell();
  // The amount is converted by money's own converter before the currency is set.
  registry::row(type::money).to(out, &amount, type::money);
  money_type::set_currency(out, static_cast<uint32_t>(index));
  return done(out);
}

flow as(const int32_t*) {
  cell* kind = arg(as_arg::type);
  cell spec = *arg(as_arg::spec);
  // The type argument may be a datatype or any value, whose own type is then used.
  uint32_t target = type_of(kind) == type::datatype_ ? datatype_type::id_of(kind) : type_of(kind);
  uint32_t from = type_of(&spec);
  auto list = [](uint32_t t) { return t == type::block || t == type::paren || is_any_path(t); };
  // The source and target must both be block, paren or any path, or both any string. For example,
  // block to paren is accepted, while block to string fires not-same-class.
  if (!((list(target) && list(from)) || (is_any_string(target) && is_any_string(from)))) {
    cell x = datatype_of(from), y = datatype_of(target);
    fire(err::script_not_same_class, &x, &y);
  }
  // Only the copy's type changes; it still refers to the same series.
  set_type(&spec, target);
  return done(&spec);
}

}  // namespace kaz::natives
