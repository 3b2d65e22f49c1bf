// ref!: text molded after an "@", formed without it.
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "datatypes/series_types.h"
#include "datatypes/string_actions.h"
#include "memory/collector.h"

namespace kaz::ref_type {

namespace {

// Writes the "@" before the text, then forms the text with the limit lowered by one so the "@"
// counts against it; a limit of 10 leaves 9 units for the text.
int32_t mold(cell* value, cell* buffer, const mold_options& how, int32_t limit, int32_t) {
  string::append_ascii(series::node_of(buffer), "@");
  return string_type::form(value, buffer, how.part, limit - 1);
}

}  // namespace

void init() {
  registry::add(type::ref, {.mold = mold},
                inherited::all_but(slot::random, slot::mold, slot::eval_path, slot::append,
                                   slot::put, slot::sort, slot::trim));
  // The collector marks a ref! value's payload the same way it marks a string!'s.
  collector::set_type_marker(type::ref, string_type::mark_payload);
}

}  // namespace kaz::ref_type
