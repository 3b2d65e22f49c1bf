// The analysis of compiled code: a function's body, a loop's blocks or a block run on its own,
// read once as the interpreter would read it with the values its words hold then, into a tree
// of nodes whose extents and kinds are known. The loop of operations (eval/vm.h) is lowered
// from it; the tree keeps what the code's guards compare (its blocks' stamps, the words its
// calls were resolved through) and the room its operations may take.
#pragma once

#include <cstdint>
#include <vector>

#include "core/native_rows.h"
#include "core/series_cell.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::interp::compiled {

// KAZ_TIER: `reference` (never compiled), `default` (a body compiled at its second call once
// the library has run; the tier while none is given) or `always` (at its first, from the start).
enum class tier : uint8_t { reference, standard, always };
extern tier mode;
extern bool on;  // mode != reference

enum class kind : uint8_t {
  reference,    // the interpreter evaluates it from `start`; it was measured to end at `end`
  constant,     // a value that evaluates to itself
  word,         // a word whose value is pushed
  local,        // a word of the function's own context: its slot in the activation (`block`)
  call,         // a word holding a function whose fixed arguments are all evaluated
  conditional,  // if, unless or either, their branches literal blocks
  paren,        // a paren, in a frame of its own
  set_word,     // a set-word and the operand whose value it takes
  expression,   // an operand and the operators that follow it
  pair,         // an expression of two leaves and an operator taken inline on numbers
  step,         // an operator and its right operand
  branch,       // a conditional's literal block
  path_read,    // a path of two elements read without its walk (an object's field, a block's
                // value)
  set_path,     // a set-path and its operand: a chain of numbers set in place, else the
                // interpreter's from its start
  loop,         // a loop native's call (`fast`: its kind, loop_kind), its blocks literal: its
                // evaluated arguments, then a branch for each block; a quoted word a constant
  get_local,    // a get-word of the function's own context: its slot's value, whatever it holds
                // (`block`: its index)
};

// The loop natives, by their table index (a loop node's `fast`).
// (`block`: no loop, a block run on its own, as a parse rule's paren: its code's kind.)
enum class loop_kind : uint8_t { none = 0, while_ = 6, until = 7, loop = 8, repeat = 9,
                                 forever = 10, foreach = 11, forall = 12, block = 255 };
// The loop native a native! value is (its own spec: its arguments as the loops take them, no
// refinement), or none.
loop_kind loop_kind_of(const cell* fn);

constexpr uint32_t no_block = UINT32_MAX;

