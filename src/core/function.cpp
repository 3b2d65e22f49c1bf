// The function family: validating specs, collecting locals, building argument descriptors,
// making function!, native!, action!, op! and routine! values, and their type slots.
#include "core/function.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/evaluator.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/typeset.h"
#include "core/word.h"
#include "core/words.h"
#include "runtime/fire.h"

namespace kaz::function {

bool declaring_routines = false;
// Hook that make_value consults for each block body. When it is set and returns true, the body
// block itself is bound to the function's context; otherwise the body is copied and the copy
// bound.
bool (*take_body)(const cell*) = nullptr;

namespace {

}  // namespace

// Rows are indexed by number minus one. register_native and register_action fill them through
// put_entry, and the two *_table_entry readers give null for any number outside 1..count.
native_entry natives_table[natives::count];
native_entry actions_table[slot::count];

namespace {
// Parallel rows, each at routine number minus one. register_routine fills all but routine_pure
// together; mark_routine_pure sets that flag only on a row that already has an entry.
routine_entry routines_table[max_routines];
int32_t routine_results[max_routines];
const char* routine_words[max_routines];
uint32_t routine_arities[max_routines];
const char* routine_arguments[max_routines];
bool routine_pure[max_routines];

// Never returns, so the callers in validate_spec need no code after it.
[[noreturn]] void bad_spec(cell* spec) { fire(err::script_bad_func_def, spec); }

// True only for a word bound to some context whose value there is a datatype or a typeset. An
// unbound word, or one with no value, gives false.
bool is_type_name(const cell* v) {
  if (type_of(v) != type::word) return false;
  cell w = *v;
  const cell* value = nullptr;
  if (word::context_of(&w)) value = context::get_value(&w);
  return value && (type_of(value) == type::datatype_ || type_of(value) == type::typeset);
}

// Checks each element of a type block in turn and fires on the first one that is not a type name.
// An empty block passes.
void check_type_block(const cell* types) {
  cell b = *types;
  int32_t n = block::rs_length(&b);
  for (int32_t i = 0; i < n; ++i) {
    const cell* v = block::rs_head(&b) + i;
    if (!is_type_name(v)) fire(err::script_invalid_type_spec, v);
  }
}

}  // namespace

// Accepts, in order: an optional attribute block, then argument words (each optionally followed by
// one type block) and refinements, then at most one return: with its type block, then /local and
// plain words. Strings may appear anywhere. The result holds only the trace flags taken from the
// attribute block.
uint32_t validate_spec(cell* spec_in) {
  cell spec = *spec_in;
  int32_t n = block::rs_length(&spec);
  uint32_t flags = 0;
  int32_t i = 0;
  auto at = [&](int32_t k) { return block::rs_head(&spec) + k; };
  // The attribute block counts only at position 0. Each of its elements must be a word; words
  // other than trace and no-trace are accepted and ignored.
  if (n > 0 && type_of(at(0)) == type::block) {
    cell attrs = *at(0);
    int32_t m = block::rs_length(&attrs);
    for (int32_t k = 0; k < m; ++k) {
      const cell* a = block::rs_head(&attrs) + k;
      if (type_of(a) != type::word) bad_spec(&spec);
      uint32_t s = symbol::resolve(word::symbol_of(a));
      if (s == symbol::resolve(words::sym.trace)) flags |= function_flag::trace;
      if (s == symbol::resolve(words::sym.no_trace)) flags |= function_flag::no_trace;
    }
    i = 1;
  }
  bool in_locals = false;
  bool seen_return = false;
  for (; i < n; ++i) {
    const cell* v = at(i);
    uint32_t t = type_of(v);
    switch (t) {
      case type::word:
      case type::lit_word:
      case type::get_word: {
        // Inside /local only plain words are allowed. After return:, a word may appear only once
        // /local has begun.
        if (in_locals && t != type::word) bad_spec(&spec);
        if (seen_return && !in_locals) bad_spec(&spec);
        // A type block right after a word is checked and consumed, so the main loop never sees it.
        // Any other block ends up in the default case.
        if (i + 1 < n && type_of(at(i + 1)) == type::block) {
          check_type_block(at(i + 1));
          ++i;
        } else if (i + 2 < n && type_of(at(i + 1)) == type::string &&
                   type_of(at(i + 2)) == type::block) {
          bad_spec(&spec);  // the type block comes before the doc string
        }
        break;
      }
      case type::string:
        break;
      case type::set_word: {
        // The only set-word allowed is return:, once, and never after /local.
        if (symbol::resolve(word::symbol_of(v)) != symbol::resolve(words::sym.return_) || seen_return ||
            in_locals)
          bad_spec(&spec);
        seen_return = true;
        // return: must be followed by its type block. After that only a refinement or a string may
        // come; return: with its block at the very end is accepted.
        if (i + 1 >= n || type_of(at(i + 1)) != type::block) bad_spec(&spec);
        check_type_block(at(i + 1));
        ++i;
        if (i + 1 < n && type_of(at(i + 1)) != type::refinement &&
            type_of(at(i + 1)) != type::string)
          bad_spec(&spec);
        break;
      }
      case type::refinement: {
        // /local opens the locals. Any other refinement after /local or after return: is rejected,
        // so refinements must come before both.
        bool is_local = symbol::resolve(word::symbol_of(v)) == symbol::resolve(words::sym.local);
        if (is_local) {
          in_locals = true;
        } else if (in_locals || seen_return) {
          bad_spec(&spec);
        }
        // A refinement may end the spec. Otherwise the next value must be a word of some kind, a
        // refinement or a string, so a type block straight after a refinement fails.
        if (i + 1 < n) {
          uint32_t nt = type_of(at(i + 1));
          if (!(nt == type::word || nt == type::get_word || nt == type::lit_word ||
                nt == type::refinement || nt == type::set_word || nt == type::string))
            bad_spec(&spec);
        }
        break;
      }
      default:
        bad_spec(&spec);
    }
  }
  // No word twice, case ignored.
  for (int32_t a = 0; a < n; ++a) {
    // Compares every pair of argument words and refinements by resolved symbol, so a and /a count
    // as the same name. Set-words are left out of the check. The error names the later of the two.
    const cell* x = at(a);
    uint32_t tx = type_of(x);
    if (!(tx == type::word || tx == type::lit_word || tx == type::get_word ||
          tx == type::refinement))
      continue;
    for (int32_t b = a + 1; b < n; ++b) {
      const cell* y = at(b);
      uint32_t ty = type_of(y);
      if (!(ty == type::word || ty == type::lit_word || ty == type::get_word ||
            ty == type::refinement))
        continue;
      if (symbol::resolve(word::symbol_of(x)) == symbol::resolve(word::symbol_of(y))) {
        cell w = *y;
        fire(err::script_dup_vars, &w);
      }
    }
  }
  return flags;
}

// Builds a function! cell: data1 is the context (made from the spec when ctx is 0), data2 the spec
// series, data3 a new five-cell extra block. The caller's spec and body cells are read but not
// changed.
void make_value(cell* out, cell* spec_in, cell* body_in, node_t ctx, uint32_t code_index,
                uint32_t header_flags) {
  cell spec = *spec_in;
  cell body;
  bool has_body = body_in && type_of(body_in) == type::block;
  if (has_body) body = *body_in;
  // The stored spec starts at its head.
  if (series::index_of(&spec) != 0) {
    cell* copy = block::copy_cells(&spec, false, false);
    spec = *copy;
    stack::top--;
  }
  // The spec stays pushed while the context, body and extra block are allocated; the stack is cut
  // back to base at the end.
  uint32_t base = stack::index_of(stack::top);
  stack::push(&spec);
  if (!ctx) ctx = context::make_from_spec(&spec, true, false, 0);
  cell* body_copy = nullptr;
  if (has_body) {
    // When take_body accepts the body, it is bound in place and its header is reduced to the bare
    // type. Otherwise copy_and_bind returns a new block bound to ctx, and that block becomes the
    // stored body.
    if (take_body && take_body(&body)) {
      body.header = type_of(&body);  // as a copy's cell: no new-line marker
      context::bind_block(ctx, &body, false);
    } else {
      body_copy = context::copy_and_bind(ctx, &body);
      body = *body_copy;
    }
  }
  // Five cells of 16 bytes each, so the tail sits 80 bytes past the offset. Descriptors stay unset
  // until build_descriptors fills them; a code_index of 0 leaves the code slot unset.
  node_t extra_node = memory::alloc_cells_cleared(5);
  {
    series_buffer* s = memory::buffer_of(extra_node);
    s->tail = s->offset + 5 * 16;
    cell* x = s->cells_rw();
    if (has_body)
      x[extra::body] = body;
    else
      x[extra::body].header = type::none;
    x[extra::descriptors].header = type::unset;
    if (code_index) {
      x[extra::code].header = type::integer;
      x[extra::code].data2 = code_index;
    } else {
      x[extra::code].header = type::unset;
    }
    x[extra::op_function].header = type::unset;
    x[extra::lookup].header = type::unset;
  }
  out->header = type::function | header_flags;
  out->data1 = ctx;
  out->data2 = spec.data2;
  out->data3 = extra_node;
  *context::owner_cell_rw(ctx) = *out;
  stack::top = stack::at_index(base);
}

// Writes to out_spec a new spec: the given spec without its /extern words, plus /local and every
// word the body sets that the spec does not already name. For example, spec [a] with body [b: 1
// repeat i 3 [c: i]] gives [a /local b i c].
void collect_locals(cell* spec_in, cell* body_in, cell* out_spec) {
  // Words already named: the spec's own words and those after /extern and /local.
  cell spec = *spec_in;
  cell body = *body_in;
  uint32_t base = stack::index_of(stack::top);
  cell* result = block::push_only(static_cast<uint32_t>(block::rs_length(&spec)) + 4);
  cell* excluded = block::push_only(8);
  cell* collected = block::push_only(8);
  bool in_extern = false;
  bool has_local = false;
  // /extern starts a run whose words are excluded but not copied into the result; any other
  // refinement ends the run. Strings and blocks inside the run are skipped, and any other value
  // fires bad_func_extern.
  for (int32_t i = 0; i < block::rs_length(&spec); ++i) {
    cell v = *(block::rs_head(&spec) + i);
    uint32_t t = type_of(&v);
    if (t == type::refinement) {
      uint32_t s = symbol::resolve(word::symbol_of(&v));
      if (s == symbol::resolve(words::sym.extern_)) {
        in_extern = true;
        continue;
      }
      in_extern = false;
      if (s == symbol::resolve(words::sym.local)) has_local = true;
    }
    if (in_extern) {
      if (t == type::set_word || t == type::lit_word || t == type::get_word ||
          t == type::refinement || t == type::word) {
        set_type(&v, type::word);
        block::append_copy(excluded, &v);
      } else if (t != type::block && t != type::string) {
        fire(err::script_bad_func_extern, &v);
      }
      continue;
    }
    // Every value outside an /extern run is copied unchanged. Each word of any kind is also
    // recorded as a plain word, so the body walk will not collect it again.
    block::append_copy(result, &v);
    if (is_any_word(t)) {
      set_type(&v, type::word);
      block::append_copy(excluded, &v);
    }
  }
  // Linear search over both the excluded and the collected words by resolved symbol. This keeps
  // each name in the result only once.
  auto known = [&](uint32_t sym) {
    uint32_t s = symbol::resolve(sym);
    for (cell* b : {excluded, collected}) {
      int32_t n = block::rs_length(b);
      for (int32_t k = 0; k < n; ++k)
        if (symbol::resolve(word::symbol_of(block::rs_head(b) + k)) == s) return true;
    }
    return false;
  };
  // A collected word is a fresh unbound plain word (context 0, index all ones) with the found
  // word's symbol.
  auto collect = [&](const cell* w) {
    if (known(word::symbol_of(w))) return;
    cell word = *w;
    word.header = type::word;
    word.data1 = 0;
    word.data3 = 0xFFFFFFFF;
    block::append_copy(collected, &word);
  };
  // Deep walk of the body, with its own explicit stack of blocks.
  struct walk {
    static void run(cell* b, decltype(collect)& add) {
      cell blk = *b;
      uint32_t after = 0;  // 1 after foreach/remove-each, 2 after repeat
      for (int32_t i = 0; i < block::rs_length(&blk); ++i) {
        cell v = *(block::rs_head(&blk) + i);
        uint32_t t = type_of(&v);
        // A block right after foreach or remove-each gives its loop words, for example [foreach [k
        // v] data ...] collects k and v. A word or set-word right after foreach or repeat is
        // collected as well, for example i in repeat i 10.
        if (after) {
          if (after == 1 && t == type::block) {
            for (int32_t k = 0; k < block::rs_length(&v); ++k) {
              const cell* w = block::rs_head(&v) + k;
              uint32_t wt = type_of(w);
              if (wt == type::word || wt == type::get_word || wt == type::lit_word) add(w);
            }
            after = 0;
            continue;
          }
          if (t == type::word || t == type::set_word) add(&v);
          after = 0;
          // A collected plain word is done at this point. A set-word falls through to the general
          // case, where known stops a second append.
          if (t == type::word) continue;
        }
        if (t == type::set_word) {
          add(&v);
        } else if (t == type::word) {
          uint32_t s = symbol::resolve(word::symbol_of(&v));
          if (s == symbol::resolve(words::sym.foreach) ||
              s == symbol::resolve(words::sym.remove_each))
            after = 1;
          else if (s == symbol::resolve(words::sym.repeat))
            after = 2;
        } else if (t == type::block || t == type::paren) {
          // Only blocks and parens are descended into, recursively; paths and other values in the
          // body are not looked inside.
          run(&v, add);
        }
      }
    }
  };
  walk::run(&body, collect);
  // /local is appended only when the spec had none. The collected words always go at the end, so a
  // spec that already has /local x and a body that sets b gives [... /local x b].
  if (block::rs_length(collected) > 0) {
    if (!has_local) {
      cell local;
      local.header = type::refinement;
      local.data1 = 0;
      local.data2 = words::sym.local;
      local.data3 = 0xFFFFFFFF;
      block::append_copy(result, &local);
    }
    block::append_cells(result, collected);
  }
  *out_spec = *result;
  stack::top = stack::at_index(base);
}

namespace {

// A method's copy made by `make` hands the descriptors it built to the method it was copied
// from, whose later copies take them at once (the spec and the context's words are shared, so
// they are the same).
void share_descriptors(const cell* fn, const cell* built) {
  // Only a copy whose extras live in its context and whose pending slot is a block qualifies. The
  // method is the third cell of that block, and it takes the descriptors only when it shares the
  // spec and has none built yet.
  if (type_of(fn) != type::function || !extras_in_context(fn)) return;
  const cell* from = extra_cells(fn) + extra::pending;
  if (type_of(from) != type::block) return;
  const cell* method = memory::buffer_of(series::node_of(from))->cells() + 2;
  if (type_of(method) != type::function || spec_of(method) != spec_of(fn) ||
      descriptors_built(method))
    return;
  extra_cells_rw(method)[extra::descriptors] = *built;
}

}  // namespace

// Null unless the pending slot holds a block whose third cell is a function.
const cell* copied_from(const cell* f) {
  if (!extras_in_context(f)) return nullptr;
  const cell* p = extra_cells(f) + extra::pending;
  if (type_of(p) != type::block) return nullptr;
  const cell* m = memory::buffer_of(series::node_of(p))->cells() + 2;
  return type_of(m) == type::function ? m : nullptr;
}

// Natives and actions keep their descriptors in extra cell 1, functions and routines in the
// descriptors slot. Argument words and return: each become a typeset carrying their kind,
// refinements are copied with their ordinal and context slot, and a final integer holds the
// leading plain-argument count and the refinement count.
const cell* build_descriptors(cell* f) {
  cell fn = *f;
  uint32_t t = type_of(&fn);
  uint32_t slot_index = (t == type::native || t == type::action) ? 1 : extra::descriptors;
  bool is_fn = t == type::function || t == type::routine;
  cell spec;
  spec.header = type::block;
  spec.data1 = 0;
  spec.data2 = fn.data2;
  spec.data3 = 0;
  uint32_t base = stack::index_of(stack::top);
  cell* d = block::push_only(8);
  int32_t n = block::rs_length(&spec);
  uint32_t refinements = 0;
  uint32_t slot = 0;  // context slot of the next word (function! only)
  uint32_t plain = 0;  // leading plain arguments
  bool plain_so_far = true;
  bool in_locals = false;
  // Stops at /local, so locals get no descriptors. Strings and type blocks match no branch and are
  // skipped, since a type block is read only as the lookahead of the value before it.
  for (int32_t i = 0; i < n && !in_locals; ++i) {
    cell v = *(block::rs_head(&spec) + i);
    uint32_t vt = type_of(&v);
    const cell* types = nullptr;
    if (i + 1 < n && type_of(block::rs_head(&spec) + i + 1) == type::block)
      types = block::rs_head(&spec) + i + 1;
    if (vt == type::word || vt == type::get_word || vt == type::lit_word) {
      cell ts;
      if (types) {
        cell tb = *types;
        typeset::make_from_spec(&ts, &tb);
      } else {
        typeset::make_default(&ts);
      }
      uint32_t kind = vt == type::word ? arg_kind::normal
                      : vt == type::get_word ? arg_kind::get
                                             : arg_kind::lit;
      arg_kind::set(&ts, kind);
      block::append_copy(d, &ts);
      ++slot;
      plain_so_far = plain_so_far && kind == arg_kind::normal;
      // Counts only the leading plain arguments. For [a :b /r c], plain is 1, /r has ordinal 1 and
      // slot 2, c has slot 3, and the closing integer holds 1 and 1.
      if (plain_so_far) ++plain;
    } else if (vt == type::set_word) {
      if (symbol::resolve(word::symbol_of(&v)) != symbol::resolve(words::sym.return_))
        fire(err::script_bad_func_def, &v);
      cell ts;
      if (types) {
        cell tb = *types;
        typeset::make_from_spec(&ts, &tb);
      } else {
        typeset::make_default(&ts);
      }
      arg_kind::set(&ts, arg_kind::ret);
      block::append_copy(d, &ts);
      plain_so_far = false;
    } else if (vt == type::refinement) {
      if (symbol::resolve(word::symbol_of(&v)) == symbol::resolve(words::sym.local)) {
        in_locals = true;
        break;
      }
      ++refinements;
      plain_so_far = false;
      cell r = v;
      r.data1 = refinements;           // ordinal among the refinements
      r.data3 = is_fn ? slot : 0;      // the refinement's slot in a function's context
      block::append_copy(d, &r);
      ++slot;
    }
  }
  cell count;
  count.header = type::integer;
  count.data1 = plain;
  count.data2 = refinements;
  count.data3 = 0;
  block::append_copy(d, &count);
  cell result = *d;
  stack::top = stack::at_index(base);
  // The new block is offered to the copied-from method before it is stored. The returned pointer
  // is to the stored cell in the extra block.
  share_descriptors(&fn, &result);
  cell* x = extra_cells_rw(&fn);
  x[slot_index] = result;
  return &x[slot_index];
}

// Counts typesets from the front, leaving out return:, and stops at the first refinement or at the
// closing integer. For [a :b /r c] it gives 2.
uint32_t arity(cell* f) {
  const cell* d = descriptors(f);
  cell db = *d;
  uint32_t n = 0;
  for (int32_t i = 0; i < block::rs_length(&db); ++i) {
    const cell* c = block::rs_head(&db) + i;
    if (type_of(c) != type::typeset) break;
    if (arg_kind::of(c) != arg_kind::ret) ++n;
  }
  return n;
}

// The extra block has two cells: cell 0 is a context cell pointing at the context built from the
// spec, and cell 1 stays none until build_descriptors stores the descriptors there. data1 holds
// the native's number.
void make_native(cell* out, uint32_t type_id, cell* spec_in, uint32_t index) {
  cell spec = *spec_in;
  node_t extra_node = memory::alloc_cells_cleared(2);
  {
    series_buffer* s = memory::buffer_of(extra_node);
    s->tail = s->offset + 32;
    cell* x = s->cells_rw();
    x[0].header = type::none;
    x[1].header = type::none;
  }
  node_t ctx = context::make_from_spec(&spec, true, false, 0);
  {
    cell* x = memory::buffer_of(extra_node)->cells_rw();
    x[0].header = type::context;
    x[0].data1 = 0;
    x[0].data2 = ctx;
    x[0].data3 = 0;
  }
  out->header = type_id;
  out->data1 = index;
  out->data2 = spec.data2;
  out->data3 = extra_node;
  *context::owner_cell_rw(ctx) = *out;
}

// Numbers start at 1. Zero, a number past the count, or an unfilled row gives null.
native_entry native_table_entry(uint32_t index) {
  return index >= 1 && index <= natives::count ? natives_table[index - 1] : nullptr;
}
native_entry action_table_entry(uint32_t index) {
  return index >= 1 && index <= slot::count ? actions_table[index - 1] : nullptr;
}

namespace {

// A row out of the table, or written twice with different entries: the tables are wrong. A null
// entry leaves the row empty.
void put_entry(native_entry* table, uint32_t size, const char* what, uint32_t index, native_entry e) {
  // Aborts when the index is out of range, or when the row already holds a different entry.
  // Registering the same entry again is accepted, and a null entry at a valid index changes
  // nothing.
  if (index < 1 || index > size || (e && table[index - 1] && table[index - 1] != e)) {
    std::fprintf(stderr, "*** %s table: bad registration at index %u (size %u)%s\n", what, index,
                 size, index >= 1 && index <= size && table[index - 1] ? ", already taken" : "");
    std::abort();
  }
  if (e) table[index - 1] = e;
}

}  // namespace

void register_native(uint32_t index, native_entry e) {
  put_entry(natives_table, natives::count, "natives", index, e);
}

void register_routine(uint32_t index, routine_entry e, int32_t result_type, const char* word,
                      uint32_t arity, const char* arguments) {
  // Unlike put_entry, a null entry aborts, and any second registration of a number aborts even
  // when the entry is the same.
  if (index < 1 || index > max_routines || !e) {
    std::fprintf(stderr, "*** Internal Error: routine %s has number %u, outside 1-%u\n", word,
                 index, max_routines);
    std::abort();
  }
  if (routines_table[index - 1]) {
    std::fprintf(stderr, "*** Internal Error: routines %s and %s both have number %u\n",
                 routine_words[index - 1], word, index);
    std::abort();
  }
  routines_table[index - 1] = e;
  routine_results[index - 1] = result_type;
  routine_words[index - 1] = word;
  routine_arities[index - 1] = arity;
  routine_arguments[index - 1] = arguments;
}
routine_entry routine_table_entry(uint32_t index) {
  return index >= 1 && index <= max_routines ? routines_table[index - 1] : nullptr;
}
// The number comes from the integer that make_routine stores in the code slot. Anything else gives
// 0.
uint32_t routine_number_of(const cell* fn) {
  const cell* code = &extra_cells(fn)[extra::code];
  return type_of(code) == type::integer ? static_cast<uint32_t>(integer_type::value_of(code)) : 0;
}
void mark_routine_pure(uint32_t index) {
  if (index >= 1 && index <= max_routines && routines_table[index - 1])
    routine_pure[index - 1] = true;
}
bool routine_is_pure(uint32_t index) {
  return index >= 1 && index <= max_routines && routine_pure[index - 1];
}
// -1 outside 1..max_routines. declared_result never returns -1, so make_routine aborts for such an
// index before it reads the row's arity.
int32_t routine_result_type(uint32_t index) {
  return index >= 1 && index <= max_routines ? routine_results[index - 1] : -1;
}
const char* routine_word(uint32_t index) {
  return index >= 1 && index <= max_routines ? routine_words[index - 1] : nullptr;
}

namespace {

// The datatype a routine spec's return: declares: routine_numbers::own for none or any-type!,
// -2 for anything but one of these or one datatype.
int32_t declared_result(cell* spec) {
  // Only the first return: followed by some value is examined. Without one the result is own.
  // any-type! counts only when its word is bound, and a typeset or more than one type gives -2.
  const cell* h = block::rs_head(spec);
  int32_t n = block::rs_length(spec);
  for (int32_t i = 0; i + 1 < n; ++i) {
    if (type_of(h + i) != type::set_word ||
        symbol::resolve(word::symbol_of(h + i)) != symbol::resolve(words::sym.return_))
      continue;
    cell types = h[i + 1];
    if (type_of(&types) != type::block || block::rs_length(&types) != 1) return -2;
    cell w = *block::rs_head(&types);
    if (type_of(&w) != type::word || !word::context_of(&w)) return -2;
    if (symbol::resolve(word::symbol_of(&w)) == symbol::resolve(words::sym.any_type_t))
      return routine_numbers::own;
    const cell* v = context::get_value(&w);
    return v && type_of(v) == type::datatype_ ? static_cast<int32_t>(v->data1) : -2;
  }
  return routine_numbers::own;
}

}  // namespace

void make_routine(cell* out, cell* spec_in, uint32_t index) {
  cell spec = *spec_in;
  // The row's result type and the Kaz spec's return: are one declaration, kept in two places.
  if (declared_result(&spec) != routine_result_type(index)) {
    std::fprintf(stderr,
                 "*** Internal Error: routine %s (number %u): its Kaz spec's return: and its "
                 "row's result type differ\n",
                 routine_word(index), index);
    std::abort();
  }
  uint32_t base = stack::index_of(stack::top);
  stack::push(&spec);
  node_t ctx = context::make_from_spec(&spec, true, false, 0);
  node_t extra_node = memory::alloc_cells_cleared(5);
  {
    series_buffer* s = memory::buffer_of(extra_node);
    s->tail = s->offset + 5 * 16;
    cell* x = s->cells_rw();
    x[extra::body].header = type::none;
    x[extra::descriptors].header = type::unset;
    x[extra::code] = integer_type::make(static_cast<int32_t>(index));
    x[extra::op_function].header = type::unset;
    x[extra::lookup] =
        integer_type::make(routine_result_type(index));
  }
  // Bit 15: the entry takes the argument cells; bits 25-29 the number of arguments.
  uint32_t count = 0;
  std::string words;  // as the row keeps them: " start pos"
  // Only plain words before the first refinement or return: are counted; lit-words and get-words
  // are skipped. For [start [integer!] pos [integer!] return: [integer!]] the count is 2 and words
  // is " start pos".
  for (int32_t i = 0; i < block::rs_length(&spec); ++i) {
    const cell* v = block::rs_head(&spec) + i;
    uint32_t t = type_of(v);
    if (t == type::refinement || t == type::set_word) break;
    if (t != type::word) continue;
    ++count;
    words += ' ';
    words += symbol::spelling(word::symbol_of(v));
  }
  if (count != routine_arities[index - 1]) {
    std::fprintf(stderr,
                 "*** Internal Error: routine %s (number %u): its Kaz spec has %u arguments, its "
                 "row %u\n",
                 routine_word(index), index, count, routine_arities[index - 1]);
    std::abort();
  }
  const char* row_words = routine_arguments[index - 1];
  // The comparison is exact, leading space included. listed strips one leading space from each
  // side only for the message.
  if (words != row_words) {
    auto listed = [](const char* w) { return *w == ' ' ? w + 1 : w; };
    std::fprintf(stderr,
                 "*** Internal Error: routine %s (number %u): its Kaz spec's arguments are (%s), "
                 "its row's (%s)\n",
                 routine_word(index), index, listed(words.c_str()), listed(row_words));
    std::abort();
  }
  // count & 31 fits the five bits 25-29; 0x8000 is bit 15.
  out->header = type::routine | 0x8000 | ((count & 31) << 25);
  out->data1 = ctx;
  out->data2 = spec.data2;
  out->data3 = extra_node;
  *context::owner_cell_rw(ctx) = *out;
  stack::top = stack::at_index(base);
}
void register_action(uint32_t index, native_entry e) {
  put_entry(actions_table, slot::count, "actions", index, e);
}

// Looks up the running function through the word the current frame was called by. out stays none
// when there is no frame, the word is unbound, or its context has no values.
void spec_word_at(uint32_t n, cell* out) {
  *out = none_type::make();
  call_frame* f = stack::current_frame();
  if (f < stack::frame_bottom) return;
  cell name;
  context::word_of_symbol(f->name_context, f->symbol, &name);
  const cell* value = nullptr;
  if (!word::is_unbound(&name)) {
    const cell* vals = context::values(word::context_of(&name));
    if (vals) value = vals + word::index_of(&name);
  }
  if (value) spec_word_of(value, n, out);
}

// n counts argument words and refinements from 0; set-words, strings and type blocks are skipped.
// For [a [integer!] /b c] and n of 1 it gives /b, and n past the end leaves none.
void spec_word_of(const cell* fn, uint32_t n, cell* out) {
  *out = none_type::make();
  if (!is_any_function(type_of(fn))) return;
  cell spec;
  spec.header = type::block;
  spec.data1 = 0;
  spec.data2 = fn->data2;
  spec.data3 = 0;
  uint32_t k = 0;
  for (int32_t i = 0; i < block::rs_length(&spec); ++i) {
    const cell* v = block::rs_head(&spec) + i;
    uint32_t t = type_of(v);
    if (t == type::word || t == type::lit_word || t == type::get_word || t == type::refinement) {
      if (k == n) {
        *out = *v;
        return;
      }
      ++k;
    }
  }
}

}  // namespace kaz::function
