// Lowering a compiled body's analysis (the tree compiled_build makes) to the loop's operations:
// each node becomes the operations that do its work, with its operands in the instruction
// stream, its decisions taken here, and a hand-over site wherever a guard, a type or the code
// around it may make the interpreter take over (vm_handover.cpp walks the levels from there).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/frozen_runs.h"
#include "core/function.h"
#include "core/scalar_cell.h"
#include "core/block_storage.h"
#include "core/series_cell.h"
#include "core/typeset.h"
#include "core/word.h"
#include "eval/arguments.h"
#include "eval/control_inline.h"
#include "eval/eval_log.h"
#include "eval/fast_paths.h"
#include "eval/interpreter.h"
#include "eval/leaf_values.h"
#include "eval/trace.h"
#include "eval/vm.h"
#include "eval/vm_code.h"
#include "eval/word_values.h"
#include "memory/collector.h"

namespace kaz::interp::vm {

uint64_t codes_built = 0;
uint64_t codes_freed = 0;

namespace {

// A frame's name in operands: its word's symbol and context. (A collection, after which they
// may be stale, hands the running code over at its next check, before any frame is opened.)
#define SYM(w) word::symbol_of(&(w))
#define CTX(w) word::context_of(&(w))

inline bool series_type(uint32_t t) {
  return is_any_block(t) || is_any_string(t) || is_buffer_type(t);
}
inline bool function_type(uint32_t t) {
  return t == type::native || t == type::action || t == type::op || t == type::function ||
         t == type::routine;
}
// Whether a constant is the same cell in every method copy's code: a copy renames words,
// series and function!s only (a copy's natives are its source's).
inline bool same_in_copies(const cell& v) {
  uint32_t t = type_of(&v);
  return !is_any_word(t) && !series_type(t) && t != type::function;
}

using compiled::kind;
using compiled::no_block;
using compiled::node;

// The datatypes a parameter takes, as built into the tree's argument nodes.
struct lowering {
  code& c;
  compiled::tree& t;
  node_t context;          // the function's own (its words are locals), or 0
  uint32_t depth = 0;      // links open in the activation
  uint32_t kblock = none;  // the block the nodes being lowered lie in (a constant)

  uint32_t pc() const { return static_cast<uint32_t>(c.ops.size()); }
  template <class... A>
  uint32_t emit(op o, A... a) {
    uint32_t at = pc();
    c.ops.resize(at + 1 + sizeof...(a));
    uint32_t* w = c.ops.data() + at;
    *w = o;
    ((*++w = static_cast<uint32_t>(a)), ...);
    return at;
  }
  // The operation at `at`, its operand `i` a frame name's context.
  uint32_t named(uint32_t at, uint32_t i) {
    c.names.push_back(at + i);
    return at;
  }
  // A call's placeholder and frame, named by `name` (read from the constants where its
  // context is not the global one: a method's copy has its own).
  void call_open(uint32_t kfn, const cell& name, uint32_t bits) {
    node_t ctx = word::context_of(&name);
    if (!ctx || ctx == context::global)
      named(emit(CALL_OPEN, shared(kfn), SYM(name), CTX(name), bits), 3);
    else
      emit(CALL_OPEN_K, kfn, konst(name), bits);
  }
  // Operand `i` (from 1) of the operation at `at`, to patch.
  uint32_t& operand_of(uint32_t at, uint32_t i) { return c.ops[at + i]; }

  uint32_t konst(const cell& v) {
    c.k.push_back(v);
    return static_cast<uint32_t>(c.k.size() - 1);
  }
  // Constant `i` read through code::ks (a copy whose cell there differs is built instead).
  uint32_t shared(uint32_t i) {
    t.shared_k.push_back(i);
    return i;
  }
  // A constant pushed: from the constants every copy shares where it is one of them.
  void push_k(uint32_t i) {
    if (same_in_copies(c.k[i]))
      emit(PUSH_KS, shared(i));
    else
      emit(PUSH_K, i);
  }
  uint32_t none_k = none;
  uint32_t none_value() {
    if (none_k == none) none_k = konst(none_type::make());
    return none_k;
  }
  // The cells a function!'s call pushes after its `fixed` arguments, as constants in a row:
  // false for each refinement and none! for its arguments (`rslots`, bit set in `falses`
  // where false), then false for /local and none! for the other locals up to `slots`. Answers
  // the first's index; `count` the number of cells (0: none, and no constant).
  uint32_t slot_template(uint32_t fixed, uint32_t rslots, uint32_t falses, uint32_t slots,
                         uint32_t& count) {
    uint32_t first = static_cast<uint32_t>(c.k.size());
    for (uint32_t i = 0; i < rslots; ++i)
      c.k.push_back((falses >> i) & 1 ? logic_type::make(false) : none_type::make());
    if (fixed + rslots < slots) {
      c.k.push_back(logic_type::make(false));  // the /local slot
      while (fixed + (c.k.size() - first) < slots) c.k.push_back(none_type::make());
    }
    count = static_cast<uint32_t>(c.k.size() - first);
    return first;
  }
  // How many of a function!'s call's last fixed arguments are constants of a datatype they
  // take: its template pushes them with its slots (nothing can look between them).
  uint32_t constant_tail(const node& n) const {
    uint32_t m = 0;
    for (; m < n.fixed; ++m) {
      const node& a = kid(n, n.fixed - 1 - m);
      uint32_t ty = type_of(&a.value);
      if (a.k != kind::constant || !leaf::plain_value(ty) || !((a.arg_types >> (ty & 63)) & 1) ||
          !same_in_copies(a.value))
        break;
    }
    return m;
  }
  // A call's template: its last `m` fixed arguments (constants), then its slots (as
  // slot_template). Answers the first's index; `count` the number of cells. (Read through
  // code::ks: its cells are the same in every copy.)
  uint32_t call_template(const node& n, uint32_t m, uint32_t& count) {
    uint32_t first = static_cast<uint32_t>(c.k.size());
    for (uint32_t i = n.fixed - m; i < n.fixed; ++i) c.k.push_back(kid(n, i).value);
    const auto& r = n.refinements_or_field.refinements;
    slot_template(n.fixed, r.slots, r.falses, n.local_slots, count);
    count += m;
    for (uint32_t i = 0; i < count; ++i) shared(first + i);
    return first;
  }
  uint32_t add(const level& l) {
    c.levels.push_back(l);
    return static_cast<uint32_t>(c.levels.size() - 1);
  }
  level make_level(lk kind, uint32_t parent) {
    level l{};
    l.kind = kind;
    l.parent = parent;
    l.kblock = kblock;
    l.expect = none;
    l.kpath = none;
    return l;
  }
  uint32_t add_site(start kind, uint32_t pos, uint32_t level) {
    site s{};
    s.kind = kind;
    s.pos = pos;
    s.level = level;
    s.kfn = s.kname = none;
    c.sites.push_back(s);
    return static_cast<uint32_t>(c.sites.size() - 1);
  }
  uint32_t fallback(const node& n, uint32_t level) {
    uint32_t s = add_site(start::fallback, n.start, level);
    c.sites[s].no_infix = n.no_infix;
    return s;
  }
  uint32_t mask(uint64_t m) {
    c.masks.push_back(m);
    return static_cast<uint32_t>(c.masks.size() - 1);
  }
  uint32_t slot(node_t values, const cell* w) {
    c.slots.push_back(slot_ref{nullptr, values, word::index_of(w)});
    return static_cast<uint32_t>(c.slots.size() - 1);
  }

  const node& kid(const node& n, uint32_t i) const { return *n.kid[i]; }
  uint32_t index_of(const node& n) const { return static_cast<uint32_t>(&n - t.nodes.data()); }

  bool local_word(const cell* w) const {
    return context && word::context_of(w) == context && word::index_of(w) != word::unbound_index;
  }

  // A leaf's operand (kind, index), where it has one the loop reads directly.
  bool leaf_operand(const node& x, uint32_t& kind_out, uint32_t& index) {
    switch (x.k) {
      case kind::constant:
        kind_out = operand::k;
        index = konst(x.value);
        return true;
      case kind::local:
        kind_out = operand::l;
        index = x.block;
        return true;
      case kind::word:
        if (x.values) {
          kind_out = operand::g;
          index = slot(x.values, &x.value);
        } else {
          kind_out = operand::w;
          index = konst(x.value);
        }
        return true;
      default:
        return false;
    }
  }
  // The two leaves of an operation of two: an integer constant after a local or a value slot
  // in the operation itself (its _LI and _GI variants).
  void pair_operands(const node& left, const node& right, uint32_t& kl, uint32_t& l,
                     uint32_t& kr, uint32_t& r) {
    leaf_operand(left, kl, l);
    leaf_operand(right, kr, r);
    if (kr == operand::k && (kl == operand::l || kl == operand::g) &&
        type_of(&c.k[r]) == type::integer) {
      kr = operand::i;
      r = static_cast<uint32_t>(integer_type::value_of(&c.k[r]));
    }
  }
  // The word after a node (node::after) as an operand.
  void after_operand(const node& n, uint32_t& kind_out, uint32_t& index) {
    if (n.after_local) {
      kind_out = operand::l;
      index = word::index_of(&n.after);
    } else if (n.values) {
      kind_out = operand::g;
      index = slot(n.values, &n.after);
    } else {
      kind_out = operand::w;
      index = konst(n.after);
    }
  }
  // The check that the word after a node holds no operator, handing over at `site`.
  void after_check(const node& n, uint32_t site) {
    uint32_t kd = 0, x = 0;
    after_operand(n, kd, x);
    if (kd == operand::l)
      emit(AFTER_L, x, site);
    else if (kd == operand::g)
      emit(AFTER_G, x, site);
    else
      emit(AFTER_W, x, site);  // (a word of another context, read the generic way)
  }

  // A guard compared where the word is read: one whose context is not watched, or every one
  // while testing.
  void guard(const node& n, uint32_t site) {
    if (n.guarded && !compiled::testing) return;
    emit(GUARD, site, konst(n.value), konst(n.fn), n.guarded);
  }

