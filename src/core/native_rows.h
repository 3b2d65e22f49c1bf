// The natives' rows (core/natives.def) as constants: each native's table index
// (`natives::id::equal_q`), the table's size, and per native the positions of its arguments
// (`natives::either_arg::cond`) and the ordinals of its refinements in spec order
// (`natives::do__ref::next`), where a native reads them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "core/row_structs.h"

namespace kaz::natives {

namespace id {
enum : uint32_t {
#define NATIVE(index, cname, word, arity, result) cname = index,
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef REF
};
}  // namespace id

// The number of rows; the indexes run 1 to count without gaps (checked below).
constexpr uint32_t count = 0
#define NATIVE(index, cname, word, arity, result) +1
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef REF
    ;

namespace detail {
constexpr bool indexes_in_order() {
  uint32_t expected = 1;
  bool ok = true;
#define NATIVE(index, cname, word, arity, result) ok = ok && (index) == expected++;
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef REF
  return ok;
}
}  // namespace detail
static_assert(detail::indexes_in_order(), "natives.def: rows numbered 1, 2, 3, ... in order");

// One struct per native, `<c-name>_ref`, whose enumerators are its refinements' ordinals and
// whose `refinement_count` is their number.
struct natives_def_head_ {
  enum : uint32_t {
#define NATIVE(index, cname, word, arity, result) KAZ_ROW_STRUCT(cname##_ref, refinement_count)
#define REF(native, cname, word, arguments) cname,
#include "core/natives.def"
#undef NATIVE
#undef REF
    refinement_count
  };
};

// One struct per native, `<c-name>_arg`, whose enumerators are its arguments' positions in spec
// order (`natives::either_arg::cond`) and whose `argument_count` is their number, its arity.
struct natives_def_args_head_ {
  enum : uint32_t {
#define NATIVE(index, cname, word, arity, result) KAZ_ROW_STRUCT(cname##_arg, argument_count)
#define ARG(native, cname, word) cname,
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef ARG
#undef REF
    argument_count
  };
};

#define NATIVE(index, cname, word, arity, result)      \
  static_assert(cname##_arg::argument_count == (arity), \
                "natives.def: the arity of " word " is its number of ARG rows");
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef REF

// Whether refinements of several natives have one ordinal (for code the natives share).
constexpr bool same_ordinal(std::initializer_list<uint32_t> ordinals) {
  for (uint32_t o : ordinals)
    if (o != *ordinals.begin()) return false;
  return true;
}

// A native's row as the build's check reads it.
struct native_row {
  uint32_t index;
  const char* word;
  uint32_t arity;
  const char* result;  // the result types, space-separated ("" when the spec names none)
  uint32_t first_arg;  // into native_args: the arguments' words, arity of them
  uint32_t first_ref;  // into native_refs
  uint32_t ref_count;
};
struct native_ref_row {
  const char* word;
  uint32_t arguments;
};

}  // namespace kaz::natives
