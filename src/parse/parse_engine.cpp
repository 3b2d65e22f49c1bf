// The parse engine: a loop over steps that walks nested rule blocks with the rule stack, never
// recursing in C++, so a deep grammar costs stack cells and ends in parse-stack at worst.
#include "core/block_storage.h"
#include "core/context.h"
#include "core/series_cell.h"
#include "datatypes/simple_types.h"
#include "parse/parse.h"
#include "parse/parse_internal.h"
#include "runtime/fire.h"

namespace kaz::parse {

namespace {

/*
 * A block that is a repetition's argument (itself or a word's value) has matched, and the
 * repetition goes on: when nothing traces, the block's frame becomes the next iteration's in
 * place, holding the cells that popping it, renewing the repetition and pushing the argument
 * again would leave, without those steps. Answers false, having changed nothing, where that
 * way must run: a trace callback, a repetition that ends, an argument that is no block now.
 */
bool repeat_in_place(engine& e) {
  if (type_of(&e.callback) != type::none) return false;
  if (e.sp - e.rule_base < 2 * frame_cells || e.bf != e.sp - frame_cells) return false;
  const cell* cells = rule_cells();
  const cell* r = cells + e.sp - 2 * frame_cells;  // the frame below the block's
  if (!is_command_frame(r)) return false;
  int32_t command = frame::command(r);
  if (command != code::repeat && command != code::while_) return false;
  int32_t max = info::max_of(r), count = info::count_of(r) + 1;
  uint32_t at = series::index_of(&e.input);
  uint32_t length = input_tail(e);
  bool progress = at != frame::start(r) || length != frame::start_length(r) ||
                  (command == code::while_ && e.activity != frame::activity(r));
  if (!progress || (max >= 0 && count >= max)) return false;
  uint32_t outer = frame::outer_of(cells + e.bf);
  int32_t arg_pos = frame::rule_pos(r);
  const series_buffer* b = block::buffer_of(cells + outer + 2);
  if (arg_pos < 0 || uint32_t(arg_pos) >= b->cell_count()) return false;
  // Read in place, not copied: a cell copied to the stack and read back in other widths
  // stalls the loads (nothing below allocates, so the pointer stays good).
  const cell* arg = b->cells() + arg_pos;
  cell value;
  if (type_of(arg) == type::word && keyword_of(arg) == kw::not_keyword) {
    value = word_rule(*arg);
    arg = &value;
  }
  if (type_of(arg) != type::block) return false;
  uint32_t index = series::index_of(arg);
  node_t node = series::node_of(arg);
  cell* w = rule_cells_rw();
  frame::renew_iteration(w + e.sp - 2 * frame_cells, count, at, length, e.activity);
  frame::set_rule_pos(w + outer, arg_pos);
  w[e.bf + 1] = frame::positions(int32_t(index) - 1, at, length);
  w[e.bf + 2] = series::make(type::block, node, index);
  return true;
}

// Ends the innermost block frame; the outermost one finishes the call.
step block_end(engine& e, bool ok) {
  if (ok && repeat_in_place(e)) return step::next;
  if (!pop_frame(e)) return step::stop;
  if (e.sp == e.rule_base) {
    e.matched = ok;
    return step::finish;
  }
  return ok ? step::matched : step::failed;
}

// The current alternative failed: the input goes back to where the block started, and the
// rules go on after the next `|`, or the block fails.
step alternative(engine& e) {
  const cell* f = rule_cells() + e.bf;
  series::set_index(&e.input, frame::start(f));
  series_buffer* s = block::buffer_of(f + 2);
  uint32_t length = s->used_bytes() / uint32_t(sizeof(cell));
  for (uint32_t i = uint32_t(rule_pos(e) + 1); i < length; ++i) {
    if (!is_word(s->cells() + i, kw::bar)) continue;
    set_rule_pos(e, int32_t(i));
    return step::next;
  }
  return block_end(e, false);
}

// Undoes what a command frame holds outside the rule stack when it ends without being applied
// (break and reject leave through it).
void abandon(engine& e, const cell* f) {
  cell head = f[0];
  uint32_t start = frame::start(f);
  switch (frame::command(f)) {
    case code::into:
      pop_input(e, &e.input);
      e.fam = family_of(type_of(&e.input));
      e.depth--;
      series::set_index(&e.input, start);
      break;
    case code::collect:
      close_collect(e, &head, false);
      break;
    case code::case_:
      e.op = info::previous_op_of(&head);
      break;
    default:
      break;
  }
}

// break and reject: every frame above the innermost repetition is left, then the repetition
// ends with success (break) or fails (reject). Without a repetition the innermost block ends.
step unwind(engine& e, bool success) {
  uint32_t target = e.rule_base;
  for (uint32_t f = e.sp; f > e.rule_base;) {
    f -= frame_cells;
    const cell* c = rule_cells() + f;
    if (!is_command_frame(c)) continue;
    int32_t command = frame::command(c);
    if (command == code::repeat || command == code::while_) {
      target = f;
      break;
    }
  }
  if (target == e.rule_base) {  // no repetition: the innermost block ends
    while (is_command_frame(rule_cells() + e.sp - frame_cells)) {
      abandon(e, rule_cells() + e.sp - frame_cells);
      if (!pop_frame(e)) return step::stop;
    }
    return block_end(e, success);
  }
  while (e.sp > target) {
    const cell* c = rule_cells() + e.sp - frame_cells;
    if (is_command_frame(c)) abandon(e, c);
    if (!pop_frame(e)) return step::stop;
  }
  return success ? step::matched : step::failed;
}

// The value at the rule position, dispatched by its type.
step dispatch(engine& e) {
  const cell* f = rule_cells() + e.bf;
  int32_t pos = frame::rule_pos(f);
  series_buffer* b = block::buffer_of(f + 2);
  if (pos < 0 || uint32_t(pos) >= b->used_bytes() / uint32_t(sizeof(cell)))
    return step::failed;  // a paren cut the rules short
  cell v = b->cells()[pos];
  if (!fire_event(e, ev::fetch)) return step::stop;
  return dispatch_value(e, v);
}

/*
 * A rule has matched or failed: the command frame on top applies it. A repetition or a to/thru
 * search may run its argument again (step::dispatch with the rule position back on it);
 * otherwise the frame is popped and its own result goes to the frame below, until a block
 * frame takes it.
 */
[[gnu::noinline]] step apply_commands(engine& e, bool ok) {
  for (;;) {
    const cell* c = rule_cells() + e.sp - frame_cells;
    if (!is_command_frame(c)) return ok ? step::next : step::alternative;
    cell head = c[0];
    int32_t arg_pos = frame::rule_pos(c);
    uint32_t start = frame::start(c);
    uint32_t start_length = frame::start_length(c);
    uint32_t activity = frame::activity(c);
    int32_t command = frame::command(c);
    int32_t option = frame::option(c);
    switch (command) {
      case code::repeat:
      case code::while_: {
        int32_t min = info::min_of(&head), max = info::max_of(&head);
        int32_t count = info::count_of(&head);
        if (!ok) {
          series::set_index(&e.input, start);  // the end of the last complete iteration
          ok = count >= min;
          break;
        }
        count++;
        uint32_t length = input_tail(e);
        // An iteration that neither moved nor changed the input would repeat for ever; `while`
        // goes on as long as the iteration ran code that may change what the next one sees.
        bool progress = series::index_of(&e.input) != start || length != start_length ||
                        (command == code::while_ && e.activity != activity);
        if (progress && (max < 0 || count < max)) {
          frame::renew_iteration(rule_cells_rw() + e.sp - frame_cells, count,
                                 series::index_of(&e.input), length, e.activity);
          set_rule_pos(e, arg_pos);
          if (!fire_event(e, ev::iterate)) return step::stop;
          return dispatch(e);
        }
        ok = count >= min || !progress;  // an empty match would repeat up to the minimum
        break;
      }
      case code::to:
      case code::thru: {
        uint32_t attempt = info::attempt_of(&head);
        if (ok) {
          if (command == code::to) series::set_index(&e.input, attempt);
          break;
        }
        if (attempt >= view_of(e).end) {
          series::set_index(&e.input, start);
          break;
        }
        info::set_attempt(rule_cells_rw() + e.sp - frame_cells, ++attempt);
        series::set_index(&e.input, attempt);
        set_rule_pos(e, arg_pos);
        if (!fire_event(e, ev::iterate)) return step::stop;
        return step::dispatch;
      }
      case code::not_:
        series::set_index(&e.input, start);
        ok = !ok;
        break;
      case code::ahead:
        if (ok) series::set_index(&e.input, start);
        break;
      case code::copy:
      case code::set:
        if (ok) set_matched(e, &head, command, start);
        break;
      case code::into: {
        bool whole = ok && series::index_of(&e.input) >= view_of(e).tail;
        pop_input(e, &e.input);
        e.fam = family_of(type_of(&e.input));
        e.depth--;
        series::set_index(&e.input, whole ? start + 1 : start);
        ok = whole;
        break;
      }
      case code::remove:
        if (ok) {
          remove_range(e, start, series::index_of(&e.input));
          series::set_index(&e.input, start);
        }
        break;
      case code::change:
      case code::change_only: {
        cell v;
        int32_t at = rule_pos(e) + 1;
        if (!rule_at(e, at, &v)) {
          cell word;
          word_named("change", &word);
          fire(err::script_parse_rule, &word);
        }
        set_rule_pos(e, at);
        if (!ok) break;
        cell value;
        flow f = command_value(e, &v, &value);
        if (f != flow::normal) return leave(e, f);
        series::set_index(&e.input, change_range(e, start, series::index_of(&e.input), &value,
                                                 command == code::change_only));
        break;
      }
      case code::collect:
        close_collect(e, &head, ok);
        break;
      case code::keep:
        if (ok) keep_range(e, start, series::index_of(&e.input), option != 0);
        break;
      case code::case_:
        e.op = info::previous_op_of(&head);
        break;
      default:
        break;
    }
    if (!pop_frame(e)) return step::stop;
  }
}

// The common case, a block frame on top, is decided inline.
inline step after(engine& e, bool ok) {
  if (!is_command_frame(rule_cells() + e.sp - frame_cells))
    return ok ? step::next : step::alternative;
  return apply_commands(e, ok);
}

// The result of a finished call, pushed in the result slot: the top-level collect's block when
// one ran, else logic!.
flow finish(engine& e) {
  bool ok = e.matched && series::index_of(&e.input) >= view_of(e).end;
  e.matched = ok;
  fire_event(e, ev::end);
  if (e.stopped && e.exit != flow::normal) return e.exit;
  cell* result = stack::at_index(e.result_slot);
  stack::top = result + 1;
  if (type_of(result) != type::block) *result = logic_type::make(ok);
  return flow::normal;
}

flow run(engine& e) {
  step s = push_block_frame(e, &e.rules) ? step::next : step::stop;
  for (;;) {
    switch (s) {
      case step::next: {  // the frame and its block looked up once for the move and the fetch
        cell* f = rule_cells_rw() + e.bf;
        int32_t pos = frame::rule_pos(f) + 1;
        frame::set_rule_pos(f, pos);
        series_buffer* b = block::buffer_of(f + 2);
        if (uint32_t(pos) >= b->used_bytes() / uint32_t(sizeof(cell))) {
          s = block_end(e, true);
          break;
        }
        cell v = b->cells()[pos];
        s = fire_event(e, ev::fetch) ? dispatch_value(e, v) : step::stop;
        break;
      }
      case step::dispatch:
        s = dispatch(e);
        break;
      case step::matched:
        s = after(e, true);
        break;
      case step::failed:
        s = after(e, false);
        break;
      case step::neutral:  // a block frame on top goes on with its next value
        s = after(e, true);
        break;
      case step::alternative:
        s = alternative(e);
        break;
      case step::bar:
        s = block_end(e, true);
        break;
      case step::break_:
      case step::reject:
        s = unwind(e, s == step::break_);
        break;
      case step::finish:
        return finish(e);
      case step::stop: {
        if (e.exit != flow::normal) return e.exit;
        cell* result = stack::at_index(e.result_slot);
        *result = logic_type::make(e.matched);
        stack::top = result + 1;
        return flow::normal;
      }
    }
    if (e.stopped && s != step::stop) s = step::stop;
  }
}

}  // namespace

flow process_rules(const cell* input, const cell* rules, int32_t op, int32_t limit,
                   const cell* callback) {
  engine e{};
  e.input = *input;
  e.fam = family_of(type_of(input));
  e.limit = limit;
  e.op = op;
  e.rules = *rules;
  e.callback = callback ? *callback : none_type::make();
  e.exit = flow::normal;
  e.result_slot = stack::index_of(stack::push_unset());
  open_stacks(e);
  flow f;
  try {
    push_input(e, input);
    f = run(e);
  } catch (...) {
    reset_stacks(e);
    throw;
  }
  reset_stacks(e);
  return f;
}

}  // namespace kaz::parse
