// Changing the case of char! and string values in place.
#include "core/ownership.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "memory/case_map.h"
#include "memory/unicode_strings.h"
#include "memory/unicode_units.h"
#include "runtime/fire.h"

namespace kaz::unicode {

namespace {

// Units to change from the head: all of them, or as many as the part says.
uint32_t part_count(const cell* value, const cell* part, uint32_t available) {
  // A null part means no /part was given, so every unit from the head to the tail is changed.
  if (!part) return available;
  int64_t n;
  if (type_of(part) == type::integer) {
    n = integer_type::value_of(part);
  } else if (type_of(part) == type_of(value) && series::node_of(part) == series::node_of(value)) {
    // A position in the same series counts the units between the two indexes. For example, value
    // at 2 and part at 7 give 5. A part placed before the value goes negative and is clamped to 0
    // below.
    n = int64_t(series::index_of(part)) - series::index_of(value);
  } else {
    // Any other part raises invalid-refine-arg, naming /part and the part value.
    cell refinement = word::make_unbound(type::refinement, symbol::make("part"));
    fire(err::script_invalid_refine_arg, &refinement, part);
  }
  if (n < 0) return 0;
  // The count never exceeds what is left. For example, 10 asked with 4 available gives 4.
  return n < available ? static_cast<uint32_t>(n) : available;
}

}  // namespace

void change_case_value(cell* value, const cell* part, bool upper) {
  uint32_t t = type_of(value);
  if (t == type::char_) {
    value->data2 = change_case_char(char_type::code_of(value), upper);
    return;
  }
  if (!is_any_string(t)) return;
  node_t node = series::node_of(value);
  {
    series_buffer* s = memory::buffer_of(node);
    uint32_t total = s->tail / (s->unit() ? s->unit() : 1);
    // An index past the tail is pulled back to it, so nothing is changed beyond the data.
    if (value->data1 > total) value->data1 = total;
  }
  uint32_t head = series::index_of(value);
  uint32_t count = part_count(value, part, text_from_head(value).count);
  // Each pass changes units until a mapped char no longer fits the unit width. The buffer is then
  // widened, and the next pass re-reads the buffer and the unit.
  for (uint32_t i = 0; i < count;) {
    series_buffer* s = memory::buffer_of(node);
    uint32_t unit = s->unit();
    i += static_cast<uint32_t>(change_case_units(s->data_rw() + size_t(head + i) * unit, count - i, unit, upper));
    if (i < count) {  // the next mapping needs a wider unit
      uint32_t c = get_char(s->data() + size_t(head + i) * unit, unit);
      widen_to(s, unit_for(change_case_char(c, upper)));
    }
  }
  // Owned series report the change through ownership::check as an uppercase or lowercase action
  // over the changed head and count.
  if (memory::buffer_of(node)->flags & series_flag::owned) {
    cell target = *value;
    cell action = word::make_unbound(type::word, symbol::make(upper ? "uppercase" : "lowercase"));
    ownership::check(&target, &action, nullptr, static_cast<int32_t>(head), static_cast<int32_t>(count));
  }
}

}  // namespace kaz::unicode
