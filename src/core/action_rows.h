// The actions' rows (core/actions.def) beyond their slot numbers: per action the positions of its
// arguments (`actions::find_arg::value`) and the ordinals of its refinements in spec order
// (`actions::find_ref::same`), where its entry reads them, and its shape (arity, each
// refinement's argument count).
#pragma once

#include <cstdint>

#include "core/native_rows.h"
#include "core/registry.h"

namespace kaz::actions {

struct actions_def_head_ {
  enum : uint32_t {
#define ACTION(n, cname, word, form, arity, result) KAZ_ROW_STRUCT(cname##_ref, refinement_count)
#define ACTION_REF(action, cname, word, arguments) cname,
#include "core/actions.def"
#undef ACTION
#undef ACTION_REF
    refinement_count
  };
};

// Per action `<c-name>_arg`: its arguments' positions in spec order (`actions::find_arg::value`)
// and their number, its arity (none for the internal slots).
struct actions_def_args_head_ {
  enum : uint32_t {
#define ACTION(n, cname, word, form, arity, result) KAZ_ROW_STRUCT(cname##_arg, argument_count)
#define ACTION_ARG(action, cname, word) cname,
#include "core/actions.def"
#undef ACTION
#undef ACTION_ARG
    argument_count
  };
};

#define ACTION(n, cname, word, form, arity, result)                                 \
  static_assert(int(cname##_arg::argument_count) == ((arity) < 0 ? 0 : (arity)), \
                "actions.def: the arity of " word " is its number of ACTION_ARG rows");
#include "core/actions.def"
#undef ACTION

using natives::same_ordinal;

// Each action's arity (-1 for the internal slots), and the argument count of each refinement in
// spec order, by slot number.
struct action_shape {
  int32_t arity;
  uint32_t refinements;
  uint8_t arguments[12];
};
namespace detail {
struct action_shape_table {
  action_shape rows[slot::count + 1];
};
constexpr action_shape_table make_action_shapes() {
  action_shape_table t{};
  uint32_t at = 0;
#define ACTION(n, cname, word, form, arity_, result) \
  at = n;                                            \
  t.rows[at].arity = arity_;
#define ACTION_REF(action, cname, word, arguments_) \
  t.rows[at].arguments[t.rows[at].refinements++] = arguments_;
#include "core/actions.def"
#undef ACTION
#undef ACTION_REF
  return t;
}
}  // namespace detail
inline constexpr detail::action_shape_table action_shapes = detail::make_action_shapes();

}  // namespace kaz::actions
