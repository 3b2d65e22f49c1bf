// A layer's routines' rows as constants, made from its .def file. Included inside the layer's
// `routine_index` namespace, after <cstdint>, with KAZ_ROUTINES_DEF naming the file; it has no
// include guard, for each layer includes it once. It gives:
// - each row's number by its name (`routine_index::count_chars`) and `numbers`, every row's;
// - per routine `<name>_arg`, whose enumerators are its arguments' positions in spec order
//   (`count_chars_arg::pos`) and whose `argument_count` is their number, its arity (checked);
// - per routine `<name>_words`, its arguments' words as registration carries them, each after
//   a space (" start pos"; "" for none).

#include "core/row_structs.h"

enum : uint32_t {
#define ROUTINE(number, name, entry, word, arity, result) name = number,
#include KAZ_ROUTINES_DEF
#undef ROUTINE
};

constexpr uint32_t numbers[] = {
#define ROUTINE(number, name, entry, word, arity, result) number,
#include KAZ_ROUTINES_DEF
#undef ROUTINE
};

// Each ROUTINE row closes the struct before it and opens its own.
struct routines_def_args_head_ {
  enum : uint32_t {
#define ROUTINE(number, name, entry, word, arity, result) KAZ_ROW_STRUCT(name##_arg, argument_count)
#define ROUTINE_ARG(routine, cname, word) cname,
#include KAZ_ROUTINES_DEF
#undef ROUTINE
#undef ROUTINE_ARG
    argument_count
  };
};

#define ROUTINE(number, name, entry, word, arity, result)  \
  static_assert(name##_arg::argument_count == (arity), \
                "the arity of routine " word " is its number of ROUTINE_ARG rows");
#include KAZ_ROUTINES_DEF
#undef ROUTINE

// The words, one string literal per routine made of its rows' adjacent literals.
inline constexpr char routines_def_words_head_[] = ""
#define ROUTINE(number, name, entry, word, arity, result) \
  ;                                                       \
  inline constexpr char name##_words[] = ""
#define ROUTINE_ARG(routine, cname, word) " " word
#include KAZ_ROUTINES_DEF
#undef ROUTINE
#undef ROUTINE_ARG
    ;