  // The value a quiet operand computes into register `r`, or a jump to `fail` where it would run
  // code; false where the node has no quiet form here.
  bool quiet_leaf(const node& x) const {
    return x.k == kind::constant || x.k == kind::local || x.k == kind::word;
  }
  bool quiet_pair(const node& x) const {
    if (x.k != kind::pair || x.through_path) return false;
    const node& s = kid(x, 1);
    return s.fast && s.guarded && !compiled::testing;
  }
  // A chain of numbers (node::chain): an expression of quiet operands and operators taken
  // inline, or a paren of one such operand alone; `r` the register it would take (the ones
  // after it for its parens), which must be one of them.
  bool quiet_chain(const node& x, uint32_t r) const {
    if (r + 1 >= registers) return false;
    if (x.k == kind::paren) {
      if (!x.chain || x.block == no_block) return false;
      const compiled::code_block& b = t.blocks[x.block];
      const node& e = *t.kid_nodes[b.exprs];
      return b.sole && quiet_operand(e, r);
    }
    if (x.k != kind::expression || !x.chain) return false;
    if (!quiet_operand(kid(x, 0), r)) return false;
    for (uint32_t i = 1; i < x.kid_count; ++i) {
      const node& st = kid(x, i);
      if (!st.fast || !st.guarded || compiled::testing) return false;
      const node& right = kid(st, 0);
      if (!quiet_leaf(right) && !quiet_operand(right, r + 1)) return false;
    }
    return true;
  }
  bool quiet_operand(const node& x, uint32_t r) const {
    return quiet_leaf(x) || quiet_pair(x) || quiet_chain(x, r) || x.k == kind::path_read ||
           quiet_path_pair(x, r) || quiet_all_any(x, r) || quiet_routine(x, r);
  }
  // A pure routine's or quiet native's or action's call (node::pure) of quiet arguments: run
  // in place on their registers.
  bool quiet_routine(const node& x, uint32_t r) const {
    if (!(x.k == kind::call && x.pure && !x.through_path && !x.method && x.guarded &&
          !compiled::testing && !eval_log::on && r + x.kid_count <= registers))
      return false;
    // A fail after a write would run the statement again the full way, writing twice or where
    // an earlier operand's error comes first: a writer only as a statement of its own.
    if (writes(x) && (&x != writer_statement || x.word_follows)) return false;
    for (uint32_t i = 0; i < x.kid_count; ++i)  // (each argument into its register in turn)
      if (!quiet_operand(kid(x, i), r + i)) return false;
    return true;
  }
  // all or any of a literal block whose every expression is a quiet operand (none runs code,
  // so the native's frame, which nothing sees, is left out).
  static bool native_call(const node& x, uint32_t id) {
    return x.k == kind::call && type_of(&x.fn) == type::native &&
           function::table_index_of(&x.fn) == id;
  }
  bool quiet_all_any(const node& x, uint32_t r) const {
    if (!(native_call(x, natives::id::all) || native_call(x, natives::id::any)) ||
        x.block == no_block || !x.guarded || compiled::testing || eval_log::on)
      return false;
    const compiled::code_block& b = t.blocks[x.block];
    uint32_t at = b.index;
    for (uint32_t k = 0; k < b.expr_count; ++k) {
      const node& e = *t.kid_nodes[b.exprs + k];
      if (e.start != at || !quiet_operand(e, r)) return false;
      at = e.end;
    }
    return at == b.tail;
  }
  // A pair of which an operand is a path read: as a chain of two.
  bool quiet_path_pair(const node& x, uint32_t r) const {
    if (x.k != kind::pair || !x.through_path || r + 1 >= registers) return false;
    const node& st = kid(x, 1);
    return st.fast && st.guarded && !compiled::testing;
  }
  // A path's head word (node::fn of a path read or set-path) as an operand.
  void head_operand(const node& n, uint32_t& kd, uint32_t& x) {
    head_operand(&n.fn, n.refinements_or_field.field.head_values, kd, x);
  }
  void head_operand(const cell* w, node_t values, uint32_t& kd, uint32_t& x) {
    if (local_word(w)) {
      kd = operand::l;
      x = word::index_of(w);
    } else if (values) {
      kd = operand::g;
      x = slot(values, w);
    } else {
      kd = operand::w;
      x = konst(*w);
    }
  }
  uint32_t field_site() {
    c.fields.push_back(vm::field_site{0, -1, {nullptr}, 0, {0}});
    return static_cast<uint32_t>(c.fields.size() - 1);
  }
  // The site a field's set-word learns in: one for the code's set-words of one context (up to
  // 32 words, `bit` the word's as a mask), so that a method's sets read one of a copy's lines.
  struct set_group {
    node_t ctx;
    uint32_t site;
    std::vector<uint32_t> words;
  };
  std::vector<set_group> set_groups;
  uint32_t set_site(const cell& w, uint32_t& bit) {
    node_t ctx = word::context_of(&w);
    uint32_t index = word::index_of(&w);
    for (set_group& g : set_groups) {
      if (g.ctx != ctx) continue;
      for (uint32_t i = 0; i < g.words.size(); ++i)
        if (g.words[i] == index) {
          bit = 1u << i;
          return g.site;
        }
      if (g.words.size() < 32) {
        bit = 1u << g.words.size();
        g.words.push_back(index);
        return g.site;
      }
    }
    set_groups.push_back(set_group{ctx, field_site(), {index}});
    bit = 1;
    return set_groups.back().site;
  }
  // A path read's site: its integer kept where it is one (a block's value read at once).
  uint32_t read_site(const cell& path) {
    uint32_t s = field_site();
    const cell* e = block::rs_abs_at(&path, series::index_of(&path)) + 1;
    if (type_of(e) == type::integer && integer_type::value_of(e) >= 1)
      c.fields[s].read.pick = static_cast<uint32_t>(integer_type::value_of(e));
    return s;
  }
  bool quiet(const node& x) const { return quiet_operand(x, 0); }
  // The bare statement quiet_statement_form is looking at (a writer may be quiet there).
  mutable const node* writer_statement = nullptr;
  static bool writes(const node& x) {
    uint32_t ty = type_of(&x.fn);
    if (ty != type::native && ty != type::action) return false;
    return compiled::quiet_call_writes[compiled::quiet_position(ty == type::action,
                                                               function::table_index_of(&x.fn))];
  }
  // A quiet operand's value into register `r`: a jump to a `fails` target where it would run
  // code. (The fail targets of the emitted operations are appended for patching.)
  // (`after_read`: the next operand reads the word after x as a leaf, whose test that it holds
  // a plain value also finds an operator there: x's own look after it is left out)
  void quiet_value(const node& x, uint32_t r, std::vector<uint32_t>& fails,
                   bool after_read = false) {
    uint32_t kd = 0, v = 0;
    if (quiet_leaf(x)) {
      leaf_operand(x, kd, v);
      op leaf = kd == operand::l   ? Q_LEAF_L
                : kd == operand::g ? Q_LEAF_G
                : kd == operand::w ? Q_LEAF_W
                                   : Q_LEAF;
      fails.push_back(emit(leaf, r, kd, v, 0) + 4);
      return;
    }
    if (x.k == kind::paren) {
      const compiled::code_block& b = t.blocks[x.block];
      quiet_value(*t.kid_nodes[b.exprs], r, fails);
      return;
    }
    if (x.k == kind::call && x.pure) {
      for (uint32_t i = 0; i < x.kid_count; ++i)
        quiet_value(kid(x, i), r + i, fails,
                    i + 1 < x.kid_count && reads_after(kid(x, i), kid(x, i + 1)));
      uint32_t t = type_of(&x.fn);
      uint32_t number = t == type::routine
                            ? function::routine_number_of(&x.fn)
                            : compiled::quiet_call_mark |
                                  compiled::quiet_position(t == type::action,
                                                           function::table_index_of(&x.fn));
      fails.push_back(emit(Q_ROUTINE, r, number, mask(kid(x, 0).arg_types), 0) + 4);
      if (x.word_follows) {
        after_operand(x, kd, v);
        fails.push_back(after_check(kd, v));
      }
      return;
    }
    if (x.k == kind::call) {  // all or any: each value tested as it comes
      bool all = function::table_index_of(&x.fn) == natives::id::all;
      const compiled::code_block& b = t.blocks[x.block];
      std::vector<uint32_t> to_none, to_end;
      for (uint32_t k = 0; k < b.expr_count; ++k) {
        quiet_value(*t.kid_nodes[b.exprs + k], r, fails);
        (all ? to_none : to_end).push_back(emit(Q_TEST, r, all ? 0 : 1, 0) + 3);
      }
      if (all) {
        to_end.push_back(emit(JUMP, 0) + 1);
        patch(to_none, pc());
      }
      fails.push_back(emit(Q_LEAF, r, operand::k, none_value(), 0) + 4);  // (never fails)
      patch(to_end, pc());
      if (x.word_follows) {
        after_operand(x, kd, v);
        fails.push_back(after_check(kd, v));
      }
      return;
    }
    if (x.k == kind::path_read) {
      head_operand(x, kd, v);
      fails.push_back(emit(Q_PATH, r, konst(x.value), kd, v, read_site(x.value), 0) + 6);
      if (x.word_follows) {
        after_operand(x, kd, v);
        fails.push_back(after_check(kd, v));
      }
      return;
    }
    if (x.k == kind::expression || (x.k == kind::pair && x.through_path)) {
      quiet_value(kid(x, 0), r, fails);
      for (uint32_t i = 1; i < x.kid_count; ++i) {
        const node& st = kid(x, i);
        const node& right = kid(st, 0);
        if (quiet_leaf(right)) {
          leaf_operand(right, kd, v);
        } else {  // (a paren, or a path read)
          quiet_value(right, r + 1, fails);
          kd = operand::r;
          v = r + 1;
        }
        op o = kd == operand::r ? Q_OP_R : kd == operand::k ? Q_OP_K : Q_OP;
        fails.push_back(emit(o, r, st.fast, kd, v, 0) + 5);
      }
    } else {
      const node& st = kid(x, 1);
      uint32_t kl = 0, l = 0, kr = 0, rr = 0;
      pair_operands(kid(x, 0), kid(st, 0), kl, l, kr, rr);
      op o = variant(Q_PAIR, kl, kr);
      if (kr == operand::i && st.fast == fast_paths::remainder && static_cast<int32_t>(rr) > 0)
        o = kl == operand::l ? Q_REM_LI : Q_REM_GI;
      fails.push_back(emit(o, r, st.fast, kl, l, kr, rr, 0) + 7);
    }
    if (x.word_follows && !after_read) {
      after_operand(x, kd, v);
      fails.push_back(after_check(kd, v));
    }
  }
  // Whether the leaf `next` reads the word after `x` from the same local or value slot.
  static bool reads_after(const node& x, const node& next) {
    if (!x.word_follows || (x.k != kind::expression && x.k != kind::pair)) return false;
    if (x.after_local) return next.k == kind::local && next.block == word::index_of(&x.after);
    return x.values && next.k == kind::word && next.values == x.values &&
           word::index_of(&next.value) == word::index_of(&x.after);
  }
  // The check that the word after an operand holds no operator: its fail target's position.
  uint32_t after_check(uint32_t kd, uint32_t v) {
    op o = kd == operand::l ? Q_AFTER_L : kd == operand::g ? Q_AFTER_G : Q_AFTER;
    return emit(o, kd, v, 0) + 3;
  }
  void patch(const std::vector<uint32_t>& at, uint32_t target) {
    for (uint32_t a : at) c.ops[a] = target;
  }

  // A block's statements, its link already made at depth `depth` - 1 with the frame emptied
  // (its first statement's STMT is then the link's own); `up` takes over once they are done.
  void block(uint32_t b, uint32_t up, std::vector<uint32_t>* starts = nullptr) {
    const compiled::code_block& cb = t.blocks[b];
    uint32_t link = depth - 1;
    uint32_t last_level = none;
    uint32_t end = cb.index;
    for (uint32_t k = 0; k < cb.expr_count; ++k) {
      const node& e = *t.kid_nodes[cb.exprs + k];
      uint32_t stmt = pc();
      if (k > 0 || e.start != cb.index) emit(STMT, e.start);
      if (starts) starts->push_back(pc());  // (after its STMT: a link made there set it)
      if (last_level != none) c.levels[last_level].resume = stmt;
      level l = make_level(lk::block, up);
      l.expect = e.end;
      l.arg = link;
      uint32_t lv = add(l);
      operand(e, lv);
      last_level = lv;
      end = e.end;
    }
    if (end != cb.tail) {  // the rest of the block is the interpreter's
      level l = make_level(lk::block, up);
      l.arg = link;
      uint32_t lv = add(l);
      uint32_t rest = emit(HANDOVER, add_site(start::at, end, lv));
      if (last_level != none) c.levels[last_level].resume = rest;
      last_level = none;
    }
    if (last_level != none) c.levels[last_level].resume = pc();
  }

  // A paren's or branch's block inside the code, linked by `open` (PAREN_OPEN or LINK_STMT,
  // its operands the block and its index), its statements; `up` is the level that takes over
  // once it is done (its `resume` the closing operation that follows, emitted by the caller).
  void inner_block(const node& holder, uint32_t b, uint32_t up, op open) {
    uint32_t outer = kblock;
    kblock = konst(holder.value);
    if (b == no_block) {
      // Run by the interpreter as a whole (expressions_of), then `up` from its end.
      if (open == PAREN_OPEN) emit(PAREN_FRAME);
      emit(BLOCK_INTERP, kblock, add_site(start::at, holder.end, up));
      kblock = outer;
      return;
    }
    c.levels[up].linked = true;
    emit(open, kblock, t.blocks[b].index);
    ++depth;
    block(b, up);
    --depth;
    kblock = outer;
  }

  void operand(const node& n, uint32_t up) {
    switch (n.k) {
      case kind::constant:
        push_k(konst(n.value));
        return;
      case kind::local:
        emit(PUSH_L, n.block, fallback(n, up));
        return;
      case kind::get_local:
        emit(PUSH_GET_L, n.block);
        return;
      case kind::word:
        if (n.values)
          emit(PUSH_G, slot(n.values, &n.value), fallback(n, up));
        else
          emit(PUSH_W, konst(n.value), fallback(n, up));
        return;
      case kind::expression:
      case kind::pair:
        expression(n, up);
        return;
      case kind::call:
        call(n, up);
        return;
      case kind::conditional:
        conditional(n, up);
        return;
      case kind::paren:
        paren(n, up);
        return;
      case kind::set_word:
        set_word(n, up);
        return;
      case kind::loop:
        loop_call(n, up);
        return;
      case kind::path_read: {
        uint32_t kd = 0, x = 0;
        head_operand(n, kd, x);
        emit(PATH_READ, konst(n.value), kd, x, read_site(n.value), fallback(n, up));
        if (n.word_follows) {
          level l = make_level(lk::infix, up);
          after_check(n, add_site(start::at, n.end, add(l)));
        }
        return;
      }
      case kind::set_path:
        if (quiet_set_path(n)) {
          std::vector<uint32_t> fails;
          set_path_quietly(n, up, fails);
          emit(PUSH_R, 0);
          uint32_t done = emit(JUMP, 0) + 1;
          patch(fails, pc());
          emit(HANDOVER, fallback(n, up));
          c.ops[done] = pc();
          return;
        }
        emit(HANDOVER, fallback(n, up));
        return;
      default:  // reference: the interpreter's
        if (n.kid_count == 1 && kid(n, 0).k == kind::path_read && !eval_log::on) {
          // (its condition's path read first, whatever it finds: a method there is noted)
          const node& x = kid(n, 0);
          uint32_t kd = 0, v = 0;
          head_operand(x, kd, v);
          uint32_t at =
              emit(Q_PATH, registers - 1, konst(x.value), kd, v, read_site(x.value), 0) + 6;
          c.ops[at] = pc();
        }
        emit(HANDOVER, fallback(n, up));
        return;
    }
  }

  // An expression (or a pair): its first operand and its operators, then the look-ahead of the
  // word after it.
  void expression(const node& n, uint32_t up) {
    std::vector<uint32_t> done;  // jumps past the general way
    if (n.k == kind::pair && quiet_pair(n)) {
      const node& s = kid(n, 1);
      uint32_t kl = 0, l = 0, kr = 0, r = 0;
      pair_operands(kid(n, 0), kid(s, 0), kl, l, kr, r);
      done.push_back(emit(variant(PAIR, kl, kr), s.fast, kl, l, kr, r, 0) + 6);
    }
    general_expression(n, up);
    patch(done, pc());
    if (n.word_follows) {
      level la = make_level(lk::infix, up);
      after_check(n, add_site(start::at, n.end, add(la)));
    }
  }
  void general_expression(const node& n, uint32_t up) {
    const node& first = kid(n, 0);
    level l0 = make_level(lk::infix, up);
    l0.expect = first.end;
    uint32_t part = add(l0);
    operand(first, part);
    c.levels[part].resume = pc();
    for (uint32_t i = 1; i < n.kid_count; ++i) {
      const node& s = kid(n, i);
      guard(s, add_site(start::at, s.start, part));
      level li = make_level(lk::infix, up);
      li.expect = s.end;
      uint32_t next = add(li);
      step(s, next);
      c.levels[next].resume = pc();
      part = next;
    }
  }

  // The datatypes an operator's left operand may have (none where it wraps no native! or
  // action!, or its descriptors are not built yet).
  static uint64_t left_types(const cell& op) {
    cell f = op;
    if (type_of(&f) != type::op) return 0;
    uint32_t wrapped = function::op_wrapped_type(&f);
    if (wrapped != type::native && wrapped != type::action) return 0;
    function::retype_op_as_wrapped(&f);
    if (!function::descriptors_built(&f)) return 0;
    binder::descriptors d(&f);
    if (d.first >= d.count || !binder::is_argument(d.first) || binder::is_return(d.first))
      return 0;
    return type_mask(d.first);
  }

  // An operator and its right operand after the value just pushed; `next` is the expression's
  // level once it is done. Three sites in a row: the interpreter's call of the operator, the
  // right operand from its start (inside the frame), the checkpoint after the operation.
  void step(const node& s, uint32_t next) {
    const node& right = kid(s, 0);
    uint32_t kname = konst(s.value), kfn = konst(s.fn);
    uint32_t call_site = add_site(start::infix_call, s.start + 1, next);
    c.sites[call_site].kfn = kfn;
    c.sites[call_site].kname = kname;
    level ls = make_level(lk::step, next);
    ls.fast = s.fast;
    ls.kfn = kfn;
    ls.kname = kname;
    ls.expect = right.end;
    uint32_t step_level = add(ls);
    fallback(right, step_level);
    add_site(start::at, s.end, next);
    uint32_t kd = 0, x = 0;
    uint32_t left = mask(left_types(s.fn));
    if (quiet_leaf(right) && leaf_operand(right, kd, x)) {
      named(emit(STEP_LEAF, call_site, s.fast, kname, kfn, kd, x, SYM(s.value), CTX(s.value), left), 8);
      c.levels[step_level].resume = 0;  // (its right operand is read by the operation)
      return;
    }
    named(emit(STEP_OPEN, call_site, s.fast, kname, kfn, SYM(s.value), CTX(s.value), left), 6);
    operand(right, step_level);
    c.levels[step_level].resume = emit(STEP_CLOSE, call_site, s.fast, kname, kfn);
  }

  // A native call followed by a word: the level of the look-ahead an expression around it
  // would make (after a hand-over of the call too), and that look-ahead once it returns.
  uint32_t look_ahead_level(const node& n, uint32_t up) {
    if (!n.word_follows) return up;
    level l = make_level(lk::infix, up);
    l.expect = n.end;
    return add(l);
  }
  void look_ahead_after(const node& n, uint32_t la, uint32_t up) {
    if (!n.word_follows) return;
    c.levels[la].resume = pc();
    level l = make_level(lk::infix, up);
    after_check(n, add_site(start::at, n.end, add(l)));
  }