struct node {
  kind k;
  bool no_infix;       // reference, word: as the interpreter is asked to evaluate it
  uint8_t fast;        // step: the inline operation (fast_paths); conditional: its kind;
                       // call: a function! (its slots laid out from the template below);
                       // branch: its leaf block a set-word's; set_word: its word's
                       // context keeps its values on the stack (another function's)
  bool word_follows;   // expression, branch, path_read, conditional, call (not through a
                       // path): the look-ahead reads the word `after`
  bool guarded;        // call, conditional, step: its word's context is watched (its guard
                       // holds while the tree's guards were last found to hold)
  bool watched;        // the same, where that is taken without reading the word (never
                       // under deopt stress or verification, which read every guard)
  bool through_path;   // call: made through the path `after`; pair: an operand is a path read
  bool path_built;     // call through a path: its refinements' arguments are kids after the
                       // fixed ones (else the interpreter makes the whole call)
  bool relearn;        // loop: a path in its blocks read with its head holding nothing yet
                       // (the native's call: its own code, built again after a round)
  bool method;         // call through a path of two words: the function! an object's field
                       // holds (`value` the field's word, `after` the path; no guard: the
                       // field is read at each call)
  bool leaf;           // branch: its block is one pair, constant, word or local, or a set-word
                       // of such a value (its own `leaf`), nothing after;
                       // conditional: its condition a chain of numbers (node::chain, a
                       // pair or such a leaf), a call of all or any with its block or of a
                       // pure routine;
                       // expression: a constant, word or local alone, a word after it;
                       // set_word: its operand a pair, such a leaf (alone or so) or a
                       // path read; set_path: its operand a chain of numbers
  bool after_local;     // a node that looks ahead: the word after is the function's own, read
                        // from the activation's slots; set_word: its word is the function's
                        // own, set there
  bool chain;           // expression: its operands leaves, path reads, pairs and such parens,
                        // its operators inline on numbers; paren: its block one such operand
  bool field;           // set_word: its word is an object's field (`values` its block), set
                        // there only where the object has no handler
  uint32_t start, end;  // the cursor positions of its first cell and past its last
  uint32_t kids, kid_count;  // into tree::kids
  const node* const* kid;    // the same as nodes (tree::kid_nodes + kids), once built
  uint32_t block;      // paren, branch: into tree::blocks; local: the word's index in the
                       // context; call of all, any or case: its literal block's, where it
                       // has one; constant: a block that is case's branch, its own
  node_t values;       // word, set_word: its context's value block; a node that looks ahead:
                       // the word after's (0: a context on the stack or without values, read
                       // or set the generic way)
  uint64_t arg_types;  // a fixed argument of a call or conditional: the datatypes its
                       // parameter takes (bit t for datatype t)
  cell value;  // constant: itself; word, call, conditional, set_word: the word; step: the
               // operator's word;
               // paren, branch: the block
  cell fn;     // call, conditional: the function; step: the op!
  cell after;  // expression, branch, path_read, conditional, call: the word after it, which
               // must not hold an op!;
               // call through a path: the path
  // call of a function!: its slots after the fixed arguments (the refinements' and their
  // arguments'), a bit set where the slot holds false, clear where none!; path_read, set_path
  // of two words: its head word (in `fn`)'s value block
  union {
    struct {
      uint32_t slots, falses;
    } refinements;
    struct {
      node_t head_values;
    } field;
  } refinements_or_field;
  uint32_t local_slots;  // call of a function!: its context's size (fixed once it is made)
  uint32_t path_block;  // call through a path, path_read, set_path of two words: the path's
                        // contents, as a block of the tree
  // call through a path: the refinements it names, as places among the callee's descriptors
  // (8 bits each, in the path's order), where `refinements_placed` (up to 4) is not 0
  uint32_t refinement_places;
  uint8_t refinements_placed;
  bool pure;            // call: of a routine of one argument the code may run in place
  uint32_t fixed;       // call: its fixed arguments, the first kids
  node_t head_values;   // method call: its path's head word's value block (0: none)
};

// A block of the tree: the body, or a paren or branch inside it (or a path a call is made
// through, held as it was: no expressions).
struct code_block {
  node_t node;
  uint32_t index;
  uint32_t stamp;
  uint32_t tail;
  uint32_t exprs, expr_count;  // into tree::kids; the interpreter takes the rest
  bool sole;                   // one expression, the whole block
};

struct tree {
  std::vector<node> nodes;
  std::vector<uint32_t> kids;
  std::vector<const node*> kid_nodes;  // kids as nodes, once built
  std::vector<code_block> blocks;  // blocks[0] is the body
  cell body;             // the body it was built from
  uint32_t generation;   // collections::generation when built
  uint32_t stamp_epoch;
  uint64_t seen;         // memory::watched_writes when every block was last found current
  uint64_t values_seen;  // memory::watched_value_writes when every guard was last found to hold
  std::vector<uint32_t> guards;  // the watched nodes (none once a watch they need was dropped)
  uint32_t drops;        // memory::value_watches_dropped when the guards were last found holding
  // The room an activation's operations may take at most, checked once as it begins (where
  // the stacks lack it the interpreter runs the body and overflows where it would): value cells
  // and frames above the body's start. Calls and hand-overs check their own.
  uint32_t room_cells = 0, room_frames = 0;
  // A function's body of one expression that may run nothing: a quiet value, or a conditional
  // whose condition may (the loop of operations lowers it so).
  bool quiet_body = false;
  uint32_t loop_root = UINT32_MAX;  // a loop's tree (build_loop): its loop node
  // A call left to the interpreter (its function not called yet), or a path read whose head
  // held nothing yet: a loop's code is built again after a round.
  bool undescribed = false;
  // A loop's tree that noted what a function's paths read (learn_method): that function's
  // context, whose body's code is then built again.
  node_t relearn_body = 0;
  // The code's constants read through code::ks (a method copy's must be its source's cells).
  std::vector<uint32_t> shared_k;
};

