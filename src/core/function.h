// The function family: function! and routine! (a spec, a context and a body), native! and
// action! (entries of the runtime's tables), op! (an infix wrapper of any two-argument function).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/native_rows.h"
#include "core/registry.h"
#include "core/routine_numbers.h"
#include "core/stack.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz {

/*
 * native! and action!: data1 the table index (1-based), data2 the spec block's node, data3 the
 * node of a two-cell extra block: [0] a context! of the spec's argument words, [1] the argument
 * descriptors once the interpreter has built them (none! until then).
 * function! and routine!: data1 the context node, data2 the spec node, data3 the node of a
 * five-cell extra block: [0] the body or none!, [1] the descriptors (unset! until built), [2] the
 * built-in code index as integer! (unset! when interpreted), [3] the function an op! wraps, [4]
 * the lookup context as integer!, or unset!. A method's copy made by `make` (see `body` below)
 * has five extra cells instead, in its context's buffer after the context's two cells (data3 ==
 * data1, the buffer's offset past them, series_flag::context on it): one buffer for both, read
 * as any extra block is. Its [3] is extra::pending, its [4] extra::replay (unset!, or the
 * object a `make` of its first call made from a spec block of its body, the block's ordinal in
 * header bits 16-23: core/frozen_runs.h); an op! of it wraps the context's owner
 * cell, and it has no lookup. Header flags: 0x400 trace, 0x200 no-trace; on a
 * routine! bit 15 (cell-address calling) and bits 25-29 the argument count.
 * op!: a copy of the wrapped value retyped, its type in header bits 16-23.
 */
namespace function_flag {
constexpr uint32_t trace = 0x400;
constexpr uint32_t no_trace = 0x200;
constexpr uint32_t builtin = 0x100;  // a library function: no trace events inside it
}  // namespace function_flag

// The entry of a native, or the stack entry of an action: arguments at stack::arguments, one
// position per refinement in `refs` (-1 absent, else the stack position of its first argument).
using native_entry = flow (*)(const int32_t* refs);

// The entry of a routine: C++ code of the library, declared from Kaz with its spec. It reads its
// arguments from `arguments` on (the call's result slot first) and writes its result there.
using routine_entry = void (*)(cell* arguments);

namespace extra {
constexpr uint32_t body = 0;
constexpr uint32_t descriptors = 1;
constexpr uint32_t code = 2;
// An extra block of its own (five cells):
constexpr uint32_t op_function = 3;
constexpr uint32_t lookup = 4;
// A method's copy whose extra cells lie in its context's buffer (five cells, below):
constexpr uint32_t pending = 3;
constexpr uint32_t replay = 4;
constexpr uint32_t copy_cells = 5;
}  // namespace extra

// Descriptor kinds (header bits 20-21 of an argument's typeset).
namespace arg_kind {
constexpr uint32_t normal = 0;  // word!: evaluated
constexpr uint32_t get = 1;     // get-word!: taken as it stands
constexpr uint32_t lit = 2;     // lit-word!: quoted
constexpr uint32_t ret = 3;     // return:
constexpr uint32_t shift = 20;
// The kind of an argument's descriptor (a typeset).
inline uint32_t of(const cell* d) { return (d->header >> shift) & 3; }
inline void set(cell* d, uint32_t kind) { d->header |= kind << shift; }
}  // namespace arg_kind

/*
 * A descriptor block (function::descriptors) holds a typeset per fixed argument (a return: too),
 * then each refinement followed by its arguments' typesets, then a count cell whose integer is
 * the number of refinements. A refinement's cell keeps its ordinal among the refinements
 * (1-based) and, in a function!'s descriptors, its slot in the function's context.
 */
namespace descriptor {
inline uint32_t refinement_count(const cell* count) { return count->data2; }
// How many descriptors from the first are plain arguments: evaluated, not quoted, not return:.
inline uint32_t plain_arguments(const cell* count) { return count->data1; }
inline uint32_t ordinal(const cell* refinement) { return refinement->data1; }
inline uint32_t slot(const cell* refinement) { return refinement->data3; }
}  // namespace descriptor

