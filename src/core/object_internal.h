// What the object files share: running Kaz code from places that cannot pass an exit on, and
// the mold of the object family.
#pragma once

#include "core/exit_in_flight.h"

#include <cstdint>

#include "core/registry.h"
#include "core/stack.h"
#include "runtime/cell.h"

namespace kaz::object {

using kaz::raise_exit;  // exits leaving an object body or handler

// Lets the ownership table call on-deep-change* (once, at start-up).
void install_deep_change_handler();

// Replaces a method of a new object, whose context `object_ctx` has the words of the prototype
// context `prototype` and no others yet, by its copy, made by the method's plan for that
// prototype; false, with nothing done, for a method that has no plan (copy_function_value
// copies it then).
bool copy_method(cell* fn, node_t prototype, node_t object_ctx);
// Drops the plans at every collection (once, at start-up).
void init_method_plans();

// "make object! [" (or another opener), the fields, the closing indentation and "]"; with only,
// the fields alone.
int32_t mold_object(const cell* object, cell* buffer, const char* opener,
                    const mold_options& how, int32_t limit, int32_t indent);

}  // namespace kaz::object
