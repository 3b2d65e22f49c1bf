// Building a compiled body: the block read as the interpreter would read it now, with the
// values its words hold now, each expression a node whose extent is known. What is not compiled
// is measured (where it ends with the same values) and left to the interpreter; what cannot be
// measured ends the compiled part of its block.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/function.h"
#include "core/series_cell.h"
#include "core/typeset.h"
#include "core/symbol.h"
#include "core/words.h"
#include "eval/arguments.h"
#include "eval/compiled.h"
#include "eval/control_inline.h"
#include "eval/fast_paths.h"
#include "eval/leaf_values.h"
#include "eval/number_chains.h"
#include "eval/word_values.h"
#include "memory/collector.h"
#include "memory/node_frames.h"

namespace kaz::interp::compiled {

tier mode = tier::reference;
bool on = false;
uint32_t generation = 0;
uint32_t renumbers = 0;
bool deopt_stress = false;
bool verify = false;
bool testing = false;
bool quiet_at_calls = false;
quiet_call quiet_calls[quiet_calls_size];
bool quiet_call_writes[quiet_calls_size];
uint64_t handovers[static_cast<int>(handover::count)];

namespace {
uint64_t stress_state;
uint64_t trees_built;

void print_handovers() {
  static const char* const names[] = {"operand", "block", "infix", "call"};
  std::fprintf(stderr, "hand-overs:");
  for (int i = 0; i < static_cast<int>(handover::count); ++i)
    std::fprintf(stderr, " %s %llu", names[i], static_cast<unsigned long long>(handovers[i]));
  std::fprintf(stderr, "; trees built %llu\n", static_cast<unsigned long long>(trees_built));
}
}  // namespace

bool stress_fails() {
  stress_state ^= stress_state << 13;
  stress_state ^= stress_state >> 7;
  stress_state ^= stress_state << 17;
  return (stress_state & 7) == 0;
}

namespace {

constexpr uint32_t fail = UINT32_MAX;

// The value block of a word's context where its values live in one (not on the stack), else 0.
node_t values_block_of(const cell* w) {
  node_t ctx = word::context_of(w);
  if (!ctx || word::index_of(w) == word::unbound_index || context::on_stack(ctx)) return 0;
  // (a frozen body's object context reads the values of whichever copy runs it)
  if (context::header_cell(ctx)->header & context_flag::frozen) return 0;
  return context::values_index(ctx);
}

// A parameter's typeset as the bits of the datatypes it takes (every datatype's id is below 64).
uint64_t type_mask(const cell* ts) {
  uint64_t m = 0;
  for (uint32_t t = 0; t <= type::max_id; ++t)
    if (typeset::has(ts, t)) m |= uint64_t(1) << t;
  return m;
}

constexpr int max_depth = 48;         // blocks and operands nested while building
constexpr size_t max_nodes = 1 << 14;  // a larger body is compiled in part

// The cells of a block as a cursor reads them.
struct span {
  const cell* head;
  uint32_t pos, tail;
};

span cells_of(const cell* block) {
  const series_buffer* s = memory::buffer_of(series::node_of(block));
  return {s->cells(), series::index_of(block), (s->tail - s->offset) / 16};
}

bool is_op_word(const cell* c) {
  if (type_of(c) != type::word) return false;
  const cell* v = bound_value(c);
  return v && type_of(v) == type::op;
}

struct builder {
  tree& t;
  node_t context;  // the function's own, when it lives on the stack (its words are locals)
  int depth = 0;

  uint32_t add(const node& n) {
    t.nodes.push_back(n);
    return static_cast<uint32_t>(t.nodes.size() - 1);
  }
  node make(kind k, uint32_t start, uint32_t end) {
    node n{};
    n.k = k;
    n.no_infix = true;
    n.start = start;
    n.end = end;
    n.block = no_block;
    return n;
  }
  uint32_t reference(uint32_t start, uint32_t end, bool no_infix) {
    node n = make(kind::reference, start, end);
    n.no_infix = no_infix;
    return add(n);
  }
  uint32_t end_of(uint32_t n) { return n == fail ? fail : t.nodes[n].end; }
  uint32_t with_kids(node n, const std::vector<uint32_t>& kids) {
    n.kids = static_cast<uint32_t>(t.kids.size());
    n.kid_count = static_cast<uint32_t>(kids.size());
    t.kids.insert(t.kids.end(), kids.begin(), kids.end());
    return add(n);
  }

  // A block of the tree, its expressions compiled from its index on (no_block: none could be).
  uint32_t block(const cell* code) {
    if (depth >= max_depth) return no_block;
    ++depth;
    uint32_t slot = static_cast<uint32_t>(t.blocks.size());  // before the blocks inside it
    t.blocks.push_back(code_block{});
    span s = cells_of(code);
    std::vector<uint32_t> exprs;
    uint32_t p = s.pos;
    while (p < s.tail && t.nodes.size() < max_nodes) {
      uint32_t e = operand(s, p, false);
      if (e == fail) break;
      exprs.push_back(e);
      p = end_of(e);
    }
    --depth;
    if (exprs.empty()) return no_block;
    code_block b{};
    b.node = series::node_of(code);
    b.index = series::index_of(code);
    b.stamp = memory::buffer_of(b.node)->stamp;
    b.tail = s.tail;
    b.exprs = static_cast<uint32_t>(t.kids.size());
    b.expr_count = static_cast<uint32_t>(exprs.size());
    b.sole = exprs.size() == 1 && t.nodes[exprs[0]].start == s.pos && end_of(exprs[0]) == s.tail;
    t.kids.insert(t.kids.end(), exprs.begin(), exprs.end());
    t.blocks[slot] = b;
    return slot;
  }

  // The arguments described from `a` on (up to the next refinement) measured from `p`: where
  // they end, or fail.
  uint32_t measure_from(span s, uint32_t p, const binder::descriptors& d, const cell* a) {
    for (; a < d.count && binder::is_argument(a); ++a) {
      if (binder::is_return(a)) continue;
      if (p >= s.tail) return fail;
      if (arg_kind::of(a) == arg_kind::normal) {
        uint32_t e = operand(s, p, false);
        if (e == fail) return fail;
        p = end_of(e);
      } else {
        ++p;
      }
    }
    return p;
  }
  // A fixed argument list measured from `p`.
  uint32_t measure_arguments(span s, uint32_t p, const cell* fn) {
    cell f = *fn;
    binder::descriptors d(&f);
    return measure_from(s, p, d, d.first);
  }

