// Compiled bodies: a function's body, or a loop's block, decoded once into a tree of nodes whose
// handlers were chosen when it was built, run in place of the walk while the block, and every
// word the tree resolved, still hold what they held then. What can be seen is the walk's at
// every call, raise and poll: the same frames, stack slots, cursor positions and Near. Where a
// guard fails (a word changed, a running block written, a collection), the node hands the rest
// of its work to the interpreter from where it stands (eval/tails.h).
#pragma once

#include <cstdint>
#include <vector>

#include "core/function.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::interp {
flow eval_body(const cell* block);  // (eval/interpreter.h)
}

namespace kaz::interp::vm {
struct code;
}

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

// An action's leaf call taken where it runs nothing (node::quiet): its work done in place
// as the action's own way does it, with nothing to see the call's absence.
enum class quiet_call : uint8_t {
  none,
  pick,    // pick of a block! at an integer position inside it
  poke,    // poke of such a block! that no owner is told of
  tail_q,  // tail? of a block!
  next,    // next of a block!
  select,  // select of a map! by an integer or word key
  routine,  // a routine that reads only its argument (a datatype's or typeset's predicate)
};
constexpr uint32_t max_leaf_arguments = 4;
constexpr uint8_t leaf_aside = 2;  // node::leaf of such a call

struct tree;
union node_cache {
  struct {
    vm::code* callee;
    uint64_t freed;  // vm::codes_freed when it was found
  } call;
  routine_entry routine;  // a quiet routine's call: its entry
  struct {
    const cell* slot;  // the field's value cell
    cell* head_slot;   // the head word's value cell
  } field;
};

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
  uint8_t leaf;        // branch: its block is one pair, constant, word or local, or a set-word
                       // of such a value (its own `leaf`), nothing after;
                       // conditional: its condition a chain of numbers (node::chain, a
                       // pair or such a leaf), or leaf_aside a call taken in place (never a
                       // poke);
                       // expression: a constant, word or local alone, a word after it;
                       // set_word: its operand a pair, such a leaf (alone or so) or a
                       // path read; call: a native's, its fixed arguments such leaves (alone
                       // or before a word), at most max_leaf_arguments of them; leaf_aside
                       // where it is taken out of line (an argument a quiet call of such
                       // leaves, or itself a routine's taken in place); step: its right
                       // operand a call taken in place (never a poke) of such leaves
  bool after_local;     // a node that looks ahead: the word after is the function's own, read
                        // from the activation's slots; set_word: its word is the function's
                        // own, set there
  bool chain;           // expression: its operands leaves, path reads, pairs and such parens,
                        // its operators inline on numbers; paren: its block one such operand
  bool meets_call;      // set_word: its operand a call, or an operator chain with one as an
                        // operand
  bool outcome_quiet;   // conditional: a branch is a leaf one (which runs nothing)
  quiet_call quiet;     // call: a leaf call of pick, poke, tail?, next, select or a pure
                        // routine (taken in place while the observation log is off)
  uint32_t start, end;  // the cursor positions of its first cell and past its last
  uint32_t kids, kid_count;  // into tree::kids
  const node* const* kid;    // the same as nodes (tree::kid_nodes + kids), once built
  uint32_t block;      // paren, branch: into tree::blocks; local: the word's index in the
                       // context
  node_t values;       // word: its context's value block; a node that looks ahead: the word
                       // after's; set_word: its word's where it is no object's (0: a context
                       // on the stack or without values, read or set the generic way)
  // The word's value cell in that block, while memory::values_moves() is the tree's
  // `moves_seen` (null: no values block)
  mutable cell* slot;
  uint64_t arg_types;  // a fixed argument of a call or conditional: the datatypes its
                       // parameter takes (bit t for datatype t)
  cell value;  // constant: itself; word, call, conditional, set_word: the word; step: the
               // operator's word;
               // paren, branch: the block
  cell fn;     // call, conditional: the function; step: the op!
  cell after;  // expression, branch, path_read, conditional, call: the word after it, which
               // must not hold an op!;
               // call through a path: the path
  // call of a function!: the callee's tree as last found, while no tree was freed since;
  // path_read: the object field it read last, its value cell (see `field`); set_path of two
  // words: its head word's cell
  mutable node_cache cache;
  // call of a function!: its slots after the fixed arguments (the refinements' and their
  // arguments'), a bit set where the slot holds false, clear where none!; path_read, set_path
  // of two words: its head word (in `fn`)'s value block, and the context of the object whose
  // field it read or set last (0: none), kept while the tree's `moves_seen` holds
  union {
    struct {
      uint32_t slots, falses;
    } refinements;
    struct {
      node_t head_values;
      mutable node_t ctx;
      mutable int32_t index;  // set_path: the field's index in that context
    } field;
  } refinements_or_field;
  uint32_t local_slots;  // call of a function!: its context's size (fixed once it is made)
  uint32_t path_block;  // call through a path, path_read, set_path of two words: the path's
                        // contents, as a block of the tree
  // call through a path: the refinements it names, as places among the callee's descriptors
  // (8 bits each, in the path's order), where `refinements_placed` (up to 4) is not 0
  uint32_t refinement_places;
  uint8_t refinements_placed;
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
  bool may_be_chain;           // a paren of an odd count (interp::number_paren may take it)
  bool sole;                   // one expression, the whole block
};