namespace function {

// The type of the value an op! wraps (header bits 16-23).
inline uint32_t op_wrapped_type(const cell* op) { return (op->header >> 16) & 0xFF; }
// An op! wrapping a native! or action! as that value (the same entry, spec and extra block).
inline void retype_op_as_wrapped(cell* op) {
  uint32_t wrapped = op_wrapped_type(op);
  op->header = (op->header & ~0x00FF00FFu) | wrapped;
}

static_assert(type::max_id < 64, "a datatype id is a bit of a 64-bit mask");
inline bool is_any_function(uint32_t t) {
  constexpr uint64_t functions = uint64_t(1) << type::native | uint64_t(1) << type::action |
                                 uint64_t(1) << type::op | uint64_t(1) << type::function |
                                 uint64_t(1) << type::routine;
  return (functions >> (t & 63)) & 1;
}

// The table index of a native! or action!; the spec node of any function-like value.
inline uint32_t table_index_of(const cell* f) { return f->data1; }
inline node_t spec_of(const cell* f) { return f->data2; }
// The node of its extra block.
inline node_t extra_of(const cell* f) { return f->data3; }

inline const cell* extra_cells(const cell* f) { return memory::buffer_of(f->data3)->cells(); }
inline cell* extra_cells_rw(const cell* f) { return memory::buffer_of(f->data3)->cells_rw(); }

/*
 * A method's copy made by `make` gets its body when something first needs it: until then the
 * body cell of its five extra cells is an object! of the object it belongs to and
 * extra::pending holds what the body is made from (object_methods.cpp; kept once the body is
 * made: it names the method the copy came from, which shares its descriptors once the copy
 * builds them). `body` answers the body
 * of a function! or routine!, making it first where it is pending: it may allocate, so no raw
 * pointer into collector memory lives across it. `body_as_made` answers the body cell as it
 * stands (a pending one is no block!), for what only looks for a body it already knows.
 */
cell make_body(const cell* f);
// A bit of a copy's code cell: its first call ran from its frozen body (core/frozen_runs.h).
constexpr uint32_t ran_frozen_flag = 0x00800000;
// The block of the copy's body made from its frozen body's block `frozen_block` (the body made
// first where it waits; it may allocate), or 0 where the frozen body holds no such block.
node_t twin_block(const cell* f, node_t frozen_block);
// The ordinal of a block of the copy's frozen body (as its body's blocks are counted), or
// above 0xFF where it has none there.
uint32_t frozen_ordinal(const cell* f, node_t frozen_block);
// Notes that a `make` bound the frozen body's spec block of that ordinal to the object `made`,
// for the copy's body to be bound so when it is made (extra::replay).
inline void note_replay(const cell* fn_in, uint32_t ordinal, const cell* made) {
  cell f = *fn_in;
  cell r = *made;
  r.header = (r.header & ~(new_line_flag | 0x00FF0000u)) | (ordinal << 16);
  series_buffer* b = memory::buffer_of(extra_of(&f));
  memory::note_write(b);  // (a node written: the collector told; no stamp, nothing reads it)
  const_cast<cell*>(b->cells())[extra::replay] = r;
}
// The method a copy made by `make` came from (its pending block names it), or null.
const cell* copied_from(const cell* f);
inline bool body_pending(const cell* f) { return type_of(extra_cells(f) + extra::body) == type::object; }
inline cell body(const cell* f) {
  cell b = extra_cells(f)[extra::body];
  if (type_of(&b) != type::object) [[likely]] return b;
  return make_body(f);
}
inline const cell* body_as_made(const cell* f) { return extra_cells(f) + extra::body; }

/*
 * A copy whose extra cells lie in its context's buffer keeps, in its code cell (unset!: it
 * runs no built-in code), a hint the evaluator writes: a stamp (data1, 0 for none) and the
 * address of its body's compiled code (data2, data3). Scripts never see it; a copy whose
 * cells were copied from another's carries that one's hint, which the evaluator's checks
 * refuse. The write renews no stamp: the buffer's contents do not change for anything else.
 */
inline bool extras_in_context(const cell* f) { return f->data3 == f->data1; }
inline uint32_t code_hint_stamp(const cell* f) { return extra_cells(f)[extra::code].data1; }
// The hint's address where its stamp is `stamp` (else null), with the copy's context header.
inline void* code_hint(const cell* f, uint32_t stamp, const cell** context_header) {
  const series_buffer* b = memory::buffer_of(f->data3);
  const cell* h = b->cells() + extra::code;
  if (h->data1 != stamp) return nullptr;
  *context_header = reinterpret_cast<const cell*>(b->data());
  return reinterpret_cast<void*>(uint64_t(h->data2) | uint64_t(h->data3) << 32);
}
inline void set_code_hint(const cell* f, uint32_t stamp, const void* code) {
  series_buffer* b = memory::buffer_of(f->data3);
  memory::note_write(b);
  cell* h = const_cast<cell*>(b->cells()) + extra::code;
  if (type_of(h) != type::unset) return;
  auto a = reinterpret_cast<uint64_t>(code);
  h->data1 = stamp;
  h->data2 = static_cast<uint32_t>(a);
  h->data3 = static_cast<uint32_t>(a >> 32);
}
// `body`, telling whether it was made just now (the copy's first call or read).
inline cell body_noting(const cell* f, bool* made_now) {
  cell b = extra_cells(f)[extra::body];
  *made_now = type_of(&b) == type::object;
  if (!*made_now) [[likely]] return b;
  // (a copy whose first call ran from its frozen body is called the second time)
  if (extra_cells(f)[extra::code].header & ran_frozen_flag) *made_now = false;
  return make_body(f);
}

// A bit of a copy's code cell: the copy is a first call's, its object's field still holding
// the stand-in that names it (object_methods.cpp, take_copy).
constexpr uint32_t taken_copy_flag = 0x01000000;
inline bool is_taken_copy(const cell* fn) {
  return extras_in_context(fn) && (extra_cells(fn)[extra::code].header & taken_copy_flag);
}
// A taken copy named elsewhere than by its field (its context by a word, the copy itself read
// off the stack): the field's from now on.
inline void keep_taken_copy(const cell* fn) {
  if (!extras_in_context(fn)) return;
  series_buffer* b = memory::buffer_of(extra_of(fn));
  cell* h = const_cast<cell*>(b->cells()) + extra::code;
  if (!(h->header & taken_copy_flag)) return;
  memory::note_write(b);
  h->header &= ~taken_copy_flag;
}

/*
 * A method field's stand-in (type::stand_in; context.h): the copy `make` did not make yet.
 * Header: the method's, its type the stand-in's; data1 the frozen body it is made from (a
 * block of three: the body, the prototype, the method; object_methods.cpp), data2 the
 * method's spec. A fresh one names no object: every copy of a prototype gets the same one.
 * A first call from compiled code runs without making the copy into the field: while it runs
 * the stand-in is `taken` (data3 the copy the call runs, made the field's at its first read);
 * after it, `ran`: the copy made at the next read runs its body, and where that call's `make`
 * bound a spec block of the body, notes the object (data3; header bits 16-23 the ordinal).
 */
namespace stand_in {
constexpr uint32_t taken = 0x01000000;
constexpr uint32_t ran = 0x02000000;
constexpr uint32_t ordinal_shift = 16;
constexpr uint32_t state_bits = taken | ran | 0x00FF0000;
inline node_t frozen_of(const cell* s) { return s->data1; }
inline node_t spec_of(const cell* s) { return s->data2; }
inline bool fresh(const cell* s) { return !(s->header & (taken | ran)); }
inline bool is_taken(const cell* s) { return s->header & taken; }
// The copy a taken one names; the object a first call that ran made from a spec of the body (0:
// none).
inline node_t named_of(const cell* s) { return s->data3; }
inline uint32_t ordinal_of(const cell* s) { return (s->header >> ordinal_shift) & 0xFF; }
inline cell make(const cell* method, node_t frozen) {
  return cell{(method->header & ~(type_mask | state_bits)) | type::stand_in, frozen,
              function::spec_of(method), 0};
}
// The same stand-in fresh.
inline cell fresh_of(const cell* s) { return cell{s->header & ~state_bits, s->data1, s->data2, 0}; }
// The header of the copy it stands for.
inline uint32_t copy_header(const cell* s) {
  return (s->header & ~(type_mask | state_bits)) | type::function;
}
}  // namespace stand_in

// The function! or routine! an op! of one wraps: the one `make op!` kept in its extra block, or,
// where the extra cells lie in the context, the context's owner cell (the copy itself).
inline cell op_function_of(const cell* f) {
  if (extras_in_context(f))
    return reinterpret_cast<const cell*>(memory::buffer_of(f->data1)->data())[1];
  return extra_cells(f)[extra::op_function];
}
// Keeps the function! or routine! `f` for the op! made of it (a copy keeps itself already).
inline void keep_op_function(const cell& f) {
  if (!extras_in_context(&f)) extra_cells_rw(&f)[extra::op_function] = f;
}

// An op! as the function it wraps (the function! or routine! kept for it, or the native! or
// action! it was made of); any other value as it is.
inline void unwrap_op(cell* fn) {
  if (type_of(fn) != type::op) return;
  uint32_t wrapped = op_wrapped_type(fn);
  if (wrapped == type::function || wrapped == type::routine)
    *fn = op_function_of(fn);
  else
    retype_op_as_wrapped(fn);
}

// The context of a function value's argument words: a function! or routine! holds it in data1, a
// native! or action! in the context! cell of its extra block; an op! as the value it wraps.
inline node_t context_of(const cell* f) {
  uint32_t t = type_of(f);
  if (t == type::op) t = op_wrapped_type(f);
  if (t == type::native || t == type::action) return extra_cells(f)[0].data2;
  return f->data1;
}
// The context of a value known to be a function! or routine!: context_of without the dispatch,
// for the call paths.
inline node_t own_context_of(const cell* f) { return f->data1; }
// A function! cell over its context, spec and extra block.
inline cell make_cell(node_t ctx, node_t spec, node_t extra) {
  return cell{type::function, ctx, spec, extra};
}

// Checks a spec block (from its index); answers its attribute flags. Raises bad-func-def,
// dup-vars or invalid-type-spec.
uint32_t validate_spec(cell* spec);

// Builds a function! into `out`. Without a context, one is made from the spec's words (values on
// the stack) and the body is deep-copied and bound to it.
void make_value(cell* out, cell* spec, cell* body, node_t ctx, uint32_t code_index,
                uint32_t header_flags);
// Set while the library's top level runs: true when `body` is a literal that nothing but the
// function being made will ever hold (one the top level runs once), which it then keeps, bound
// in place, instead of a copy. The block is not offered again.
extern bool (*take_body)(const cell* body);

// The collection of set-words (and loop words) of a body as locals, for `function`: answers the
// new spec (a copy of the given one with /local and the words appended when any were found).
void collect_locals(cell* spec, cell* body, cell* out_spec);

// The argument descriptor block of a function-like value, built and cached on first use.
const cell* build_descriptors(cell* f);
inline const cell* descriptors(cell* f) {
  uint32_t t = type_of(f);
  const cell* d = extra_cells(f) + ((t == type::native || t == type::action) ? 1 : extra::descriptors);
  return type_of(d) == type::block ? d : build_descriptors(f);
}
// Whether they are built: asking for them then allocates nothing.
inline bool descriptors_built(const cell* f) {
  uint32_t t = type_of(f);
  const cell* d = extra_cells(f) + ((t == type::native || t == type::action) ? 1 : extra::descriptors);
  return type_of(d) == type::block;
}
// Number of arguments before the first refinement.
uint32_t arity(cell* f);

// A native! or action! value for table index `index` (1-based), with its spec block.
void make_native(cell* out, uint32_t type_id, cell* spec, uint32_t index);

// The table entry behind a native!/action! value (null when the slot is empty).
extern native_entry natives_table[natives::count];
extern native_entry actions_table[slot::count];
inline native_entry entry_of(const cell* f) {
  // make native! and make action! only make values of table entries that exist.
  return type_of(f) == type::action ? actions_table[f->data1 - 1] : natives_table[f->data1 - 1];
}
native_entry native_table_entry(uint32_t index);  // 1..natives::count
// Registration stops the process on an index outside the table or a row taken by another entry.
void register_native(uint32_t index, native_entry e);
// The routines table: entries of the layers' C++ code, by number (1-based, each layer's rows in
// its routines .def file), with the datatype their Kaz spec's return: declares
// (routine_numbers::own when none, or any-type!), the Kaz word that holds them, their number
// of arguments and the arguments' words in order, each after a space (" start pos"). A number
// outside the table or registered twice is an internal error: start-up stops, naming both rows;
// so does declaring a routine whose spec and row differ.
void register_routine(uint32_t index, routine_entry e, int32_t result_type, const char* word,
                      uint32_t arity, const char* arguments);
// A layer's rows, as its routines .def file lists them, registered together.
struct routine_row {
  uint32_t number;
  routine_entry entry;
  const char* word;
  uint32_t arity;
  const char* arguments;
  int32_t result;
};
template <size_t N>
void register_routines(const routine_row (&rows)[N]) {
  for (const routine_row& r : rows)
    register_routine(r.number, r.entry, r.result, r.word, r.arity, r.arguments);
}
routine_entry routine_table_entry(uint32_t index);
// The table number a routine! value runs (0: none).
uint32_t routine_number_of(const cell* fn);
// Routines whose entry reads only its argument (and the values of global words), writes only its
// result slot, and raises, allocates and runs nothing: compiled code may run them in place.
void mark_routine_pure(uint32_t index);
bool routine_is_pure(uint32_t index);
int32_t routine_result_type(uint32_t index);
const char* routine_word(uint32_t index);  // nullptr for an empty slot
constexpr uint32_t max_routines = routine_numbers::max;
// True while the library's top level runs: `make routine! [spec index]` then declares the
// routine of table entry `index` (at any other time `make routine!` is function!'s make).
extern bool declaring_routines;
// A routine! value for table entry `index` with its spec (start-up only).
void make_routine(cell* out, cell* spec, uint32_t index);
void register_action(uint32_t index, native_entry e);
native_entry action_table_entry(uint32_t index);  // 1..slot::count

// The n-th (0-based) argument word of the spec of the running function, or none! (for
// expect-arg's third argument).
void spec_word_at(uint32_t n, cell* out);
// The same from the spec of a given function value.
void spec_word_of(const cell* fn, uint32_t n, cell* out);

void init();  // registers function!, routine!, native!, action!, op!

}  // namespace function
}  // namespace kaz