  // A leaf or a pair: evaluating it runs no code where the leaf's value is plain or the pair is
  // taken inline.
  static bool leaf_or_pair(const node& n) {
    return n.k == kind::constant || n.k == kind::word || n.k == kind::local ||
           n.k == kind::pair;
  }
  // An operand that can be computed where nothing runs, as the interpreter's chain of numbers
  // reads it: a leaf, a path read, a pair, a quiet call or all or any of a literal block
  // (node::pure or node::block: the code checks them), or an expression or paren of them
  // (node::chain).
  static bool chain_value(const node& n) {
    return leaf_or_pair(n) || n.k == kind::path_read ||
           (n.k == kind::call && (n.pure || n.block != no_block)) ||
           ((n.k == kind::expression || n.k == kind::paren) && n.chain);
  }
  // A paren's block of one such operand and nothing after it.
  bool is_chain_block(const code_block& b) {
    if (b.expr_count != 1) return false;
    const node& e = t.nodes[t.kids[b.exprs]];
    return chain_value(e) && e.start == b.index && e.end == b.tail;
  }
  // A block of one leaf, pair or quiet call, or a set-word of one that may be set where
  // nothing runs (node::leaf), and nothing after it.
  bool is_leaf_block(const code_block& b) {
    if (b.expr_count != 1) return false;
    const node& e = t.nodes[t.kids[b.exprs]];
    return (leaf_or_pair(e) || (e.k == kind::call && e.pure) ||
            (e.k == kind::set_word && e.leaf)) &&
           e.start == b.index && e.end == b.tail;
  }

  // A literal block that no operator follows, as the conditionals take it.
  bool literal_block(span s, uint32_t p) {
    return p < s.tail && type_of(s.head + p) == type::block &&
           !(p + 1 < s.tail && is_op_word(s.head + p + 1));
  }

  uint32_t conditional(span s, uint32_t p, const cell* fn, int cond_kind) {
    uint32_t arity = control_inline::arity_of(cond_kind);
    // Taken now: what is known of the conditionals is forgotten at a collection, which building
    // the operands below may cause.
    cell typesets[control_inline::detail::max_arity];
    std::memcpy(static_cast<void*>(typesets), control_inline::detail::known[cond_kind].typesets,
                sizeof typesets);
    if (p + 1 >= s.tail) return fail;
    uint32_t cond = operand(s, p + 1, false);
    if (cond == fail) return fail;
    std::vector<uint32_t> kids{cond};
    uint32_t q = end_of(cond);
    for (uint32_t i = 1; i < arity; ++i, ++q) {
      // (A literal block its argument does not take is left to the native's own error.)
      if (!literal_block(s, q) || !typeset::has(&typesets[i], type::block)) {
        uint32_t end = measure_arguments(s, p + 1, fn);
        if (end == fail) return fail;
        // A condition that is a path on a local holding nothing yet (`if p/near? t [...]`, its
        // extent unknown): read first, so that a method found there is noted (learn_method).
        const node& c = t.nodes[cond];
        if (c.k == kind::path_read && context && word::context_of(&c.fn) == context &&
            empty_word(&c.fn))
          return with_kids(make(kind::reference, p, end), {cond});
        return reference(p, end, true);
      }
      node b = make(kind::branch, q, q + 1);
      b.value = s.head[q];
      b.block = block(&b.value);
      b.leaf = b.block != no_block && is_leaf_block(t.blocks[b.block]);
      b.fast = b.leaf && t.nodes[t.kids[t.blocks[b.block].exprs]].k == kind::set_word;
      if (q + 1 < s.tail && type_of(s.head + q + 1) == type::word) {
        b.word_follows = true;
        b.after = s.head[q + 1];
      }
      kids.push_back(add(b));
    }
    node n = make(kind::conditional, p, q);
    n.value = s.head[p];
    n.leaf = chain_value(t.nodes[cond]) ||
             (t.nodes[cond].k == kind::call &&
              (t.nodes[cond].block != no_block || t.nodes[cond].pure));  // (vm: quiet ones)
    n.fn = *fn;
    n.fast = static_cast<uint8_t>(cond_kind);
    t.nodes[cond].arg_types = type_mask(&typesets[0]);
    return with_kids(n, kids);
  }

  // A literal block as a loop's argument (a branch node, compiled as a block of the tree).
  uint32_t loop_block_node(span s, uint32_t q) {
    node b = make(kind::branch, q, q + 1);
    b.value = s.head[q];
    b.block = block(&b.value);
    if (q + 1 < s.tail && type_of(s.head + q + 1) == type::word) {
      b.word_follows = true;
      b.after = s.head[q + 1];
    }
    return add(b);
  }

  // A loop native's call, its blocks literal (no operator after them) and its quoted word a
  // word (or a block of words, foreach's): else the interpreter's (measured).
  uint32_t loop(span s, uint32_t p, const cell* fn, loop_kind lk) {
    // Each argument's part: w a quoted word, e an evaluated operand, b a literal block.
    static constexpr const char* parts[] = {"bb", "b", "eb", "web", "b", "web", "wb"};
    const char* part = parts[uint32_t(lk) - uint32_t(loop_kind::while_)];
    cell f = *fn;
    binder::descriptors d(&f);
    std::vector<cell> types(d.first, d.count);  // (read before the operands are built)
    std::vector<uint32_t> kids;
    uint32_t q = p + 1;
    uint32_t empty_before = empty_heads;
    for (uint32_t i = 0; part[i]; ++i) {
      const cell* a = &types[i];
      if (q >= s.tail) return fail;
      uint32_t tq = type_of(s.head + q);
      if (part[i] == 'w') {
        if (!(tq == type::word || (lk == loop_kind::foreach && tq == type::block)) ||
            !typeset::has(a, tq))
          break;
        node w = make(kind::constant, q, q + 1);
        w.value = s.head[q];
        kids.push_back(add(w));
        ++q;
      } else if (part[i] == 'b') {
        if (!literal_block(s, q) || !typeset::has(a, type::block)) break;
        kids.push_back(loop_block_node(s, q));
        ++q;
      } else {
        uint32_t e = operand(s, q, false);
        if (e == fail) return fail;
        t.nodes[e].arg_types = type_mask(a);
        kids.push_back(e);
        q = end_of(e);
      }
    }
    if (kids.size() != types.size()) {
      uint32_t end = measure_arguments(s, p + 1, fn);
      return end == fail ? fail : reference(p, end, true);
    }
    node n = make(kind::loop, p, q);
    n.value = s.head[p];
    n.fn = f;
    n.fast = static_cast<uint8_t>(lk);
    n.relearn = empty_heads != empty_before;
    return with_kids(n, kids);
  }

