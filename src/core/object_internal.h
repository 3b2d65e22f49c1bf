// What the object files share: running Kaz code from places that cannot pass an exit on, and
// the mold of the object family.
#pragma once

#include "core/exit_in_flight.h"

#include <cstdint>

#include "core/registry.h"
#include "core/stack.h"
#include "runtime/cell.h"

namespace kaz::object {

// The series that copying an object copies: the block and string families (is_any_path,
// is_any_string), as bits of their type ids, then as a test.
constexpr uint64_t copied_series_types = [] {
  uint64_t bits = uint64_t(1) << type::block | uint64_t(1) << type::paren |
                  uint64_t(1) << type::tag | uint64_t(1) << type::email | uint64_t(1) << type::ref;
  for (uint32_t t = type::path; t <= type::get_path; ++t) bits |= uint64_t(1) << t;
  for (uint32_t t = type::string; t <= type::url; ++t) bits |= uint64_t(1) << t;
  return bits;
}();
static_assert(type::max_id < 64);
inline bool copied_series(uint32_t t) { return t < 64 && (copied_series_types >> t) & 1; }

using kaz::raise_exit;  // exits leaving an object body or handler

// Lets the ownership table call on-deep-change* (once, at start-up).
void install_deep_change_handler();

/*
 * Copies of a prototype's methods made by plan (object_methods.cpp). A new object's context
 * `object_ctx` has the words of the prototype context `prototype` and no others yet.
 * copy_method replaces a method by its copy; false, with nothing done, for a method that has
 * no plan (copy_function_value copies it then). The other calls let a maker allocate several
 * copies at once: find_plan gives the plan (the prototype having that many words),
 * plan_counts the cell counts of the buffers its copy takes (made together, in that order),
 * copy_by_plan fills them. A plan that plan_object found has a frozen copy of the body: its
 * copy_by_plan writes a stand-in (type::stand_in) and flags object_ctx's values block; the
 * copy is made at the field's first read (context::values, context::real_slot) and gets its
 * body when first needed (function::body). A plan
 * found is good until the next collection and the next
 * trim_plans, which keeps the plans' memory in bounds (plan_object calls it where it makes an
 * entry or finds one stale, copy_method as it begins).
 */
constexpr uint32_t max_plan_blocks = 64;  // a copy takes at most this many buffers and two
struct plan_ref {
  uint32_t first_block, blocks, first_word, words;
  node_t frozen = 0;  // the body its copies' bodies are made from when needed (0: made at once)
};
bool copy_method(cell* fn, node_t prototype, node_t object_ctx);
bool find_plan(const cell* fn, node_t prototype, uint32_t prototype_words, plan_ref* out);
uint32_t plan_counts(const plan_ref& plan, uint32_t* counts);
void copy_by_plan(cell* fn, const plan_ref& plan, node_t object_ctx, const node_t* made);
void trim_plans();
// Counts the times the plans were dropped (every collection, and trim_plans past its bound): a
// plan found is good while it stays the same.
namespace detail {
extern uint32_t plans_generation;
}
inline uint32_t plans_generation() { return detail::plans_generation; }

/*
 * A copy of a whole prototype (a context of up to index_from words) in one allocation: the
 * cell counts of its buffers (the context, its words unless it shares the prototype's, its
 * values, then each planned method's copy) and its methods in slot order, each with its plan
 * and its first buffer (a plan of no_plan blocks: copied another way). Kept per prototype
 * while its methods and their plans hold, so a make finds it with a walk over the values; good
 * until the next plan_object. A prototype gets one at its second copy (false the first time:
 * copy it the general way).
 */
constexpr uint32_t max_object_buffers = 256;
constexpr uint32_t no_plan = 0xFFFFFFFF;
struct planned_method {
  uint32_t index;  // of the method's value
  plan_ref plan;
  uint32_t first;  // of its buffers
};
struct object_plan {
  const uint32_t* counts;
  uint32_t buffers;
  uint32_t first_method, methods;
  bool all_pending;  // every method has a plan with a frozen body (each gets a stand-in)
  bool series;       // the prototype holds values of copied_series's types
  bool lines;        // a value of the prototype is marked as starting a new line
  bool shares;       // the copy shares the prototype's words: no word block among the buffers
  // Where all_pending: the buffers as one bump lays them out (memory::alloc_cells_together_
  // from), each header as the copy leaves it, the context's cells as fill_copy leaves them
  // but for its nodes (context::fill_copy_cells); else null.
  const void* image;
  uint64_t image_bytes;
  const uint32_t* image_at;  // the byte of each buffer's header
  // Whether the image's values block holds the prototype's values as they are, each method's
  // stand-in in its slot (then write_stand_ins has nothing to do).
  bool values_imaged;
};
bool plan_object(node_t prototype, object_plan* out);
const planned_method& planned_at(const object_plan& plan, uint32_t k);
// Where all_pending: the stand-ins of all the methods written over the prototype's methods in
// `values` (the new object's, a copy of the prototype's, held by values_node), which is
// flagged as holding them. Nothing is allocated.
void write_stand_ins(const object_plan& plan, cell* values, node_t values_node);
// Drops the plans at every collection (once, at start-up).
void init_method_plans();

// "make object! [" (or another opener), the fields, the closing indentation and "]"; with only,
// the fields alone.
int32_t mold_object(const cell* object, cell* buffer, const char* opener,
                    const mold_options& how, int32_t limit, int32_t indent);

}  // namespace kaz::object
