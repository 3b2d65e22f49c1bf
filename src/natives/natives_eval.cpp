// Evaluation, binding and non-local natives, and the function makers.
#include <initializer_list>
#include <string_view>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/error.h"
#include "core/function.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/truth.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/map.h"
#include "datatypes/simple_types.h"
#include "eval/interpreter.h"
#include "eval/leaf_values.h"
#include "eval/trace.h"
#include "loader/lexer_transcode.h"
#include "natives/natives.h"
#include "runtime/fire.h"

namespace kaz::natives {

namespace {

using builtin::arg;
using builtin::ref;
using builtin::ref_arg;
using builtin::set_unset;

// True only for the four word kinds listed; any other datatype answers false.
bool is_word_like(uint32_t t) {
  return t == type::word || t == type::set_word || t == type::get_word || t == type::lit_word;
}

// Makes a function! from spec and body into the result slot.
void make_function(cell* spec, cell* body) {
  // Working copies are taken so clamp_head never changes the caller's cells; the flags
  // validate_spec finds in the spec go into the made function with spec and body.
  cell s = *spec;
  cell b = *body;
  block::clamp_head(&s);
  block::clamp_head(&b);
  uint32_t flags = kaz::function::validate_spec(&s);
  cell f;
  kaz::function::make_value(&f, &s, &b, 0, 0, flags);
  stack::set_result_only(&f);
}

}  // namespace

namespace {

flow do_value_of(const int32_t* refs);

// Calls the library function `name` in a function frame with the given arguments (null: none!);
// its result is left in the result slot.
flow call_library(std::string_view name_text, std::initializer_list<const cell*> args) {
  cell name;
  // The name is interned as a global word and looked up there; anything but a function! under it
  // raises a no-value error.
  context::intern_global(symbol::make(name_text), &name);
  cell fn = *context::get_value(&name);
  if (type_of(&fn) != type::function) fire(err::script_no_value, &name);
  // The arguments are pushed in order into an interpreted function frame; a null entry becomes
  // none.
  stack::open_interpreted_function_frame(&name);
  for (const cell* a : args) {
    if (a)
      stack::push(a);
    else
      stack::push_none();
  }
  flow f = interp::call_with_arguments(&fn, &name);
  // As with the loops, any flow other than normal drops the frame and is passed up.
  if (f != flow::normal) {
    stack::close_frame_dropping();
    return f;
  }
  // A normal end makes the library function's frame result the native's result, alone on the
  // stack.
  stack::close_frame_to_result();
  stack::top = stack::arguments + 1;
  return flow::normal;
}

// A script file or URL runs through the library's do-file (no trace callback, the /args value).
flow do_file(const cell* source, const cell* args) {
  // The null entry is the trace callback, passed as none.
  return call_library("do-file", {source, nullptr, args});
}

// The preprocessor's expand-directives over a block (changed in place); the expanded block is
// left in the result slot.
flow expand_directives(const cell* code) { return call_library("expand-directives", {code}); }

// Text to do is loaded into a block, kept in the result slot while it runs.
void load_into_result(const cell* text) {
  cell* out = stack::reserve_cell();
  // transcode writes the loaded block into a freshly reserved cell, which is then copied into the
  // result slot; do_value_of reads the block back from there through its value argument.
  lexer::transcode(text, -1, lexer::scan_options{}, out);
  *stack::arguments = *out;
  stack::top = stack::arguments + 1;
}

}  // namespace

flow do_(const int32_t* refs) {
  // Without /trace, do is just do_value_of.
  if (!ref(refs, do__ref::trace)) return do_value_of(refs);
  cell callback = *ref_arg(refs, do__ref::trace);
  stack::set_body_bit();
  // trace::start may decline; stop is called only when it started, whether do ends normally or by
  // an exception.
  bool started = trace::start(&callback);
  flow f;
  try {
    f = do_value_of(refs);
  } catch (...) {
    if (started) trace::stop();
    throw;
  }
  if (started) trace::stop();
  return f;
}

namespace {

flow do_value_of(const int32_t* refs) {
  cell value = *arg(do__arg::value);
  uint32_t t = type_of(&value);
  // A string is loaded into a block first and then done as that block.
  if (t == type::string) {
    load_into_result(&value);
    value = *arg(do__arg::value);
    t = type::block;
  }
  bool code_block = t == type::block || t == type::paren || t == type::hash;
  // /expand runs the preprocessor only on code: block, paren and hash values.
  if (ref(refs, do__ref::expand) && code_block) {
    // A hash! is expanded as the block it holds, then indexed again.
    cell code = value;
    if (t == type::hash) set_type(&code, type::block);
    flow f = expand_directives(&code);
    if (f != flow::normal) return f;
    if (t == type::hash) {
      // After the in-place expansion, the hash's index is rebuilt and the value written back into
      // its argument slot.
      block::hash_changed(&value);
      *arg(do__arg::value) = value;
    }
    // Read again from the argument slot, since the expansion changed the code in place.
    value = *arg(do__arg::value);
    t = type_of(&value);
  }
  // /next evaluates one expression from the value's position; the word gets the series at the
  // index eval_next moved to, and the result slot keeps what eval_next left there. A value that is
  // not code raises invalid-arg.
  if (ref(refs, do__ref::next)) {  // /next position
    cell word = *ref_arg(refs, do__ref::next);
    if (!code_block) fire(err::script_invalid_arg, &value);
    uint32_t index = series::index_of(&value);
    flow f = interp::eval_next(&value, index);
    if (f != flow::normal) return f;
    cell moved = value;
    series::set_index(&moved, index);
    context::set_value(&word, &moved);
    stack::top = stack::arguments + 1;
    return flow::normal;
  }
  switch (t) {
    case type::block:
    case type::paren:
    case type::hash:
      return interp::eval_block(&value, true);
    case type::error:
      // An error! value is raised rather than returned.
      error::raise(&value);
    case type::file:
    case type::url:
      // Files and URLs run through the library's do-file, which receives the /args value.
      return do_file(&value, ref_arg(refs, do__ref::args));
    default: {
      // Any other value goes through do_value, and the last value it pushed becomes the answer.
      flow f = interp::do_value(&value);
      if (f != flow::normal) return f;
      *stack::arguments = *stack::last_value();
      stack::top = stack::arguments + 1;
      return flow::normal;
    }
  }
}

}  // namespace

namespace {

// The block reduce or compose made is the result; with /into (refinement number `into`) its values
// are inserted into the target, which is the result.
flow answer_made_block(const cell* made, const int32_t* refs, int into) {
  cell r = *made;
  if (!ref(refs, into)) {
    stack::set_result_only(&r);
    return flow::normal;
  }
  // Each value of the made block is inserted into the target in turn, and the answer is the target
  // cell, not the made block.
  cell out = *ref_arg(refs, into);
  int32_t n = block::rs_length(&r);
  for (int32_t i = 0; i < n; ++i) {
    cell v = *(block::rs_head(&r) + i);
    block::insert_value(&out, &v, true, false);
  }
  stack::set_result_only(&out);
  return flow::normal;
}

}  // namespace

flow reduce(const int32_t* refs) {
  cell value = *arg(reduce_arg::value);
  // A value that is not a block is not evaluated: with /into it is inserted into the target, which
  // becomes the answer; without /into nothing is written, so the result slot keeps what it holds.
  if (type_of(&value) != type::block) {
    if (ref(refs, reduce_ref::into)) {
      cell out = *ref_arg(refs, reduce_ref::into);
      block::insert_value(&out, &value, true, false);
      stack::set_result_only(&out);
    }
    return flow::normal;
  }
  int32_t len = block::rs_length(&value);
  // Room for every source value, at least one cell for an empty block.
  cell* result = block::push_only(len > 0 ? static_cast<uint32_t>(len) : 1);
  uint32_t result_index = stack::index_of(result);
  interp::cursor c(&value);
  // The made block's node and whether leaves may be taken as they stand, read again after
  // anything is evaluated (a collection may renumber the node, code may start a trace).
  node_t out = series::node_of(result);
  bool leaves = !trace::active && stack::top + 1 < stack::limit;
  // Leaves are written in the room past the tail, which moves over them before anything is
  // evaluated and at the end (nothing allocates meanwhile). (a block!: no hash to keep)
  series_buffer* s = memory::buffer_of(out);
  cell* w = s->cells_tail_rw();
  // room counts the whole cells that fit past the tail without the buffer growing.
  uint32_t room = (s->size - s->tail) / uint32_t(sizeof(cell)), written = 0;
  while (!c.at_tail()) {
    // A leaf that no operator follows: its value, as evaluating it would push it (where the
    // push would find room), without the push.
    if (leaves && written < room) {
      // take_leaf answers the value directly, or null when the value needs evaluating; only then
      // is the slow path below taken.
      if (const cell* v = interp::take_leaf(c)) {
        w[written++] = *v;
        continue;
      }
    }
    // The leaves written so far join the block before anything is evaluated, so appends land after
    // them: reduce [1 2 + 3 4] takes 1 as a leaf, commits it, evaluates 2 + 3 and appends 5, then
    // takes 4, making [1 5 4].
    s->tail += written * uint32_t(sizeof(cell));
    uint32_t mark = stack::index_of(stack::top);
    flow f = interp::eval_operand(c, false);
    if (f != flow::normal) return f;
    c.refresh();
    cell v = *stack::last_value();
    stack::top = stack::at_index(mark);
    // The node is read again from the stack cell, since evaluation may have renumbered it.
    out = series::node_of(stack::at_index(result_index));
    leaves = !trace::active && stack::top + 1 < stack::limit;
    *memory::append_cell(out) = v;
    // Buffer, write pointer and room are taken anew after the append, which may have grown the
    // buffer.
    s = memory::buffer_of(out);
    w = s->cells_tail_rw();
    room = (s->size - s->tail) / uint32_t(sizeof(cell));
    written = 0;
  }
  // Commits the leaves written since the last evaluation.
  s->tail += written * uint32_t(sizeof(cell));
  cell r = *stack::at_index(result_index);
  if (!ref(refs, reduce_ref::into)) {
    stack::set_result_only(&r);
    return flow::normal;
  }
  return answer_made_block(&r, refs, reduce_ref::into);
}

namespace {

flow compose_into(cell* target, const cell* source, bool deep, bool only) {
  cell src = *source;
  for (int32_t i = 0; i < block::rs_length(&src); ++i) {
    cell v = *(block::rs_head(&src) + i);
    uint32_t t = type_of(&v);
    if (t == type::paren) {
      // An empty paren adds nothing.
      if (block::rs_length(&v) <= 0) continue;
      flow f = interp::eval_block(&v, false);
      if (f != flow::normal) return f;
      cell r = *stack::last_value();
      stack::top--;
      uint32_t rt = type_of(&r);
      // An unset value adds nothing; a block is spliced unless /only: compose [a ([b c])] gives [a
      // b c], and with /only [a [b c]].
      if (rt == type::unset) continue;
      if (rt == type::block && !only) {
        int32_t n = block::rs_length(&r);
        for (int32_t k = 0; k < n; ++k) {
          cell x = *(block::rs_head(&r) + k);
          block::append_copy(target, &x);
        }
        continue;
      }
      block::append_copy(target, &r);
    } else if (t == type::block && deep) {
      // With /deep each nested block is composed into a new block on the stack, which then takes
      // the nested block's header; without /deep it is copied as it stands.
      cell* nested = block::push_only(static_cast<uint32_t>(block::rs_length(&v) + 1));
      uint32_t ni = stack::index_of(nested);
      flow f = compose_into(nested, &v, deep, only);
      if (f != flow::normal) return f;
      cell made = *stack::at_index(ni);
      made.header = v.header;
      stack::top = stack::at_index(ni);
      block::append_copy(target, &made);
    } else {
      block::append_copy(target, &v);
    }
  }
  return flow::normal;
}

}  // namespace

flow compose(const int32_t* refs) {
  cell value = *arg(compose_arg::value);
  // A value that is not a block raises an expect-value error naming block! and the type given.
  if (type_of(&value) != type::block) {
    cell expected = datatype_type::make(type::block);
    cell got = datatype_type::make(type_of(&value));
    fire(err::script_expect_val, &expected, &got);
  }
  bool deep = ref(refs, compose_ref::deep);
  bool only = ref(refs, compose_ref::only);
  // Room for the source's values plus one.
  cell* result = block::push_only(static_cast<uint32_t>(block::rs_length(&value) + 1));
  uint32_t ri = stack::index_of(result);
  flow f = compose_into(result, &value, deep, only);
  if (f != flow::normal) return f;
  cell r = *stack::at_index(ri);
  return answer_made_block(&r, refs, compose_ref::into);
}

flow get(const int32_t* refs) {
  cell w = *arg(get_arg::word);
  uint32_t t = type_of(&w);
  // A path is read by wrapping it as a get-path in a one-value block and evaluating it from just
  // after that value, with /case passed on.
  if (is_any_path(t)) {
    cell code;
    block::init_cell(&code, 1);
    cell* holder = stack::push(&code);
    cell gp = w;
    gp.header = (gp.header & ~type_mask) | type::get_path;
    block::append_copy(holder, &gp);
    interp::cursor c(holder);
    c.pos = 1;
    flow f = interp::eval_path(c, &gp, false, true, ref(refs, get_ref::case_));
    if (f != flow::normal) return f;
    stack::set_result_only(stack::last_value());
    return flow::normal;
  }
  // An object, error or port answers a new block of its context's values, in context order.
  if (t == type::object || t == type::error || t == type::port) {
    node_t ctx = object::context_of(&w);
    uint32_t n = context::size(ctx);
    cell* result = block::push_only(n ? n : 1);
    uint32_t ri = stack::index_of(result);
    for (uint32_t i = 0; i < n; ++i) {
      cell v = context::values(ctx)[i];
      block::append_copy(stack::at_index(ri), &v);
    }
    stack::set_result_only(stack::at_index(ri));
    return flow::normal;
  }
  const cell* v = context::get_value(&w);
  // An unset value raises no-value unless /any is given.
  if (type_of(v) == type::unset && !ref(refs, get_ref::any)) fire(err::script_no_value, &w);
  stack::set_result_only(v);
  return flow::normal;
}

// A block of a map's live keys and values, in order, pushed on the stack.
static cell* live_pairs(const cell* m) {
  node_t entries = map::entries_of(m);
  uint32_t n = memory::buffer_of(entries)->length();
  cell* out = block::push_only(n ? n : 1);
  // Entries hold keys and values in alternating cells and are read two at a time; a trailing odd
  // cell is never read.
  for (uint32_t i = 0; i + 1 < n; i += 2) {
    cell key = memory::buffer_of(entries)->cells()[i];
    cell value = memory::buffer_of(entries)->cells()[i + 1];
    if (value.header == 0) continue;  // a removed pair
    map::give_out_key(&key);
    block::append_copy(out, &key);
    block::append_copy(out, &value);
  }
  return out;
}

flow set(const int32_t* refs) {
  cell target = *arg(set_arg::word);
  cell value = *arg(set_arg::value);
  bool any = ref(refs, set_ref::any);
  bool only = ref(refs, set_ref::only);
  bool some = ref(refs, set_ref::some);
  uint32_t t = type_of(&target);
  // An unset value raises need-value unless /any is given, whatever the target.
  if (type_of(&value) == type::unset && !any) fire(err::script_need_value, &target);
  if (is_any_word(t)) {
    context::set_value(&target, &value);
  } else if (t == type::block) {
    int32_t n = block::rs_length(&target);
    cell spread_value = value;
    // Without /only a map is spread as its live key and value pairs, and any block type value by
    // value; otherwise every word gets the whole value.
    if (!only && type_of(&value) == type::map) spread_value = *live_pairs(&value);
    bool spread = !only && is_any_block(type_of(&spread_value));
    // All targets are checked before any is set, so a non-word entry or an unset value raises an
    // error with no word changed.
    for (int32_t i = 0; i < n; ++i) {
      const cell* w = block::rs_head(&target) + i;
      if (!is_word_like(type_of(w))) fire(err::script_invalid_arg, w);
      if (spread && !any) {
        if (i < block::rs_length(&spread_value) &&
            type_of(block::rs_head(&spread_value) + i) == type::unset)
          fire(err::script_need_value, w);
      }
    }
    for (int32_t i = 0; i < n; ++i) {
      cell w = *(block::rs_head(&target) + i);
      cell v;
      // Words past the end of the values get none: set [a b c] [1 2] sets c to none.
      if (spread) {
        if (i < block::rs_length(&spread_value))
          v = *(block::rs_head(&spread_value) + i);
        else
          v.header = type::none;
      } else {
        v = value;
      }
      // /some leaves unchanged any word whose value would be none.
      if (some && type_of(&v) == type::none) continue;
      context::set_value(&w, &v);
    }
  } else if (is_any_path(t)) {
    // A path is set by wrapping it as a set-path in a block and evaluating from just after it,
    // with the value already pushed so it is taken literally.
    cell code;
    block::init_cell(&code, 2);
    cell* holder = stack::push(&code);
    cell sp = target;
    sp.header = (sp.header & ~type_mask) | type::set_path;
    block::append_copy(holder, &sp);
    cell quoted = value;
    block::append_copy(holder, &quoted);
    cell h = *holder;
    interp::cursor c(&h);
    // The value is taken literally: evaluate the set-path with the value already pushed.
    stack::push(&value);
    c.pos = 1;
    flow f = interp::eval_path(c, &sp, true, false, ref(refs, set_ref::case_));
    if (f != flow::normal) return f;
  } else if (t == type::object || t == type::error) {
    // Objects and errors take their values through object::set_values with the same refinements;
    // other target types change nothing.
    object::set_values(&target, &value, any, only, some);
  }
  // The answer is the value given, whatever the target.
  stack::set_result_only(&value);
  return flow::normal;
}

flow unset(const int32_t*) {
  cell target = *arg(unset_arg::word);
  cell none = unset_type::make();
  // A word is set to unset; for any other target its values are walked and only plain words are
  // unset, the rest skipped.
  if (type_of(&target) == type::word) {
    context::set_value(&target, &none);
  } else {
    for (int32_t i = 0; i < block::rs_length(&target); ++i) {
      cell w = *(block::rs_head(&target) + i);
      if (type_of(&w) == type::word) context::set_value(&w, &none);
    }
  }
  set_unset();
  return flow::normal;
}

flow value_q(const int32_t*) {
  cell v = *arg(value_q_arg::value);
  bool result;
  if (is_word_like(type_of(&v))) {
    const cell* value = nullptr;
    // A word with no context or with the unbound index answers false, as does one whose context
    // has no values.
    if (word::context_of(&v) && word::index_of(&v) != word::unbound_index) {
      const cell* vals = context::values(word::context_of(&v));
      if (vals) value = vals + word::index_of(&v);
    }
    result = value && type_of(value) != type::unset;
  } else {
    // A value that is not a word answers true unless it is unset.
    result = type_of(&v) != type::unset;
  }
  cell r = logic_type::make(result);
  stack::set_result_only(&r);
  return flow::normal;
}

flow bind(const int32_t* refs) {
  cell target = *arg(bind_arg::word);
  cell ctx_value = *arg(bind_arg::context);
  node_t ctx = 0;
  uint32_t ct = type_of(&ctx_value);
  // The context comes from a word's binding, from an object, error or port, or from a function's
  // own context; anything else leaves ctx zero and raises not-in-context.
  if (is_any_word(ct)) {
    ctx = word::context_of(&ctx_value);
  } else if (ct == type::object || ct == type::error || ct == type::port ||
             ct == type::function) {
    ctx = ct == type::function ? kaz::function::own_context_of(&ctx_value)
                               : object::context_of(&ctx_value);
  }
  if (!ctx) fire(err::script_not_in_context, &ctx_value);
  if (type_of(&target) == type::block) {
    // /copy binds a copy, so the block passed in keeps its words as they were.
    if (ref(refs, bind_ref::copy)) {
      cell* copy = block::copy_cells(&target, true, true);
      target = *copy;
    }
    // The last argument tells bind_block whether the context is an object's.
    context::bind_block(ctx, &target, ct == type::object);
    stack::set_result_only(&target);
    return flow::normal;
  }
  context::bind_word(ctx, &target);
  stack::set_result_only(&target);
  return flow::normal;
}

flow in(const int32_t*) {
  cell obj = *arg(in_arg::object);
  cell w = *arg(in_arg::word);
  // A refinement is looked up as the word of the same name.
  if (type_of(&w) == type::refinement) set_type(&w, type::word);
  node_t ctx = function::is_any_function(type_of(&obj)) ? function::context_of(&obj)
                                                        : object::context_of(&obj);
  // A word missing from the context answers none; otherwise the bound word is the answer.
  if (context::bind_word(ctx, &w) < 0) {
    stack::arguments->header = type::none;
  } else {
    *stack::arguments = w;
  }
  stack::top = stack::arguments + 1;
  return flow::normal;
}

flow construct(const int32_t* refs) {
  cell spec = *arg(construct_arg::block);
  cell proto;
  if (ref(refs, construct_ref::with)) proto = *ref_arg(refs, construct_ref::with);
  cell made;
  // The prototype is passed only with /with; /only is handed on to object::construct.
  object::construct(&made, &spec, ref(refs, construct_ref::with) ? &proto : nullptr,
                    ref(refs, construct_ref::only));
  stack::set_result_only(&made);
  return flow::normal;
}

flow context_q(const int32_t*) {
  cell w = *arg(context_q_arg::word);
  // An unbound word raises not-defined; otherwise the answer is the owner of its context.
  if (word::context_of(&w) == 0) fire(err::script_not_defined, &w);
  stack::set_result_only(context::owner_cell(word::context_of(&w)));
  return flow::normal;
}

flow try_(const int32_t* refs) {
  cell body = *arg(try__arg::block);
  bool all = ref(refs, try__ref::all);
  cell name;
  words::global_word(words::sym.try_, &name);
  // The stack state and tracing flag are saved so that a language error thrown from any depth can
  // be unwound back to this point.
  stack::saved_state saved = stack::save();
  bool saved_tracing = trace::tracing;
  if (all)
    stack::open_try_all_frame(&name);
  else
    stack::open_try_frame(&name);
  flow f;
  try {
    f = interp::eval_block(&body, true);
  } catch (const language_error&) {
    // The error in flight is taken and cleared before error::caught, which gets /keep; the error
    // value becomes the answer.
    stack::unwind_to(saved);
    trace::tracing = saved_tracing;
    cell e = error::in_flight;
    error::in_flight.header = type::unset;
    error::caught(&e, ref(refs, try__ref::keep));
    stack::set_result_only(&e);
    return flow::normal;
  }
  // A normal end answers the block's value.
  if (f == flow::normal) {
    stack::close_frame_to_result();
    stack::top = stack::arguments + 1;
    return flow::normal;
  }
  stack::close_frame_dropping();
  if (all) {
    // Every exit stops here; its value is the result.
    if (f == flow::exit || f == flow::continue_)
      set_unset();
    else
      stack::set_result_only(&stack::flow_value);
    return flow::normal;
  }
  // Without /all, every flow other than normal passes on after the frame is dropped.
  return f;
}

flow catch_(const int32_t* refs) {
  cell body = *arg(catch__arg::block);
  bool named = ref(refs, catch__ref::name);
  // names stays none without /name.
  cell names = none_type::make();
  if (named) names = *ref_arg(refs, catch__ref::name);
  stack::open_catch_frame(body_name());
  flow f = interp::eval_block(&body, true);
  // Anything but a throw passes through: a normal end answers the block's value, other flows drop
  // the frame and go on up.
  if (f != flow::throw_) {
    if (f != flow::normal) {
      stack::close_frame_dropping();
      return f;
    }
    stack::close_frame_to_result();
    stack::top = stack::arguments + 1;
    return flow::normal;
  }
  stack::close_frame_dropping();
  // An unnamed catch takes every throw, named or not; a named catch matches only a throw named by
  // a word it lists, so a throw without /name never matches it.
  bool match = !named;
  if (named && is_any_word(type_of(&stack::flow_name))) {
    uint32_t thrown = symbol::resolve(word::symbol_of(&stack::flow_name));
    // With a block of names every entry must be a plain word, else /name raises
    // invalid-refine-arg; names match when symbol::resolve gives both the same symbol.
    if (type_of(&names) == type::block) {
      for (int32_t i = 0; i < block::rs_length(&names); ++i) {
        const cell* w = block::rs_head(&names) + i;
        if (type_of(w) != type::word) {
          cell part;
          words::global_word(words::sym.name, &part);
          fire(err::script_invalid_refine_arg, &part, &names);
        }
        if (symbol::resolve(word::symbol_of(w)) == thrown) match = true;
      }
    } else if (symbol::resolve(word::symbol_of(&names)) == thrown) {
      match = true;
    }
  }
  if (!match) {
    // On toward an outer catch, when there is one; with none, the error is the throw's own.
    if (!stack::find_catch_frame(stack::current_frame())) {
      // The error carries the thrown value, and the where and near that throw_ recorded when the
      // throw began.
      cell v = stack::flow_value;
      cell made;
      error::create(&made, err::throw_throw, &v, nullptr, nullptr);
      cell* e = stack::push(&made);
      *error::field_rw(e, error::field::where) = interp::throw_where;
      *error::field_rw(e, error::field::near) = interp::throw_near;
      error::raise(e);
    }
    return flow::throw_;
  }
  // A matched throw answers its value, and the trace hears of the catch when tracing.
  cell caught = stack::flow_value;
  stack::set_result_only(&caught);
  if (trace::tracing) [[unlikely]] trace::fire(trace::event::catch_, nullptr, 0, nullptr, &caught);
  return flow::normal;
}

flow throw_(const int32_t* refs) {
  cell value = *arg(throw__arg::value);
  // With no catch frame around, the throw fails at once with a throw error.
  if (!stack::find_catch_frame(stack::current_frame())) fire(err::throw_throw, &value);
  // The call name and nearby code are recorded now, for the error catch raises when no catch
  // matches.
  stack::get_call_name(&interp::throw_where);
  evaluator::near_code(&interp::throw_near);
  if (trace::tracing) [[unlikely]] trace::fire(trace::event::throw_, nullptr, 0, nullptr, &value);
  stack::flow_value = value;
  // flow_name is none for an unnamed throw, which a named catch never matches.
  if (ref(refs, throw__ref::name))
    stack::flow_name = *ref_arg(refs, throw__ref::name);
  else
    stack::flow_name.header = type::none;
  return flow::throw_;
}

flow break_(const int32_t* refs) {
  if (!stack::find_loop_frame()) fire(err::throw_break);
  // The break value, or unset, is left in flow_value for the loop; until answers with it.
  if (ref(refs, break__ref::return_))
    stack::flow_value = *ref_arg(refs, break__ref::return_);
  else
    stack::flow_value.header = type::unset;
  return flow::break_;
}

flow continue_(const int32_t*) {
  // Break and continue raise errors outside any loop frame.
  if (!stack::find_loop_frame()) fire(err::throw_continue);
  return flow::continue_;
}

flow exit_(const int32_t*) {
  if (!stack::find_body_frame(false)) fire(err::throw_return);
  return flow::exit;
}

flow return_(const int32_t*) {
  cell value = *arg(return__arg::value);
  // exit and return need a body frame; return's value travels in flow_value.
  if (!stack::find_body_frame(false)) fire(err::throw_return);
  stack::flow_value = value;
  return flow::return_;
}

flow func(const int32_t*) {
  make_function(arg(func_arg::spec), arg(func_arg::body));
  return flow::normal;
}

flow function(const int32_t*) {
  cell spec = *arg(function_arg::spec);
  cell body = *arg(function_arg::body);
  cell new_spec;
  // collect_locals writes a new spec from spec and body; it is pushed so the stack keeps it alive
  // while the function is made.
  kaz::function::collect_locals(&spec, &body, &new_spec);
  cell* kept = stack::push(&new_spec);
  make_function(kept, &body);
  return flow::normal;
}

flow does(const int32_t*) {
  cell body = *arg(does_arg::body);
  // The spec is an empty block.
  cell* spec = block::push_only(1);
  make_function(spec, &body);
  return flow::normal;
}

flow has(const int32_t*) {
  cell vars = *arg(has_arg::vars);
  cell body = *arg(has_arg::body);
  cell* spec = block::push_only(static_cast<uint32_t>(block::rs_length(&vars) + 1));
  // The spec is /local followed by the vars, so has [x y] [...] gets [/local x y].
  cell local = word::make_unbound(type::refinement, words::sym.local, word::unbound_index);
  block::append_copy(spec, &local);
  block::append_cells(spec, &vars);
  make_function(spec, &body);
  return flow::normal;
}

}  // namespace kaz::natives