  // case whose conditions are all quiet, each followed by its branch's literal block.
  bool quiet_case(const node& n) const {
    if (!native_call(n, natives::id::case_) || n.block == no_block || n.through_path ||
        n.method || !n.guarded || compiled::testing || eval_log::on)
      return false;
    const compiled::code_block& b = t.blocks[n.block];
    if (b.expr_count == 0 || b.expr_count % 2 != 0) return false;
    uint32_t at = b.index;
    for (uint32_t k = 0; k < b.expr_count; ++k) {
      const node& e = *t.kid_nodes[b.exprs + k];
      if (e.start != at) return false;
      if (k % 2 == 0 ? !quiet(e) : !case_branch(e)) return false;
      at = e.end;
    }
    return at == b.tail;
  }
  // A case's branch: its literal block (alone, or with a word after it, which case does not
  // read), or null.
  const node* case_branch(const node& e) const {
    const node* x = &e;
    if (x->k == kind::expression && x->kid_count == 1) x = &kid(e, 0);
    return x->k == kind::constant && type_of(&x->value) == type::block &&
                   e.end == e.start + 1
               ? x
               : nullptr;
  }
  // The branch its first true condition names run in the native's frame as the native runs it
  // (its block and the block's copy pushed, the branch as a paren), its value the call's; none
  // where no condition holds; the native's call where a condition would run code.
  void case_call(const node& n, uint32_t up) {
    uint32_t kfn = konst(n.fn), kname = konst(n.value), kcase = konst(kid(n, 0).value);
    uint32_t la = look_ahead_level(n, up);
    std::vector<uint32_t> fails, to_end;
    const compiled::code_block b = t.blocks[n.block];
    for (uint32_t k = 0; k < b.expr_count; k += 2) {
      const node& cond = *t.kid_nodes[b.exprs + k];
      node holder = *case_branch(*t.kid_nodes[b.exprs + k + 1]);
      holder.end = n.end;
      quiet_value(cond, 0, fails);
      uint32_t skip = emit(Q_TEST, 0, 0, 0) + 3;
      call_open(kfn, n.value, stack::frame_bits::interpreted_native);
      emit(PUSH_K, kcase);
      emit(PUSH_K, kcase);
      level lc = make_level(lk::case_end, la);
      lc.end = n.end;
      uint32_t lcv = add(lc);
      level lp = make_level(lk::paren, lcv);
      lp.end = n.end;
      uint32_t lpv = add(lp);
      inner_block(holder, holder.block, lpv, PAREN_OPEN);
      c.levels[lpv].resume = emit(PAREN_CLOSE, c.levels[lpv].linked);
      c.levels[lcv].resume = emit(CASE_END);
      to_end.push_back(emit(JUMP, 0) + 1);
      c.ops[skip] = pc();
    }
    push_k(none_value());
    to_end.push_back(emit(JUMP, 0) + 1);
    patch(fails, pc());
    guard(n, fallback(n, la));
    call_open(kfn, n.value, stack::frame_bits::interpreted_native);
    arguments(n, n.fixed, kfn, kname, la);
    emit(CALL_NATIVE, kfn, add_site(start::at, n.end, la));
    patch(to_end, pc());
    look_ahead_after(n, la, up);
  }

  // all or any of a literal block whose expressions all have nodes (the quiet ones are
  // quiet_all_any's).
  bool all_any_in_frame(const node& n) const {
    if (!(native_call(n, natives::id::all) || native_call(n, natives::id::any)) ||
        n.block == no_block || n.through_path || n.method)
      return false;
    const compiled::code_block& b = t.blocks[n.block];
    uint32_t at = b.index;
    for (uint32_t k = 0; k < b.expr_count; ++k) {
      const node& e = *t.kid_nodes[b.exprs + k];
      if (e.start != at) return false;
      at = e.end;
    }
    return b.expr_count > 0 && at == b.tail;
  }
  // Its expressions run in the native's frame as the native runs them (its block and the
  // block's copy pushed, no link of their own), each value tested as it comes (ALL_STEP); a
  // hand-over inside one goes on with the native's loop from its value (lk::all_rest).
  void all_any_call(const node& n, uint32_t up) {
    bool any = native_call(n, natives::id::any);
    uint32_t kfn = konst(n.fn), kb = konst(kid(n, 0).value);
    uint32_t la = look_ahead_level(n, up);
    guard(n, fallback(n, la));
    call_open(kfn, n.value, stack::frame_bits::interpreted_native);
    emit(PUSH_K, kb);
    if (eval_log::on) emit(CALL_LOG, kfn);  // (before the native pushes its block's copy)
    emit(PUSH_K, kb);
    const compiled::code_block b = t.blocks[n.block];
    uint32_t outer = kblock;
    kblock = kb;
    std::vector<uint32_t> to_end;
    for (uint32_t k = 0; k < b.expr_count; ++k) {
      const node& e = *t.kid_nodes[b.exprs + k];
      level l = make_level(lk::all_rest, la);
      l.fast = any;
      l.expect = e.end;
      l.end = n.end;
      uint32_t lv = add(l);
      operand(e, lv);
      c.levels[lv].resume = pc();
      to_end.push_back(emit(ALL_STEP, any, 0, k + 1 == b.expr_count) + 2);
    }
    kblock = outer;
    patch(to_end, pc());
    look_ahead_after(n, la, up);
  }

  // reduce of a literal block of one to four locals, each alone or before the next.
  bool reduce_locals(const node& n) const {
    if (!native_call(n, natives::id::reduce) || n.block == no_block || n.through_path ||
        n.method)
      return false;
    const compiled::code_block& b = t.blocks[n.block];
    if (b.expr_count == 0 || b.expr_count > 4) return false;
    uint32_t at = b.index;
    for (uint32_t k = 0; k < b.expr_count; ++k) {
      const node& e = *t.kid_nodes[b.exprs + k];
      if (e.start != at || e.end != at + 1 || reduce_leaf(e).k != kind::local) return false;
      at = e.end;
    }
    return at == b.tail;
  }
  // A reduced leaf: alone, or before a word (the next local, whose value is checked to be a
  // plain value as every one is: no operator).
  const node& reduce_leaf(const node& e) const {
    return e.k == kind::expression && e.kid_count == 1 ? kid(e, 0) : e;
  }
  // Its call as a word's call's, made by CALL_REFS with a table that describes the block.
  void reduce_call(const node& n, uint32_t up) {
    uint32_t kfn = konst(n.fn), kname = konst(n.value);
    uint32_t la = look_ahead_level(n, up);
    guard(n, fallback(n, la));
    call_open(kfn, n.value, stack::frame_bits::interpreted_native);
    arguments(n, n.fixed, kfn, kname, la);
    const compiled::code_block b = t.blocks[n.block];
    uint32_t krefs = static_cast<uint32_t>(c.refs.size());
    for (uint32_t i = 0; i < binder::max_refinements; ++i) c.refs.push_back(-1);
    c.refs[krefs] = reduce_mark;
    c.refs[krefs + 1] = static_cast<int32_t>(b.expr_count);
    for (uint32_t k = 0; k < b.expr_count; ++k)
      c.refs[krefs + 2 + k] = static_cast<int32_t>(reduce_leaf(*t.kid_nodes[b.exprs + k]).block);
    emit(CALL_REFS, kfn, krefs, add_site(start::at, n.end, la));
    look_ahead_after(n, la, up);
  }

  // A call of a function a word holds, with its fixed arguments.
  void call(const node& n, uint32_t up) {
    if (reduce_locals(n)) {
      reduce_call(n, up);
      return;
    }
    if (quiet_case(n)) {
      case_call(n, up);
      return;
    }
    if (all_any_in_frame(n)) {
      all_any_call(n, up);
      return;
    }
    if (n.method) {
      method_call(n, up);
      return;
    }
    if (n.through_path) {
      path_call(n, up);
      return;
    }
    uint32_t kfn = konst(n.fn), kname = konst(n.value);
    bool function = type_of(&n.fn) == type::function;
    // After the call, the look-ahead an expression around it would make (after a hand-over of
    // the call too).
    uint32_t la = look_ahead_level(n, up);
    // A local holding a function!: any function! of its shape is called the same way (the
    // one it holds at the call is the placeholder, its code found by its body).
    bool through_local = function && local_word(&n.value);
    uint32_t first_level = c.levels.size();
    if (through_local) {
      named(emit(CALL_OPEN_L, word::index_of(&n.value), kfn, SYM(n.value), CTX(n.value),
                 fallback(n, la)),
            4);
    } else {
      guard(n, fallback(n, la));
      call_open(kfn, n.value,
                function ? stack::frame_bits::interpreted_function
                         : stack::frame_bits::interpreted_native);
    }
    uint32_t m = function ? constant_tail(n) : 0;
    arguments(n, n.fixed - m, kfn, kname, la);
    uint32_t after = add_site(start::at, n.end, la);
    if (through_local) {
      for (uint32_t i = first_level; i < c.levels.size(); ++i)
        if (c.levels[i].kind == lk::call_from && c.levels[i].kfn == kfn) c.levels[i].method = true;
      uint32_t count = 0, kt = call_template(n, m, count);
      c.calls.push_back(call_site{nullptr, 0});
      c.extras.resize(c.calls.size());
      emit(CALL_METHOD, kfn, c.calls.size() - 1, kt, count, 0, after);
    } else if (function) {
      uint32_t count = 0, kt = call_template(n, m, count);
      c.calls.push_back(call_site{nullptr, 0});
      emit(count == 0 ? CALL_FUNC0 : CALL_FUNC, kfn, c.calls.size() - 1, kt, count, 0, after);
    } else {
      emit(CALL_NATIVE, kfn, after);
    }
    look_ahead_after(n, la, up);
  }

  // An object's method called through a path of two words: the function its field holds at
  // the call (of the spec it was built for), its arguments as a word's call's.
  void method_call(const node& n, uint32_t up) {
    uint32_t kfn = konst(n.fn), kname = konst(n.value), kpath = konst(n.after);
    uint32_t kd = 0, x = 0;
    head_operand(block::rs_abs_at(&n.after, series::index_of(&n.after)), n.head_values, kd, x);
    // (its call site taken first: METHOD_OPEN finds the code of a copy it meets there)
    uint32_t call = c.calls.size();
    c.calls.push_back(call_site{nullptr, 0});
    c.extras.resize(c.calls.size());
    uint32_t open_site = fallback(n, up);
    named(emit(METHOD_OPEN, kd, x, kpath, field_site(), kfn, SYM(n.value), CTX(n.value),
               open_site, call),
          7);
    uint32_t first_level = c.levels.size();
    uint32_t m = constant_tail(n);
    arguments(n, n.fixed - m, kfn, kname, up);
    for (uint32_t i = first_level; i < c.levels.size(); ++i)
      if (c.levels[i].kind == lk::call_from && c.levels[i].kfn == kfn) c.levels[i].method = true;
    uint32_t count = 0, kt = call_template(n, m, count);
    emit(CALL_METHOD, kfn, call, kt, count, m, add_site(start::at, n.end, up));
  }

  // A call through a path with refinements: its arguments' levels (from `first_level` on) name
  // the path, and the site where the refinements are bound after its fixed arguments.
  uint32_t path_bind_site(const node& n, uint32_t kfn, uint32_t kname, uint32_t kpath,
                          uint32_t first_level, uint32_t up) {
    for (uint32_t i = first_level; i < c.levels.size(); ++i)
      if (c.levels[i].kind == lk::call_from && c.levels[i].kfn == kfn) c.levels[i].kpath = kpath;
    level l = make_level(lk::call_from, up);
    l.arg = n.fixed;
    l.kfn = kfn;
    l.kname = kname;
    l.kpath = kpath;
    return add_site(start::at, n.fixed ? kid(n, n.fixed - 1).end : n.start + 1, add(l));
  }

  // A function!'s call through a path naming its refinements (node::refinements_placed):
  // its fixed arguments, its slots, each refinement set with its arguments' quiet values; where
  // one would run code, the slots dropped and the interpreter binds the refinements from the
  // code. Other calls through paths are the interpreter's.
  // A native's or action's call through a path naming its refinements: its fixed arguments
  // as a word's call's, then each named refinement's arguments (quiet values) pushed in the
  // path's order, its positions a constant table; where one would run code, the interpreter
  // binds the refinements.
  void native_path_call(const node& n, uint32_t up) {
    guard(n, fallback(n, up));
    uint32_t kfn = konst(n.fn), kname = konst(n.value), kpath = konst(n.after);
    call_open(kfn, n.value, stack::frame_bits::interpreted_native);
    uint32_t first_level = c.levels.size();
    arguments(n, n.fixed, kfn, kname, up);
    uint32_t bind_site = path_bind_site(n, kfn, kname, kpath, first_level, up);
    uint32_t krefs = static_cast<uint32_t>(c.refs.size());
    for (uint32_t i = 0; i < binder::max_refinements; ++i) c.refs.push_back(-1);
    cell f = n.fn;
    binder::descriptors d(&f);
    uint32_t k = n.fixed, pushed = n.fixed;
    std::vector<uint32_t> fails;
    for (uint32_t i = 0; i < n.refinements_placed; ++i) {
      const cell* ref = d.first + ((n.refinement_places >> (8 * i)) & 0xFF);
      c.refs[krefs + descriptor::ordinal(ref) - 1] = static_cast<int32_t>(pushed);
      for (const cell* a = ref + 1; a < d.count && binder::is_argument(a) && !binder::is_return(a);
           ++a) {
        const node& x = kid(n, k++);
        if (!quiet(x)) {  // (it would run code)
          patch(fails, pc());
          emit(REF_FAIL, n.fixed, bind_site);
          return;
        }
        uint32_t kd = 0, v = 0;
        refinement_operand(x, kd, v, fails);
        fails.push_back(emit(REF_PUSH, kd, v, mask(type_mask(a)), binder::word_index(d, a),
                             bind_site, 0) + 6);
        ++pushed;
      }
    }
    emit(CALL_REFS, kfn, krefs, add_site(start::at, n.end, up));
    uint32_t done = emit(JUMP, 0) + 1;
    patch(fails, pc());
    emit(REF_FAIL, n.fixed, bind_site);
    c.ops[done] = pc();
  }

  // A refinement's quiet argument as an operand: a leaf's own, else its value in register 1.
  void refinement_operand(const node& x, uint32_t& kd, uint32_t& v, std::vector<uint32_t>& fails) {
    if (quiet_leaf(x)) {
      leaf_operand(x, kd, v);
      return;
    }
    quiet_value(x, 1, fails);
    kd = operand::r;
    v = 1;
  }