  // A word holding a function at `p`, its arguments after it. One whose descriptors its first
  // call has not built yet is not compiled: building them here would allocate, which the
  // interpreter would not do at this moment.
  uint32_t call(span s, uint32_t p, const cell* fn) {
    if (!function::descriptors_built(fn)) {  // (not called yet: built at its first call)
      t.undescribed = true;
      return fail;
    }
    if (type_of(fn) == type::native) {
      if (int k = control_inline::kind_of(fn)) return conditional(s, p, fn, k);
      if (loop_kind lk = loop_kind_of(fn); lk != loop_kind::none) return loop(s, p, fn, lk);
    }
    cell f = *fn;
    binder::descriptors d(&f);
    // Evaluated arguments, then return: where it is given (the interpreter skips it).
    uint32_t fixed = 0;
    bool plain = true, returns = false;
    for (const cell* a = d.first; a < d.count && binder::is_argument(a); ++a) {
      if (binder::is_return(a)) {
        returns = true;
        continue;
      }
      if (returns || arg_kind::of(a) != arg_kind::normal) plain = false;
      ++fixed;
    }
    if (!plain || fixed != descriptor::plain_arguments(d.count) ||
        d.refinements() > binder::max_refinements) {
      uint32_t end = measure_arguments(s, p + 1, fn);
      return end == fail ? fail : reference(p, end, true);
    }
    // Read before the arguments are built (building may collect; the tree is then dropped).
    std::vector<cell> arg_types(d.first, d.first + fixed);
    // all and any (their own natives, which take a block): their block's expressions too.
    uint32_t index = function::table_index_of(&f);
    bool all_any = type_of(&f) == type::native && fixed == 1 && d.refinements() == 0 &&
                   (index == natives::id::all || index == natives::id::any) &&
                   typeset::has(&arg_types[0], type::block);
    // case (its own native, called without its refinement): its block's conditions, and its
    // branches' blocks.
    bool is_case = type_of(&f) == type::native && fixed == 1 && index == natives::id::case_ &&
                   typeset::has(&arg_types[0], type::block);
    // reduce (its own native): its block's values, for a block of leaves made at once.
    bool is_reduce = type_of(&f) == type::native && fixed == 1 && index == natives::id::reduce;
    bool pure = type_of(&f) == type::routine && fixed == 1 && d.refinements() == 0 &&
                function::routine_is_pure(function::routine_number_of(&f));
    bool action = type_of(&f) == type::action;
    if ((action || type_of(&f) == type::native) && index >= 1 &&
        quiet_position(action, index) < quiet_calls_size) {
      const quiet_call& q = quiet_calls[quiet_position(action, index)];
      pure = q.run && q.arity == fixed;
      for (uint32_t i = 0; pure && i < fixed; ++i)
        pure = (q.types[i] & ~type_mask(&arg_types[i])) == 0;
    }
    node n = make(kind::call, p, 0);
    // A function! gets its slots as the binder lays them out: each refinement's false and its
    // arguments' none!, kept as a template (at most 32 slots).
    bool bound = type_of(&f) == type::function;
    bool seen_refinement = false;
    for (const cell* x = d.first; bound && x < d.count; ++x) {
      bool refinement = type_of(x) == type::refinement;
      if (!refinement && !(seen_refinement && !binder::is_return(x))) continue;
      seen_refinement = true;
      auto& slots = n.refinements_or_field.refinements;
      if (slots.slots == 32) bound = false;
      if (refinement) slots.falses |= 1u << slots.slots;
      ++slots.slots;
    }
    std::vector<uint32_t> kids;
    uint32_t q = p + 1;
    n.value = s.head[p];
    n.fn = f;
    for (uint32_t i = 0; i < fixed; ++i) {
      if (q >= s.tail) return fail;
      uint32_t a = operand(s, q, false);
      if (a == fail) return fail;
      kids.push_back(a);
      q = end_of(a);
    }
    n.end = q;
    n.fixed = fixed;
    n.fast = bound;
    n.pure = pure;
    if ((all_any || is_case || is_reduce) && t.nodes[kids[0]].k == kind::constant &&
        type_of(&t.nodes[kids[0]].value) == type::block) {
      cell b = t.nodes[kids[0]].value;
      n.block = block(&b);
      if (is_case && n.block != no_block) {
        const code_block cb = t.blocks[n.block];
        for (uint32_t k = 1; k < cb.expr_count; k += 2) {
          uint32_t e = t.kids[cb.exprs + k];
          if (t.nodes[e].k == kind::expression && t.nodes[e].kid_count == 1)  // (a word after)
            e = t.kids[t.nodes[e].kids];
          if (t.nodes[e].k != kind::constant || type_of(&t.nodes[e].value) != type::block)
            continue;
          cell branch = t.nodes[e].value;
          uint32_t bb = block(&branch);
          t.nodes[e].block = bb;
        }
      }
    }
    if (bound) n.local_slots = context::size(function::own_context_of(&f));
    for (uint32_t i = 0; i < fixed; ++i) t.nodes[kids[i]].arg_types = type_mask(&arg_types[i]);
    return with_kids(n, kids);
  }

  // A path kept as a block of the tree (no expressions), so that its writes are seen.
  uint32_t held_path(const cell* path) {
    const series_buffer* pb = memory::buffer_of(series::node_of(path));
    code_block held{};
    held.node = series::node_of(path);
    held.index = series::index_of(path);
    held.stamp = pb->stamp;
    held.tail = pb->cell_count();
    t.blocks.push_back(held);
    return static_cast<uint32_t>(t.blocks.size() - 1);
  }