namespace kaz::natives {

flow apply(const int32_t* refs) {
  cell target = *arg(apply_arg::func);
  cell args = *arg(apply_arg::args);
  bool all = ref(refs, apply_ref::all);
  bool safer = ref(refs, apply_ref::safer);
  cell name;
  cell fn;
  const cell* path = nullptr;
  cell p;
  uint32_t t = type_of(&target);
  // A path names the function by its first value, which must be a word; the whole path is handed
  // on as well.
  if (t == type::path) {
    p = target;
    path = &p;
    if (block::rs_length(&p) <= 0) fire(err::script_empty_path);
    name = *block::rs_head(&p);
    if (type_of(&name) != type::word) fire(err::script_word_first, &target);
    fn = *context::get_value(&name);
  } else if (is_any_word(t)) {
    // Any word kind is looked up as a plain word.
    name = target;
    set_type(&name, type::word);
    fn = *context::get_value(&name);
  } else {
    // Any other value is applied itself, under the global name applied.
    fn = target;
    words::global_word(words::sym.applied, &name);
  }
  // Whatever was found must be a function type, else invalid-arg names the target.
  if (!kaz::function::is_any_function(type_of(&fn))) fire(err::script_invalid_arg, &target);
  // The stack is cut to the native's two arguments before interp::apply runs.
  stack::top = stack::arguments + 2;
  flow f = interp::apply(&fn, &name, &args, all, safer, path, 1);
  if (f != flow::normal) return f;
  // The last value apply left becomes the answer.
  stack::set_result_only(stack::last_value());
  return flow::normal;
}

}  // namespace kaz::natives
