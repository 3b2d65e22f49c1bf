// The actions' rows (core/actions.def) beyond their slot numbers: per action the ordinals of its
// refinements in spec order (`actions::find_ref::same`), the positions its entry reads them at.
#pragma once

#include <cstdint>

#include "core/native_rows.h"

namespace kaz::actions {

struct actions_def_head_ {
  enum : uint32_t {
#define ACTION(n, cname, word, form, arity, result) \
  refinement_count                                  \
  }                                                 \
  ;                                                 \
  }                                                 \
  ;                                                 \
  struct cname##_ref {                              \
    enum : uint32_t {
#define ACTION_REF(action, cname, word, arguments) cname,
#include "core/actions.def"
#undef ACTION
#undef ACTION_REF
    refinement_count
  };
};

using natives::same_ordinal;

}  // namespace kaz::actions