  void path_call(const node& n, uint32_t up) {
    uint32_t ty = type_of(&n.fn);
    cell f = n.fn;
    if (n.path_built && n.refinements_placed && (ty == type::native || ty == type::action) &&
        function::descriptors_built(&f) &&
        binder::descriptors(&f).refinements() <= binder::max_refinements) {
      native_path_call(n, up);
      return;
    }
    if (!n.path_built || !n.refinements_placed || type_of(&n.fn) != type::function ||
        !function::descriptors_built(&n.fn)) {
      emit(HANDOVER, fallback(n, up));
      return;
    }
    guard(n, fallback(n, up));
    uint32_t kfn = konst(n.fn), kname = konst(n.value), kpath = konst(n.after);
    call_open(kfn, n.value, stack::frame_bits::interpreted_function);
    uint32_t first_level = c.levels.size();
    uint32_t m = constant_tail(n);
    arguments(n, n.fixed - m, kfn, kname, up);
    uint32_t bind_site = path_bind_site(n, kfn, kname, kpath, first_level, up);
    // The slots as a template (after the constant fixed arguments it pushes) with the
    // refinements the path names set and the refinements' constant arguments; the other
    // arguments' quiet values are written into the template's slots after it is pushed.
    uint32_t count = 0, kt = call_template(n, m, count), kslots = kt + m;
    struct later {
      const node* x;
      uint32_t slot, mask, word;
    };
    std::vector<later> args;
    bool first_k = false;  // the first argument a constant (args[0], not yet in the template)
    binder::descriptors d(&f);
    uint32_t k = n.fixed;
    for (uint32_t i = 0; i < n.refinements_placed; ++i) {
      const cell* ref = d.first + ((n.refinement_places >> (8 * i)) & 0xFF);
      uint32_t slot_at = descriptor::slot(ref);
      c.k[kslots + slot_at - n.fixed] = logic_type::make(true);
      uint32_t j = 1;
      for (const cell* a = ref + 1; a < d.count && binder::is_argument(a) && !binder::is_return(a);
           ++a, ++j) {
        const node& x = kid(n, k++);
        if (!quiet(x)) {  // (it would run code: the interpreter binds the refinements)
          if (m) emit(SLOTS, kt, m);
          emit(REF_FAIL, n.fixed, bind_site);
          return;
        }
        // A constant of a type the argument takes goes in the template. The binder pushes each
        // value before moving it to its slot, all at one height, so the first argument's check
        // is that push's: its REF_ARG's or, where every argument is a constant, the call's
        // (CALL_FUNC_R, one cell more).
        uint64_t types = type_mask(a);
        uint32_t kd = 0, v = 0;
        if (quiet_leaf(x) && leaf_operand(x, kd, v) && kd == operand::k &&
            leaf::plain_value(type_of(&c.k[v])) && ((types >> (type_of(&c.k[v]) & 63)) & 1) &&
            same_in_copies(c.k[v])) {
          if (!args.empty()) {
            c.k[kslots + slot_at + j - n.fixed] = c.k[v];
            continue;
          }
          first_k = true;
        }
        args.push_back(later{&x, slot_at + j, mask(types), binder::word_index(d, a)});
      }
    }
    c.calls.push_back(call_site{nullptr, 0});
    uint32_t after = add_site(start::at, n.end, up);
    if (args.size() == 1 && first_k) {
      // Every argument a constant: the first one in the template too.
      uint32_t kd = 0, v = 0;
      leaf_operand(*args[0].x, kd, v);
      c.k[kslots + args[0].slot - n.fixed] = c.k[v];
      emit(CALL_FUNC_R, kfn, c.calls.size() - 1, kt, count, 0, after);
      return;
    }
    if (args.empty()) {  // (count is not 0: the path names a refinement)
      emit(CALL_FUNC, kfn, c.calls.size() - 1, kt, count, 0, after);
      return;
    }
    if (args.size() == 1 && !first_k) {
      // One argument to write: its quiet value first (nothing runs), then one operation for the
      // template, the argument and the call. Where it would not do, the constant fixed
      // arguments pushed and the binding the interpreter's.
      const later& a = args[0];
      std::vector<uint32_t> fails;
      uint32_t kd = 0, v = 0;
      refinement_operand(*a.x, kd, v, fails);
      uint32_t call_pc = emit(CALL_REF, a.slot, kd, v, a.mask, a.word, bind_site, kt, count, 0) + 9;
      patch(fails, pc());
      if (m) emit(SLOTS, kt, m);
      emit(REF_FAIL, n.fixed, bind_site);
      c.ops[call_pc] = pc();
      emit(CALL_FUNC0, kfn, c.calls.size() - 1, 0, 0, 0, after);  // (run by CALL_REF alone)
      return;
    }
    emit(SLOTS, kt, count);
    std::vector<uint32_t> fails;
    for (const later& a : args) {
      uint32_t kd = 0, v = 0;
      refinement_operand(*a.x, kd, v, fails);
      fails.push_back(emit(REF_ARG, a.slot, kd, v, a.mask, a.word, bind_site, 0) + 7);
    }
    emit(CALL_FUNC0, kfn, c.calls.size() - 1, 0, 0, 0, after);
    uint32_t done = emit(JUMP, 0) + 1;
    patch(fails, pc());
    emit(REF_FAIL, n.fixed, bind_site);
    c.ops[done] = pc();
  }

  // A parameter's typeset as the bits of the datatypes it takes (every datatype's id is below 64).
  static uint64_t type_mask(const cell* ts) {
    uint64_t m = 0;
    for (uint32_t ty = 0; ty <= type::max_id; ++ty)
      if (typeset::has(ts, ty)) m |= uint64_t(1) << ty;
    return m;
  }

  // The level of a call's argument `i` (node `a`): its type checked where the call goes on.
  uint32_t argument_level(const node& a, uint32_t i, uint32_t kfn, uint32_t kname, uint32_t up) {
    level l = make_level(lk::call_from, up);
    l.check = true;
    l.arg = i + 1;
    l.kfn = kfn;
    l.kname = kname;
    l.mask = mask(a.arg_types);
    l.expect = a.end;
    return add(l);
  }

  // The fixed arguments of a call (or the condition of a conditional), each with its type.
  void arguments(const node& n, uint32_t count, uint32_t kfn, uint32_t kname, uint32_t la) {
    for (uint32_t i = 0; i < count; ++i) {
      const node& a = kid(n, i);
      uint32_t lv = argument_level(a, i, kfn, kname, la);
      uint32_t kd = 0, x = 0;
      if (quiet_leaf(a) && leaf_operand(a, kd, x)) {
        op push = kd == operand::l   ? ARG_L
                  : kd == operand::k ? ARG_K
                  : kd == operand::g ? ARG_G
                                     : ARG;
        emit(push, kd, x, c.levels[lv].mask, fallback(a, lv));
      } else if (a.k == kind::expression && a.kid_count == 1 && a.word_follows &&
                 a.after_local && kid(a, 0).k == kind::local) {
        // A local followed by a local's word (`f y z`): the expression's operand and look-ahead
        // and the argument's check in one operation. Its levels are the expression's, the
        // operand's not resumed in the loop (a hand-over there finishes the expression).
        const node& v = kid(a, 0);
        level l0 = make_level(lk::infix, lv);
        l0.expect = v.end;
        uint32_t at = fallback(v, add(l0));
        uint32_t after = add_site(start::at, a.end, add(make_level(lk::infix, lv)));
        emit(ARG_L_AL, v.block, at, word::index_of(&a.after), after, c.levels[lv].mask,
             add_site(start::at, a.end, lv));
      } else if (quiet_pair(a) && !a.word_follows) {
        // Two numbers' operation, its type checked; else the pair's general way.
        const node& s = kid(a, 1);
        uint32_t kl = 0, ll = 0, kr = 0, rr = 0;
        pair_operands(kid(a, 0), kid(s, 0), kl, ll, kr, rr);
        uint32_t done = emit(variant(ARG_PAIR, kl, kr), s.fast, kl, ll, kr, rr, c.levels[lv].mask, 0) + 7;
        general_expression(a, lv);
        emit(ARG_CHECK, c.levels[lv].mask, add_site(start::at, a.end, lv));
        c.ops[done] = pc();
      } else {
        operand(a, lv);
        emit(ARG_CHECK, c.levels[lv].mask, add_site(start::at, a.end, lv));
      }
      c.levels[lv].resume = pc();
    }
  }

  // A conditional's quiet part: its condition into register 0 and, where the branch taken is
  // one leaf or pair (a set-word of one set last), its value, with no frame; the condition not
  // quiet goes to `fail`, an outcome not quiet to `call` (the native's call with the condition
  // computed). `result`: the value is the body's (a quiet body's return), else it is pushed and
  // the code goes on at `done`.
  struct quiet_jumps {
    std::vector<uint32_t> fail, call, done;
  };
  bool quiet_branch(const node& b) {
    const node* e = b.leaf ? t.kid_nodes[t.blocks[b.block].exprs] : nullptr;
    const node* v = e && e->k == kind::set_word ? &kid(*e, 0) : e;
    return v && quiet_operand(*v, 1) &&  // (its value is computed into register 1)
           !(e->k == kind::set_word && !quiet_settable(*e));
  }
  // (`to_call`: the call with the condition computed follows: where no outcome is quiet, the
  // condition falls through to it)
  void quiet_conditional(const node& n, quiet_jumps& j, bool result, bool to_call = false) {
    int cond_kind = n.fast;
    const node& cond = kid(n, 0);
    // The words after the branches hold no operator (else the general way, which computes the
    // condition again and hands the rest of the call back where one does).
    for (uint32_t i = 1; i < n.kid_count; ++i) {
      const node& b = kid(n, i);
      if (!b.word_follows) continue;
      uint32_t kd = 0, x = 0;
      after_operand(b, kd, x);
      j.fail.push_back(after_check(kd, x));
    }
    bool outcome = cond_kind != control_inline::either;  // (if, unless: none! when not taken)
    for (uint32_t i = 1; i < n.kid_count && !outcome; ++i) outcome = quiet_branch(kid(n, i));
    if (!outcome) {  // (every outcome runs code: the call, with the condition computed)
      quiet_value(cond, 0, j.fail);
      if (!to_call) j.call.push_back(emit(JUMP, 0) + 1);
      return;
    }
    uint32_t cond_mask = mask(cond.arg_types);
    uint32_t select;  // the selection's position of its second, none and call targets
    // (two integers compared make a logic!, which the condition is taken to accept there)
    if (quiet_pair(cond) && (kid(cond, 1).fast < fast_paths::equal ||
                             ((cond.arg_types >> type::logic) & 1))) {
      const node& s = kid(cond, 1);
      uint32_t kl = 0, l = 0, kr = 0, r = 0;
      pair_operands(kid(cond, 0), kid(s, 0), kl, l, kr, r);
      select = emit(variant(Q_IF, kl, kr), cond_kind, s.fast, kl, l, kr, r, cond_mask, 0, 0, 0, 0) + 8;
      j.fail.push_back(select + 3);
      if (cond.word_follows) std::abort();  // (quiet() excludes a pair before a word)
    } else if (uint32_t kd = 0, x = 0; quiet_leaf(cond) && leaf_operand(cond, kd, x) &&
                                        kd == operand::l && ((cond.arg_types >> type::logic) & 1)) {
      select = emit(Q_SELECT_L, cond_kind, cond_mask, 0, 0, 0, x, 0) + 3;
      j.fail.push_back(select + 4);
    } else {
      quiet_value(cond, 0, j.fail);
      select = emit(Q_SELECT, cond_kind, cond_mask, 0, 0, 0) + 3;
    }
    j.call.push_back(select + 2);
    for (uint32_t i = 1; i < n.kid_count; ++i) {
      const node& b = kid(n, i);
      const node* e = b.leaf ? t.kid_nodes[t.blocks[b.block].exprs] : nullptr;
      const node* v = e && e->k == kind::set_word ? &kid(*e, 0) : e;
      bool is_quiet = quiet_branch(b);
      if (i == 2) {
        if (!is_quiet) {
          j.call.push_back(select);
          continue;
        }
        c.ops[select] = pc();
      } else if (!is_quiet) {
        j.call.push_back(emit(JUMP, 0) + 1);
        continue;
      }
      if (result && e->k != kind::set_word && quiet_leaf(*v)) {
        uint32_t kd = 0, x = 0;
        leaf_operand(*v, kd, x);
        j.call.push_back(emit(RETURN_Q, kd, x, 0) + 3);
        continue;
      }
      quiet_value(*v, 1, j.call);
      if (e->k == kind::set_word) set_quietly(*e, 1, j.call);
      if (result) {
        emit(RESULT_R, 1);
        emit(RETURN);
      } else {
        emit(PUSH_R, 1);
        j.done.push_back(emit(JUMP, 0) + 1);
      }
    }
    if (cond_kind != control_inline::either) {  // an if or unless not taken: none!
      c.ops[select + 1] = pc();
      if (result) {
        emit(RETURN_Q, operand::k, none_value(), 0);
      } else {
        push_k(none_value());
        j.done.push_back(emit(JUMP, 0) + 1);
      }
    }
  }
  bool quiet_conditional_way(const node& n) {
    return !eval_log::on && n.leaf == 1 && quiet(kid(n, 0)) &&
           !(kid(n, 0).k == kind::pair && kid(n, 0).word_follows);
  }

  // if, unless and either with literal branches: quietly where the condition and the branch
  // taken run nothing, else the native's call with its branches run here.
  const node* quiet_body_node = nullptr;  // a quiet body's conditional, and its call with
  uint32_t cond_call_pc = 0;              // its condition computed
  void conditional(const node& n, uint32_t up) {
    int cond_kind = n.fast;
    uint32_t kfn = konst(n.fn), kname = konst(n.value);
    const node& cond = kid(n, 0);
    uint32_t la = look_ahead_level(n, up);
    guard(n, fallback(n, la));
    uint32_t cond_mask = mask(cond.arg_types);
    quiet_jumps j;
    std::vector<uint32_t> to_blocks;
    // Where the condition is quiet its call (the condition computed) comes right before the
    // choice, and the general way's arguments jump to it.
    bool quiet = quiet_conditional_way(n);
    if (quiet) quiet_conditional(n, j, false);
    patch(j.fail, pc());
    call_open(kfn, n.value, stack::frame_bits::interpreted_native);
    uint32_t cond_level = c.levels.size();
    arguments(n, 1, kfn, kname, la);
    c.levels[cond_level].mask = cond_mask;
    if (quiet) {
      to_blocks.push_back(emit(JUMP, 0) + 1);
      patch(j.call, pc());
      level l = make_level(lk::call_from, la);
      l.check = true;
      l.arg = 1;
      l.kfn = kfn;
      l.kname = kname;
      l.mask = cond_mask;
      l.expect = cond.end;
      uint32_t at = named(emit(COND_CALL_Q, shared(kfn), SYM(n.value), CTX(n.value), cond_mask,
                               add_site(start::at, cond.end, add(l))),
                          3);
      if (&n == quiet_body_node) cond_call_pc = at;
    }
    patch(to_blocks, pc());
    c.levels[cond_level].resume = pc();
    // The branches pushed as arguments, each after the check that no operator takes the one
    // before it.
    bool afters = false;
    for (uint32_t i = 1; i < n.kid_count; ++i) afters |= kid(n, i).word_follows;
    uint32_t go;
    if (!afters) {
      go = emit(COND_GO_PUSH, cond_kind, kfn, konst(kid(n, 1).value),
                n.kid_count > 2 ? konst(kid(n, 2).value) : none, 0, 0) + 5;
    } else {
      for (uint32_t i = 1; i < n.kid_count; ++i) {
        const node& b = kid(n, i);
        if (b.word_follows) {
          uint32_t s = add_site(start::hand_back, b.start, la);
          c.sites[s].kfn = kfn;
          c.sites[s].kname = kname;
          c.sites[s].arg = i;
          after_check(b, s);
        }
        push_k(konst(b.value));
      }
      go = emit(COND_GO, cond_kind, kfn, 0, 0) + 3;
    }
    std::vector<uint32_t> to_end{go + 1};
    for (uint32_t i = 1; i < n.kid_count; ++i) {
      const node& b = kid(n, i);
      if (i == 2) c.ops[go] = pc();
      level lb = make_level(lk::branch, la);
      lb.end = n.end;
      uint32_t lv = add(lb);
      inner_block(b, b.block, lv, LINK_STMT);
      c.levels[lv].resume = emit(BRANCH_END, c.levels[lv].linked, 0);
      to_end.push_back(pc() - 1);
    }
    patch(to_end, pc());
    patch(j.done, pc());
    look_ahead_after(n, la, up);
  }

  // A loop native's call in the code: its placeholder, frame and arguments (the blocks as
  // they stand), the log's line of its entry, then the loop's operations, then its frame closed
  // as a prefix call's.
  void loop_call(const node& n, uint32_t up) {
    guard(n, fallback(n, up));
    uint32_t kfn = konst(n.fn), kname = konst(n.value);
    call_open(kfn, n.value, stack::frame_bits::interpreted_native);
    std::vector<const node*> blocks;
    for (uint32_t i = 0; i < n.kid_count; ++i) {
      const node& a = kid(n, i);
      if (a.k == kind::branch) {
        if (a.word_follows) {  // (an operator after it takes the block: the call the interpreter's)
          uint32_t s = add_site(start::hand_back, a.start, up);
          c.sites[s].kfn = kfn;
          c.sites[s].kname = kname;
          c.sites[s].arg = i;
          after_check(a, s);
        }
        push_k(konst(a.value));
        blocks.push_back(&a);
        continue;
      }
      if (a.k == kind::constant) {  // (a quoted word)
        push_k(konst(a.value));
        continue;
      }
      uint32_t lv = argument_level(a, i, kfn, kname, up);
      operand(a, lv);
      emit(ARG_CHECK, c.levels[lv].mask, add_site(start::at, a.end, lv));
      c.levels[lv].resume = pc();
    }
    if (n.relearn && context) {  // (run from its own code, which learns what its paths read)
      emit(CALL_NATIVE, kfn, add_site(start::at, n.end, up));
      return;
    }
    if (eval_log::on) emit(CALL_LOG, kfn);
    std::vector<uint32_t> to_done;
    loop_ops(static_cast<compiled::loop_kind>(n.fast), blocks, to_done);
    patch(to_done, pc());
    emit(NATIVE_END, add_site(start::at, n.end, up));
  }

