// Rows of an X-macro list (core/natives.def and the like) as structs of ordinals: each row's
// expansion closes the struct before it, adding the enumerator `count` after the ordinals, and
// opens its own, `name`. The first struct is a head opened by hand before the list's include,
// the last is closed after it.
#pragma once

#define KAZ_ROW_STRUCT(name, count) \
  count                             \
  }                                 \
  ;                                 \
  }                                 \
  ;                                 \
  struct name {                     \
    enum : uint32_t {
