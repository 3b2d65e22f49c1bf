// The register-resident interpreter of compiled bodies: a function's body lowered, from the
// compiled analysis (eval/compiled.h), to operations whose operands sit in the instruction
// stream, run by one loop that keeps the stacks' tops, the argument base and the Near chain in
// locals and calls a function whose body it holds by a return record and a jump. What any code
// outside it can see is written back wherever that code can look: a native's or action's call,
// a hand-over to the interpreter, a raise, a poll, a collection.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/evaluator.h"
#include "core/frozen_runs.h"
#include "core/stack.h"
#include "eval/compiled.h"
#include "runtime/cell.h"

namespace kaz::interp::vm {

// The operations (vm_ops.h lists them with their operands).
enum op : uint32_t {
#define VM_OP(name, operands) name,
#include "eval/vm_ops.h"
#undef VM_OP
  op_count
};

constexpr uint32_t none = UINT32_MAX;

// Where a hand-over begins: the interpreter's work at the innermost point, then the levels
// around it (vm_handover.cpp).
enum class start : uint8_t {
  fallback,    // the node from its start: the interpreter's operand (`no_infix` as built)
  at,          // nothing to do here: the cursor at `pos`, the levels from `level` on
  infix_call,  // a step's operator called by the interpreter from its right operand
  hand_back,   // a conditional's native call from its argument `arg` on
};
struct site {
  start kind;
  bool no_infix;
  uint32_t pos;    // the cursor's position (fallback: the node's start)
  uint32_t level;  // the innermost level around it
  uint32_t kfn, kname;  // infix_call, hand_back: the function and its word
  uint32_t arg;         // hand_back: the argument to go on from
};

// What is left of a construct once its inner part is done, and where compiled code may take
// it up again.
enum class lk : uint8_t {
  top,        // the body or entry block is done: the code's end (`resume`)
  block,      // a statement of a block done: the rest of the block
  infix,      // an operand of an expression done: the operators after it
  step,       // an operator's right operand done, inside its frame: the operation
  call_from,  // a call's argument `arg` - 1 done: its type, then the call from `arg` on
  paren,      // a paren's block done: its frame closed
  branch,     // a conditional's branch done: the native's frame closed
  set_word,   // a set-word's operand done: the word set
  round,      // a loop's block done: the loop goes on (`resume`: the block's end, always)
  case_end,   // case's branch done (its value last): the native's frame closed with it
  all_rest,   // an expression of all's or any's block done (`fast`: any): the native's
              // loop from its value on, its frame closed with its result
};
struct level {
  lk kind;
  bool check;        // call_from: the last argument's type is checked first
  bool linked;       // paren, branch: its block has a link of its own to take off
  bool method;       // call_from: its function the placeholder's (an object's field's)
  uint8_t fast;      // step: its inline operation as built (0: learnt when it runs)
  uint32_t parent;   // the level around it (none: the top's)
  uint32_t kblock;   // the block whose cursor this level walks (a constant)
  uint32_t expect;   // where the cursor must be to resume compiled (none: anywhere)
  uint32_t resume;   // the pc compiled code goes on from (0: never)
  uint32_t arg;      // call_from: the argument to go on from; block: its link's depth
  uint32_t kfn, kname;  // step, call_from, set_word: the function or op and its word
  uint32_t kpath;    // call_from: the path it is called through (none)
  uint32_t mask;     // call_from: the last argument's types (masks)
  uint32_t end;      // paren, branch: where the parent's cursor stands after it
};

// A call site of a function! whose body the loop holds: the callee's code as last found.
struct call_site {
  struct code* callee;
  uint64_t freed;  // codes_freed when found
};

// An object's field a path of two words read or set last: the object's context, the field's
// value cell and index, kept while memory::values_moves() is `moves` (and, for a set, no word
// marks were cleared since its word was marked). The index serves another object whose
// context has the field at the same place (one made from the same prototype). The set-words
// of a code's fields of one context share one site: its context, and a bit for each of their
// words marked set since `marks`.
struct field_site {
  node_t ctx;
  int32_t index;
  union {
    const cell* slot;
    uint64_t set_bits;  // a set-words' site's: the words marked (by their bits)
  };
  uint64_t moves;
  union {
    uint64_t marks;  // a set's: context::marks_cleared when its word was marked set
    struct {         // a read's:
      uint32_t pick;   // the path's integer where it is one above 0 (a block's value)
      node_t words;    // the word block of the object it last found its field in
    } read;
    struct {         // a method call's: the spec of a second shape it takes (till a collection)
      node_t spec;
      uint32_t generation;
    } second;
  };
};

// A word's value cell as last found (valid while the code's moves_seen holds).
struct slot_ref {
  const cell* cell_at;
  node_t values;   // its context's values block
  uint32_t index;  // the word's index there
};

// A vector that codes may share (a method copy's code shares its source's operations): its
// elements read as a std::vector's; written only while it is no other code's.
template <class T>
class shared_vector {
 public:
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  void push_back(const T& v) {
    own().push_back(v);
    sync();
  }
  void resize(size_t n) {
    own().resize(n);
    sync();
  }
  void reserve(size_t n) {
    own().reserve(n);
    sync();
  }
  // Its own elements from now on (a copy where they were shared).
  std::vector<T>& own() {
    if (!v_)
      v_ = std::make_shared<std::vector<T>>();
    else if (v_.use_count() > 1)
      v_ = std::make_shared<std::vector<T>>(*v_);
    sync();
    return *v_;
  }
  bool shared() const { return v_ && v_.use_count() > 1; }