  // A call through the path at `p` whose head word holds `fn`, each element after the head a
  // word naming one of its refinements once: its extent measured (the fixed arguments built as
  // a call's), the call the interpreter's, so that the block goes on compiled after it.
  uint32_t path_call(span s, uint32_t p, const cell* fn) {
    if (type_of(fn) == type::op) return fail;
    cell path = s.head[p];
    const series_buffer* pb = memory::buffer_of(series::node_of(&path));
    const cell* elems = pb->cells() + series::index_of(&path);
    uint32_t len = pb->cell_count() - series::index_of(&path);
    if (len < 2 || type_of(elems) != type::word) return fail;
    if (!function::descriptors_built(fn)) {
      t.undescribed = true;
      return fail;
    }
    cell f = *fn;
    binder::descriptors d(&f);
    if (d.refinements() > 32) return fail;
    std::vector<const cell*> named;
    // Each named refinement's place among the descriptors, 8 bits each, where all fit.
    uint32_t places = 0;
    bool placed = len - 1 <= 4;
    for (uint32_t i = 1; i < len; ++i) {
      if (type_of(elems + i) != type::word) return fail;
      const cell* r = binder::find_refinement(d, word::symbol_of(elems + i));
      if (!r || std::find(named.begin(), named.end(), r) != named.end()) return fail;
      named.push_back(r);
      if (r - d.first >= 256) placed = false;
      if (placed) places |= uint32_t(r - d.first) << (8 * (i - 1));
    }
    cell head = elems[0];
    uint32_t n = call(s, p, fn);
    if (n == fail || t.nodes[n].k != kind::call) return fail;
    // The refinements' arguments in the path's order, from the cell after the fixed ones, as
    // the binder takes them: built where each is an evaluated one, else only measured (building
    // the arguments may collect: a tree built across a collection is dropped).
    uint32_t q = t.nodes[n].end;
    std::vector<uint32_t> kids(t.kids.begin() + t.nodes[n].kids,
                               t.kids.begin() + t.nodes[n].kids + t.nodes[n].kid_count);
    uint32_t fixed = static_cast<uint32_t>(kids.size());
    bool built = true;
    for (uint32_t i = 1; i < len; ++i) {
      pb = memory::buffer_of(series::node_of(&path));
      elems = pb->cells() + series::index_of(&path);
      uint32_t symbol = word::symbol_of(elems + i);
      for (uint32_t k = 1;; ++k) {
        // Found again after each argument built, which may have moved what it points into.
        d = binder::descriptors(&f);
        const cell* r = binder::find_refinement(d, symbol);
        if (!r) return fail;
        if (!built) {
          if ((q = measure_from(s, q, d, r + 1)) == fail) return fail;
          break;
        }
        const cell* a = r + k;
        if (a >= d.count || !binder::is_argument(a) || binder::is_return(a)) break;
        if (arg_kind::of(a) != arg_kind::normal) {  // the rest only measured
          built = false;
          if ((q = measure_from(s, q, d, a)) == fail) return fail;
          break;
        }
        if (q >= s.tail) return fail;
        uint32_t e = operand(s, q, false);
        if (e == fail) return fail;
        kids.push_back(e);
        q = end_of(e);
      }
    }
    node& c = t.nodes[n];
    c.path_block = held_path(&path);
    c.value = head;
    c.after = path;
    c.through_path = true;
    c.fast = false;
    c.path_built = built;
    c.refinement_places = places;
    c.refinements_placed = placed ? static_cast<uint8_t>(len - 1) : 0;
    c.fixed = fixed;
    c.end = q;
    c.kids = static_cast<uint32_t>(t.kids.size());
    c.kid_count = static_cast<uint32_t>(kids.size());
    t.kids.insert(t.kids.end(), kids.begin(), kids.end());
    return n;
  }

  // A call through the path at `p` of two words, its head an object's word and its field's
  // value the function! `fn`: its fixed arguments built as a word's call's.
  uint32_t method_call(span s, uint32_t p, const cell* fn) {
    cell path = s.head[p];
    if (type_of(block::rs_abs_at(&path, series::index_of(&path)) + 1) != type::word) return fail;
    // (a copy never called yet: built for a described copy of its method, which it is
    // called as once its own descriptors are built at its call)
    if (!function::descriptors_built(fn) && !(fn = described_twin(fn))) {
      t.undescribed = true;
      return fail;
    }
    // (a copy's method, called the same way, held in its place: the code keeps no object's
    // copy alive, nor what its first call made)
    const cell* m = function::copied_from(fn);
    if (m && m->header == fn->header && function::spec_of(m) == function::spec_of(fn) &&
        function::descriptors_built(m) &&
        context::size(function::own_context_of(m)) == context::size(function::own_context_of(fn)))
      fn = m;
    cell f = *fn;
    uint32_t n = call(s, p, &f);
    if (n == fail || t.nodes[n].k != kind::call || !t.nodes[n].fast) return fail;
    uint32_t held = held_path(&path);
    node& c = t.nodes[n];
    c.path_block = held;
    c.value = *(block::rs_abs_at(&path, series::index_of(&path)) + 1);
    c.after = path;
    c.through_path = true;
    c.method = true;
    c.path_built = true;
    return n;
  }

  uint32_t empty_heads = 0;  // paths read with their heads holding nothing yet
  // A loop's tree, built with another function's local holding an object as a path's head: what
  // the path reads noted for that function's body (learn_method), its code then built again.
  void learn_from_loop(const cell* path, const cell* read) {
    if (context || block::rs_length(path) != 2) return;
    node_t ctx = word::context_of(block::rs_abs_at(path, series::index_of(path)));
    if (!ctx || !context::on_stack(ctx) || type_of(block::rs_abs_at(path, series::index_of(path)) + 1) != type::word)
      return;
    bool method = type_of(read) == type::function;
    if (!method && function::is_any_function(type_of(read))) return;
    if (learn_method(ctx, path, method ? read : nullptr)) t.relearn_body = ctx;
  }
  // `self` bound to an object's context (no slot of its own: the object).
  static bool self_word(const cell* w) {
    return word::index_of(w) == context::unresolved && word::context_of(w) &&
           symbol::resolve(word::symbol_of(w)) == symbol::resolve(words::sym.self);
  }
  static bool empty_word(const cell* w) {
    if (type_of(w) != type::word) return false;
    const cell* v = bound_value(w);
    return v && (type_of(v) == type::unset || type_of(v) == type::none);
  }