struct tree {
  std::vector<node> nodes;
  std::vector<uint32_t> kids;
  std::vector<const node*> kid_nodes;  // kids as nodes, once built
  std::vector<code_block> blocks;  // blocks[0] is the body
  cell body;             // the body it was built from
  uint32_t generation;   // collections::generation when built
  mutable uint64_t moves_seen;  // memory::values_moves() when the nodes' slots were found
  uint32_t stamp_epoch;
  uint64_t seen;         // memory::watched_writes when every block was last found current
  uint64_t values_seen;  // memory::watched_value_writes when every guard was last found to hold
  std::vector<uint32_t> guards;  // the watched nodes (none once a watch they need was dropped)
  uint32_t drops;        // memory::value_watches_dropped when the guards were last found holding
  uint32_t users = 0;    // activations running on it, and the cache
  // The room an activation's compiled nodes may take at most, checked once as it begins (where
  // the stacks lack it the interpreter runs the body and overflows where it would): value cells
  // and frames above the body's start, and native stack for the nodes' own recursion. Calls and
  // hand-overs check their own.
  uint32_t room_cells = 0, room_frames = 0, native_bytes = 0;
  // A function's body of one expression that may run nothing: a quiet value, a conditional
  // whose condition may, or a call taken in place (the loop of operations lowers it so).
  bool quiet_body = false;
  uint32_t loop_root = UINT32_MAX;  // a loop's tree (build_loop): its loop node
  // A call left to the interpreter (its function not called yet), or a path read whose head
  // held nothing yet: a loop's code is built again after a round.
  bool undescribed = false;
  // A loop's tree that noted what a function's paths read (learn_method): that function's
  // context, whose body's code is then built again.
  node_t relearn_body = 0;
};

// Methods called through paths of two words whose head is a function's local, which holds
// nothing when its body is built: the function! a run found in the path's field, by the
// function's spec (which copies of a method share) and the path's words (emptied at a
// collection that renumbers nodes). A body built again takes it as the method's call it makes
// (its field checked at each call).
// Notes the function the field of such a path in the body of the function whose context is
// `ctx` holds (null: a value read, in a loop's code: the loop may be the body's own): true where
// it is new there (the body is then worth building again), false where it was known, or the
// path's field changed too often.
bool learn_method(node_t ctx, const cell* path, const cell* fn);
// The function noted for such a path, none! for a value read, or null.
const cell* learnt_method(node_t ctx, const cell* path);

// KAZ_DEOPT_STRESS=seed: guards fail at random, so that every hand-over to the interpreter runs.
extern bool deopt_stress;
bool stress_fails();  // the next random guard failure (stress only)

// KAZ_VERIFY=1: wherever a compiled block is entered or found unchanged after code ran, the
// cells of every node of it are read again and compared with the ones the tree was built from;
// a difference (a write that left the stamp as it was) ends the process with a message.
extern bool verify;
extern bool testing;  // deopt_stress or verify: one test on the common path

// Hand-overs to the interpreter, by what took them (KAZ_TIER_COUNTS=1 prints them at exit).
enum class handover : uint8_t { operand, block, infix, call, conditional, count };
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