 private:
  void sync() {
    data_ = v_->data();
    size_ = v_->size();
  }
  T* data_ = nullptr;
  size_t size_ = 0;
  std::shared_ptr<std::vector<T>> v_;
};

// A vector of plain elements whose storage may lie in its code's own allocation (a method
// copy's code and its vectors are one block: what a call touches sits together); grown past
// that, it moves to the heap.
template <class T>
class own_vector {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  own_vector() = default;
  own_vector(const own_vector&) = delete;
  own_vector& operator=(const own_vector&) = delete;
  ~own_vector() {
    if (owned()) std::free(data_);
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  void push_back(const T& v) {
    if (size_ == capacity()) grow(size_ + 1);
    data_[size_++] = v;
  }
  void reserve(size_t n) {
    if (n > capacity()) grow(n);
  }
  void resize(size_t n) {
    reserve(n);
    for (size_t i = size_; i < n; ++i) data_[i] = T{};
    size_ = static_cast<uint32_t>(n);
  }
  void assign(size_t n, const T& v) {
    reserve(n);
    for (size_t i = 0; i < n; ++i) data_[i] = v;
    size_ = static_cast<uint32_t>(n);
  }
  // Room for `n` elements at `at` (in the code's own block), not freed with the vector.
  void place(T* at, size_t n) {
    if (owned()) std::free(data_);
    data_ = at;
    size_ = 0;
    cap_ = static_cast<uint32_t>(n) | placed;
  }

 private:
  static constexpr uint32_t placed = 0x80000000u;
  size_t capacity() const { return cap_ & ~placed; }
  bool owned() const { return data_ && !(cap_ & placed); }
  void grow(size_t n) {
    size_t c = capacity() * 2;
    if (c < n) c = n;
    if (c < 4) c = 4;
    if (c >= placed) throw std::bad_alloc();
    T* d = static_cast<T*>(std::malloc(c * sizeof(T)));
    if (!d) throw std::bad_alloc();
    if (size_) std::memcpy(static_cast<void*>(d), data_, size_ * sizeof(T));
    if (owned()) std::free(data_);
    data_ = d;
    cap_ = static_cast<uint32_t>(c);
  }
  T* data_ = nullptr;
  uint32_t size_ = 0;
  uint32_t cap_ = 0;  // (bit 31: the storage is placed, not the heap's)
};

struct alignas(64) code {
  // (what a call and the loop read first, in its first lines)
  cell* header = nullptr;  // (below)
  uint64_t counts_seen = 0;  // (below)
  uint64_t moves_seen = 0;
  // What a return compares memory::values_moves() with to put the values index back in place:
  // moves_seen, but none for a frozen body's code, whose returns also end their runs.
  uint64_t return_moves = 0;
  uint32_t users = 0;    // activations running on it, and the cache
  uint32_t room_cells = 0, room_frames = 0;
  bool stale = false;  // a guard failed: built again at its next call
  bool retired = false;  // no user left: freed with the others at the next collection or batch
  bool frozen = false;   // a frozen body's, run for each copy (core/frozen_runs.h)
  // The constants that are the same cells in every method copy (numbers, templates, natives):
  // its own `k`'s, a copy's its source's (one set of lines for all copies).
  const cell* ks = nullptr;
  // (the vectors a body's operations read, in the next lines: a method copy's call over many
  // objects misses each line it touches)
  own_vector<cell> k;         // constants: values, words, blocks, functions (marked while used)
  shared_vector<uint32_t> ops;
  own_vector<slot_ref> slots;
  own_vector<field_site> fields;
  shared_vector<uint64_t> masks;  // arguments' datatypes (bit t: datatype t)
  own_vector<call_site> calls;
  own_vector<node_t> extras;  // a method's call site: the extra block of the function its
                              // callee was found for (by the site's index in `calls`)
  shared_vector<int32_t> refs;    // natives' refinement positions (binder::max_refinements
                                  // for each call through a path)
  compiled::tree* tree = nullptr;  // the analysis it was lowered from (owned; a copy: none)
  shared_vector<site> sites;
  shared_vector<level> levels;
  std::vector<uint32_t> unwatched;  // guards read where they are used: none here, K of the word
  // `header`: the context's header cell, whose values index a call sets, while moves_seen
  // holds (the write noted where the pointer is found: its stamp is not renewed, for a context
  // is never code and no one reads a function context's stamp).
  uint32_t full_entry = 0;  // pc of the body's frame (after a quiet form, if any)
  uint32_t body_end = 0;    // pc of the body's end
  uint32_t return_pc = 0;   // pc of the activation's end (a status ends the body there)
  node_t context = 0;   // the function's own context (0: an entry block; marked while it runs)
  // The counts at which the code was last found as built (blocks, guards, value cells), and
  // their sum (`counts_seen`: each count only grows: the sum moves when any of them does; ~0
  // under deopt stress, so that every check takes the slow way).
  uint64_t seen = 0, values_seen = 0;
  uint32_t generation = 0;  // compiled::generation when last found holding (a collection unwatches)
  uint32_t renumbers = 0;   // compiled::renumbers when built (a collection that renumbered
                            // nodes ends it)
  uint32_t stamp_epoch = 0;
  uint32_t drops = 0;
  // A loop's code with calls left to the interpreter (their functions not called yet): the
  // rounds to run before it is built again (0: never), and the wait after that.
  uint32_t retry_in = 0, retry_wait = 0;
  // The same of a function body's code: the runs of its parts left to the interpreter before
  // it is built again (0: never), the wait doubled at each build.
  uint32_t redo_in = 0, redo_wait = 0;
  // The frame names' contexts among the operands (their positions in `ops`).
  std::vector<uint32_t> names;
  // A method copy's code made from its source's by renaming (`tree` null): the source's code
  // (held), the nodes renamed (the source's, then the copy's: blocks, contexts, value blocks),
  // the functions renamed (pairs), its blocks with their stamps, and its guards (pairs of the
  // word and the function it must hold).
  code* source = nullptr;
  std::vector<node_t> renamed;
  std::vector<cell> functions_renamed;
  struct block_ref {
    node_t node;
    uint32_t stamp;
  };
  std::vector<block_ref> blocks;
  std::vector<cell> guards;
};

// The sum of the counts a code depends on (code::counts_seen).
inline uint64_t counts() { return memory::watch_counts(); }

// KAZ_TIER: whether function bodies run here (the tier is compiled::mode).
extern uint64_t codes_built;
extern uint64_t codes_freed;

// The code of a function's body (a block! run with its own context `context`), built when the
// tier asks; null where the interpreter runs it.
code* for_body(const cell* body, node_t context);
// Whether a call looks for its body's code: not where the body was made at this call (a method's
// copy called for the first time, mostly its only time) below the `always` tier, so that copies
// called once take no entries of the cache; one called again is counted from its second call.
inline bool look_for_code(bool body_made_now) {
  return !body_made_now || compiled::mode == compiled::tier::always;
}

// The code the cache holds for a body, or null (nothing built, nothing counted).
code* cached_body(const cell* body, node_t context);
// The same for a function!'s body (a method's, called through a path), found first by its
// extra block.
code* method_code(const cell* fn);

// The code of a block run on its own, again and again (a parse rule's paren), built when the
// tier asks; null where the interpreter runs it.
code* for_block(const cell* block);

// Builds and frees code (for tests; `as` block: a block run on its own).
code* build(const cell* body, node_t context,
            compiled::loop_kind as = compiled::loop_kind::none);
// A code no user holds any more: freed, or, a method copy's (its source's operations renamed),
// retired and freed with the others retired at the next collection, or at once when many are
// (codes_freed then moves once for all of them). Until then the hints and call sites that name
// it may still run it: a copy's code that the cache let go of is not built again at each call
// while other copies take its place.
void destroy(code* c);
inline void release(code* c) {
  if (--c->users == 0) [[unlikely]] destroy(c);
}

// Runs a function's body, its frame open with its arguments and locals bound and its context's
// values index set, as eval_block(body, true) would: the value in the function's result slot.
// A status other than normal leaves the frames as the interpreter's way leaves them.
flow run_body(code& c, const cell* body);

// A block evaluated as eval_block(block, false) evaluates it, from its code where the tier gives
// it one (a parse rule's paren).
flow run_block(const cell* block);

// Runs a loop native's call from code (its frame open, its arguments from stack::arguments on
// as the native took them): true where it ran so, its status in `out`; false where the native
// runs it its own way (no code, a trace, the stacks short of the code's room).
bool run_loop(compiled::loop_kind kind, flow& out);
// Runs a code from its start with `args` its entry's argument base (a loop's code).
flow run_code(code& c, cell* args);
// A loop's code built again from its blocks (its calls' functions called since), in the
// cache in its place; null where it cannot be (a collection while building).
code* loop_again(code& c);

// Whether every block and guard of the code holds what it was built from (found again where
// they moved); the counts updated where so.
bool holds(code& c);

void init();

namespace detail {
// Activation records and Near links of the running loops (roots while used). A record is an
// entry from C++, a call of a body's code, or a loop running in code.
enum class record_kind : uint8_t { entry, call, loop };
struct record {
  const uint32_t* pc;   // call: where the caller goes on; loop: where a break goes
  code* caller;         // call: the caller's code
  cell* caller_locals;  // call: the caller's locals; entry: its argument base; loop: the
                        // loop native's arguments
  code* callee;         // the code running in it (marked)
  uint32_t saved_values;  // call: the callee's context's values index before the call; loop:
                          // its count of rounds
  evaluator::code_link* links;  // the activation's link stack top at its start
  call_frame* frame;      // call: the callee's function frame; loop: its loop frame; entry:
                          // the frame top
  evaluator::code_link* chain;  // the chain at its start
  // A loop's:
  const uint32_t* pc_continue;     // where a continue goes
  evaluator::code_link* loop_links;  // the link stack's top at its start
  int32_t limit;                   // repeat: its last round; foreach: values a step
  record_kind kind;
  uint32_t cond, cond_end;  // while: its condition's operations (a break or continue raised
                            // there is an error)
  bool is_map;         // foreach: over a map!
  cell* loop_base;     // loop: its frame's base
  cell start;          // forall: its word's series as it began
  cell* slot;          // repeat, foreach of one word: the word's value cell as last found
  uint64_t slot_moves;  // memory::values_moves() when it was found
  // call of a frozen body's code (code::frozen): the copy's first call's run (core/frozen_runs.h)
  frozen_runs::run_state frozen;
};
extern record* records;
extern record* record_top;
extern evaluator::code_link* links;
extern evaluator::code_link* link_top;
}  // namespace detail

}  // namespace kaz::interp::vm