// Methods called through paths of two words whose head is a function's local, which holds
// nothing when its body is built: the function! a run found in the path's field, by the
// function's spec (which copies of a method share) and the path's words (emptied at every
// collection). A body built again takes it as the method's call it makes
// (its field checked at each call).
// Notes the function the field of such a path in the body of the function whose context is
// `ctx` holds (null: a value read, in a loop's code: the loop may be the body's own): true where
// it is new there (the body is then worth building again), false where it was known, or the
// path's field changed too often.
bool learn_method(node_t ctx, const cell* path, const cell* fn);
// The function noted for such a path, none! for a value read, or null.
const cell* learnt_method(node_t ctx, const cell* path);

// A function! called the same way as `fn` (a copy of the same method: header, spec, context's
// size) whose argument descriptors are built, where `fn`'s are not: the function a method's
// copies' code is made from holds them (the loop of operations' codes keep it). Null where none
// is known.
const cell* described_twin(const cell* fn);

// Natives and actions whose call nothing could see where their arguments are of the types
// `types` names (they run no code, raise no error, allocate nothing): their work done on the
// arguments in consecutive cells, the result left in the first, as pure routines run; false,
// nothing done, for any other arguments (the call is then made). Installed by the natives at
// start-up, by table index (an action's after the natives'); taken where the call's spec
// takes every type `types` names for each argument.
// A type's bit in quiet_call's `types`.
constexpr uint64_t type_bit(uint32_t t) { return uint64_t(1) << t; }
struct quiet_call {
  bool (*run)(cell* arguments);
  uint32_t arity;
  uint64_t types[3];
};
constexpr uint32_t quiet_calls_size = 512;
extern quiet_call quiet_calls[quiet_calls_size];
// The quiet calls that change a series or a map (run only where nothing can fail after them).
extern bool quiet_call_writes[quiet_calls_size];
// quiet_calls' position of a native's or action's table index; Q_ROUTINE's number for such a
// call is that position with quiet_call_mark (a routine's number otherwise).
inline uint32_t quiet_position(bool action, uint32_t index) {
  return action ? natives::count + index - 1 : index - 1;
}
constexpr uint32_t quiet_call_mark = 0x80000000u;

// KAZ_DEOPT_STRESS=seed: guards fail at random, so that every hand-over to the interpreter runs.
extern bool deopt_stress;
bool stress_fails();  // the next random guard failure (stress only)

// KAZ_VERIFY=1: wherever a compiled block is entered or found unchanged after code ran, the
// cells of every node of it are read again and compared with the ones the tree was built from;
// a difference (a write that left the stamp as it was) ends the process with a message.
extern bool verify;
extern bool testing;  // deopt_stress or verify: one test on the common path
// The log or testing on, where the loop's quiet forms are off: its calls of natives and actions
// with a quiet entry take that entry where it takes their arguments (after the call's log line).
extern bool quiet_at_calls;

// Hand-overs to the interpreter, by what took them (KAZ_TIER_COUNTS=1 prints them at exit).
enum class handover : uint8_t { operand, block, infix, call, count };
extern uint64_t handovers[static_cast<int>(handover::count)];

// Bumped at every collection, which may renumber the nodes a tree was built from; and only at
// one that renumbered nodes.
extern uint32_t generation;
extern uint32_t renumbers;

// After a collection that renumbered no nodes (which ends every watch), a tree whose blocks it
// kept alive watched again where none of them was written since; false where one was.
bool rewatch(tree& t);
// Marks a buffer watched (`flag`: series_flag::watched or watched_values) until the next
// collection; false where it is not watched after (a watch dropped as written too often).
bool watch_buffer(node_t node, uint32_t flag);
// Marks every value a tree keeps (while a code kept across collections holds it).
void mark(tree& t);

// Builds a tree (null where nothing of it could be compiled). Exposed for tests.
tree* build(const cell* body, node_t context);
// Builds the tree of a loop native's run from C++ (its arguments on the stack): one loop node
// whose blocks are `blocks` (the condition's and the body's for while), no arguments.
tree* build_loop(loop_kind kind, const cell* blocks, uint32_t count, node_t context);
void destroy(tree* t);

void init();
void start();  // the library has run: the default tier begins

}  // namespace kaz::interp::compiled
