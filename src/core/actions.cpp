// The actions' generic entries: each looks up the first argument's datatype row and calls its
// slot, or raises that the datatype does not support the action.
#include "core/actions.h"

#include "core/function.h"
#include "core/scalar_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/words.h"
#include "runtime/fire.h"

namespace kaz::actions {

namespace {

const char* const action_words[slot::count] = {
#define ACTION(n, cname, word, ...) word,
#include "core/actions.def"
#include "core/word.h"
#undef ACTION
};

// The first argument word of each action's spec, for expect-arg.
const char* first_argument(uint32_t s) {
  // Picks the word that unsupported names as the action's first argument in the expect-arg error.
  // Every slot not listed here answers "series", the series actions among them.
  switch (s) {
    case slot::make:
    case slot::to:
      return "type";
    case slot::random:
    case slot::reflect:
    case slot::form:
    case slot::mold:
    case slot::absolute:
    case slot::complement:
    case slot::copy:
      return "value";
    case slot::add:
    case slot::divide:
    case slot::multiply:
    case slot::remainder:
    case slot::subtract:
    case slot::and_t:
    case slot::or_t:
    case slot::xor_t:
      return "value1";
    case slot::negate:
    case slot::power:
    case slot::even_q:
    case slot::odd_q:
      return "number";
    case slot::round:
      return "n";
    case slot::move:
      return "origin";
    case slot::swap:
      return "series1";
    case slot::create:
    case slot::close:
    case slot::open:
    case slot::open_q:
    case slot::update:
      return "port";
    case slot::delete_:
      return "file";
    case slot::modify:
    case slot::query:
      return "target";
    case slot::read:
      return "source";
    case slot::rename:
      return "from";
    case slot::write:
      return "destination";
    default:
      return "series";
  }
}

}  // namespace

// Gathers the three values of the error: the running call's name, the offending value's datatype,
// and an unbound word built from first_argument. It then raises expect-arg. The header declares
// this [[noreturn]], so callers never run past it.
void unsupported(const cell* value, uint32_t s) {
  cell name;
  stack::get_call_name(&name);
  cell dt = datatype_type::make(type_of(value));
  cell arg = word::make_unbound(type::word, symbol::make(first_argument(s)), word::unbound_index);
  (void)action_words;
  fire(err::script_expect_arg, &name, &dt, &arg);
}

namespace {

// Two integers or two chars compare by value under every operator, as their datatypes' rows
// do: without the row.
inline bool same_kind_number(const cell* a, const cell* b) {
  // True only when both values have the same type and it is integer! or char!. A mixed
  // integer!/char! pair therefore goes to compare_direct and the integer! row.
  uint32_t t = type_of(a);
  return (t == type::integer || t == type::char_) && type_of(b) == t;
}
inline int32_t number_order(const cell* a, const cell* b) {
  // Both types are read through integer_type::value_of. The answer is only the sign (-1, 0 or 1),
  // so 3 against 5 gives -1.
  int32_t x = integer_type::value_of(a), y = integer_type::value_of(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

}  // namespace

int32_t compare_direct(const cell* a, const cell* b, int32_t op) {
  uint32_t t = type_of(a);
  // logic! is handled here without a row, and only against another logic! (else -2). It answers
  // the difference of the two truth values, so true against false gives 1.
  switch (t) {
    case type::logic:
      if (type_of(b) != type::logic) return -2;
      return static_cast<int32_t>(logic_type::value_of(a)) -
             static_cast<int32_t>(logic_type::value_of(b));
    case type::integer:
    case type::char_:
      if (type_of(b) == t) return number_order(a, b);
      break;
    default:
      break;
  }
  // Every other case, mixed integer!/char! included, uses the compare slot of the first value's
  // datatype. A datatype without one answers -2 (not comparable).
  slot_fn::compare f = registry::row(t).compare;
  if (!f) return -2;
  return f(const_cast<cell*>(a), const_cast<cell*>(b), op);
}

bool compare(const cell* a, const cell* b, int32_t op) {
  // Same-type integers or chars skip compare_direct. For example, 3 and 5 under lesser give r = -1
  // and the answer true.
  int32_t r = same_kind_number(a, b) ? number_order(a, b) : compare_direct(a, b, op);
  // -2 is not an error for the equality-style tests, which answer false; not-equal answers true.
  // Under an ordering op it raises invalid-compare with copies of both values.
  if (r == -2) {
    switch (op) {
      case op::equal:
      case op::strict_equal:
      case op::same:
      case 10:
      case 11:
      case op::find:
        return false;
      case op::not_equal:
        return true;
      default: {
        cell x = *a;
        cell y = *b;
        fire(err::script_invalid_compare, &x, &y);
      }
    }
  }
  switch (op) {
    case op::equal:
    case op::strict_equal:
    case op::same:
    case 10:
    case 11:
    case op::find:
      return r == 0;
    case op::not_equal:
      return r != 0;
    case op::lesser:
      return r < 0;
    case op::lesser_or_equal:
      return r <= 0;
    case op::greater:
      return r > 0;
    case op::greater_or_equal:
      return r >= 0;
    // An op code not listed here is read as equality.
    default:
      return r == 0;
  }
}

int32_t form(const cell* value, cell* buffer, cell* part, int32_t limit) {
  slot_fn::form f = registry::row(type_of(value)).form;
  // unsupported does not return, so f is never called while null. The same holds in mold.
  if (!f) unsupported(value, slot::form);
  return f(const_cast<cell*>(value), buffer, part, limit);
}

int32_t mold(const cell* value, cell* buffer, const mold_options& how, int32_t limit,
             int32_t indent) {
  slot_fn::mold f = registry::row(type_of(value)).mold;
  if (!f) unsupported(value, slot::mold);
  return f(const_cast<cell*>(value), buffer, how, limit, indent);
}

}  // namespace kaz::actions
