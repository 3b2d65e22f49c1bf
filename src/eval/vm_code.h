// What the loop and its builder share: operand kinds, registers and the frame bits of calls.
#pragma once

#include <cstdint>

#include "core/context.h"
#include "core/function.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "eval/vm.h"

namespace kaz::interp::vm {

// An operand's kind: a constant, a local slot, a value slot, or a word read the generic way.
namespace operand {
constexpr uint32_t k = 0;
constexpr uint32_t l = 1;
constexpr uint32_t g = 2;
constexpr uint32_t w = 3;
constexpr uint32_t r = 4;  // a register (only where an operation says so)
constexpr uint32_t i = 5;  // an integer in the operation (only an operation of two's right one)
}  // namespace operand

constexpr uint32_t registers = 8;

// A table of code::refs that describes reduce's call of a block of locals (CALL_REFS): this
// mark, the count, the locals' slots.
constexpr int32_t reduce_mark = INT32_MIN;

// The variant of an operation of two leaf operands for their kinds (the plain one for any).
inline op variant(op plain, uint32_t kl, uint32_t kr) {
  if (kr == operand::i) return static_cast<op>(plain + (kl == operand::l ? 7 : 8));
  static constexpr int8_t offset[4][4] = {
      // right: k   l   g   w      (left:)
      {0, 0, 0, 0},  // k
      {1, 2, 5, 0},  // l
      {3, 4, 6, 0},  // g
      {0, 0, 0, 0},  // w
  };
  return static_cast<op>(plain + offset[kl][kr]);
}

// Q_SELECT's conditional kinds are control_inline's (if_, unless, either).

// Operand count of each operation.
constexpr uint8_t operand_count[op_count] = {
#define VM_OP(name, operands) operands,
#include "eval/vm_ops.h"
#undef VM_OP
};

// Where a loop's code begins its rounds (after its LOOP).
constexpr uint32_t round_pc = 1 + operand_count[LOOP];

namespace detail {
// The codes last found for methods' calls, by the function's extra block: over objects in
// turn, each copy's at one read (an entry holds while no code was freed since). Sets of two
// entries (a line), the last found first: the copies of thousands of objects, whose extra
// blocks' numbers follow a stride, fill a direct-mapped table unevenly.
struct method_entry {
  node_t extra;
  node_t body;
  uint32_t index;
  node_t context;
  code* c;
  uint64_t freed;
};
constexpr uint32_t method_bits = 13;  // (sets)
extern method_entry methods[2u << method_bits];
inline method_entry* method_set(node_t extra) {
  return methods + 2 * ((extra * 0x9E3779B97F4A7C15ull) >> (64 - method_bits));
}
inline bool method_holds(const method_entry& m, node_t extra, node_t body, uint32_t index,
                         node_t context) {
  return m.extra == extra && m.body == body && m.index == index && m.context == context &&
         m.freed == codes_freed && !m.c->stale;
}
// The stamp of the copies' hints of their codes (function::code_hint): the codes freed,
// plus one (a hint written before a code was freed is refused); no_hints once that would not
// fit (no hint is written with it).
constexpr uint32_t no_hints = ~0u;
extern uint32_t hint_stamp;
// The code a copy's hint names where it holds: no code freed since it was written (the
// code lives), and that code's context this copy's own (its header where the copy's extra
// cells lie, found since values last moved). A hint copied with another copy's cells names
// that copy's code, whose header is elsewhere.
inline code* hinted_code(const cell* fn) {
  if (!function::extras_in_context(fn)) return nullptr;
  const cell* header;
  code* c = static_cast<code*>(function::code_hint(fn, hint_stamp, &header));
  if (!c || c->stale || c->moves_seen != memory::values_moves() || c->header != header)
    return nullptr;
  return c;
}
// A copy's code found by its table: its hint written where it has none of this stamp.
inline void keep_hint(const cell* fn, code* c) {
  if (function::extras_in_context(fn) && function::code_hint_stamp(fn) != hint_stamp &&
      hint_stamp != no_hints && c->context == function::own_context_of(fn)) [[unlikely]]
    function::set_code_hint(fn, hint_stamp, c);
}
}  // namespace detail

// method_code where the copy's hint or its table (its first entry) holds the function's code,
// else its own way.
inline code* method_code_at_hand(const cell* fn) {
  if (code* c = detail::hinted_code(fn)) return c;
  node_t extra = function::extra_of(fn);
  const cell* body = function::body_as_made(fn);
  const detail::method_entry& m = detail::method_set(extra)[0];
  if (type_of(body) == type::block &&
      detail::method_holds(m, extra, series::node_of(body), series::index_of(body),
                           function::own_context_of(fn))) [[likely]] {
    detail::keep_hint(fn, m.c);
    return m.c;
  }
  return method_code(fn);
}

// Finds the value cells of the code's words again after a values block moved.
void find_slots(code& c);

// After a collection, a method copy's blocks and guards watched again where none of its blocks
// was written since; false where one was.
bool rewatch_copy(code& c);

// The cache of codes by body (vm_build.cpp), kept across collections that renumber no nodes.
void init_cache();

// The code of the body of the function whose context is `ctx` (`running`, where it is that
// body's, else the cached one) made stale, to be built again with what its paths were found to
// read (compiled::learn_method).
void relearn_body(code* running, node_t ctx);

// Marks what a code keeps (a cached or running one, at a collection).
void mark(code& c);

// KAZ_VERIFY: the cells of every node of the code read again from their blocks; a difference
// ends the process.
void verify(const code& c);

// The hand-over from a site: the interpreter's work there, then each level around it until
// one where compiled code goes on (its pc answered) or the code's end. A status other than
// normal is answered in `f` (the loop then unwinds). The stacks are written back.
uint32_t handover(code& c, uint32_t site, evaluator::code_link* link_base, flow& f);

}  // namespace kaz::interp::vm