  // A loop's operations from its begin to its end, the native's arguments in its frame;
  // `blocks` its literal blocks in order (while: the condition, then the body). Where no round
  // runs (loop and repeat of a count below one) the code goes on at `none`'s jumps, which the
  // caller patches to where the loop's operations end.
  void loop_ops(compiled::loop_kind lk, const std::vector<const node*>& blocks,
                std::vector<uint32_t>& none) {
    using compiled::loop_kind;
    bool is_while = lk == loop_kind::while_;
    op again = retry_round ? ROUND_JUMP : JUMP;
    retry_round = false;  // (the outer loop's alone, not the loops in its blocks)
    uint32_t begin = emit(LOOP, uint32_t(lk), 0, 0, 0, 0, 0);
    none.push_back(begin + 2);
    std::vector<uint32_t> to_end, to_final, to_unset;
    uint32_t round = pc();
    switch (lk) {
      case loop_kind::loop: to_end.push_back(emit(COUNT, 0) + 1); break;
      case loop_kind::repeat: to_end.push_back(emit(REPEAT_SET, 0) + 1); break;
      case loop_kind::foreach: to_end.push_back(emit(FOREACH_STEP, 0) + 1); break;
      case loop_kind::forall: to_end.push_back(emit(FORALL_TEST, 0) + 1); break;
      default: break;
    }
    // while's condition: two numbers' operation taken in one operation where it is one quiet
    // pair, its block the general way out of line; else its block, then the test. (A break or
    // continue raised in the block's operations is an error.)
    uint32_t general = 0, test = 0;
    auto condition = [&] {
      c.ops[begin + 5] = pc();
      round_block(*blocks[0]);
      to_unset.push_back(emit(WHILE_TEST, 0) + 1);
      c.ops[begin + 6] = pc();
    };
    if (is_while) {
      if (const node* e = quiet_condition(*blocks[0])) {
        const node& st = kid(*e, 1);
        uint32_t kl = 0, l = 0, kr = 0, r = 0;
        pair_operands(kid(*e, 0), kid(st, 0), kl, l, kr, r);
        test = emit(while_op(kl, kr, st.fast), st.fast, kl, l, kr, r, 0, 0, 0);
        general = test + 6;
        to_unset.push_back(test + 7);
      } else {
        condition();
      }
    }
    uint32_t body = pc();
    // (a quiet round ends in a copy of the condition's operation, not in a jump back to it)
    // (loop's, repeat's and foreach's quiet round ends in the next one's count or step, poll and
    // check)
    op counted = again != JUMP              ? JUMP
                 : lk == loop_kind::loop    ? COUNT_ROUND
                 : lk == loop_kind::foreach ? FOREACH_ROUND
                 : lk == loop_kind::repeat  ? REPEAT_ROUND
                                            : JUMP;
    uint32_t copy = round_block(*blocks.back(), !is_while, again == JUMP ? test : 0, counted);
    std::vector<uint32_t> tests;
    if (counted != JUMP) {
      if (copy) to_end.push_back(copy + 1);
      copy = 0;
    }
    if (copy) tests.push_back(copy);
    if (test) {
      tests.push_back(test);
      // A true condition goes on past the round's poll and check, which it made.
      uint32_t past = c.ops[body] == BLOCK_QUIET ? body + 1 + operand_count[BLOCK_QUIET] : body;
      for (uint32_t at : tests) {
        c.ops[at + 8] = past;
        if (at != test) to_unset.push_back(at + 7);
      }
    }
    uint32_t next = pc();
    if (lk == loop_kind::forall) emit(FORALL_NEXT);
    if (lk == loop_kind::until) {
      uint32_t test = emit(UNTIL_TEST, 0) + 1;
      to_end.push_back(emit(JUMP, 0) + 1);
      c.ops[test] = emit(again, round);
    } else {
      emit(again, round);
    }
    if (general) {
      for (uint32_t at : tests) c.ops[at + 6] = pc();
      condition();
      emit(JUMP, body);
    }
    c.ops[begin + 3] = pc();  // break
    if (is_while)
      to_unset.push_back(emit(JUMP, 0) + 1);
    else
      to_final.push_back(emit(BREAK_VALUE, 0) + 1);
    c.ops[begin + 4] = pc();  // continue
    emit(CONTINUE_UNSET, lk == loop_kind::forall ? next : round);
    if (is_while) {
      patch(to_unset, pc());
      emit(LOOP_END, 1);
      return;
    }
    patch(to_end, pc());
    if (lk == loop_kind::forall) emit(FORALL_END);  // (not after a break)
    patch(to_final, pc());
    emit(LOOP_END, 0);
  }

  // while's operation for its condition: an ordering of a local's or a value slot's integer
  // and an integer in the operation, or of two locals' or two value slots' integers, in one of
  // its own.
  static op while_op(uint32_t kl, uint32_t kr, uint32_t fast) {
    if (kr == operand::i) {
      bool local = kl == operand::l;
      switch (fast) {
        case fast_paths::lesser: return local ? WHILE_LT_LI : WHILE_LT_GI;
        case fast_paths::lesser_or_equal: return local ? WHILE_LE_LI : WHILE_LE_GI;
        case fast_paths::greater: return local ? WHILE_GT_LI : WHILE_GT_GI;
        case fast_paths::greater_or_equal: return local ? WHILE_GE_LI : WHILE_GE_GI;
        default: break;
      }
    }
    if (kl == kr && (kl == operand::l || kl == operand::g)) {
      bool local = kl == operand::l;
      switch (fast) {
        case fast_paths::lesser: return local ? WHILE_LT_LL : WHILE_LT_GG;
        case fast_paths::lesser_or_equal: return local ? WHILE_LE_LL : WHILE_LE_GG;
        case fast_paths::greater: return local ? WHILE_GT_LL : WHILE_GT_GG;
        case fast_paths::greater_or_equal: return local ? WHILE_GE_LL : WHILE_GE_GG;
        default: break;
      }
    }
    return variant(WHILE_IF, kl, kr);
  }

  // while's condition block where it is one pair of two leaves that runs nothing.
  const node* quiet_condition(const node& b) const {
    if (b.block == no_block || eval_log::on) return nullptr;
    const compiled::code_block& cb = t.blocks[b.block];
    if (cb.expr_count != 1) return nullptr;
    const node& e = *t.kid_nodes[cb.exprs];
    if (e.start != cb.index || e.end != cb.tail || !quiet_pair(e) || e.word_follows) return nullptr;
    return &e;
  }

  // A loop block's round in the loop's frame: its statements linked, or the interpreter's.
  // `valued`: its value is read (the loop's, until's test), else a quiet round leaves none.
  // `test`: an operation a quiet round ends in, copied there (its position answered), else a
  // jump to what follows the block; `counted` (other than JUMP): a quiet round ends in that
  // operation, COUNT_ROUND, REPEAT_ROUND or FOREACH_ROUND (its position answered).
  uint32_t round_block(const node& b, bool valued = true, uint32_t test = 0,
                       op counted = JUMP) {
    uint32_t copy = 0;
    uint32_t outer = kblock;
    kblock = konst(b.value);
    if (b.block == no_block) {
      emit(BLOCK_INTERP_ROUND, kblock);
      kblock = outer;
      return 0;
    }
    const compiled::code_block& cb = t.blocks[b.block];
    level l = make_level(lk::round, none);
    uint32_t lv = add(l);
    if (quiet_block(cb)) {
      // Statements that may each run nothing: taken without the block's link, which nothing
      // could see; the first that would run code is linked there and goes on the full way.
      uint32_t at = emit(BLOCK_QUIET, kblock, 0);
      std::vector<std::vector<uint32_t>> fails(cb.expr_count);
      for (uint32_t k = 0; k < cb.expr_count; ++k)  // (only the last one's value is seen)
        quiet_statement(*t.kid_nodes[cb.exprs + k], fails[k], lv,
                        valued && k + 1 == cb.expr_count);
      uint32_t done = 0;
      if (counted != JUMP) {
        copy = emit(counted, 0, at, at + 1 + operand_count[BLOCK_QUIET]);
      } else if (test) {
        uint32_t n = 1 + operand_count[c.ops[test]];
        copy = pc();
        c.ops.resize(copy + n);
        for (uint32_t i = 0; i < n; ++i) c.ops[copy + i] = c.ops[test + i];
      } else {
        done = emit(JUMP, 0) + 1;
      }
      std::vector<uint32_t> stubs(cb.expr_count);
      for (uint32_t k = 0; k < cb.expr_count; ++k) {
        patch(fails[k], pc());
        emit(LINK_STMT, kblock, t.kid_nodes[cb.exprs + k]->start);
        stubs[k] = emit(JUMP, 0) + 1;
      }
      std::vector<uint32_t> starts;
      ++depth;
      block(b.block, lv, &starts);
      --depth;
      for (uint32_t k = 0; k < cb.expr_count; ++k) c.ops[stubs[k]] = starts[k];
      c.levels[lv].resume = emit(UNLINK);
      c.ops[at + 2] = pc();
      if (done) c.ops[done] = pc();
      kblock = outer;
      return copy;
    }
    uint32_t at = emit(BLOCK_ROUND, kblock, cb.index, 0);
    ++depth;
    block(b.block, lv);
    --depth;
    c.levels[lv].resume = emit(UNLINK);
    c.ops[at + 3] = pc();
    kblock = outer;
    return 0;
  }

  // Whether every statement of a block may be taken where nothing runs, the whole block.
  bool quiet_block(const compiled::code_block& cb) const {
    if (eval_log::on || cb.expr_count == 0) return false;
    uint32_t at = cb.index;
    for (uint32_t k = 0; k < cb.expr_count; ++k) {
      const node& e = *t.kid_nodes[cb.exprs + k];
      if (e.start != at || !quiet_statement_form(e)) return false;
      at = e.end;
    }
    return at == cb.tail;
  }
  // A set-path of two words whose value runs nothing to compute: set as an object's field.
  bool quiet_set_path(const node& n) const {
    return n.k == kind::set_path && n.leaf && type_of(&n.fn) == type::word &&
           n.path_block != 0 && quiet(kid(n, 0)) && !eval_log::on;
  }
  void set_path_quietly(const node& n, uint32_t up, std::vector<uint32_t>& fails) {
    quiet_value(kid(n, 0), 0, fails);
    uint32_t kd = 0, x = 0;
    head_operand(n, kd, x);
    fails.push_back(emit(SET_PATH, konst(n.value), kd, x, field_site(), 0) + 5);
    (void)up;
  }
  bool quiet_statement_form(const node& e) const {
    if (quiet_set_path(e)) return true;
    if (e.k == kind::set_word) {
      const node& x = kid(e, 0);
      return e.leaf && (local_word(&e.value) || e.values) && quiet(x);
    }
    writer_statement = &e;
    bool is_quiet = quiet(e);
    writer_statement = nullptr;
    return is_quiet;
  }
  // A quiet statement, its value left in the frame's first cell.
  void quiet_statement(const node& e, std::vector<uint32_t>& fails, uint32_t up, bool valued) {
    bool framed = false;  // (the value the frame's already)
    if (e.k == kind::set_path) {
      set_path_quietly(e, up, fails);
    } else if (e.k == kind::set_word) {
      if (!set_pair_quietly(e, fails, valued, valued ? &framed : nullptr)) {
        quiet_value(kid(e, 0), 0, fails);
        set_quietly(e, 0, fails);
      }
    } else {
      quiet_value(e, 0, fails);
    }
    if (valued && !framed) emit(RESULT_R, 0);
  }

  void paren(const node& n, uint32_t up) {
    level lp = make_level(lk::paren, up);
    lp.end = n.end;
    uint32_t lv = add(lp);
    inner_block(n, n.block, lv, PAREN_OPEN);
    c.levels[lv].resume = emit(PAREN_CLOSE, c.levels[lv].linked);
  }

  // The slot a set-word writes directly (kind, index): a local, or a word of a context whose
  // values live in a block (an object's field: where its object has no handler).
  bool set_target(const node& n, uint32_t& kd, uint32_t& x) {
    if (local_word(&n.value)) {
      kd = operand::l;
      x = word::index_of(&n.value);
      return true;
    }
    if (n.values) {
      kd = operand::g;
      x = slot(n.values, &n.value);
      return true;
    }
    return false;
  }
  bool quiet_settable(const node& n) {
    return n.leaf && (local_word(&n.value) || n.values) && !eval_log::on;
  }
  // A quiet set-word (quiet_settable) of a pair, or of an expression of a leaf and one quiet
  // operand (computed first, into register 1: the leaf, read after it, is a value no quiet
  // operation changes), as one operation computing and setting into register 0 and the word;
  // false where its operand is no such shape (nothing emitted). `r0`: the value is read from
  // register 0 after it; `framed`, where given: an operation that can puts it as the frame's
  // instead (RESULT_R's work), and says so.
  bool set_pair_quietly(const node& e, std::vector<uint32_t>& fails, bool r0,
                        bool* framed = nullptr) {
    const node& x = kid(e, 0);
    if (x.word_follows || e.field) return false;  // (an object's field: set_quietly's checks)
    uint32_t kl = 0, l = 0, kr = 0, rr = 0, fast = 0;
    if (x.k == kind::pair && quiet_pair(x)) {
      const node& st = kid(x, 1);
      pair_operands(kid(x, 0), kid(st, 0), kl, l, kr, rr);
      fast = st.fast;
    } else if (x.k == kind::expression && x.chain && x.kid_count == 2 && quiet_chain(x, 0) &&
               quiet_leaf(kid(x, 0)) && !quiet_leaf(kid(kid(x, 1), 0))) {
      const node& st = kid(x, 1);
      quiet_value(kid(st, 0), 1, fails);
      leaf_operand(kid(x, 0), kl, l);
      kr = operand::r;
      rr = 1;
      fast = st.fast;
    } else {
      return false;
    }
    uint32_t tk = 0, t = 0;
    set_target(e, tk, t);
    // The word's own integer and another added or subtracted: one operation of its own.
    bool own = tk == kl &&
               (tk == operand::l ? t == l
                : tk == operand::g ? c.slots[t].values == c.slots[l].values &&
                                         c.slots[t].index == c.slots[l].index
                                   : false) &&
               (fast == fast_paths::add || fast == fast_paths::subtract);
    if (own && kr == operand::i &&
        (fast == fast_paths::add || static_cast<int32_t>(rr) != INT32_MIN)) {
      int32_t delta = fast == fast_paths::add ? static_cast<int32_t>(rr) : -static_cast<int32_t>(rr);
      op o = framed ? (tk == operand::l ? Q_INC_LV : Q_INC_GV)
             : tk == operand::l ? (r0 ? Q_INC_L0 : Q_INC_L)
                                : (r0 ? Q_INC_G0 : Q_INC_G);
      if (framed) *framed = true;
      fails.push_back(emit(o, t, static_cast<uint32_t>(delta), 0) + 3);
      return true;
    }
    if (own && (kr == operand::l || kr == operand::g) && !framed && !r0) {  // (the leaf in place)
      op o = tk == operand::l ? (kr == operand::l ? Q_ACC_LL : Q_ACC_LG)
                              : (kr == operand::l ? Q_ACC_GL : Q_ACC_GG);
      fails.push_back(emit(o, t, rr, fast, 0) + 4);
      return true;
    }
    if (own && (kr == operand::l || kr == operand::g)) {  // (the leaf first, into register 1)
      fails.push_back(emit(kr == operand::l ? Q_LEAF_L : Q_LEAF_G, 1, kr, rr, 0) + 4);
      kr = operand::r;
      rr = 1;
    }
    if (own && kr == operand::r && rr == 1) {
      op o = framed ? (tk == operand::l ? Q_ACC_LV : Q_ACC_GV)
             : tk == operand::l ? (r0 ? Q_ACC_L0 : Q_ACC_L)
                                : (r0 ? Q_ACC_G0 : Q_ACC_G);
      if (framed) *framed = true;
      fails.push_back(emit(o, t, rr, fast, 0) + 4);
      return true;
    }
    op o = kr != operand::r     ? variant(Q_SET_PAIR, kl, kr)
           : kl == operand::l ? Q_SET_PAIR_LR
           : kl == operand::g ? Q_SET_PAIR_GR
                              : Q_SET_PAIR;
    fails.push_back(emit(o, fast, kl, l, kr, rr, tk, t, 0) + 8);
    return true;
  }
  void set_quietly(const node& n, uint32_t r, std::vector<uint32_t>& fails) {
    uint32_t kd = 0, x = 0;
    set_target(n, kd, x);
    if (kd == operand::g && n.field) {
      uint32_t bit = 0, fs = set_site(n.value, bit);
      fails.push_back(emit(Q_SET_F, r, konst(n.value), x, fs, bit, 0) + 6);
    } else {
      fails.push_back(emit(kd == operand::l ? Q_SET_L : Q_SET_G, r, kd, x, 0) + 4);
    }
  }