  // One value at `p`, without the operators after it.
  uint32_t leaf(span s, uint32_t p) {
    const cell* v = s.head + p;
    uint32_t t = type_of(v);
    if (leaf::self_evaluating(t)) {
      node n = make(kind::constant, p, p + 1);
      n.value = *v;
      return add(n);
    }
    switch (t) {
      case type::word: {
        const cell* val = bound_value(v);
        if (!val && self_word(v)) {  // (an object's own: read the generic way)
          node n = make(kind::word, p, p + 1);
          n.value = *v;
          return add(n);
        }
        if (!val) return fail;
        uint32_t vt = type_of(val);
        // A word with no value yet (a loop's word before its first round) is read as a leaf:
        // where it holds a function when read, the interpreter takes the operand from its start
        // (and the block's rest, since its extent was measured as a leaf's).
        if (leaf::plain_value(vt) || vt == type::unset) {
          bool local = context && word::context_of(v) == context;
          node n = make(local ? kind::local : kind::word, p, p + 1);
          n.value = *v;
          if (local) n.block = word::index_of(v);
          return add(n);
        }
        if (calls_value(vt)) return call(s, p, val);
        return fail;
      }
      case type::paren: {
        node n = make(kind::paren, p, p + 1);
        n.value = *v;
        n.block = block(v);
        n.chain = n.block != no_block && is_chain_block(this->t.blocks[n.block]);
        return add(n);
      }
      case type::get_word:
        if (context && word::context_of(v) == context &&
            word::index_of(v) != word::unbound_index) {
          node n = make(kind::get_local, p, p + 1);
          n.value = *v;
          n.block = word::index_of(v);
          return add(n);
        }
        return reference(p, p + 1, true);
      case type::lit_word:
      case type::lit_path:
      case type::get_path:
        return reference(p, p + 1, true);
      case type::issue:
        if (word::symbol_of(v) == words::sym.system ||
            word::symbol_of(v) == words::sym.system_global)
          return fail;
        return reference(p, p + 1, true);
      case type::set_word: {
        if (p + 1 >= s.tail) return fail;
        uint32_t e = operand(s, p + 1, false);
        if (e == fail) return fail;
        node n = make(kind::set_word, p, end_of(e));
        n.value = *v;
        const node& x = this->t.nodes[e];
        n.leaf = leaf_or_pair(x) || (x.k == kind::expression && x.leaf) ||
                 x.k == kind::path_read || chain_value(x);
        return with_kids(n, {e});
      }
      case type::set_path: {
        if (p + 1 >= s.tail) return fail;
        uint32_t e = operand(s, p + 1, false);
        if (e == fail) return fail;
        node n = make(kind::set_path, p, end_of(e));
        n.value = *v;
        n.leaf = chain_value(this->t.nodes[e]);
        if (n.leaf && block::rs_length(v) == 2) {  // an object's field may be kept (set_path)
          n.fn = *block::rs_abs_at(v, series::index_of(v));
          if (type_of(&n.fn) == type::word) n.path_block = held_path(v);
        }
        return with_kids(n, {e});
      }
      case type::path: {
        const cell* hv = path_head_value(v);
        if (hv && function::is_any_function(type_of(hv))) return path_call(s, p, hv);
        const cell* read = hv ? two_element_value(v, hv) : nullptr;
        if (read && type_of(hv) == type::object) learn_from_loop(v, read);
        if (read && type_of(read) == type::function && type_of(hv) == type::object)
          return method_call(s, p, read);
        // A path of two whose head word holds nothing yet (a loop's word before its first
        // round, a local before it is set) is read as a path read, which takes the walk's way
        // where it reads no value (a loop's code is built again once its head holds one).
        const cell* head = block::rs_abs_at(v, series::index_of(v));
        if (!read && block::rs_length(v) == 2 && empty_word(head) && context &&
            word::context_of(head) == context) {
          // A local's: what a run found there, where one did: a method, or a field read
          // (which asks for no rebuild: a loop around it is the body's own).
          if (const cell* fn = learnt_method(context, v)) {
            if (type_of(fn) == type::function) {
              cell f = *fn;
              uint32_t n = method_call(s, p, &f);
              if (n != fail) return n;
            } else {
              node n = make(kind::path_read, p, p + 1);
              n.value = *v;
              n.fn = *head;
              n.path_block = held_path(v);
              return add(n);
            }
          }
        }
        if (!read && block::rs_length(v) == 2 && empty_word(head)) {
          this->t.undescribed = true;
          ++empty_heads;
        } else if (!hv || !read || function::is_any_function(type_of(read))) {
          return fail;
        }
        node n = make(kind::path_read, p, p + 1);
        n.value = *v;
        n.fn = *block::rs_abs_at(v, series::index_of(v));  // its head word
        n.path_block = held_path(v);
        return add(n);
      }
      default:
        return fail;
    }
  }

