// Lowering a compiled body's analysis (the tree compiled_build makes) to the loop's operations:
// each node becomes the operations that do its work, with its operands in the instruction
// stream, its decisions taken here, and a hand-over site wherever a guard, a type or the code
// around it may make the interpreter take over (vm_handover.cpp walks the levels from there).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/context.h"
#include "core/function.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/word.h"
#include "eval/control_inline.h"
#include "eval/eval_log.h"
#include "eval/interpreter.h"
#include "eval/leaf_values.h"
#include "eval/vm.h"
#include "eval/vm_code.h"
#include "eval/word_values.h"
#include "memory/collector.h"

namespace kaz::interp::vm {

uint64_t codes_built = 0;
uint64_t codes_freed = 0;

namespace {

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
    c.ops.push_back(o);
    (c.ops.push_back(static_cast<uint32_t>(a)), ...);
    return at;
  }
  // Operand `i` (from 1) of the operation at `at`, to patch.
  uint32_t& operand_of(uint32_t at, uint32_t i) { return c.ops[at + i]; }

  uint32_t konst(const cell& v) {
    c.k.push_back(v);
    return static_cast<uint32_t>(c.k.size() - 1);
  }
  uint32_t none_k = none;
  uint32_t none_value() {
    if (none_k == none) none_k = konst(none_type::make());
    return none_k;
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
    uint32_t kd, x;
    after_operand(n, kd, x);
    if (kd == operand::l)
      emit(AFTER_L, x, site);
    else if (kd == operand::g)
      emit(AFTER_G, x, site);
    else
      emit(HANDOVER, site);  // (a word of another context: the interpreter's look-ahead)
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
  bool quiet(const node& x) const { return quiet_leaf(x) || quiet_pair(x); }
  // (The fail targets of the emitted operation are appended to `fails` for patching.)
  void quiet_value(const node& x, uint32_t r, std::vector<uint32_t>& fails) {
    uint32_t kd, v;
    if (quiet_leaf(x)) {
      leaf_operand(x, kd, v);
      fails.push_back(emit(Q_LEAF, r, kd, v, 0) + 4);
      return;
    }
    const node& s = kid(x, 1);
    uint32_t kl, l, kr, rr;
    leaf_operand(kid(x, 0), kl, l);
    leaf_operand(kid(s, 0), kr, rr);
    fails.push_back(emit(Q_PAIR, r, s.fast, kl, l, kr, rr, 0) + 7);
    if (x.word_follows) {
      after_operand(x, kd, v);
      fails.push_back(emit(Q_AFTER, kd, v, 0) + 3);
    }
  }
  void patch(const std::vector<uint32_t>& at, uint32_t target) {
    for (uint32_t a : at) c.ops[a] = target;
  }

  // A block's statements, its link already made at depth `depth` - 1; `up` takes over once
  // they are done.
  void block(uint32_t b, uint32_t up) {
    const compiled::code_block& cb = t.blocks[b];
    uint32_t link = depth - 1;
    uint32_t last_level = none;
    uint32_t end = cb.index;
    for (uint32_t k = 0; k < cb.expr_count; ++k) {
      const node& e = *t.kid_nodes[cb.exprs + k];
      uint32_t stmt = emit(STMT, e.start);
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

  // A paren's or branch's block inside the code: linked, its statements, unlinked. `up` is the
  // level that takes over once it is done (its `resume` set here to the unlink).
  void inner_block(const node& holder, uint32_t b, uint32_t up) {
    uint32_t outer = kblock;
    kblock = konst(holder.value);
    if (b == no_block) {
      // Run by the interpreter as a whole (expressions_of), then `up` from its end.
      emit(BLOCK_INTERP, kblock, add_site(start::at, holder.end, up));
      c.levels[up].resume = pc();
      kblock = outer;
      return;
    }
    c.levels[up].linked = true;
    emit(LINK, kblock, t.blocks[b].index);
    ++depth;
    block(b, up);
    --depth;
    c.levels[up].resume = emit(UNLINK);
    kblock = outer;
  }

  void operand(const node& n, uint32_t up) {
    switch (n.k) {
      case kind::constant:
        emit(PUSH_K, konst(n.value));
        return;
      case kind::local:
        emit(PUSH_L, n.block, fallback(n, up));
        return;
      case kind::word:
        if (n.values)
          emit(PUSH_G, slot(n.values, &n.value), fallback(n, up));
        else
          emit(HANDOVER, fallback(n, up));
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
      default:  // reference, path_read, set_path: the interpreter's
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
      uint32_t kl, l, kr, r;
      leaf_operand(kid(n, 0), kl, l);
      leaf_operand(kid(s, 0), kr, r);
      done.push_back(emit(PAIR, s.fast, kl, l, kr, r, 0) + 6);
    }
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
    patch(done, pc());
    if (n.word_follows) {
      level la = make_level(lk::infix, up);
      after_check(n, add_site(start::at, n.end, add(la)));
    }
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
    uint32_t kd, x;
    if (quiet_leaf(right) && leaf_operand(right, kd, x)) {
      emit(STEP_LEAF, call_site, s.fast, kname, kfn, kd, x);
      c.levels[step_level].resume = 0;  // (its right operand is read by the operation)
      return;
    }
    emit(STEP_OPEN, call_site, s.fast, kname, kfn);
    operand(right, step_level);
    c.levels[step_level].resume = emit(STEP_CLOSE, call_site, s.fast, kname, kfn);
  }

  // A call of a function a word holds, with its fixed arguments.
  void call(const node& n, uint32_t up) {
    if (n.through_path) {  // (the interpreter's, through its path)
      emit(HANDOVER, fallback(n, up));
      return;
    }
    guard(n, fallback(n, up));
    uint32_t kfn = konst(n.fn), kname = konst(n.value);
    bool function = type_of(&n.fn) == type::function;
    // After the call, the look-ahead an expression around it would make.
    uint32_t la = up;
    if (n.word_follows) {
      level l = make_level(lk::infix, up);
      l.expect = n.end;
      la = add(l);
    }
    emit(CALL_OPEN, kfn, kname,
         function ? stack::frame_bits::interpreted_function : stack::frame_bits::interpreted_native);
    arguments(n, n.fixed, kfn, kname, la);
    uint32_t after = add_site(start::at, n.end, la);
    if (function) {
      const auto& r = n.refinements_or_field.refinements;
      c.calls.push_back(call_site{nullptr, 0});
      emit(CALL_FUNC, kfn, c.calls.size() - 1, n.local_slots, r.slots, r.falses, after);
    } else {
      emit(CALL_NATIVE, kfn, after);
    }
    if (n.word_follows) {
      c.levels[la].resume = pc();
      level l = make_level(lk::infix, up);
      after_check(n, add_site(start::at, n.end, add(l)));
    }
  }

  // The fixed arguments of a call (or the condition of a conditional), each with its type.
  void arguments(const node& n, uint32_t count, uint32_t kfn, uint32_t kname, uint32_t la) {
    for (uint32_t i = 0; i < count; ++i) {
      const node& a = kid(n, i);
      level l = make_level(lk::call_from, la);
      l.check = true;
      l.arg = i + 1;
      l.kfn = kfn;
      l.kname = kname;
      l.mask = mask(a.arg_types);
      l.expect = a.end;
      uint32_t lv = add(l);
      uint32_t kd, x;
      if (quiet_leaf(a) && leaf_operand(a, kd, x)) {
        emit(ARG, kd, x, c.levels[lv].mask, fallback(a, lv));
      } else {
        operand(a, lv);
        emit(ARG_CHECK, c.levels[lv].mask, add_site(start::at, a.end, lv));
      }
      c.levels[lv].resume = pc();
    }
  }

  // if, unless and either with literal branches: quietly where the condition and the branch
  // taken run nothing, else the native's call with its branches run here.
  void conditional(const node& n, uint32_t up) {
    guard(n, fallback(n, up));
    int cond_kind = n.fast;
    uint32_t kfn = konst(n.fn), kname = konst(n.value);
    const node& cond = kid(n, 0);
    uint32_t la = up;
    if (n.word_follows) {
      level l = make_level(lk::infix, up);
      l.expect = n.end;
      la = add(l);
    }
    uint32_t cond_mask = mask(cond.arg_types);
    std::vector<uint32_t> to_full, to_call, to_done, to_blocks;
    bool quiet_way = !eval_log::on && n.leaf == 1 && quiet(cond);
    if (quiet_way) {
      quiet_value(cond, 0, to_full);
      for (uint32_t i = 1; i < n.kid_count; ++i) {
        const node& b = kid(n, i);
        if (!b.word_follows) continue;
        uint32_t kd, x;
        after_operand(b, kd, x);
        to_call.push_back(emit(Q_AFTER, kd, x, 0) + 3);
      }
      uint32_t select = emit(Q_SELECT, cond_kind, cond_mask, 0, 0, 0);
      // The quiet outcomes: a branch's one leaf or pair (a set-word of one set last).
      uint32_t targets[2] = {0, 0};
      for (uint32_t i = 1; i < n.kid_count; ++i) {
        const node& b = kid(n, i);
        targets[i - 1] = pc();
        const node* e = b.leaf ? t.kid_nodes[t.blocks[b.block].exprs] : nullptr;
        const node* v = e && e->k == kind::set_word ? &kid(*e, 0) : e;
        if (!v || !quiet(*v) || (e->k == kind::set_word && !quiet_settable(*e))) {
          to_call.push_back(emit(JUMP, 0) + 1);
          continue;
        }
        quiet_value(*v, 1, to_call);
        if (e->k == kind::set_word) set_quietly(*e, 1, to_call);
        emit(PUSH_R, 1);
        to_done.push_back(emit(JUMP, 0) + 1);
      }
      // Q_SELECT: the first branch follows it; its operands are the second's, none's and the
      // call's.
      c.ops[select + 3] = n.kid_count > 2 ? targets[1] : 0;
      c.ops[select + 4] = pc();
      emit(PUSH_K, none_value());
      to_done.push_back(emit(JUMP, 0) + 1);
      c.ops[select + 5] = pc();
      patch(to_call, pc());
      emit(CALL_OPEN, kfn, kname, stack::frame_bits::interpreted_native);
      emit(PUSH_R, 0);
      level l = make_level(lk::call_from, la);
      l.check = true;
      l.arg = 1;
      l.kfn = kfn;
      l.kname = kname;
      l.mask = cond_mask;
      l.expect = cond.end;
      emit(ARG_CHECK, cond_mask, add_site(start::at, cond.end, add(l)));
      to_blocks.push_back(emit(JUMP, 0) + 1);
    }
    patch(to_full, pc());
    emit(CALL_OPEN, kfn, kname, stack::frame_bits::interpreted_native);
    uint32_t cond_level = c.levels.size();
    arguments(n, 1, kfn, kname, la);
    c.levels[cond_level].mask = cond_mask;
    patch(to_blocks, pc());
    c.levels[cond_level].resume = pc();
    // The branches pushed as arguments, each after the check that no operator takes the one
    // before it.
    for (uint32_t i = 1; i < n.kid_count; ++i) {
      const node& b = kid(n, i);
      if (b.word_follows) {
        uint32_t s = add_site(start::hand_back, b.start, la);
        c.sites[s].kfn = kfn;
        c.sites[s].kname = kname;
        c.sites[s].arg = i;
        after_check(b, s);
      }
      emit(PUSH_K, konst(b.value));
    }
    uint32_t go = emit(COND_GO, cond_kind, kfn, 0, 0);
    std::vector<uint32_t> to_end;
    for (uint32_t i = 1; i < n.kid_count; ++i) {
      const node& b = kid(n, i);
      if (i == 2) c.ops[go + 3] = pc();
      level lb = make_level(lk::branch, la);
      lb.end = n.end;
      inner_block(b, b.block, add(lb));
      to_end.push_back(emit(JUMP, 0) + 1);
    }
    c.ops[go + 4] = pc();
    patch(to_end, pc());
    emit(COND_END);
    patch(to_done, pc());
    if (n.word_follows) {
      c.levels[la].resume = pc();
      level l = make_level(lk::infix, up);
      after_check(n, add_site(start::at, n.end, add(l)));
    }
  }

  void paren(const node& n, uint32_t up) {
    level lp = make_level(lk::paren, up);
    lp.end = n.end;
    uint32_t lv = add(lp);
    emit(PAREN_OPEN);
    inner_block(n, n.block, lv);
    emit(PAREN_CLOSE);
  }

  // The slot a set-word writes directly (kind, index): a local, or a word of a context whose
  // values live in a block and is no object's.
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
  void set_quietly(const node& n, uint32_t r, std::vector<uint32_t>& fails) {
    uint32_t kd, x;
    set_target(n, kd, x);
    fails.push_back(emit(Q_SET, r, kd, x, 0) + 4);
  }

  void set_word(const node& n, uint32_t up) {
    const node& x = kid(n, 0);
    std::vector<uint32_t> to_full;
    uint32_t done = 0;
    if (quiet_settable(n) && quiet(x)) {
      quiet_value(x, 0, to_full);
      set_quietly(n, 0, to_full);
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
    uint32_t kd, idx;
    if (!set_target(n, kd, idx)) {
      kd = operand::w;
      idx = kword;
    }
    c.levels[lv].resume = emit(SET_CLOSE, kd, idx, kword, add_site(start::at, n.end, up));
    if (done) c.ops[done] = pc();
  }

  // The whole body: a quiet form first where it has one, then its frame, statements and end.
  void body() {
    const compiled::code_block& b = t.blocks[0];
    kblock = konst(t.body);
    if (t.quiet_body && !eval_log::on && context) quiet_body();
    c.full_entry = pc();
    level top = make_level(lk::top, none);
    uint32_t top_level = add(top);
    emit(OPEN_BODY, kblock, b.index);
    ++depth;
    block(0, top_level);
    --depth;
    c.body_end = pc();
    c.levels[top_level].resume = c.body_end;
    emit(BODY_END);
    emit(RETURN);
  }

  // A body of one expression that may run nothing: its value left in the result slot without
  // the body's frame, or where that fails the body's own way (which follows).
  void quiet_body() {
    const node& e = *t.kid_nodes[t.blocks[0].exprs];
    std::vector<uint32_t> fails;
    if (e.k == kind::conditional && quiet(kid(e, 0)) && (e.guarded && !compiled::testing)) {
      quiet_value(kid(e, 0), 0, fails);
      for (uint32_t i = 1; i < e.kid_count; ++i)
        if (kid(e, i).word_follows) {
          uint32_t kd, x;
          after_operand(kid(e, i), kd, x);
          fails.push_back(emit(Q_AFTER, kd, x, 0) + 3);
        }
      uint32_t select = emit(Q_SELECT, e.fast, mask(kid(e, 0).arg_types), 0, 0, 0);
      uint32_t targets[2] = {0, 0};
      for (uint32_t i = 1; i < e.kid_count; ++i) {
        const node& b = kid(e, i);
        targets[i - 1] = pc();
        const node* s = b.leaf ? t.kid_nodes[t.blocks[b.block].exprs] : nullptr;
        const node* v = s && s->k == kind::set_word ? &kid(*s, 0) : s;
        if (!v || !quiet(*v) || (s->k == kind::set_word && !quiet_settable(*s))) {
          fails.push_back(emit(JUMP, 0) + 1);
          continue;
        }
        quiet_value(*v, 1, fails);
        if (s->k == kind::set_word) set_quietly(*s, 1, fails);
        emit(RESULT_R, 1);
        emit(RETURN);
      }
      c.ops[select + 3] = e.kid_count > 2 ? targets[1] : 0;
      c.ops[select + 4] = pc();
      emit(Q_LEAF, 1, operand::k, none_value(), 0);  // (an if or unless not taken: none!)
      emit(RESULT_R, 1);
      emit(RETURN);
      c.ops[select + 5] = pc();
      fails.push_back(emit(JUMP, 0) + 1);
    } else if (quiet(e) && e.start == t.blocks[0].index && e.end == t.blocks[0].tail) {
      quiet_value(e, 0, fails);
      emit(RESULT_R, 0);
      emit(RETURN);
    }
    patch(fails, pc());
  }
};

}  // namespace

void release(code* c) {
  if (--c->users) return;
  ++codes_freed;
  compiled::destroy(c->tree);
  delete c;
}

code* build(const cell* body, node_t context) {
  uint32_t before = compiled::generation;
  compiled::tree* t = compiled::build(body, context);
  if (!t) return nullptr;
  if (compiled::generation != before) {  // (a collection while building)
    compiled::destroy(t);
    return nullptr;
  }
  ++codes_built;
  code* c = new code;
  c->tree = t;
  c->context = context && context::on_stack(context) ? context : 0;
  t->users = 1;
  lowering l{*c, *t, c->context};
  l.body();
  c->generation = t->generation;
  c->stamp_epoch = t->stamp_epoch;
  c->seen = t->seen;
  c->values_seen = t->values_seen;
  c->drops = t->drops;
  c->room_cells = t->room_cells;
  c->room_frames = t->room_frames;
  find_slots(*c);
  if (compiled::deopt_stress) c->seen = ~uint64_t(0);  // every checkpoint takes the slow way
  return c;
}

namespace {

// The codes of the bodies last run, by body node (emptied at every collection, which may
// renumber the nodes a code keeps).
struct cache_entry {
  node_t node;
  uint32_t index;
  node_t context;
  uint32_t stamp;
  uint32_t calls;
  code* c;
};
constexpr uint32_t cache_size = 256;
cache_entry cache[cache_size];
uint32_t cache_epoch;
inline cache_entry& entry_of(node_t node) { return cache[(node * 0x9E3779B1u) >> 24]; }

void forget(cache_entry& e) {
  if (e.c) release(e.c);
  e = cache_entry{};
}

void on_collection() {
  for (cache_entry& e : cache) forget(e);
}

[[gnu::noinline]] code* for_body_slow(const cell* body, node_t context) {
  if (cache_epoch != memory::stamp_epoch()) [[unlikely]] {
    for (cache_entry& e : cache) forget(e);
    cache_epoch = memory::stamp_epoch();
  }
  node_t node = series::node_of(body);
  uint32_t index = series::index_of(body);
  uint32_t stamp = memory::buffer_of(node)->stamp;
  cache_entry& e = entry_of(node);
  if (e.node == node && e.index == index && e.context == context) {
    if (e.c && !e.c->stale) return holds(*e.c) ? e.c : nullptr;
    if (!e.c && e.stamp == stamp) {
      if (e.calls == UINT32_MAX) return nullptr;
      ++e.calls;
    } else {
      forget(e);
      e = cache_entry{node, index, context, stamp, 2, nullptr};
    }
  } else {
    forget(e);
    e = cache_entry{node, index, context, stamp, 1, nullptr};
  }
  if (compiled::mode != compiled::tier::always && e.calls < 2) return nullptr;
  code* c = build(body, context);
  if (!c) {
    e.calls = UINT32_MAX;  // nothing to compile: not tried again while the body stays
    return nullptr;
  }
  c->users = 1;
  e.c = c;
  e.stamp = memory::buffer_of(node)->stamp;  // (watching the body moved its stamp)
  return c;
}

}  // namespace

code* for_body(const cell* body, node_t context) {
  node_t node = series::node_of(body);
  const cache_entry& e = entry_of(node);
  code* c = e.c;
  if (c && e.node == node && e.index == series::index_of(body) && e.context == context &&
      memory::watched_writes() == c->seen && memory::watched_value_writes() == c->values_seen &&
      memory::values_moves() == c->moves_seen) [[likely]]
    return c;
  return for_body_slow(body, context);
}

void init_cache() { collector::add_mark_callback(on_collection); }

namespace {

[[noreturn, gnu::noinline]] void changed(const char* what, uint32_t at) {
  std::fprintf(stderr, "kaz: KAZ_VERIFY: %s of a compiled block changed (at %u)\n", what, at);
  std::abort();
}

// The cells a node stands for, read again from its block (`head`, `tail`: the block's cells).
void verify_node(const compiled::tree& t, const node& n, const cell* head, uint32_t tail) {
  auto same = [&](uint32_t at, const cell& expected) {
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
  for (uint32_t i = 0; i < n.kid_count; ++i) verify_node(t, *n.kid[i], head, tail);
}

}  // namespace

void verify(const code& c) {
  const compiled::tree& t = *c.tree;
  for (const compiled::code_block& b : t.blocks) {
    if (!b.node || b.expr_count == 0) continue;
    const series_buffer* s = memory::buffer_of(b.node);
    uint32_t tail = s->cell_count();
    if (tail != b.tail) changed("the length", tail);
    for (uint32_t k = 0; k < b.expr_count; ++k)
      verify_node(t, *t.kid_nodes[b.exprs + k], s->cells(), tail);
  }
}

void find_slots(code& c) {
  for (slot_ref& s : c.slots)
    s.cell_at = memory::buffer_of(s.values)->cells() + s.index;
  c.moves_seen = memory::values_moves();
}

}  // namespace kaz::interp::vm
