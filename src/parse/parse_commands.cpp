// The rule values and keywords of the parse dialect: what each does when the engine meets it.
// Simple rules match at once; commands push a frame and let the engine run their argument,
// then apply themselves when it has matched (parse_engine.cpp).
#include "core/block_storage.h"
#include "core/context.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/truth.h"
#include "datatypes/simple_types.h"
#include "parse/parse_internal.h"
#include "runtime/fire.h"

namespace kaz::parse {

namespace {

const cell no_info = info::empty();

// The value at an offset from the rule position, if the block has one.
bool peek(const engine& e, int32_t offset, cell* out) { return rule_at(e, rule_pos(e) + offset, out); }

// The argument of a keyword: the next value, the rule position moving onto it; parse-end
// naming the keyword when the block ends first.
cell argument(engine& e, const cell& word) {
  cell* f = rule_cells_rw() + e.bf;
  int32_t pos = frame::rule_pos(f) + 1;
  series_buffer* s = block::buffer_of(f + 2);
  if (uint32_t(pos) >= s->used_bytes() / uint32_t(sizeof(cell))) fire(err::script_parse_end, &word);
  frame::set_rule_pos(f, pos);
  return s->cells()[pos];
}

// A command frame whose argument starts at the rule position; the engine runs it next.
step start_command(engine& e, int32_t command, int32_t option, const cell& info) {
  if (!push_command_frame(e, command, option, &info, rule_pos(e))) return step::stop;
  return step::dispatch;
}

bool is_plain_word(const cell* v) {
  uint32_t t = type_of(v);
  return (t == type::word || t == type::get_word) && keyword_of(v) == kw::not_keyword;
}

// A word's value when it is a series on the input's buffer (the position forms).
bool input_position(const engine& e, const cell& v, cell* out) {
  if (!is_plain_word(&v)) return false;
  cell w = v;
  *out = *context::get_value(&w);
  return on_input(e, out);
}

// A simple rule (literal or datatype), matched by the engine without a frame.
inline bool simple(const cell& r) {
  uint32_t t = type_of(&r);
  return literal_like(t) || is_type_rule(t);
}

// Whether a value reads as a count: an integer!, or a plain word holding one (as count takes it).
bool is_count(const cell* v) {
  if (type_of(v) == type::integer) return true;
  if (type_of(v) != type::word || keyword_of(v) != kw::not_keyword) return false;
  cell w = *v;
  return type_of(context::get_value(&w)) == type::integer;
}

// The last value of the rule that starts at pos, for a count of 0 that skips it: keywords
// take their arguments with them.
int32_t rule_end(const engine& e, int32_t pos) {
  uint32_t owed = 1;
  cell v;
  for (; rule_at(e, pos, &v); ++pos) {
    owed--;
    cell next;
    bool has_next = rule_at(e, pos + 1, &next);
    if (is_count(&v)) {
      if (has_next && is_count(&next)) pos++;
      owed++;
    } else if (type_of(&v) == type::word) {
      switch (keyword_of(&v)) {
        case kw::any: case kw::some: case kw::opt: case kw::while_: case kw::to:
        case kw::thru: case kw::not_: case kw::ahead: case kw::into: case kw::remove:
          owed++;
          break;
        case kw::keep:
          if (has_next && is_word(&next, kw::pick)) pos++;
          owed++;
          break;
        case kw::quote: case kw::if_:
          pos++;
          break;
        case kw::copy: case kw::set: case kw::case_:
          pos++;
          owed++;
          break;
        case kw::collect:
          if (has_next && (is_word(&next, kw::set) || is_word(&next, kw::into) ||
                           is_word(&next, kw::after)))
            pos += 2;
          owed++;
          break;
        case kw::insert: {
          if (has_next && is_word(&next, kw::only)) {
            pos++;
            has_next = rule_at(e, pos + 1, &next);
          }
          cell mark;
          if (has_next && input_position(e, next, &mark)) pos++;  // insert position value
          owed++;
          break;
        }
        case kw::change:
          if (has_next && is_word(&next, kw::only)) pos++;
          owed += 2;
          break;
        default:
          break;
      }
    }
    if (owed == 0) return pos;
  }
  return pos - 1;
}

// ---------------------------------------------------------------------------------------------
// Repetitions: any, some, opt, while and counts.

// A simple rule repeated at the position; on success the input moves past the matches.
bool repeat_simple(engine& e, const cell& r, int32_t min, int32_t max) {
  uint32_t start = series::index_of(&e.input), pos = start;
  int32_t n = match_repeat(e, &r, max, pos);
  bool ok = n >= min || (n > 0 && pos == start);  // an empty match repeats up to the minimum
  if (ok) series::set_index(&e.input, pos);
  return ok;
}

step repeat_rule(engine& e, const cell& arg, int32_t min, int32_t max, int32_t command) {
  cell r = arg;
  if (type_of(&arg) == type::word) {
    kw k = keyword_of(&arg);
    if (k == kw::skip) {
      view in = view_of(e);
      uint32_t pos = series::index_of(&e.input);
      uint32_t left = pos < in.end ? in.end - pos : 0;
      uint32_t n = max >= 0 && uint32_t(max) < left ? uint32_t(max) : left;
      bool ok = n >= uint32_t(min);
      if (ok) series::set_index(&e.input, pos + n);
      return terminal(e, ok);
    }
    if (k == kw::not_keyword) r = word_rule(arg);
  }
  if (simple(r)) return terminal(e, repeat_simple(e, r, min, max));
  cell counts = info::counts(min, max);
  return start_command(e, command, 0, counts);
}

step repetition(engine& e, const cell& word, int32_t min, int32_t max, int32_t command) {
  cell arg = argument(e, word);
  return repeat_rule(e, arg, min, max, command);
}

// `n rule` and `n m rule`.
[[gnu::noinline]] step count(engine& e, const cell& n_cell) {
  int32_t n = integer_type::value_of(&n_cell);
  if (n < 0) fire(err::script_out_of_range, &n_cell);
  cell next;
  if (!peek(e, 1, &next)) fire(err::script_parse_rule, &n_cell);
  int32_t max = n;
  cell m = next;
  if (type_of(&m) == type::word && keyword_of(&m) == kw::not_keyword) {
    cell value = *context::get_value(&m);
    if (type_of(&value) == type::integer) m = value;
  }
  if (type_of(&m) == type::integer) {
    max = integer_type::value_of(&m);
    if (max < 0) fire(err::script_out_of_range, &m);
    if (max < n) fire(err::script_parse_rule, &n_cell);
    set_rule_pos(e, rule_pos(e) + 1);
    if (!peek(e, 1, &next)) fire(err::script_parse_rule, &n_cell);
  }
  set_rule_pos(e, rule_pos(e) + 1);
  if (max == 0) {  // the rule is skipped without matching
    set_rule_pos(e, rule_end(e, rule_pos(e)));
    return step::matched;
  }
  return repeat_rule(e, next, n, max, code::repeat);
}

// ---------------------------------------------------------------------------------------------
// Searching: to and thru.

[[gnu::noinline]] step to_thru(engine& e, const cell& word, bool thru) {
  cell arg = argument(e, word);
  cell r = arg;
  if (type_of(&arg) == type::word) {
    kw k = keyword_of(&arg);
    if (k == kw::end) {
      series::set_index(&e.input, view_of(e).end);
      return terminal(e, true);
    }
    if (k == kw::not_keyword) r = word_rule(arg);
  }
  if (simple(r)) {
    uint32_t pos = series::index_of(&e.input);
    bool ok = find_value(e, &r, thru, pos);
    if (ok) series::set_index(&e.input, pos);
    return terminal(e, ok);
  }
  // Any other rule is tried at each position in turn.
  cell attempt = info::attempt(series::index_of(&e.input));
  return start_command(e, thru ? code::thru : code::to, 0, attempt);
}

// ---------------------------------------------------------------------------------------------
// Commands with a word and a rule, and into.

/*
 * copy or set of any, some or opt with a simple rule (`copy w some alpha`), or of to or thru
 * with a literal rule or end (`copy a to #","`), when nothing traces: the rule is matched and
 * the command applied at once, as its frame would, without pushing one. `arg` is at rule
 * position `at`, `rule` the value after it (null past the block's end). Answers false, having
 * changed nothing, for every other case (the frame's way).
 */
bool direct_word_command(engine& e, const cell& target, const cell& arg, const cell* rule,
                         int32_t at, int32_t command, step& s) {
  if (type_of(&e.callback) != type::none || type_of(&arg) != type::word) return false;
  int32_t min = 0, max = 0;
  kw k = keyword_of(&arg);
  bool search = k == kw::to || k == kw::thru;
  switch (k) {
    case kw::any: min = 0, max = -1; break;
    case kw::some: min = 1, max = -1; break;
    case kw::opt: min = 0, max = 1; break;
    case kw::to: case kw::thru: break;
    default: return false;
  }
  if (e.sp + frame_cells > stack_limit) return false;  // the frame's way fires parse-stack
  if (!rule) return false;
  cell r = *rule;
  bool to_end = false;
  if (type_of(&r) == type::word) {
    kw rk = keyword_of(&r);
    if (search && rk == kw::end)
      to_end = true;
    else if (rk != kw::not_keyword)
      return false;
    else
      r = word_rule(r);
  }
  // A search takes a literal (a datatype's search may raise, which the frame's way does).
  if (!to_end && (search ? !literal_like(type_of(&r)) : !simple(r))) return false;
  uint32_t start = series::index_of(&e.input);
  set_rule_pos(e, at + 1);
  bool ok;
  if (!search) {
    ok = repeat_simple(e, r, min, max);
  } else if (to_end) {
    series::set_index(&e.input, view_of(e).end);
    ok = true;
  } else {
    uint32_t pos = start;
    ok = find_value(e, &r, k == kw::thru, pos);
    if (ok) series::set_index(&e.input, pos);
  }
  e.matched = ok;
  if (ok) set_matched(e, &target, command, start);
  s = ok ? step::matched : step::failed;
  return true;
}

// copy and set: the word, the rule after it and, for the direct way, that rule's own argument
// are read with one look-up of the rule block.
step word_command(engine& e, const cell& word, int32_t command) {
  cell target, arg, rule;
  bool has_rule;
  int32_t at;
  {
    const cell* f = rule_cells() + e.bf;
    const series_buffer* b = block::buffer_of(f + 2);
    uint32_t length = b->cell_count();
    at = frame::rule_pos(f) + 1;  // the word
    if (uint32_t(at) >= length) fire(err::script_parse_end, &word);
    target = b->cells()[at];
    if (type_of(&target) != type::word) fire(err::script_parse_end, &word);
    if (uint32_t(++at) >= length) fire(err::script_parse_end, &word);
    arg = b->cells()[at];
    has_rule = uint32_t(at) + 1 < length;
    if (has_rule) rule = b->cells()[at + 1];
  }
  step s;
  if (direct_word_command(e, target, arg, has_rule ? &rule : nullptr, at, command, s)) return s;
  set_rule_pos(e, at);
  return start_command(e, command, 0, target);
}

[[gnu::noinline]] step case_command(engine& e, const cell& word) {
  cell w = argument(e, word);
  if (type_of(&w) != type::word) fire(err::script_parse_end, &word);
  cell value = *context::get_value(&w);
  argument(e, word);
  cell previous = info::previous_op(e.op);
  step s = start_command(e, code::case_, 0, previous);
  e.op = is_false(&value) ? 0 : 2;
  return s;
}

[[gnu::noinline]] step into(engine& e, const cell& word) {
  if (e.fam != family::block) {
    cell input = e.input;
    fire(err::script_parse_block, &input);
  }
  cell arg = argument(e, word);
  cell rules = arg;
  if (type_of(&arg) == type::word) rules = *context::get_value(&arg);
  if (type_of(&rules) != type::block) fire(err::script_parse_end, &word);
  view in = view_of(e);
  uint32_t pos = series::index_of(&e.input);
  if (pos >= in.end) return terminal(e, false);
  cell inner = reinterpret_cast<const cell*>(in.base)[pos];
  uint32_t t = type_of(&inner);
  if (!is_any_block(t) && !is_any_string(t) && t != type::binary) return terminal(e, false);
  if (!push_command_frame(e, code::into, 0, &no_info, rule_pos(e))) return step::stop;
  push_input(e, &e.input);
  e.input = inner;
  e.fam = family_of(t);
  e.depth++;
  return push_block_frame(e, &rules) ? step::next : step::stop;
}

// ---------------------------------------------------------------------------------------------
// Changing the input.

[[gnu::noinline]] step remove(engine& e, const cell& word) {
  cell arg = argument(e, word);
  if (type_of(&arg) == type::path) fire(err::script_parse_rule, &arg);
  cell mark;
  if (input_position(e, arg, &mark)) {
    uint32_t from = series::index_of(&mark), to = series::index_of(&e.input);
    if (from > to) std::swap(from, to);
    remove_range(e, from, to);
    series::set_index(&e.input, from);
    return terminal(e, true);
  }
  return start_command(e, code::remove, 0, no_info);
}

[[gnu::noinline]] step insert(engine& e, const cell& word) {
  cell v = argument(e, word);
  bool only = is_word(&v, kw::only);
  if (only) v = argument(e, word);
  uint32_t at = series::index_of(&e.input);
  cell mark;
  if (input_position(e, v, &mark)) {
    cell next;
    if (!peek(e, 1, &next)) fire(err::script_parse_rule, &v);
    at = series::index_of(&mark);
    v = argument(e, word);
  }
  cell value;
  flow f = command_value(e, &v, &value);
  if (f != flow::normal) return leave(e, f);
  uint32_t n = insert_at(e, at, &value, only);
  // The position stays on the same input.
  if (at <= series::index_of(&e.input)) series::set_index(&e.input, series::index_of(&e.input) + n);
  return terminal(e, true);
}

[[gnu::noinline]] step change(engine& e, const cell& word) {
  cell v;
  if (!peek(e, 1, &v)) fire(err::script_parse_rule, &word);
  argument(e, word);
  bool only = is_word(&v, kw::only);
  if (only) {
    if (!peek(e, 1, &v)) fire(err::script_parse_rule, &word);
    argument(e, word);
  }
  if (type_of(&v) == type::path) fire(err::script_parse_rule, &v);
  cell mark;
  if (input_position(e, v, &mark)) {
    cell x;
    if (!peek(e, 1, &x)) fire(err::script_parse_rule, &v);
    argument(e, word);
    cell value;
    flow f = command_value(e, &x, &value);
    if (f != flow::normal) return leave(e, f);
    uint32_t from = series::index_of(&mark), to = series::index_of(&e.input);
    if (from > to) std::swap(from, to);
    series::set_index(&e.input, change_range(e, from, to, &value, only));
    return terminal(e, true);
  }
  return start_command(e, only ? code::change_only : code::change, 0, no_info);
}

// ---------------------------------------------------------------------------------------------
// collect and keep.

[[gnu::noinline]] step collect(engine& e, const cell& word) {
  cell arg = argument(e, word);
  uint32_t kind = target::block;
  cell target_word = none_type::make();
  cell next;
  bool named = is_word(&arg, kw::set) || is_word(&arg, kw::into) || is_word(&arg, kw::after);
  if (named && peek(e, 1, &next) && type_of(&next) == type::word) {
    kind = is_word(&arg, kw::set) ? target::set : is_word(&arg, kw::into) ? target::into
                                                                          : target::after;
    target_word = argument(e, word);
    argument(e, word);
  }
  cell info = open_collect(e, kind, &target_word);
  return start_command(e, code::collect, 0, info);
}

[[gnu::noinline]] step keep(engine& e, const cell& word) {
  if (e.collects == 0) fire(err::script_parse_keep);
  cell arg = argument(e, word);
  bool pick = is_word(&arg, kw::pick);
  if (pick) arg = argument(e, word);
  if (type_of(&arg) == type::paren) {
    cell value;
    flow f = eval_paren(e, &arg, &value);
    if (f != flow::normal) return leave(e, f);
    keep_value(e, &value, pick);
    return terminal(e, true);
  }
  return start_command(e, code::keep, pick ? 1 : 0, no_info);
}

}  // namespace

step terminal(engine& e, bool ok) {
  e.matched = ok;
  if (!fire_event(e, ev::match)) return step::stop;
  return ok ? step::matched : step::failed;
}

void bad_word_rule(const cell& word) {
  cell w = word;
  fire(err::script_parse_rule, &w);
}

// The rule values other than keywords and blocks, out of line: the common ones stay light.
step dispatch_other(engine& e, cell rule) {
  switch (type_of(&rule)) {
    case type::word:  // not a keyword: its value, which is no word (one level only)
      return dispatch_value(e, word_rule(rule));
    case type::set_word: {
      cell here = e.input;
      context::set_value(&rule, &here);
      return step::matched;
    }
    case type::get_word: {
      cell there = *context::get_value(&rule);
      if (!on_input(e, &there)) fire(err::script_parse_invalid_ref, &rule);
      series::set_index(&e.input, series::index_of(&there));
      return step::matched;
    }
    case type::paren: {
      flow f = eval_paren(e, &rule, nullptr);
      if (f != flow::normal) return leave(e, f);
      // The paren may have changed the rules: the position stays within them.
      int32_t last = int32_t(rule_length(e)) - 1;
      if (rule_pos(e) > last) set_rule_pos(e, last);
      if (!fire_event(e, ev::paren)) return step::stop;
      return step::neutral;
    }
    case type::integer:
      return count(e, rule);
    case type::datatype_:
    case type::typeset: {
      uint32_t pos = series::index_of(&e.input);
      bool ok = match_type(e, &rule, pos);
      if (ok) series::set_index(&e.input, pos);
      return terminal(e, ok);
    }
    case type::path:
      fire(err::script_parse_rule, &rule);
    default: {
      uint32_t pos = series::index_of(&e.input);
      bool ok = match_literal(e, &rule, pos);
      if (ok) series::set_index(&e.input, pos);
      return terminal(e, ok);
    }
  }
}

// The less common keywords' helpers are out of line (noinline), so that this switch stays light.
namespace {

// The keywords other than the repetitions, copy and set, out of line: keyword() then keeps no
// registers of theirs.
[[gnu::noinline]] step other_keyword(engine& e, kw k, const cell& word) {
  switch (k) {
    case kw::bar:
      return step::bar;
    case kw::skip: {
      bool ok = series::index_of(&e.input) < view_of(e).end;
      if (ok) series::set_index(&e.input, series::index_of(&e.input) + 1);
      return terminal(e, ok);
    }
    case kw::end:
      return terminal(e, series::index_of(&e.input) >= view_of(e).end);
    case kw::none:
      return terminal(e, true);
    case kw::fail:
      return terminal(e, false);
    case kw::break_:
      return step::break_;
    case kw::reject:
      return step::reject;
    case kw::while_:
      return repetition(e, word, 0, -1, code::while_);
    case kw::to:
    case kw::thru:
      return to_thru(e, word, k == kw::thru);
    case kw::not_:
    case kw::ahead:
      argument(e, word);
      return start_command(e, k == kw::not_ ? code::not_ : code::ahead, 0, no_info);
    case kw::quote: {
      cell v = argument(e, word);
      uint32_t pos = series::index_of(&e.input);
      bool ok = match_literal(e, &v, pos);
      if (ok) series::set_index(&e.input, pos);
      return terminal(e, ok);
    }
    case kw::if_: {
      cell p = argument(e, word);
      if (type_of(&p) != type::paren) fire(err::script_parse_end, &word);
      cell value;
      flow f = eval_paren(e, &p, &value);
      if (f != flow::normal) return leave(e, f);
      return terminal(e, is_true(&value));
    }
    case kw::case_:
      return case_command(e, word);
    case kw::into:
      return into(e, word);
    case kw::remove:
      return remove(e, word);
    case kw::insert:
      return insert(e, word);
    case kw::change:
      return change(e, word);
    case kw::collect:
      return collect(e, word);
    case kw::keep:
      return keep(e, word);
    default:
      return dispatch_value(e, word_rule(word));
  }
}

}  // namespace

step keyword(engine& e, kw k, const cell& word) {
  switch (k) {
    case kw::any:
      return repetition(e, word, 0, -1, code::repeat);
    case kw::some:
      return repetition(e, word, 1, -1, code::repeat);
    case kw::opt:
      return repetition(e, word, 0, 1, code::repeat);
    case kw::copy:
      return word_command(e, word, code::copy);
    case kw::set:
      return word_command(e, word, code::set);
    default:
      return other_keyword(e, k, word);
  }
}

}  // namespace kaz::parse