  // An operand at `p`: a value and, unless `no_infix`, the operators after it.
  uint32_t operand(span s, uint32_t p, bool no_infix) {
    if (p >= s.tail || depth >= max_depth || t.nodes.size() >= max_nodes) return fail;
    ++depth;
    uint32_t first = leaf(s, p);
    --depth;
    if (first == fail || no_infix) return first;
    std::vector<uint32_t> kids{first};
    uint32_t q = end_of(first);
    while (q < s.tail && is_op_word(s.head + q)) {
      const cell* op = bound_value(s.head + q);
      if (q + 1 >= s.tail) return fail;
      ++depth;
      uint32_t right = operand(s, q + 1, true);
      --depth;
      if (right == fail) return fail;
      node st = make(kind::step, q, end_of(right));
      st.value = s.head[q];
      st.fn = *op;
      st.fast = static_cast<uint8_t>(fast_paths::infix_kind(op));
      kids.push_back(with_kids(st, {right}));
      q = end_of(right);
    }
    bool word_follows = q < s.tail && type_of(s.head + q) == type::word;
    kind fk = t.nodes[first].k;
    bool looks_ahead = fk == kind::path_read || fk == kind::conditional ||
                       (fk == kind::call && !t.nodes[first].through_path);
    if (kids.size() == 1 && (!word_follows || looks_ahead)) {
      // Alone, a leaf handed back to the interpreter is asked for its operators too. A path
      // read, a call and a conditional look at the word after them themselves (the last two
      // also after their own hand-over, which then leaves the operators to them).
      node& alone = t.nodes[first];
      alone.no_infix = word_follows && (fk == kind::call || fk == kind::conditional);
      alone.word_follows = word_follows;
      if (word_follows) alone.after = s.head[q];
      return first;
    }
    auto is_leaf = [&](uint32_t k) {
      kind lk = t.nodes[k].k;
      return lk == kind::constant || lk == kind::local || lk == kind::word;
    };
    auto is_leaf_or_path = [&](uint32_t k) {
      return is_leaf(k) || t.nodes[k].k == kind::path_read;
    };
    bool pair = kids.size() == 2 && is_leaf_or_path(first) && t.nodes[kids[1]].fast &&
                is_leaf_or_path(t.kids[t.nodes[kids[1]].kids]);
    node n = make(pair ? kind::pair : kind::expression, p, q);
    // A pair reading a path for an operand.
    n.through_path = pair && (t.nodes[first].k == kind::path_read ||
                              t.nodes[t.kids[t.nodes[kids[1]].kids]].k == kind::path_read);
    n.leaf = kids.size() == 1 && is_leaf(first);
    n.chain = !pair && chain_value(t.nodes[first]);
    for (size_t i = 1; n.chain && i < kids.size(); ++i) {
      const node& st = t.nodes[kids[i]];
      n.chain = st.fast && chain_value(t.nodes[t.kids[st.kids]]);
    }
    n.word_follows = word_follows;
    if (word_follows) n.after = s.head[q];
    return with_kids(n, kids);
  }
};

// What a node or block needs of the stacks above its start: the highest value cell and frame
// it reaches while compiled code runs it.
struct room {
  uint32_t cells = 0, frames = 0;
  void widen(uint32_t c, uint32_t f) {
    cells = std::max(cells, c);
    frames = std::max(frames, f);
  }
};

room room_of_block(const tree& t, uint32_t b);

room room_of(const tree& t, const node& n) {
  auto kid = [&](uint32_t i) -> const node& { return t.nodes[t.kids[n.kids + i]]; };
  room r;
  r.widen(1, 0);  // its value
  switch (n.k) {
    case kind::pair:
      r.widen(2, 1);  // the inline operation's condition: room for a frame and the right value
      [[fallthrough]];
    case kind::expression:
      for (uint32_t i = 0; i < n.kid_count; ++i) {
        room k = room_of(t, kid(i));
        if (i == 0)
          r.widen(k.cells, k.frames);
        else  // a step, the left value below it
          r.widen(1 + k.cells, k.frames);
      }
      break;
    case kind::step: {  // from above its left value: its frame and right operand
      room k = room_of(t, kid(0));
      r.widen(k.cells, 1 + k.frames);
      break;
    }
    case kind::call:  // the placeholder, the frame, the arguments
      r.widen(1, 1);
      if (n.method) r.widen(2, 0);  // (the interpreter's walk of the path: the head's two)
      for (uint32_t i = 0; i < n.kid_count; ++i) {
        room k = room_of(t, kid(i));
        // (a function!'s refinement arguments are evaluated over all its slots)
        uint32_t below = n.local_slots && i >= n.fixed ? n.local_slots : i;
        r.widen(1 + below + k.cells, 1 + k.frames);
      }
      if (n.block != no_block) {  // all's, any's or case's block, run in its frame over its copy
        room b = room_of_block(t, n.block);
        r.widen(3 + b.cells, 1 + b.frames);
        const code_block& cb = t.blocks[n.block];
        for (uint32_t k = 0; k < cb.expr_count; ++k) {  // case's branches, each as a paren
          const node* x = &t.nodes[t.kids[cb.exprs + k]];
          if (x->k == kind::expression && x->kid_count == 1) x = &t.nodes[t.kids[x->kids]];
          const node& e = *x;
          if (e.k != kind::constant || e.block == no_block) continue;
          room rb = room_of_block(t, e.block);
          r.widen(3 + rb.cells, 2 + rb.frames);
        }
      }
      break;
    case kind::conditional: {
      room k = room_of(t, kid(0));
      r.widen(1 + k.cells, 1 + k.frames);
      for (uint32_t i = 1; i < n.kid_count; ++i) {
        r.widen(2 + i, 1);  // the branch pushed as an argument
        room b = room_of_block(t, kid(i).block);  // run in the conditional's frame
        r.widen(1 + b.cells, 1 + b.frames);
      }
      break;
    }
    case kind::paren: {
      room b = room_of_block(t, n.block);
      r.widen(b.cells, 1 + b.frames);
      break;
    }
    case kind::loop: {  // the native's call, foreach's two cells, the loop's frame, a round
      r.widen(1 + n.kid_count, 1);
      uint32_t args = 0;
      for (uint32_t i = 0; i < n.kid_count; ++i) {
        const node& k = kid(i);
        if (k.k == kind::branch) {
          room b = room_of_block(t, k.block);
          r.widen(1 + n.kid_count + 2 + b.cells, 2 + b.frames);
        } else {
          room a = room_of(t, k);
          r.widen(1 + args + a.cells, 1 + a.frames);
        }
        ++args;
      }
      r.widen(1 + n.kid_count + 3, 2);
      break;
    }
    case kind::set_word:  // (the interpreter's way: the word, then the operand in its frame)
    case kind::set_path: {  // (the operand in the set's frame)
      room k = room_of(t, kid(0));
      uint32_t word = n.k == kind::set_word ? 1 : 0;
      r.widen(word + k.cells, 1 + k.frames);
      break;
    }
    default:
      break;
  }
  return r;
}

room room_of_block(const tree& t, uint32_t b) {
  room r;
  if (b == no_block) return r;  // the interpreter's, which checks its own
  const code_block& cb = t.blocks[b];
  for (uint32_t k = 0; k < cb.expr_count; ++k) {
    room e = room_of(t, t.nodes[t.kids[cb.exprs + k]]);
    r.widen(e.cells, e.frames);
  }
  return r;
}

// The nodes of the buffers marked watched since the last collection.
std::vector<node_t> watched_nodes;

// Marks the tree's blocks watched: from now on their writes are counted, so that while the
// count stays the same none of them needs its stamp read.
void watch(tree& t) {
  for (const code_block& b : t.blocks) {
    if (!b.node) continue;  // a slot left empty
    series_buffer* s = memory::buffer_of(b.node);
    if (!(s->flags & series_flag::watched)) {
      memory::watch(s, series_flag::watched);
      watched_nodes.push_back(b.node);
    }
  }
  for (code_block& b : t.blocks)  // watching moved the stamps
    if (b.node) b.stamp = memory::buffer_of(b.node)->stamp;
  t.seen = memory::watched_writes();
  // The words that guards read, in contexts whose values live in buffers.
  for (uint32_t i = 0; i < t.nodes.size(); ++i) {
    node& n = t.nodes[i];
    if (n.k != kind::call && n.k != kind::conditional && n.k != kind::step) continue;
    if (n.method) continue;  // (its field read at each call)
    node_t ctx = word::context_of(&n.value);
    if (!ctx || context::on_stack(ctx)) continue;
    node_t values = context::values_index(ctx);
    if (!values) continue;
    for (node_t watched : {ctx, values}) {
      series_buffer* s = memory::buffer_of(watched);
      if (!(s->flags & series_flag::watched_values)) {
        memory::watch(s, series_flag::watched_values);
        watched_nodes.push_back(watched);
      }
    }
    n.guarded = true;
    n.watched = !testing;
    t.guards.push_back(i);
  }
  t.values_seen = memory::watched_value_writes();
  t.drops = memory::value_watches_dropped();
}

}  // namespace

loop_kind loop_kind_of(const cell* fn) {
  // Each loop's arguments: q a quoted one, e an evaluated one.
  static constexpr const char* shapes[] = {"ee", "e", "ee", "qee", "e", "qee", "qe"};
  uint32_t index = function::table_index_of(fn);
  if (index < uint32_t(loop_kind::while_) || index > uint32_t(loop_kind::forall) ||
      !function::descriptors_built(fn))
    return loop_kind::none;
  const char* shape = shapes[index - uint32_t(loop_kind::while_)];
  cell f = *fn;
  binder::descriptors d(&f);
  const cell* a = d.first;
  for (; *shape; ++shape, ++a) {
    if (a >= d.count || !binder::is_argument(a)) return loop_kind::none;
    uint32_t k = arg_kind::of(a);
    if (k != (*shape == 'q' ? arg_kind::lit : arg_kind::normal)) return loop_kind::none;
  }
  if (a != d.count || d.refinements()) return loop_kind::none;
  return static_cast<loop_kind>(index);
}

// What a built tree needs once its nodes are made: its kids as nodes, the value blocks of its
// words, its watches, its quiet form and its room.
void finish(tree& tr, builder& b) {
  tree* t = &tr;
  for (uint32_t k : t->kids) t->kid_nodes.push_back(&t->nodes[k]);
  for (node& n : t->nodes) {
    n.kid = t->kid_nodes.data() + n.kids;
    if (n.k == kind::word)
      n.values = values_block_of(&n.value);
    else if (n.k == kind::set_word) {
      n.values = values_block_of(&n.value);
      n.field = n.values && context::kind(word::context_of(&n.value)) == context::kind_object;
      n.after_local = b.context && word::context_of(&n.value) == b.context;
      node_t ctx = word::context_of(&n.value);
      n.fast = !n.after_local && ctx && word::index_of(&n.value) != word::unbound_index &&
               context::on_stack(ctx);
    } else if (n.word_follows && !(n.k == kind::call && n.through_path)) {
      n.values = values_block_of(&n.after);
      n.after_local = b.context && word::context_of(&n.after) == b.context;
    }
    if (n.k == kind::path_read || (n.k == kind::set_path && type_of(&n.fn) == type::word))
      n.refinements_or_field.field.head_values = values_block_of(&n.fn);
    if (n.method) n.head_values = values_block_of(block::rs_abs_at(&n.after, series::index_of(&n.after)));
  }
  watch(*t);
  if (t->loop_root != UINT32_MAX) {  // a loop's: the loop node's room
    room r = room_of(*t, t->nodes[t->loop_root]);
    t->room_cells = r.cells;
    t->room_frames = r.frames;
    return;
  }
  if (b.context && t->blocks[0].expr_count == 1) {
    const code_block& whole = t->blocks[0];
    const node& e = *t->kid_nodes[whole.exprs];
    t->quiet_body = e.start == whole.index && e.end == whole.tail &&
                    (builder::chain_value(e) || (e.k == kind::conditional && e.leaf));
  }
  room r = room_of_block(*t, 0);
  t->room_cells = r.cells;
  t->room_frames = 1 + r.frames;  // the body's own frame
}

tree* build(const cell* body, node_t context) {
  ++trees_built;
  tree* t = new tree;
  t->generation = generation;
  t->stamp_epoch = memory::stamp_epoch();
  t->body = *body;
  builder b{*t, context && context::on_stack(context) ? context : 0};
  cell code = *body;
  if (b.block(&code) == no_block) {
    delete t;
    return nullptr;
  }
  finish(*t, b);
  return t;
}

tree* build_loop(loop_kind lk, const cell* blocks, uint32_t count, node_t context) {
  ++trees_built;
  tree* t = new tree;
  t->generation = generation;
  t->stamp_epoch = memory::stamp_epoch();
  t->body = blocks[0];
  builder b{*t, context && context::on_stack(context) ? context : 0};
  // A block of the tree for each (the first, blocks[0], is the loop's own entry in the cache).
  std::vector<uint32_t> kids;
  for (uint32_t i = 0; i < count; ++i) {
    cell code = blocks[i];
    node br = b.make(kind::branch, 0, 0);
    br.value = code;
    br.block = b.block(&code);
    kids.push_back(b.add(br));
  }
  node n = b.make(kind::loop, 0, 0);
  n.fast = static_cast<uint8_t>(lk);
  t->loop_root = b.with_kids(n, kids);
  finish(*t, b);
  return t;
}

void destroy(tree* t) { delete t; }

namespace {

// The methods learnt (learn_method), by the function's spec (which copies of a method share)
// and the path's two words.
struct learnt {
  node_t spec;
  uint32_t head, field;
  uint32_t changes;
  cell fn;
};
constexpr uint32_t learnt_size = 256;
learnt learnt_methods[learnt_size];
constexpr uint32_t learnt_changes = 4;

void on_collection() {
  // (emptied, not marked: what it would keep alive would move the collections' moments away
  // from the interpreter's)
  std::memset(static_cast<void*>(learnt_methods), 0, sizeof learnt_methods);
  ++generation;
  if (collector::nodes_moved()) ++renumbers;
  memory::count_watched_write();  // what any tree saw is stale
  memory::count_watched_value_write();
  for (node_t n : watched_nodes)
    if (memory::nodes::in_use(n) && memory::buffer_of(n)->node == n)
      memory::unwatch(memory::buffer_of(n));
  watched_nodes.clear();
}

}  // namespace

namespace {
// The entry for a path of two words in the body of the function whose context is `ctx`, and
// its key; null where `ctx` is no function!'s own.
learnt* learnt_of(node_t ctx, const cell* path, learnt& key) {
  if (!ctx || !context::on_stack(ctx)) return nullptr;
  const cell* f = context::owner_cell(ctx);
  // (a frozen body's frame context is its method's: the copies share the method's spec)
  if (type_of(f) != type::function ||
      (function::own_context_of(f) != ctx &&
       !(context::header_cell(ctx)->header & context_flag::frozen)))
    return nullptr;
  const cell* words = block::rs_abs_at(path, series::index_of(path));
  key.spec = function::spec_of(f);
  key.head = word::symbol_of(words);
  key.field = word::symbol_of(words + 1);
  uint32_t h = (key.spec * 0x9E3779B1u) ^ (key.head * 0x85EBCA6Bu) ^ (key.field * 0xC2B2AE35u);
  return &learnt_methods[h >> 24];
}
}  // namespace

bool learn_method(node_t ctx, const cell* path, const cell* fn) {
  learnt key{};
  learnt* e = learnt_of(ctx, path, key);
  if (!e) return false;
  if (e->spec == key.spec && e->head == key.head && e->field == key.field) {
    bool was_method = type_of(&e->fn) == type::function;
    if ((was_method == (fn != nullptr) &&
         (!fn || function::spec_of(&e->fn) == function::spec_of(fn))) ||
        e->changes >= learnt_changes)
      return false;
    ++e->changes;
  } else {
    *e = key;
  }
  e->fn = fn ? *fn : none_type::make();
  return true;
}

const cell* learnt_method(node_t ctx, const cell* path) {
  learnt key{};
  const learnt* e = learnt_of(ctx, path, key);
  return e && e->spec == key.spec && e->head == key.head && e->field == key.field ? &e->fn
                                                                                : nullptr;
}

bool watch_buffer(node_t node, uint32_t flag) {
  series_buffer* s = memory::buffer_of(node);
  if (!(s->flags & flag)) {
    memory::watch(s, flag);
    watched_nodes.push_back(node);
  }
  return s->flags & flag;
}

bool rewatch(tree& t) {
  for (code_block& b : t.blocks) {
    if (!b.node) continue;
    series_buffer* s = memory::buffer_of(b.node);
    if (s->flags & series_flag::watched) {
      if (s->stamp != b.stamp) return false;
      continue;
    }
    // Unwatched by the collection: unchanged since while only the watch's bit differs.
    if ((s->stamp | memory::watched_stamp) != b.stamp) return false;
    memory::watch(s, series_flag::watched);
    watched_nodes.push_back(b.node);
    b.stamp = s->stamp;
  }
  for (uint32_t i : t.guards) {
    node_t ctx = word::context_of(&t.nodes[i].value);
    for (node_t watched : {ctx, context::values_index(ctx)}) {
      series_buffer* s = memory::buffer_of(watched);
      if (!(s->flags & series_flag::watched_values)) {
        memory::watch(s, series_flag::watched_values);
        watched_nodes.push_back(watched);
      }
    }
  }
  t.generation = generation;
  return true;
}

void mark(tree& t) {
  collector::mark_values(&t.body, &t.body + 1);
  for (node& n : t.nodes) {
    collector::mark_values(&n.value, &n.value + 1);
    collector::mark_values(&n.fn, &n.fn + 1);
    collector::mark_values(&n.after, &n.after + 1);
  }
  for (code_block& b : t.blocks)
    if (b.node) collector::mark_series(&b.node);
}

void start() { on = mode != tier::reference; }

void init() {
  const char* v = std::getenv("KAZ_TIER");
  if (!v || !*v || std::strcmp(v, "default") == 0) {
    mode = tier::standard;
  } else if (std::strcmp(v, "reference") == 0) {
    mode = tier::reference;
  } else if (std::strcmp(v, "always") == 0) {
    mode = tier::always;
  } else {
    std::fprintf(stderr, "kaz: KAZ_TIER is reference, default or always; %s ignored\n", v);
    mode = tier::standard;
  }
  on = mode == tier::always;  // the default tier begins once the library has run (start())
  if (const char* seed = std::getenv("KAZ_DEOPT_STRESS"); seed && *seed) {
    deopt_stress = true;
    stress_state = std::strtoull(seed, nullptr, 10) * 0x9E3779B97F4A7C15ull | 1;
  }
  if (const char* v = std::getenv("KAZ_VERIFY"); v && *v == '1') verify = true;
  testing = deopt_stress || verify;
  if (const char* counts = std::getenv("KAZ_TIER_COUNTS"); counts && *counts == '1')
    std::atexit(print_handovers);
  collector::add_mark_callback(on_collection);
}

}  // namespace kaz::interp::compiled