  void set_word(const node& n, uint32_t up) {
    const node& x = kid(n, 0);
    std::vector<uint32_t> to_full;
    uint32_t done = 0;
    if (quiet_settable(n) && quiet(x)) {
      if (!set_pair_quietly(n, to_full, true)) {
        quiet_value(x, 0, to_full);
        set_quietly(n, 0, to_full);
      }
      emit(PUSH_R, 0);
      done = emit(JUMP, 0) + 1;
    }
    patch(to_full, pc());
    uint32_t kword = konst(n.value);
    emit(SET_OPEN, kword);
    level l = make_level(lk::set_word, up);
    l.kname = kword;
    l.expect = x.end;
    uint32_t lv = add(l);
    operand(x, lv);
    uint32_t kd = 0, idx = 0;
    if (!set_target(n, kd, idx)) {
      kd = operand::w;
      idx = kword;
    }
    uint32_t site = add_site(start::at, n.end, up);
    if (kd == operand::g && n.field) {
      uint32_t bit = 0, fs = set_site(n.value, bit);
      c.levels[lv].resume = emit(SET_FIELD_CLOSE, idx, kword, fs, bit, site);
    } else
      c.levels[lv].resume = emit(SET_CLOSE, kd, idx, kword, site);
    if (done) c.ops[done] = pc();
  }

  // A loop's own code (a loop native run from C++, its frame open with its arguments): the
  // loop's operations, then back to the native.
  bool retry_round = false;
  void loop_body(compiled::loop_kind lk) {
    const node& root = t.nodes[t.loop_root];
    std::vector<const node*> blocks;
    for (uint32_t i = 0; i < root.kid_count; ++i) blocks.push_back(&kid(root, i));
    kblock = konst(blocks[0]->value);
    std::vector<uint32_t> none;
    retry_round = t.undescribed;
    if (pc() != 0) std::abort();  // (its round begins at ROUND_PC)
    loop_ops(lk, blocks, none);
    patch(none, pc());
    c.return_pc = emit(RETURN);
  }

  // The whole body: a quiet form first where it has one, then its frame, statements and end
  // (`to_result`: the value into the function's result slot; else left as the stack's last,
  // as a block run on its own leaves it).
  void body(bool to_result) {
    const compiled::code_block& b = t.blocks[0];
    kblock = konst(t.body);
    uint32_t to_call = none;
    if (t.quiet_body && !eval_log::on && context) to_call = quiet_body();
    c.full_entry = pc();
    level top = make_level(lk::top, none);
    uint32_t top_level = add(top);
    emit(OPEN_BODY, kblock, b.index);
    ++depth;
    block(0, top_level);
    --depth;
    c.body_end = pc();
    c.levels[top_level].resume = c.body_end;
    if (to_result)
      emit(BODY_RETURN);
    else
      emit(PAREN_CLOSE, 1);
    c.return_pc = emit(RETURN);
    if (to_call != none) c.ops[to_call] = cond_call_pc ? cond_call_pc : c.full_entry;
  }

  // A body of one expression that may run nothing: its value left in the result slot without
  // the body's frame, or where that fails the body's own way (which follows). A conditional
  // whose outcome runs code goes on with the condition computed: the body's frame opened, then
  // the conditional's call (answered: the jump to patch to it).
  uint32_t quiet_body() {
    const node& e = *t.kid_nodes[t.blocks[0].exprs];
    if (e.k == kind::conditional && quiet_conditional_way(e) && e.guarded &&
        !compiled::testing) {
      quiet_jumps j;
      quiet_body_node = &e;
      quiet_conditional(e, j, true, true);
      patch(j.call, pc());
      uint32_t to_call = emit(OPEN_BODY_JUMP, kblock, t.blocks[0].index, 0) + 3;
      patch(j.fail, pc());
      return to_call;
    }
    if (quiet(e) && e.start == t.blocks[0].index && e.end == t.blocks[0].tail) {
      std::vector<uint32_t> fails;
      if (quiet_leaf(e)) {
        uint32_t kd = 0, x = 0;
        leaf_operand(e, kd, x);
        fails.push_back(emit(RETURN_Q, kd, x, 0) + 3);
      } else {
        quiet_value(e, 0, fails);
        emit(RESULT_R, 0);
        emit(RETURN);
      }
      patch(fails, pc());
    }
    return none;
  }
};

}  // namespace

namespace {

// A code with `tail` bytes of room after it (a method copy's vectors), freed by free_code.
code* new_code(size_t tail = 0) {
  void* at = ::operator new(sizeof(code) + tail, std::align_val_t{alignof(code)});
  return new (at) code;
}
void free_code(code* c) {
  c->~code();
  ::operator delete(c, std::align_val_t{alignof(code)});
}

}  // namespace

namespace {

std::vector<code*> retired;
constexpr size_t retired_at_most = 65536;
bool freeing = false;  // (a code freed may retire its source)

// Every hint and call site found before a code is freed is refused after it.
void count_freed() {
  ++codes_freed;
  if (detail::hint_stamp != detail::no_hints) ++detail::hint_stamp;
}

void free_now(code* c) {
  if (c->tree) compiled::destroy(c->tree);
  if (c->source) release(c->source);  // (may retire or free its source)
  free_code(c);
}

// Frees the retired codes that no activation runs on (those that run are freed by a later
// call, once they have ended).
void free_retired() {
  if (retired.empty() || freeing) return;
  freeing = true;
  count_freed();
  std::vector<code*> running;
  while (!retired.empty()) {
    code* c = retired.back();
    retired.pop_back();
    if (c->users)
      running.push_back(c);
    else
      free_now(c);
  }
  retired.swap(running);
  freeing = false;
}

}  // namespace

void destroy(code* c) {
  if (c->retired) return;  // (run again through a hint, and let go again)
  // A code with a tree (built, and perhaps big) goes at once; a method copy's (its source's
  // operations renamed: small) waits where the copy's hint may still find it.
  if (c->tree || !c->source) {
    count_freed();
    free_now(c);
    return;
  }
  c->retired = true;
  retired.push_back(c);
  if (retired.size() >= retired_at_most) free_retired();
}

namespace {

// A code from its tree (the lowering's own work, after which the counts it was built at).
code* lower(compiled::tree* t, node_t context, compiled::loop_kind loop) {
  ++codes_built;
  code* c = new_code();
  c->tree = t;
  c->context = context && context::on_stack(context) ? context : 0;
  // Room for what a body of this many nodes lowers to, so that lowering seldom grows a vector.
  size_t n = t->nodes.size();
  c->ops.reserve(n * 10 + 16);
  c->k.reserve(n * 3 + 4);
  c->sites.reserve(n * 3 + 4);
  c->levels.reserve(n * 3 + 4);
  c->slots.reserve(n + 1);
  c->masks.reserve(n + 1);
  c->calls.reserve(n / 2 + 1);
  lowering l{*c, *t, c->context};
  if (loop == compiled::loop_kind::none || loop == compiled::loop_kind::block)
    l.body(loop == compiled::loop_kind::none);
  else
    l.loop_body(loop);
  // A jump to a jump goes where the last one goes.
  for (uint32_t at = 0; at < c->ops.size(); at += 1 + operand_count[c->ops[at]]) {
    if (c->ops[at] != JUMP) continue;
    uint32_t to = c->ops[at + 1];
    for (int hops = 0; hops < 8 && c->ops[to] == JUMP; ++hops) to = c->ops[to + 1];
    c->ops[at + 1] = to;
  }
  // A paren's operation and a call's after it, done by one (the second left where it is: a
  // jump to it runs it alone).
  for (uint32_t at = 0; at < c->ops.size(); at += 1 + operand_count[c->ops[at]]) {
    if (c->ops[at] == PAREN_OPEN && c->ops[at + 3] == CALL_OPEN) c->ops[at] = PAREN_CALL_OPEN;
  }
  c->ks = c->k.data();
  c->generation = t->generation;
  c->renumbers = compiled::renumbers;
  c->stamp_epoch = t->stamp_epoch;
  c->seen = t->seen;
  c->values_seen = t->values_seen;
  c->drops = t->drops;
  c->room_cells = t->room_cells;
  c->room_frames = t->room_frames;
  find_slots(*c);
  c->counts_seen = compiled::deopt_stress ? ~uint64_t(0) : c->seen + c->values_seen + c->moves_seen;
  return c;
}

}  // namespace

namespace {

/*
 * Whether a frozen body's code may run for every copy (core/frozen_runs.h): no value of the
 * body handed out but a literal block to the natives the interpreter gives them as they stand
 * (the conditionals, any, all: evaluated in place; make's spec: bound for the spec's
 * evaluation only) and a statement's whose value is dropped (a tree built before its paths
 * were learnt reads a method call's path as a field and the block after it as a statement: the
 * path's read hands over before it), no call through a word of the object (its function is
 * each copy's own), no loop that binds its block.
 */
bool frozen_safe(const compiled::tree& t) {
  // Each node's parent and its place among the parent's kids.
  std::vector<std::pair<const node*, uint32_t>> up(t.nodes.size(), {nullptr, 0});
  for (const node& p : t.nodes)
    for (uint32_t i = 0; i < p.kid_count; ++i) up[p.kid[i] - t.nodes.data()] = {&p, i};
  // Whether a call gives its fixed argument `i`, a literal block, as it stands.
  auto gives = [](const node& p, uint32_t i) {
    if ((p.k != kind::call && p.k != kind::conditional) || i >= p.fixed) return false;
    uint32_t index = function::table_index_of(&p.fn);
    return (type_of(&p.fn) == type::native && index >= natives::id::if_ &&
            index <= natives::id::all) ||
           (type_of(&p.fn) == type::action && index == 1);
  };
  // Whether a statement's value is dropped: a block's statement other than its last.
  auto dropped = [&](const node* e) {
    for (const compiled::code_block& b : t.blocks)
      for (uint32_t j = 0; j + 1 < b.expr_count; ++j)
        if (t.kid_nodes[b.exprs + j] == e) return true;
    return false;
  };
  for (const node& n : t.nodes) {
    uint32_t vt = type_of(&n.value);
    if ((n.k == kind::call || n.k == kind::conditional || n.k == kind::step) && !n.method &&
        vt >= type::word && vt <= type::refinement && frozen_runs::needs_escape(&n.value) &&
        !context::on_stack(word::context_of(&n.value)))
      return false;
    if (n.k == kind::loop && n.fast != uint8_t(compiled::loop_kind::while_) &&
        n.fast != uint8_t(compiled::loop_kind::until) &&
        n.fast != uint8_t(compiled::loop_kind::loop) &&
        n.fast != uint8_t(compiled::loop_kind::forever))
      return false;
    if (n.k != kind::constant || !frozen_runs::needs_escape(&n.value)) continue;
    if (vt != type::block) return false;
    // (an expression of the block alone stands for it)
    const node* e = &n;
    auto [p, i] = up[&n - t.nodes.data()];
    while (p && p->k == kind::expression && p->kid_count == 1) {
      e = p;
      std::tie(p, i) = up[p - t.nodes.data()];
    }
    if (p ? !gives(*p, i) : !dropped(e)) return false;
  }
  return true;
}

}  // namespace

code* build(const cell* body, node_t context, compiled::loop_kind as) {
  uint32_t before = compiled::generation;
  compiled::tree* t = compiled::build(body, context);
  if (!t) return nullptr;
  if (compiled::generation != before) {  // (a collection while building)
    compiled::destroy(t);
    return nullptr;
  }
  bool frozen = context && (context::header_cell(context)->header & context_flag::frozen);
  if (frozen && !frozen_safe(*t)) {
    compiled::destroy(t);
    return nullptr;
  }
  code* c = lower(t, context, as);
  if (c && frozen) {
    c->frozen = true;
    c->return_moves = ~uint64_t(0);
  }
  return c;
}

namespace {

// Method copies. A copy of a method has its source's body with other blocks, its words bound to
// its own object and function context, and its object's fields holding copies of the source's
// methods: its code is the source's renamed, once both bodies are found equal but for that.

constexpr uint32_t max_renamed = 512;          // node pairs
constexpr uint32_t max_renamed_cells = 8192;   // cells of the bodies compared
constexpr uint32_t max_renamed_depth = 64;     // blocks nested

// Whether two functions' descriptors, both built, are the same cells.
bool same_descriptors(const cell* a, const cell* b) {
  const cell* da = function::extra_cells(a) + extra::descriptors;
  const cell* db = function::extra_cells(b) + extra::descriptors;
  if (type_of(da) != type::block || type_of(db) != type::block) return false;
  if (std::memcmp(da, db, sizeof(cell)) == 0) return true;
  const series_buffer* sa = memory::buffer_of(series::node_of(da));
  const series_buffer* sb = memory::buffer_of(series::node_of(db));
  uint32_t n = sa->cell_count();
  return series::index_of(da) == series::index_of(db) && n == sb->cell_count() &&
         std::memcmp(sa->cells(), sb->cells(), n * sizeof(cell)) == 0;
}

struct renaming {
  std::vector<node_t>& nodes;  // pairs: the source's node, the copy's
  std::vector<cell>& fns;      // pairs: the source's function, the copy's
  // The source's tree: a block! that is none of its blocks is a value to the code (a spec
  // block `make` binds, say), paired with the copy's but its cells not compared.
  const compiled::tree* tree = nullptr;
  uint32_t cells = 0;

  bool read_by_code(node_t n) const {
    if (!tree) return true;
    for (const compiled::code_block& b : tree->blocks)
      if (b.node == n) return true;
    return false;
  }