// Whether a block of the tree still holds what it was built from: at once while no watched
// buffer was written (nor a collection made) since all of them were found so.
[[gnu::always_inline]] inline bool current(const tree& t, const code_block& b) {
  if (memory::watched_writes() == t.seen) [[likely]] return true;
  return memory::buffer_of(b.node)->stamp == b.stamp && t.generation == generation &&
         t.stamp_epoch == memory::stamp_epoch();
}

// Finds every block of the tree current again after watched writes (where it has few).
bool all_current(tree& t);
// Finds every watched guard of the tree holding again after watched writes (where it has few).
void all_guards_hold(tree& t);

namespace detail {
// The trees of the bodies last run, by body node (emptied at every collection): enough of
// them for the loop blocks of the methods of a few thousand objects, each its own copy.
struct cache_entry {
  node_t node;
  uint32_t index;
  node_t context;
  uint32_t stamp;
  uint32_t calls;
  tree* t;
};
constexpr uint32_t cache_size = 4096;
extern cache_entry cache[cache_size];
extern uint32_t cache_epoch;
inline cache_entry& entry_of(node_t node) { return cache[(node * 0x9E3779B1u) >> 20]; }
tree* for_body_slow(const cell* body, node_t context);
}  // namespace detail

// The tree for a function's body (a block! run with its own context `context`), built when
// the tier asks; null where the interpreter runs it.
[[gnu::always_inline]] inline tree* for_body(const cell* body, node_t context) {
  node_t node = series::node_of(body);
  const detail::cache_entry& e = detail::entry_of(node);
  if (e.t && e.node == node && e.index == series::index_of(body) && e.context == context)
      [[likely]] {
    if (memory::watched_writes() == e.t->seen) [[likely]]
      return e.t;
    if (e.stamp == memory::buffer_of(node)->stamp && detail::cache_epoch == memory::stamp_epoch()) {
      all_current(*e.t);
      return e.t;
    }
  }
  return detail::for_body_slow(body, context);
}

// Finds the value cells of the tree's words again after a values block moved; false where a
// collection may have renumbered what it was built from (its words are then read the generic
// way).
bool find_slots(const tree& t);

// Builds a tree (null where nothing of it could be compiled). Exposed for tests.
tree* build(const cell* body, node_t context);
// Builds the tree of a loop native's run from C++ (its arguments on the stack): one loop node
// whose blocks are `blocks` (the condition's and the body's for while), no arguments.
tree* build_loop(loop_kind kind, const cell* blocks, uint32_t count, node_t context);
void destroy(tree* t);
extern uint64_t trees_freed;  // bumped by destroy, so that a tree pointer kept can be trusted
inline void release(tree* t) {
  if (--t->users == 0) [[unlikely]] destroy(t);
}

// A block evaluated as interp::eval_block(block, false) evaluates it, again and again (a parse
// rule's paren): from its tree, looked up by its node as function bodies are, where the tier
// gives it one.
flow run_block(const cell* block);

// A loop's block (a body, a condition) evaluated as eval_body(block) evaluates it, in the loop's
// frame, at each iteration: from its tree where it has one. The tree is looked up and the
// stacks' room checked when the loop first needs it, and again only once the tree may no longer
// hold (every iteration starts with the stacks where the last one did).
class loop_block {
 public:
  explicit loop_block(const cell* block) : block_(block) {}
  ~loop_block() {
    if (t_) release(t_);
  }
  loop_block(const loop_block&) = delete;
  loop_block& operator=(const loop_block&) = delete;
  [[gnu::always_inline]] flow run() {
    if (interpreted_) return eval_body(block_);
    return run_tree();
  }

 private:
  flow run_tree();
  flow run_slow();
  const cell* block_;
  tree* t_ = nullptr;
  uint32_t misses_ = 0;
  bool interpreted_ = false;  // no tree twice in a row: the interpreter's for the rest
  // The tree's block is statements that may each run nothing: one, or several.
  enum class quiet : uint8_t { none, one, many } quiet_ = quiet::none;
};

void init();
void start();  // the library has run: the default tier begins

}  // namespace kaz::interp::compiled
