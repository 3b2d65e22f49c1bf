// The observation log: FNV-1a hashes of the evaluator's observable state, a line a site. Node
// ids are left out of the hashes: they are not the same from run to run.
#include "eval/eval_log.h"

#include <cstdio>
#include <cstdlib>

#include "core/context.h"
#include "core/evaluator.h"
#include "core/function.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/stack.h"
#include "memory/collector.h"

namespace kaz::interp::eval_log {

bool on = false;

namespace {

FILE* out = nullptr;
uint32_t callback_symbol;  // <interp-callback>, the trace callback's frame

struct fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void bytes(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
  }
  void u32(uint32_t v) { bytes(&v, sizeof v); }
  // A value without the node ids it holds: which ids a collection hands out depends on what
  // the conservative scan of the native stack kept, and so on the C++ frames of the moment.
  // The words a scalar does not use hold whatever the stack slot held before (none! and unset!
  // are made by writing their header alone): only the words it uses are hashed.
  void value(const cell* c) {
    u32(c->header);
    uint32_t t = type_of(c);
    if (collector::get_type_marker(t)) return;
    switch (t) {
      case type::none:
      case type::unset:
        return;
      case type::logic:
        u32(logic_type::value_of(c));
        return;
      case type::datatype_:
        u32(datatype_type::id_of(c));
        return;
      case type::integer:
        u32(static_cast<uint32_t>(integer_type::value_of(c)));
        return;
      case type::char_:
        u32(char_type::code_of(c));
        return;
      default:
        bytes(reinterpret_cast<const unsigned char*>(c) + sizeof c->header,
              sizeof(cell) - sizeof c->header);
    }
  }
};

// The values index of each running function: read from the context of the function value
// below a function frame's base, where calls keep it as their placeholder.
uint64_t values_indexes() {
  fnv h;
  for (const call_frame* f = stack::frame_bottom; f < stack::frame_top; ++f) {
    if (stack::frame_kind_of(f) != frame_kind::function) continue;
    const cell* base = stack::base_of(f);
    if (base <= stack::bottom) continue;
    const cell* fn = base - 1;
    if (type_of(fn) != type::function) continue;
    h.u32(context::values_index(function::own_context_of(fn)));
  }
  return h.h;
}

void on_collection() { record(site::collect, nullptr); }

}  // namespace

void record(site s, const cell* value) {
  if (!out) return;
  fnv frames, values, near, callee;
  for (const call_frame* f = stack::frame_bottom; f < stack::frame_top; ++f) {
    frames.u32(f->header);
    frames.u32(f->symbol);
    frames.u32(f->saved_base);
    frames.u32(f->saved_values);
  }
  // The trace callback's frame keeps the cell under it unwritten (the value under evaluation,
  // or whatever the slot held before): not hashed, since tiers leave other leftovers there.
  const cell* kept[16];
  uint32_t kept_count = 0;
  for (const call_frame* f = stack::frame_bottom; f < stack::frame_top && kept_count < 16; ++f)
    if (f->symbol == callback_symbol) kept[kept_count++] = stack::base_of(f) - 1;
  for (const cell* c = stack::bottom; c < stack::top; ++c) {
    bool skip = false;
    for (uint32_t i = 0; i < kept_count; ++i) skip |= kept[i] == c;
    if (skip)
      values.u32(0);
    else
      values.value(c);
  }
  cell n;
  evaluator::near_code(&n);
  near.value(&n);
  near.u32(series::index_of(&n));  // the expression's index
  if (value) callee.value(value);
  std::fprintf(out, "%c f%016llx v%016llx t%u a%u n%016llx x%016llx k%016llx\n",
               static_cast<char>(s), static_cast<unsigned long long>(frames.h),
               static_cast<unsigned long long>(values.h), stack::index_of(stack::top),
               stack::index_of(stack::arguments), static_cast<unsigned long long>(near.h),
               static_cast<unsigned long long>(values_indexes()),
               static_cast<unsigned long long>(callee.h));
}

void init() {
  const char* name = std::getenv("KAZ_EVAL_LOG");
  if (!name || !*name) return;
  out = std::fopen(name, "w");
  if (!out) {
    std::fprintf(stderr, "KAZ_EVAL_LOG: cannot open %s\n", name);
    return;
  }
  on = true;
  callback_symbol = symbol::make("<interp-callback>");
  collector::add_mark_callback(on_collection);
}

}  // namespace kaz::interp::eval_log