  node_t to_of(node_t from) const {
    for (size_t i = 0; i < nodes.size(); i += 2)
      if (nodes[i] == from) return nodes[i + 1];
    return 0;
  }
  // Pairs `a` with `b` (one to one); `fresh` where the pair is new.
  bool pair(node_t a, node_t b, bool& fresh) {
    fresh = false;
    for (size_t i = 0; i < nodes.size(); i += 2) {
      if (nodes[i] == a) return nodes[i + 1] == b;
      if (nodes[i + 1] == b) return false;
    }
    if (nodes.size() >= 2 * max_renamed) return false;
    nodes.push_back(a);
    nodes.push_back(b);
    fresh = true;
    return true;
  }
  bool pair_contexts(node_t a, node_t b) {
    bool fresh = false;
    if (!pair(a, b, fresh)) return false;
    if (!fresh || a == b) return true;
    if (context::on_stack(a) != context::on_stack(b) || context::kind(a) != context::kind(b) ||
        context::size(a) != context::size(b))
      return false;
    if (context::on_stack(a)) return true;
    node_t va = context::values_index(a), vb = context::values_index(b);
    if (!va || !vb) return va == vb;
    return pair(va, vb, fresh);
  }
  // Whether the cells are the same but for the renaming, which they extend.
  bool same(const cell* a, const cell* b, uint32_t depth) {
    uint32_t t = type_of(a);
    if (a->header != b->header) return false;
    if (is_any_word(t)) {
      if (word::symbol_of(a) != word::symbol_of(b) || word::index_of(a) != word::index_of(b))
        return false;
      node_t ca = word::context_of(a), cb = word::context_of(b);
      if (!ca || !cb) return ca == cb;
      return pair_contexts(ca, cb);
    }
    if (!series_type(t)) return std::memcmp(a, b, sizeof(cell)) == 0;
    if (series::index_of(a) != series::index_of(b) || series::extra_of(a) != series::extra_of(b))
      return false;
    node_t na = series::node_of(a), nb = series::node_of(b);
    bool fresh = false;
    if (!pair(na, nb, fresh)) return false;
    if (!fresh || na == nb || t == type::hash || !is_any_block(t) ||
        (t == type::block && !read_by_code(na)))
      return true;
    const series_buffer* sa = memory::buffer_of(na);
    const series_buffer* sb = memory::buffer_of(nb);
    uint32_t count = sa->cell_count();
    if (count != sb->cell_count() || depth >= max_renamed_depth ||
        (cells += count) > max_renamed_cells)
      return false;
    const cell* ca = sa->cells();
    const cell* cb = sb->cells();
    for (uint32_t i = 0; i < count; ++i)
      if (!same(ca + i, cb + i, depth + 1)) return false;
    return true;
  }
  cell rename(const cell& v) const {
    cell r = v;
    uint32_t t = type_of(&v);
    if (is_any_word(t)) {
      node_t to = word::context_of(&v) ? to_of(word::context_of(&v)) : 0;
      if (to) word::set_context(&r, to);
    } else if (series_type(t)) {
      node_t to = to_of(series::node_of(&v));
      if (to) {
        r = series::make(t, to, series::index_of(&v), series::extra_of(&v));
        r.header = v.header;
      }
    } else if (function_type(t)) {
      for (size_t i = 0; i < fns.size(); i += 2)
        if (std::memcmp(&fns[i], &v, sizeof(cell)) == 0) return fns[i + 1];
    }
    return r;
  }
  // Pairs the function a source's word held when built with the one the copy's word holds:
  // the same, or a copy of the same method (what the code was built for holds of it too).
  bool pair_function(const cell& from, const cell* to) {
    if (std::memcmp(&from, to, sizeof(cell)) != 0) {
      if (type_of(&from) != type::function || to->header != from.header ||
          function::spec_of(to) != function::spec_of(&from) || !function::descriptors_built(to) ||
          context::size(function::own_context_of(to)) !=
              context::size(function::own_context_of(&from)) ||
          !same_descriptors(&from, to))
        return false;
    }
    for (size_t i = 0; i < fns.size(); i += 2)
      if (std::memcmp(&fns[i], &from, sizeof(cell)) == 0)
        return std::memcmp(&fns[i + 1], to, sizeof(cell)) == 0;
    fns.push_back(from);
    fns.push_back(*to);
    return true;
  }
};

// The function a context belongs to, where it is a function!'s whose body is `body`.
const cell* owner_of(const cell* body, node_t context) {
  if (!context || !context::on_stack(context)) return nullptr;
  const cell* f = context::owner_cell(context);
  if (type_of(f) != type::function || function::own_context_of(f) != context) return nullptr;
  const cell* b = function::body_as_made(f);
  if (type_of(b) != type::block || series::node_of(b) != series::node_of(body) ||
      series::index_of(b) != series::index_of(body))
    return nullptr;
  return f;
}

// The codes built for methods, by their spec (which copies share): where a copy's code is
// made from.
struct family {
  node_t spec;
  code* c;
  bool kept;  // marked by this collection's weak passes (as the cache's entries are)
};
constexpr uint32_t family_bits = 10;
family families[1u << family_bits];
inline family& family_of(node_t spec) {
  return families[(spec * 0x9E3779B1u) >> (32 - family_bits)];
}
void forget(family& f) {
  if (f.c) release(f.c);
  f = family{};
}

}  // namespace

}  // namespace kaz::interp::vm

namespace kaz::interp::compiled {

const cell* described_twin(const cell* fn) {
  node_t spec = function::spec_of(fn);
  const vm::family& e = vm::family_of(spec);
  if (!e.c || e.spec != spec || !e.c->context) return nullptr;
  const cell* f = context::owner_cell(e.c->context);
  if (type_of(f) != type::function || f->header != fn->header || function::spec_of(f) != spec ||
      function::own_context_of(f) != e.c->context || !function::descriptors_built(f) ||
      context::size(e.c->context) != context::size(function::own_context_of(fn)))
    return nullptr;
  return f;
}

}  // namespace kaz::interp::compiled

