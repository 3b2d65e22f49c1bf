// The `parse` native: its refinements turned into the engine's comparison, limit and callback.
#include <cmath>

#include "core/builtin_args.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "datatypes/simple_types.h"
#include "natives/natives.h"
#include "parse/parse.h"
#include "runtime/fire.h"

namespace kaz::natives {

using builtin::arg;
using builtin::ref;
using builtin::ref_arg;

namespace {

// Units from the series' index to its tail.
uint32_t remaining(const cell* s) {
  // The element count depends on the series type: block types divide used bytes by the cell size,
  // binary counts bytes, and all other types divide tail by the unit width.
  series_buffer* b = memory::buffer_of(series::node_of(s));
  uint32_t t = type_of(s);
  uint32_t tail = is_any_block(t) ? b->used_bytes() / uint32_t(sizeof(cell))
                  : t == type::binary ? b->used_bytes()
                                      : b->tail / b->unit();
  // An index past the tail gives 0 instead of wrapping around.
  return series::index_of(s) < tail ? tail - series::index_of(s) : 0;
}

// The /part length as a count of units from the input's index.
int64_t part_count(const cell* input, const cell* length) {
  switch (type_of(length)) {
    case type::integer:
      return integer_type::value_of(length);
    case type::float_:
    case type::percent: {
      // The value is truncated toward zero and then clamped to the int32 range. For example, 2.9
      // gives 2, -2.9 gives -2, and 1e12 gives 2147483647.
      double d = std::trunc(get_double(length));
      return d > 2147483647.0 ? 2147483647 : d < -2147483648.0 ? -2147483648LL : int64_t(d);
    }
    default:
      // Any other length must be a position in the same series as the input, or invalid-refine-arg
      // fires on the word part.
      if (type_of(length) != type_of(input) || series::node_of(length) != series::node_of(input)) {
        cell word, value = *length;
        parse::word_named("part", &word);
        fire(err::script_invalid_refine_arg, &word, &value);
      }
      // The count is the difference of the two indexes, so a position before the input gives a
      // negative count.
      return int64_t(series::index_of(length)) - int64_t(series::index_of(input));
  }
}

}  // namespace

flow parse(const int32_t* refs) {
  cell input = *arg(parse_arg::input);
  cell rules = *arg(parse_arg::rules);
  // The match mode passed to the engine is 2 with /case and 0 without.
  int32_t op = ref(refs, parse_ref::case_) ? 2 : 0;
  int32_t limit = -1;
  if (ref(refs, parse_ref::part)) {
    int64_t n = part_count(&input, ref_arg(refs, parse_ref::part));
    if (n < 1) {  // nothing to match: the rules do not run
      // The result is true only when the input is already at its tail.
      cell empty = logic_type::make(remaining(&input) == 0);
      stack::set_result_only(&empty);
      return flow::normal;
    }
    // The limit is an absolute end index, clamped to INT32_MAX; -1 means no limit.
    int64_t end = int64_t(series::index_of(&input)) + n;
    limit = end > INT32_MAX ? INT32_MAX : int32_t(end);
  }
  cell callback;
  // A callback is passed only with /trace; otherwise the engine receives a null pointer.
  if (ref(refs, parse_ref::trace)) callback = *ref_arg(refs, parse_ref::trace);
  flow f = parse::process_rules(&input, &rules, op, limit,
                                ref(refs, parse_ref::trace) ? &callback : nullptr);
  if (f != flow::normal) return f;
  // The native's result is whatever value the rules left last on the stack.
  stack::set_result_only(stack::last_value());
  return flow::normal;
}

}  // namespace kaz::natives
