// The library's top level: decoding and running the built-in source images in order, then
// sealing the library (its own context, its functions flagged built in).
#include "library/library.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error.h"
#include "core/function.h"
#include "core/object.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/map.h"
#include "eval/interpreter.h"
#include "loader/kazbin.h"
#include "loader/lexer_transcode.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"
#include "runtime/embedded.h"
#include "runtime/fire.h"

namespace kaz::library {

namespace {
node_t lib_context = 0;      // the library's own copy of the global context
node_t private_context = 0;  // the helpers the library's files keep from user code
}

namespace {

// A script's code: the values after its `Kaz [...]` header.
void skip_header(cell* code) {
  if (block::rs_length(code) >= 2) {
    const cell* head = block::rs_head(code);
    if (type_of(head) == type::word && symbol::spelling(word::symbol_of(head)) == "Kaz" &&
        type_of(head + 1) == type::block)
      series::set_index(code, series::index_of(code) + 2);
  }
}

/*
 * A file's function bodies that need no copy. Its top level runs once and is dropped, so a body
 * written as a literal right after `func spec`, `function spec`, `has spec` or `does` there (or
 * in an object's spec there, run once too) is held by nothing but the function made from it:
 * the function takes it in place of a copy that would leave the literal as garbage. A block
 * taken is not offered again; a collection that renumbers nodes ends the offer.
 */
struct once_bodies {
  std::vector<node_t> nodes;  // sorted
  uint32_t moves = 0;         // the collector's node moves when they were found
  uint32_t func = 0, function = 0, has = 0, does = 0, context = 0, object = 0, make = 0,
           object_type = 0;
};
once_bodies once;

bool is_word_of(const cell* v, uint32_t resolved) {
  return type_of(v) == type::word && word::context_of(v) == context::global &&
         symbol::resolve(word::symbol_of(v)) == resolved;
}

bool is_plain_block(const cell* v) { return type_of(v) == type::block && series::index_of(v) == 0; }

// Finds the bodies in a block that runs once; object specs in it run once too.
void find_once_bodies(const cell* code, int depth) {
  const cell* v = block::rs_head(code);
  int32_t n = block::rs_length(code);
  for (int32_t i = 0; i < n; ++i) {
    const cell* body = nullptr;
    if (is_word_of(v + i, once.does)) {
      if (i + 1 < n) body = v + i + 1;
    } else if (is_word_of(v + i, once.func) || is_word_of(v + i, once.function) ||
               is_word_of(v + i, once.has)) {
      if (i + 2 < n && type_of(v + i + 1) == type::block) body = v + i + 2;
    } else if (depth < 8 && (is_word_of(v + i, once.context) || is_word_of(v + i, once.object))) {
      if (i + 1 < n && is_plain_block(v + i + 1)) find_once_bodies(v + i + 1, depth + 1);
    } else if (depth < 8 && is_word_of(v + i, once.make)) {
      if (i + 2 < n && is_word_of(v + i + 1, once.object_type) && is_plain_block(v + i + 2))
        find_once_bodies(v + i + 2, depth + 1);
    }
    if (body && is_plain_block(body)) once.nodes.push_back(series::node_of(body));
  }
}

bool take_once_body(const cell* body) {
  if (!is_plain_block(body)) return false;
  if (collector::stats().node_moves != once.moves) {
    once.nodes.clear();
    return false;
  }
  auto at = std::lower_bound(once.nodes.begin(), once.nodes.end(), series::node_of(body));
  if (at == once.nodes.end() || *at != series::node_of(body)) return false;
  once.nodes.erase(at);
  return true;
}

// The offer lasts while a file's top level runs.
struct offering_bodies {
  explicit offering_bodies(const cell* code) {
    once.nodes.clear();
    find_once_bodies(code, 0);
    std::sort(once.nodes.begin(), once.nodes.end());
    once.moves = collector::stats().node_moves;
    function::take_body = take_once_body;
  }
  ~offering_bodies() {
    function::take_body = nullptr;
    once.nodes.clear();
  }
};

void run_file(const boot_image& f, kazbin::boot_table& names) {
  uint32_t base = stack::index_of(stack::top);
  // The file's private words join the private context; this file and the later ones name them
  // there (the build checked that no earlier file names them).
  for (std::size_t i = 0; i < f.private_count; ++i) {
    uint32_t slot = context::add_word(private_context, symbol::make(f.privates[i].name));
    kazbin::declare_private(names, f.privates[i].entry, slot);
  }
  names.private_context = private_context;  // a collection may have renumbered it
  cell* root = block::push_only(1);
  kazbin::decode_boot(f.data, static_cast<uint32_t>(f.length), series::node_of(root), &names);
  // The build wrote the file's values as one block.
  if (block::rs_length(root) != 1 || type_of(block::rs_head(root)) != type::block)
    fire(err::script_invalid_data, root);
  cell* code = stack::reserve_cell();
  *code = *block::rs_head(root);
  skip_header(code);
  offering_bodies offer(code);
  cell result;
  flow r = interp::do_block(code, &result);
  (void)r;  // an exit at the top level of a library file ends that file
  stack::top = stack::at_index(base);
}

}  // namespace

namespace {

// Marks a library block (and the blocks inside it) as library code, and binds the words it holds
// that are bound to the global context to the library's own copy of it.
void adopt_block(cell* b, node_t lib) {
  // A block flagged is adopted already, or being adopted further up (a cycle).
  if (memory::buffer_of(series::node_of(b))->flags & series_flag::library) return;
  memory::set_series_flags(series::node_of(b), series_flag::library);
  // Nothing here allocates: the cells stay where they are.
  cell* head = block::rs_head_rw(b);
  for (int32_t i = 0, n = block::rs_length(b); i < n; ++i) {
    cell* v = head + i;
    uint32_t t = type_of(v);
    if (is_any_word(t) && word::context_of(v) == context::global) {
      word::set_context(v, lib);
    } else if (is_any_block(t)) {
      cell nested = *v;
      adopt_block(&nested, lib);
    }
  }
}

// Marks every library function reachable from a value (through objects and maps: the codecs
// of system/codecs) as built in.
void adopt_value(cell* v, node_t lib) {
  uint32_t t = type_of(v);
  if (t == type::function) {
    v->header |= function_flag::builtin;
    cell f = *v;
    cell body = function::body(&f);  // (v is not read again: this may allocate)
    if (type_of(&body) == type::block) adopt_block(&body, lib);
    context::owner_cell_rw(function::context_of(&f))->header |= function_flag::builtin;
  } else if (t == type::object) {
    cycle_guard guard(object::context_of(v));
    if (!guard.entered()) return;
    node_t ctx = object::context_of(v);
    for (uint32_t i = 0; i < context::size(ctx); ++i) adopt_value(context::values_rw(ctx) + i, lib);
  } else if (t == type::map) {
    node_t pairs = map::entries_of(v);
    cycle_guard guard(pairs);
    if (!guard.entered()) return;
    // Nothing here allocates: the pairs stay where they are.
    for (uint32_t i = 1; i < memory::buffer_of(pairs)->length(); i += 2)
      adopt_value(memory::buffer_of(pairs)->cells_rw() + i, lib);
  }
}

// After the top level: the library's functions run on a copy of the global context as it stands
// now, so a user who redefines `print` or `append` does not break the library. The private
// helpers are library functions too.
void seal_library() {
  node_t lib = context::clone(context::global, 0);
  collector::add_root_node(&lib_context);
  lib_context = lib;
  uint32_t n = context::size(context::global);
  for (uint32_t i = 0; i < n; ++i) context::values_rw(lib)[i] = context::values(context::global)[i];
  for (uint32_t i = 0; i < n; ++i) {
    adopt_value(context::values_rw(context::global) + i, lib);
    context::values_rw(lib)[i] = context::values(context::global)[i];
  }
  for (uint32_t i = 0; i < context::size(private_context); ++i)
    adopt_value(context::values_rw(private_context) + i, lib);
}

}  // namespace

void run_top_level(std::span<const std::string_view> folders) {
  // `make` comes first and untyped: the typesets its spec names are made with it.
  {
    uint32_t base = stack::index_of(stack::top);
    cell* spec = stack::reserve_cell();
    lexer::load_text_block("type spec", spec);
    cell make;
    function::make_native(&make, type::action, spec, 1);
    context::put_word_value(context::global, symbol::make("make"), &make);
    stack::top = stack::at_index(base);
  }
  function::declaring_routines = true;
  node_t made = context::create(64, false, false, 0, 0);
  if (!private_context) collector::add_root_node(&private_context);
  private_context = made;
  once.func = symbol::resolve(symbol::make("func"));
  once.function = symbol::resolve(symbol::make("function"));
  once.has = symbol::resolve(symbol::make("has"));
  once.does = symbol::resolve(symbol::make("does"));
  once.context = symbol::resolve(symbol::make("context"));
  once.object = symbol::resolve(symbol::make("object"));
  once.make = symbol::resolve(symbol::make("make"));
  once.object_type = symbol::resolve(symbol::make("object!"));
  kazbin::boot_table names;
  names.data = boot_symbol_table;
  names.length = static_cast<uint32_t>(boot_symbol_table_length);
  for (std::string_view dir : folders) {
    for (const boot_image* f = boot_images; f->path; ++f) {
      if (std::string_view(f->path).substr(0, dir.size()) != dir) continue;
      try {
        run_file(*f, names);
      } catch (...) {
        function::declaring_routines = false;
        throw;
      }
    }
  }
  function::declaring_routines = false;
  seal_library();
}

void bind_private(const cell* block) {
  if (private_context) context::bind_block(private_context, block, false);
}

}  // namespace kaz::library