namespace kaz::interp::vm {

namespace {

// A built code becomes its method's source for copies (where none is, or it no longer holds).
void note_source(code* c, const cell* body, node_t context) {
  const cell* f = owner_of(body, context);
  if (!f || !c->context) return;
  family& e = family_of(function::spec_of(f));
  if (e.c && e.spec == function::spec_of(f) && !e.c->stale) return;
  forget(e);
  e = family{function::spec_of(f), c, false};
  ++c->users;
}

// The code of a method copy made from its source's, or null (no source, or the bodies differ
// but for a renaming; then it is built).
code* copy_code(const cell* body, node_t context) {
  const cell* f = owner_of(body, context);
  if (!f) return nullptr;
  family& e = family_of(function::spec_of(f));
  code* s = e.c;
  if (!s || e.spec != function::spec_of(f) || s->stale || !s->tree || s->context == context ||
      !holds(*s))
    return nullptr;
  const compiled::tree& t = *s->tree;
  // The copy's own vectors laid after it, in one block: what a call reads of it together.
  size_t at = sizeof(code), tail = 0;
  auto room = [&](size_t bytes) {
    size_t from = tail;
    tail += (bytes + 15) & ~size_t(15);
    return from;
  };
  size_t calls_at = room(s->calls.size() * sizeof(call_site));
  size_t slots_at = room(s->slots.size() * sizeof(slot_ref));
  size_t extras_at = room(s->extras.size() * sizeof(node_t));
  size_t fields_at = room(s->fields.size() * sizeof(field_site));
  size_t k_at = room(s->k.size() * sizeof(cell));
  code* c = new_code(tail);
  char* own = reinterpret_cast<char*>(c) + at;
  c->calls.place(reinterpret_cast<call_site*>(own + calls_at), s->calls.size());
  c->slots.place(reinterpret_cast<slot_ref*>(own + slots_at), s->slots.size());
  c->extras.place(reinterpret_cast<node_t*>(own + extras_at), s->extras.size());
  c->fields.place(reinterpret_cast<field_site*>(own + fields_at), s->fields.size());
  c->k.place(reinterpret_cast<cell*>(own + k_at), s->k.size());
  renaming r{c->renamed, c->functions_renamed, &t};
  auto fail = [&]() {
    free_code(c);
    return nullptr;
  };
  if (!r.pair_contexts(s->context, context) || !r.same(&t.body, body, 0)) return fail();
  // The functions the source's words held when built, and the copy's words hold now.
  for (const node& n : t.nodes) {
    if ((n.k != kind::call && n.k != kind::conditional && n.k != kind::step) || n.method ||
        !function_type(type_of(&n.fn)))
      continue;
    cell w = r.rename(n.value);
    node_t ctx = word::context_of(&w);
    if (ctx && context::on_stack(ctx)) {
      if (std::memcmp(&w, &n.value, sizeof(cell)) != 0) return fail();
      continue;
    }
    const cell* v = bound_value(&w);
    if (!v || !r.pair_function(n.fn, v)) return fail();
  }
  // Its blocks and its guards' contexts watched, as the source's are.
  for (const compiled::code_block& b : t.blocks) {
    if (!b.node) continue;
    node_t to = r.to_of(b.node);
    if (!to) return fail();
    compiled::watch_buffer(to, series_flag::watched);
    c->blocks.push_back(code::block_ref{to, 0});
  }
  for (uint32_t i : t.guards) {
    const node& n = t.nodes[i];
    cell w = r.rename(n.value);
    node_t ctx = word::context_of(&w);
    if (!compiled::watch_buffer(ctx, series_flag::watched_values) ||
        !compiled::watch_buffer(context::values_index(ctx), series_flag::watched_values))
      return fail();
    const cell* v = bound_value(&w);
    cell fn = r.rename(n.fn);
    if (!v || std::memcmp(v, &fn, sizeof(cell)) != 0) return fail();
    c->guards.push_back(w);
    c->guards.push_back(fn);
  }
  // The constants read through the source's `ks` the same in the copy.
  for (uint32_t i : t.shared_k) {
    cell v = r.rename(s->k[i]);
    if (std::memcmp(&v, &s->k[i], sizeof(cell)) != 0) return fail();
  }
  for (code::block_ref& b : c->blocks) b.stamp = memory::buffer_of(b.node)->stamp;
  ++codes_built;
  c->source = s;
  ++s->users;
  // The source's operations, or their copy where a frame name's context is renamed.
  c->ops = s->ops;
  for (uint32_t at : s->names) {
    node_t to = r.to_of(s->ops[at]);
    if (to && to != s->ops[at]) c->ops.own()[at] = to;
  }
  for (const cell& v : s->k) c->k.push_back(r.rename(v));
  c->ks = s->ks;
  for (const slot_ref& x : s->slots) {
    node_t to = r.to_of(x.values);
    c->slots.push_back(slot_ref{nullptr, to ? to : x.values, x.index});
  }
  c->sites = s->sites;
  c->levels = s->levels;
  c->masks = s->masks;
  c->refs = s->refs;
  c->calls.assign(s->calls.size(), call_site{nullptr, 0});
  c->extras.assign(s->extras.size(), 0);
  c->fields.assign(s->fields.size(), field_site{0, -1, {nullptr}, 0, {0}});
  for (size_t i = 0; i < s->fields.size(); ++i) c->fields[i].read.pick = s->fields[i].read.pick;
  c->unwatched = s->unwatched;
  c->context = context;
  c->full_entry = s->full_entry;
  c->body_end = s->body_end;
  c->return_pc = s->return_pc;
  c->room_cells = s->room_cells;
  c->room_frames = s->room_frames;
  c->generation = compiled::generation;
  c->renumbers = compiled::renumbers;
  c->stamp_epoch = memory::stamp_epoch();
  c->seen = memory::watched_writes();
  c->values_seen = memory::watched_value_writes();
  c->drops = memory::value_watches_dropped();
  find_slots(*c);
  c->counts_seen = compiled::deopt_stress ? ~uint64_t(0) : c->seen + c->values_seen + c->moves_seen;
  return c;
}

}  // namespace

bool rewatch_copy(code& c) {
  for (code::block_ref& b : c.blocks) {
    series_buffer* s = memory::buffer_of(b.node);
    if (s->flags & series_flag::watched) {
      if (s->stamp != b.stamp) return false;
      continue;
    }
    // Unwatched by the collection: unchanged since while only the watch's bit differs.
    if ((s->stamp | memory::watched_stamp) != b.stamp) return false;
    compiled::watch_buffer(b.node, series_flag::watched);
    b.stamp = s->stamp;
  }
  for (size_t i = 0; i < c.guards.size(); i += 2) {
    node_t ctx = word::context_of(&c.guards[i]);
    compiled::watch_buffer(ctx, series_flag::watched_values);
    compiled::watch_buffer(context::values_index(ctx), series_flag::watched_values);
  }
  return true;
}

namespace {

// The codes of the bodies last run, by body node, in sets of `ways` entries: enough of them
// that a program calling the methods of some thousands of objects (each object its own copy
// of each method) finds each copy's code again. A code is held weakly: it is kept across a
// collection only where its body is reached from elsewhere (then everything it keeps is
// marked), so the cache keeps no object alive. A collection that renumbers nodes empties it.
struct cache_entry {
  node_t node;
  uint32_t index;
  node_t context;
  uint32_t stamp;
  uint32_t calls;
  uint32_t used;  // the clock when last found (the least recent of a set is replaced)
  bool kept;      // marked by this collection's weak passes
  code* c;
  compiled::loop_kind loop;  // a loop's code (its first block's node), or none
};
constexpr uint32_t ways = 4;
constexpr uint32_t set_bits = 12;
constexpr uint32_t cache_size = ways << set_bits;
cache_entry cache[cache_size];
uint32_t cache_epoch;
uint32_t clock;
inline uint32_t set_index(node_t node) { return (node * 0x9E3779B1u) >> (32 - set_bits); }
inline cache_entry* set_of(node_t node) { return cache + set_index(node) * ways; }

// The sets that may hold an entry (a bit each, set as an entry is taken): the walks of every
// collection read those alone, and the pages of sets never used are never touched (each first
// touch of a page is a fault of the system's).
uint64_t sets_taken[(1u << set_bits) / 64];
template <class F>
void for_each_taken(F f) {
  for (uint32_t i = 0; i < std::size(sets_taken); ++i)
    for (uint64_t bits = sets_taken[i]; bits; bits &= bits - 1) {
      cache_entry* set = cache + (i * 64 + uint32_t(__builtin_ctzll(bits))) * ways;
      for (uint32_t w = 0; w < ways; ++w) f(set[w]);
    }
}

void forget(cache_entry& e) {
  if (e.c) release(e.c);
  e = cache_entry{};
}
void forget_all_entries() {
  for_each_taken([](cache_entry& e) { forget(e); });
  std::fill(std::begin(sets_taken), std::end(sets_taken), 0);
}

// A collection that renumbered nodes ends every code; else none is marked yet (the weak pass
// keeps those whose bodies live).
void on_collection() {
  if (collector::nodes_moved()) {
    forget_all_entries();
    for (family& f : families) forget(f);
    free_retired();
    return;
  }
  for_each_taken([](cache_entry& e) { e.kept = false; });
  for (family& f : families) f.kept = false;
  // (their constants are not marked: no hint may find them after the collection)
  free_retired();
}

// Marks the codes whose bodies are marked (a running code's constants mark its body); true
// where it marked one.
bool keep_live_codes() {
  bool more = false;
  for_each_taken([&](cache_entry& e) {
    if (!e.c || e.kept || !collector::is_marked(e.node)) return;
    e.kept = true;
    mark(*e.c);
    more = true;
  });
  // A source whose body lives keeps what its code names, as a cached code does.
  for (family& f : families) {
    if (!f.c || f.kept || !collector::is_marked(series::node_of(&f.c->tree->body))) continue;
    f.kept = true;
    mark(*f.c);
    more = true;
  }
  return more;
}

// Drops the codes of the bodies that died (and the counts of calls of dead bodies).
void drop_dead_codes() {
  if (collector::nodes_moved()) return;
  for_each_taken([](cache_entry& e) {
    if (e.node && !e.kept && !collector::is_marked(e.node)) forget(e);
  });
  // A source whose body died makes no more copies.
  for (family& f : families)
    if (f.c && !collector::is_marked(series::node_of(&f.c->tree->body))) forget(f);
  free_retired();  // (their nodes may be another's after the collection)
}

// The entry of a body: its own, else an empty one or the least recently found of its set.
cache_entry& entry_for(node_t node, uint32_t index, node_t context, compiled::loop_kind loop) {
  uint32_t k = set_index(node);
  sets_taken[k / 64] |= uint64_t(1) << (k % 64);
  cache_entry* set = cache + k * ways;
  cache_entry* victim = set;
  for (uint32_t w = 0; w < ways; ++w) {
    cache_entry& e = set[w];
    if (e.node == node && e.index == index && e.context == context && e.loop == loop) return e;
    if (victim->node && (!e.node || e.used < victim->used)) victim = &e;
  }
  forget(*victim);
  return *victim;
}

// (`as`: none for a function's body, block for a block run on its own)
[[gnu::noinline]] code* for_body_slow(const cell* body, node_t context,
                                      compiled::loop_kind as = compiled::loop_kind::none) {
  if (cache_epoch != memory::stamp_epoch()) [[unlikely]] {
    forget_all_entries();
    for (family& f : families) forget(f);
    cache_epoch = memory::stamp_epoch();
  }
  node_t node = series::node_of(body);
  uint32_t index = series::index_of(body);
  uint32_t stamp = memory::buffer_of(node)->stamp;
  cache_entry& e = entry_for(node, index, context, as);
  e.used = ++clock;
  uint32_t redo_wait = e.node == node && e.c ? e.c->redo_wait : 0;  // (a code built again)
  // A body with calls left to the interpreter (functions not called yet when it was built):
  // built again once they ran, then less often.
  auto redo = [&](code* c) {
    const compiled::tree* t = c->tree ? c->tree : c->source ? c->source->tree : nullptr;
    if (as != compiled::loop_kind::none || !t || !t->undescribed) return;
    c->redo_wait = redo_wait ? redo_wait * 2 : 1;
    c->redo_in = c->redo_wait;
  };
  if (e.node == node) {
    if (e.c && !e.c->stale) return holds(*e.c) ? e.c : nullptr;
    if (!e.c && e.stamp == stamp) {
      if (e.calls == UINT32_MAX) return nullptr;
      ++e.calls;
    } else {
      forget(e);
      e = cache_entry{node, index, context, stamp, 2, clock, false, nullptr, as};
    }
  } else {
    e = cache_entry{node, index, context, stamp, 1, clock, false, nullptr, as};
  }
  // A method copy notes its first call here in its hint cell (a hint of no code), so that its
  // second call finds it called before even where a full set of the cache (copies called over
  // thousands of objects fill sets) let its count go.
  const cell* f = as == compiled::loop_kind::none ? owner_of(body, context) : nullptr;
  bool noted = f && function::extras_in_context(f) && detail::hint_stamp != detail::no_hints;
  if (compiled::mode != compiled::tier::always && e.calls < 2 &&
      !(noted && function::code_hint_stamp(f) == detail::hint_stamp)) {
    if (noted) function::set_code_hint(f, detail::hint_stamp, nullptr);
    return nullptr;
  }
  code* copy = as == compiled::loop_kind::none ? copy_code(body, context) : nullptr;
  if (copy) {
    copy->users = 1;
    redo(copy);
    e.c = copy;
    e.stamp = memory::buffer_of(node)->stamp;
    if (noted) function::set_code_hint(f, detail::hint_stamp, copy);
    return copy;
  }
  uint32_t before = compiled::generation;
  code* c = build(body, context, as);
  if (compiled::generation != before) return nullptr;  // (built again at a later call)
  if (!c) {
    e.calls = UINT32_MAX;  // nothing to compile: not tried again while the body stays
    return nullptr;
  }
  c->users = 1;
  redo(c);
  if (as == compiled::loop_kind::none) note_source(c, body, context);
  e.c = c;
  e.stamp = memory::buffer_of(node)->stamp;  // (watching the body moved its stamp)
  if (noted && c->context == context) function::set_code_hint(f, detail::hint_stamp, c);
  return c;
}

}  // namespace

code* for_body(const cell* body, node_t context) {
  node_t node = series::node_of(body);
  uint32_t index = series::index_of(body);
  cache_entry* set = set_of(node);
  for (uint32_t w = 0; w < ways; ++w) {
    cache_entry& e = set[w];
    code* c = e.c;
    if (c && e.node == node && e.index == index && e.context == context &&
        e.loop == compiled::loop_kind::none) {
      if (counts() != c->counts_seen) [[unlikely]] break;
      e.used = ++clock;
      return c;
    }
  }
  return for_body_slow(body, context);
}

void relearn_body(code* running, node_t ctx) {
  auto stale = [](code* x) {
    for (; x; x = x->source) {  // (a method copy's: its source's too)
      x->stale = true;
      x->counts_seen = ~uint64_t(0);
    }
  };
  if (running && running->context == ctx) {
    stale(running);
    return;
  }
  const cell* f = context::owner_cell(ctx);
  if (type_of(f) != type::function || function::own_context_of(f) != ctx) return;
  const cell* body = function::body_as_made(f);  // (a body not made yet has no code)
  if (type_of(body) == type::block) stale(cached_body(body, ctx));
  // (the code the copies of its method are made from)
  family& e = family_of(function::spec_of(f));
  if (e.c && e.spec == function::spec_of(f)) stale(e.c);
}

code* cached_body(const cell* body, node_t context) {
  node_t node = series::node_of(body);
  uint32_t index = series::index_of(body);
  cache_entry* set = set_of(node);
  for (uint32_t w = 0; w < ways; ++w) {
    cache_entry& e = set[w];
    if (e.c && e.node == node && e.index == index && e.context == context &&
        e.loop == compiled::loop_kind::none && !e.c->stale) {
      e.used = ++clock;
      return e.c;
    }
  }
  return nullptr;
}

namespace detail {
alignas(64) method_entry methods[2u << method_bits];
uint32_t hint_stamp = 1;
}  // namespace detail

code* method_code(const cell* fn) {
  node_t extra = function::extra_of(fn);
  node_t context = function::own_context_of(fn);
  const cell* body = function::body_as_made(fn);  // (not made yet: made where the call is)
  if (type_of(body) != type::block) return nullptr;
  node_t node = series::node_of(body);
  uint32_t index = series::index_of(body);
  detail::method_entry* set = detail::method_set(extra);
  code* c = nullptr;
  for (uint32_t w = 0; w < 2 && !c; ++w)
    if (detail::method_holds(set[w], extra, node, index, context)) [[likely]]
      c = set[w].c;
  if (!c) {
    c = cached_body(body, context);
    if (!c) return nullptr;
    set[1] = set[0];
    set[0] = detail::method_entry{extra, node, index, context, c, codes_freed};
  }
  detail::keep_hint(fn, c);  // (a call over many objects then reads no set of the table)
  return c;
}

code* for_block(const cell* block) {
  node_t node = series::node_of(block);
  uint32_t index = series::index_of(block);
  cache_entry* set = set_of(node);
  for (uint32_t w = 0; w < ways; ++w) {
    cache_entry& e = set[w];
    if (e.c && e.node == node && e.index == index && e.loop == compiled::loop_kind::block &&
        counts() == e.c->counts_seen) {
      e.used = ++clock;
      return e.c;
    }
  }
  return for_body_slow(block, 0, compiled::loop_kind::block);
}

namespace {

// The code of a loop whose blocks are `blocks` (found by the first), built at its first run.
code* for_loop(compiled::loop_kind lk, const cell* blocks, uint32_t count) {
  if (cache_epoch != memory::stamp_epoch()) [[unlikely]] {
    forget_all_entries();
    cache_epoch = memory::stamp_epoch();
  }
  node_t node = series::node_of(blocks);
  uint32_t index = series::index_of(blocks);
  cache_entry& e = entry_for(node, index, 0, lk);
  e.used = ++clock;
  auto same_blocks = [&](const code& c) {
    const compiled::node& root = c.tree->nodes[c.tree->loop_root];
    for (uint32_t i = 1; i < count; ++i) {
      const cell* b = &root.kid[i]->value;
      if (series::node_of(b) != series::node_of(blocks + i) ||
          series::index_of(b) != series::index_of(blocks + i))
        return false;
    }
    return true;
  };
  if (e.c && same_blocks(*e.c)) {
    if (counts() == e.c->counts_seen) return e.c;
    if (!e.c->stale) return holds(*e.c) ? e.c : nullptr;
  }
  forget(e);
  uint32_t before = compiled::generation;
  compiled::tree* t = compiled::build_loop(lk, blocks, count, 0);
  if (compiled::generation != before) {  // (a collection while building)
    compiled::destroy(t);
    return nullptr;
  }
  code* c = lower(t, 0, lk);
  if (t->relearn_body) relearn_body(nullptr, t->relearn_body);
  c->users = 1;
  if (t->undescribed) c->retry_in = c->retry_wait = 1;
  e = cache_entry{node, index, 0, memory::buffer_of(node)->stamp, 1, clock, false, c, lk};
  return c;
}

}  // namespace

code* loop_again(code& old) {
  const compiled::node& root = old.tree->nodes[old.tree->loop_root];
  auto lk = static_cast<compiled::loop_kind>(root.fast);
  cell blocks[2];
  uint32_t count = root.kid_count;
  for (uint32_t i = 0; i < count; ++i) blocks[i] = root.kid[i]->value;
  if (cache_epoch != memory::stamp_epoch()) return nullptr;
  node_t node = series::node_of(blocks);
  uint32_t index = series::index_of(blocks);
  uint32_t before = compiled::generation;
  compiled::tree* t = compiled::build_loop(lk, blocks, count, 0);
  if (compiled::generation != before) {
    compiled::destroy(t);
    return nullptr;
  }
  code* c = lower(t, 0, lk);
  if (t->relearn_body) relearn_body(nullptr, t->relearn_body);
  c->users = 1;
  if (t->undescribed) {  // (a call in a branch not taken yet, say: tried again, less often)
    c->retry_wait = old.retry_wait * 2;
    c->retry_in = c->retry_wait;
  }
  // (its entry, or a new one where the cache let it go while it ran: other bodies' codes
  // found in the meantime, a thousand objects' methods called once each, say)
  cache_entry* set = set_of(node);
  uint32_t w = 0;
  while (w < ways && set[w].c != &old) ++w;
  cache_entry& e = w < ways ? set[w] : entry_for(node, index, 0, lk);
  cache_entry fresh = w < ways ? e : cache_entry{node, index, 0, 0, 1, ++clock, false, nullptr, lk};
  fresh.c = c;
  fresh.stamp = memory::buffer_of(node)->stamp;
  forget(e);
  e = fresh;
  return c;
}

namespace {

// The loop's code, found in a frame of its own: the loop runs from run_loop's frame, and the
// block cells copied here (an unwritten one among them) would be read by every stack scan of
// the run if they stayed there.
[[gnu::noinline]] code* loop_code(compiled::loop_kind lk) {
  cell* a = stack::arguments;
  cell blocks[2];
  uint32_t count = 1;
  switch (lk) {
    case compiled::loop_kind::while_: blocks[0] = a[0]; blocks[1] = a[1]; count = 2; break;
    case compiled::loop_kind::until:
    case compiled::loop_kind::forever: blocks[0] = a[0]; break;
    case compiled::loop_kind::loop:
    case compiled::loop_kind::forall: blocks[0] = a[1]; break;
    default: blocks[0] = a[2]; break;  // repeat, foreach
  }
  for (uint32_t i = 0; i < count; ++i)
    if (type_of(blocks + i) != type::block) return nullptr;
  code* c = for_loop(lk, blocks, count);
  if (!c || stack::top + c->room_cells >= stack::limit ||
      stack::frame_top + c->room_frames > stack::frame_limit)
    return nullptr;
  return c;
}

// Zeroes the stack just below the caller, where the loop's activation is about to run: the
// stack scans read all of its frame all loop long, and a register its code never writes would
// otherwise show them whatever an earlier, deeper call left there (the frame is ~500 bytes).
[[gnu::noinline]] void clear_below() {
  volatile uint64_t area[96];
  for (auto& w : area) w = 0;
}

}  // namespace

bool run_loop(compiled::loop_kind lk, flow& out) {
  if (!compiled::on || trace::active) return false;
  code* c = loop_code(lk);
  if (!c) return false;
  clear_below();
  out = run_code(*c, stack::arguments);
  return true;
}

void init_cache() {
  collector::add_mark_callback(on_collection);
  collector::add_weak_pass(keep_live_codes);
  collector::add_sweep_callback(drop_dead_codes);
}

void mark(code& c) {
  collector::mark_values(c.k.data(), c.k.data() + c.k.size());
  if (c.context) collector::mark_context(&c.context);
  if (c.tree) {
    compiled::mark(*c.tree);
    return;
  }
  collector::mark_values(c.guards.data(), c.guards.data() + c.guards.size());
  for (code::block_ref& b : c.blocks) collector::mark_series(&b.node);
}

namespace {

[[noreturn, gnu::noinline]] void changed(const char* what, uint32_t at) {
  std::fprintf(stderr, "kaz: KAZ_VERIFY: %s of a compiled block changed (at %u)\n", what, at);
  std::abort();
}

// The cells a node stands for, read again from its block (`head`, `tail`: the block's cells).
void verify_node(const compiled::tree& t, const node& n, const cell* head, uint32_t tail,
                 const renaming* r) {
  auto same = [&](uint32_t at, const cell& built) {
    cell expected = r ? r->rename(built) : built;
    if (at >= tail || std::memcmp(head + at, &expected, sizeof(cell)) != 0)
      changed("the cell", at);
  };
  switch (n.k) {
    case kind::reference:
      return;
    case kind::expression:
    case kind::pair:
      if (n.word_follows) same(n.end, n.after);
      break;
    case kind::path_read:
    case kind::branch:
      same(n.start, n.value);
      if (n.word_follows) same(n.end, n.after);
      return;
    case kind::call:
      same(n.start, n.through_path ? n.after : n.value);
      if (n.word_follows && !n.through_path) same(n.end, n.after);
      break;
    default:
      same(n.start, n.value);
      if (n.word_follows) same(n.end, n.after);
  }
  for (uint32_t i = 0; i < n.kid_count; ++i) verify_node(t, *n.kid[i], head, tail, r);
}

}  // namespace

void verify(const code& c) {
  // (a copy's: its source's tree, renamed)
  const compiled::tree& t = c.tree ? *c.tree : *c.source->tree;
  std::vector<node_t> nodes = c.renamed;
  std::vector<cell> fns = c.functions_renamed;
  renaming r{nodes, fns};
  for (const compiled::code_block& b : t.blocks) {
    if (!b.node || b.expr_count == 0) continue;
    const series_buffer* s = memory::buffer_of(c.tree ? b.node : r.to_of(b.node));
    uint32_t tail = s->cell_count();
    if (tail != b.tail) changed("the length", tail);
    for (uint32_t k = 0; k < b.expr_count; ++k)
      verify_node(t, *t.kid_nodes[b.exprs + k], s->cells(), tail, c.tree ? nullptr : &r);
  }
}

void find_slots(code& c) {
  // (the slots and the context's header written in place until values blocks move again, at
  // the latest at the next collection)
  for (slot_ref& s : c.slots) {
    series_buffer* b = memory::buffer_of(s.values);
    memory::note_write(b);
    s.cell_at = b->cells() + s.index;
  }
  if (c.context) {
    series_buffer* b = memory::buffer_of(c.context);
    memory::note_write(b);
    c.header = reinterpret_cast<cell*>(const_cast<uint8_t*>(b->data()));
  }
  c.moves_seen = memory::values_moves();
  c.return_moves = c.frozen ? ~uint64_t(0) : c.moves_seen;
}

}  // namespace kaz::interp::vm
