// The state of one KAZBIN decode: the cursor's checked reads, symbols, paths, and the values
// both readers build.
#include "loader/kazbin_decoder.h"

#include <cmath>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error.h"
#include "core/function.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/calendar.h"
#include "datatypes/integer.h"
#include "datatypes/map.h"
#include "loader/kazbin_format.h"
#include "memory/unicode_utf8.h"
#include "runtime/fire.h"

namespace kaz::kazbin {

// ---------------------------------------------------------------------------------------------
// The cursor: bounded reads over the data of one decode.

void cursor::invalid_at(uint32_t at) const {
  cell index = integer_type::make(origin + at + 1);
  fire(err::script_kb_invalid_record, &index);
}

// The fifth byte of a varint may carry its low 4 bits only.
uint32_t cursor::read_long_varint() {
  uint32_t value = 0;
  for (uint32_t shift = 0;; shift += 7) {
    uint32_t at = pos;
    uint8_t b = read_byte();
    if (shift == 28 && (b & 0xF0)) invalid_at(at);
    value |= uint32_t(b & 0x7F) << shift;
    if (!(b & 0x80)) return value;
  }
}

int32_t cursor::read_zigzag() { return unzigzag(read_varint()); }

uint32_t cursor::read_int32() {
  const uint8_t* p = take(4);
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t cursor::checked_count(uint32_t count, uint32_t unit_bytes) const {
  if (static_cast<uint64_t>(count) * unit_bytes > left()) invalid();
  return count;
}

const uint8_t* cursor::take(uint32_t n) {
  if (n > left()) invalid();
  const uint8_t* p = data + pos;
  pos += n;
  return p;
}

// ---------------------------------------------------------------------------------------------
// Symbols and paths.

/*
 * Symbols. The header's counts were checked against the bytes left when they were read; here
 * every name must start inside the area, end with a zero byte inside it, be non-empty and be
 * valid UTF-8.
 */
namespace {

uint32_t offset_of(const uint8_t* table, uint32_t offsets_at, uint32_t index) {
  const uint8_t* p = table + offsets_at + 4 * index;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

uint32_t decoder::map_symbol(uint32_t index, uint32_t at) {
  if (index >= symbol_count) in.invalid_at(at);
  // Each name is checked and interned once, however often the data names it.
  if (mapped.size() != symbol_count) mapped.assign(symbol_count, 0);
  if (mapped[index]) return mapped[index];  // a name met before
  const uint8_t* base = table ? table : in.data;
  uint32_t offset = offset_of(base, offsets_at, index);
  uint32_t size = area_end - area_at;
  if (offset >= size) in.invalid_at(at);
  const uint8_t* name = base + area_at + offset;
  const uint8_t* end = base + area_end;
  const uint8_t* p = name;
  while (p < end && *p) {
    if (*p < 0x80) {  // ASCII, valid as it stands
      ++p;
      continue;
    }
    size_t used = 0;
    if (unicode::utf8_decode_char(p, static_cast<size_t>(end - p), used) < 0) in.invalid_at(at);
    p += used;
  }
  if (p == end || p == name) in.invalid_at(at);
  uint32_t id = symbol::make(std::string_view(reinterpret_cast<const char*>(name),
                                              static_cast<size_t>(p - name)));
  mapped[index] = id;
  return id;
}

void decoder::check_symbol_table(uint32_t at) {
  if (area_end > area_at && in.data[area_end - 1] != 0) in.invalid_at(at);
}

void decoder::map_all_symbols() {
  for (uint32_t i = 0; i < symbol_count; ++i) symbol_at(i, offsets_at + 4 * i);
}

// A word's global slot never changes, so each name is looked up there once.
void decoder::bind_new_global(cell* word, uint32_t index) {
  if (type_of(word) == type::refinement) return;  // unbound, as the lexer makes them
  if (index < privates.size() && privates[index]) {
    word::bind(word, private_context, privates[index] - 1);
    return;
  }
  if (globals.size() != symbol_count) globals.assign(symbol_count, 0);
  if (index < symbol_count && globals[index]) {
    word::bind(word, context::global, globals[index] - 1);
    return;
  }
  bind_global(word);
  if (index < symbol_count && word::context_of(word) == context::global) globals[index] = word::index_of(word) + 1;
}

/*
 * Paths. Each index steps into the value reached so far: a block's cells (absolute, the whole
 * series was written), a word's, object's or error's context values (an error's from its
 * first argument), a native's or action's spec cells, a function's spec (0) or body (1), an op's
 * spec (0) and, for an op of a function, its function's body (1). Anything else, or an index
 * out of range, makes the record invalid.
 */
void decoder::read_path() {
  uint32_t at = in.pos;
  uint32_t count = compact ? in.read_varint() : in.read_int32();
  if (count < 1 || count > max_path) in.invalid_at(at);
  in.checked_count(count, compact ? 1 : 4);
  path.clear();
  for (uint32_t k = 0; k < count; ++k) path.push_back(compact ? in.read_varint() : in.read_int32());
}

namespace {

bool step_block(node_t node, uint32_t index, cell& v) {
  if (!memory::valid_node(node) || index >= block_length(node)) return false;
  v = memory::buffer_of(node)->cells()[index];
  return type_of(&v) != 0;  // a removed map! pair's value
}

bool step_context(node_t ctx, uint32_t index, cell& v) {
  if (context::on_stack(ctx) || index >= context::size(ctx)) return false;
  const cell* values = context::values(ctx);
  if (!values || index >= block_length(context::values_node(ctx))) return false;
  v = values[index];
  return true;
}

cell function_body(const cell& f) { return *function::body_as_made(&f); }  // (never pending)

// A function still being read has its spec and body in the slots after its own (once read).
// An op of a function stands where the writer met that function: it steps as the function.
bool step_function(const cell& f, uint32_t index, cell& v,
                   const std::vector<decoder::function_in_making>& making) {
  bool of_function = type_of(&f) == type::function ||
                     (type_of(&f) == type::op && function::op_wrapped_type(&f) == type::function);
  for (const decoder::function_in_making& m : making) {
    if (m.ctx != function::context_of(&f) || !of_function) continue;
    if (index > 1 || block_length(m.target) <= m.f_at + 1 + index) return false;
    v = *slot(m.target, m.f_at + 1 + index);
    v.header &= ~new_line_flag;
    return type_of(&v) == type::block && memory::valid_node(series::node_of(&v));
  }
  if (of_function && function::extra_of(&f) == 0) return false;  // (in making)
  if (index == 0) {
    if (!memory::valid_node(function::spec_of(&f))) return false;
    v = series::make(type::block, function::spec_of(&f));
    return true;
  }
  if (index == 1 && of_function) {
    if (!memory::valid_node(function::extra_of(&f)) || block_length(function::extra_of(&f)) <= extra::body) return false;
    v = function_body(f);
    return type_of(&v) == type::block && memory::valid_node(series::node_of(&v));
  }
  return false;
}

}  // namespace

cell decoder::resolve(uint32_t at) const {
  cell v = series::make(type::block, root);
  for (size_t k = 0; k < path.size(); ++k) {
    uint32_t index = path[k];
    uint32_t t = type_of(&v);
    bool ok = false;
    if (k == 0) {
      ok = index <= UINT32_MAX - root_base && step_block(root, root_base + index, v);
    } else if (is_any_block(t) || t == type::map) {
      ok = step_block(series::node_of(&v), index, v);
    } else if (t >= type::word && t <= type::refinement && word::context_of(&v)) {
      cell owner = *context::owner_cell(word::context_of(&v));
      if (type_of(&owner) == type::function)
        ok = step_function(owner, index, v, making);
      else
        ok = step_context(word::context_of(&v), index, v);
    } else if (t == type::object) {
      ok = step_context(object::context_of(&v), index, v);
    } else if (t == type::error) {
      const error_in_making* e = error_being_read(object::context_of(&v), index);
      if (e) {
        ok = block_length(e->target) > e->e_at + 1;
        if (ok) v = *slot(e->target, e->e_at + 1);
      } else {
        ok = index <= 5 && step_context(object::context_of(&v), index + 3, v);
      }
    } else if (t == type::native || t == type::action) {
      ok = step_block(function::spec_of(&v), index, v);
    } else if (t == type::function || t == type::op) {
      ok = step_function(v, index, v, making);
    }
    if (!ok) in.invalid_at(at);
  }
  return v;
}

const decoder::error_in_making* decoder::error_being_read(node_t ctx, uint32_t field) const {
  for (const error_in_making& e : errors)
    if (e.ctx == ctx && e.field == field) return &e;
  return nullptr;
}

bool decoder::is_reading(node_t block) const {
  for (node_t b : reading)
    if (b == block) return true;
  return false;
}

namespace {

/*
 * Puts right the cells of functions that were placed while they were still being made (a
 * reference met inside their own spec or body): each takes its context's owner, made since.
 * Walks what the decode made, from the root, through blocks, maps, contexts and the owners of
 * the contexts words are bound to.
 */
bool put_functions_right(node_t root, uint32_t from, node_t private_context) {
  bool ops_fit = true;
  std::vector<node_t> blocks{root}, contexts;
  std::unordered_set<node_t> seen{root};
  auto block = [&](node_t n) {
    if (n && seen.insert(n).second) blocks.push_back(n);
  };
  auto context_at = [&](node_t ctx) {
    if (ctx && ctx != context::global && ctx != private_context && seen.insert(ctx).second)
      contexts.push_back(ctx);
  };
  auto cell_at = [&](cell* c) {
    uint32_t t = type_of(c);
    if (t == type::function || t == type::op) {
      bool of_function = t == type::function || function::op_wrapped_type(c) == type::function;
      if (of_function && function::extra_of(c) == 0) {  // (placed while being made)
        cell owner = *context::owner_cell(function::context_of(c));
        if (type_of(&owner) == type::function && !function_in_making(&owner)) {
          cell made = owner;
          if (t == type::op) ops_fit = make_op(&made, &owner) && ops_fit;
          made.header = (made.header & ~new_line_flag) | (c->header & new_line_flag);
          *c = made;
        }
      }
      if (t == type::function || function::op_wrapped_type(c) == type::function)
        context_at(function::context_of(c));
    } else if (is_any_block(t) || t == type::hash) {
      block(series::node_of(c));
    } else if (t == type::map) {
      block(map::entries_of(c));
    } else if (t == type::object || t == type::error) {
      context_at(object::context_of(c));
    } else if (t >= type::word && t <= type::refinement) {
      context_at(word::context_of(c));
    } else if (t == type::native || t == type::action) {
      block(function::spec_of(c));
    }
  };
  while (!blocks.empty() || !contexts.empty()) {
    if (!contexts.empty()) {
      node_t ctx = contexts.back();
      contexts.pop_back();
      if (!memory::valid_node(ctx)) continue;
      cell owner = *context::owner_cell(ctx);
      if (type_of(&owner) == type::function && !function_in_making(&owner)) {
        block(function::spec_of(&owner));
        block(function::extra_of(&owner));
      }
      if (!context::on_stack(ctx)) block(context::values_node(ctx));
      continue;
    }
    node_t n = blocks.back();
    blocks.pop_back();
    if (!memory::valid_node(n)) continue;
    uint32_t length = block_length(n);
    for (uint32_t k = n == root ? from : 0; k < length; ++k) cell_at(slot(n, k));
  }
  return ops_fit;
}

}  // namespace

void decoder::finish() {
  for (const unchecked_function& f : unchecked)
    if (!function_fits(f.ctx, f.spec)) in.invalid_at(f.at);
  for (const unchecked_op& o : unchecked_ops) {
    cell op;
    if (!make_op(&op, &o.function)) in.invalid_at(o.at);
  }
  if (early_functions && !put_functions_right(root, root_base, private_context)) in.invalid();
}

// ---------------------------------------------------------------------------------------------
// Values that own series or contexts, built the same way by both KAZBIN readers.

uint32_t append_slot(node_t block) {
  uint32_t index = block_length(block);
  memory::append_cell(block);
  return index;
}

void cut_block(node_t block, uint32_t length) {
  series_buffer* s = memory::buffer_of(block);
  if (s->length() > length) s->tail = s->offset + length * 16;
}

node_t new_context(const uint32_t* symbols, uint32_t n, uint32_t kind, bool on_stack) {
  node_t ctx = context::create(n, on_stack, false, 0, kind);
  for (uint32_t i = 0; i < n; ++i) {
    if (context::add_word(ctx, symbols[i]) != i) return 0;
  }
  return ctx;
}

bool error_of_code(uint32_t code, cell* out) {
  constexpr uint16_t count = 0
#define ERROR_CATEGORY(index, cname, word, display)
#define ERROR(cat, id, code, word, tmpl) +1
#include "runtime/errors.def"
#undef ERROR
#undef ERROR_CATEGORY
      ;
  for (uint16_t k = 0; k < count; ++k) {
    err e = static_cast<err>(k);
    if (error_info(e).code == code) {
      error::create(out, e, nullptr, nullptr, nullptr);
      return true;
    }
  }
  return false;
}

namespace {

// A spec the interpreter can call through: checked as `make function!` checks it.
bool valid_spec(cell* spec) {
  cell saved = error::in_flight;
  try {
    function::validate_spec(spec);
    return true;
  } catch (const language_error&) {
    error::in_flight = saved;
    return false;
  }
}

}  // namespace

bool function_fits(node_t ctx, node_t spec) {
  cell s = series::make(type::block, spec);
  if (!valid_spec(&s)) return false;
  // The context must be the one the spec makes: the interpreter indexes it by argument.
  node_t expected = context::make_from_spec(&s, true, false, 0);
  uint32_t n = context::size(expected);
  if (context::size(ctx) != n || !context::on_stack(ctx)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    if (word::symbol_of(&context::words(ctx)[i]) != word::symbol_of(&context::words(expected)[i])) return false;
  }
  return true;
}

bool make_function(cell* out, node_t ctx, node_t spec, const cell* body) {
  if (!function_fits(ctx, spec)) return false;
  build_function(out, ctx, spec, body);
  return true;
}

void build_function(cell* out, node_t ctx, node_t spec, const cell* body) {
  node_t extra_node = memory::alloc_cells_cleared(5);
  series_buffer* x = memory::buffer_of(extra_node);
  x->tail = x->offset + 5 * 16;
  cell* e = x->cells_rw();
  e[extra::body] = *body;
  block::clear_table(&e[extra::body]);
  e[extra::descriptors].header = type::unset;
  e[extra::code].header = type::unset;
  e[extra::op_function].header = type::unset;
  e[extra::lookup].header = type::unset;
  *out = function::make_cell(ctx, spec, extra_node);
  *context::owner_cell_rw(ctx) = *out;
}

void take_body(const cell* f, const cell* body) {
  cell* e = memory::buffer_of(function::extra_of(f))->cells_rw();
  e[extra::body] = *body;
  block::clear_table(&e[extra::body]);
}

namespace {

// The runtime's own native! or action! of a table entry, found among the global words.
bool runtime_native(uint32_t type_id, uint32_t index, cell* out) {
  const cell* values = context::values(context::global);
  uint32_t n = context::size(context::global);
  for (uint32_t i = 0; i < n; ++i) {
    if (type_of(values + i) == type_id && function::table_index_of(values + i) == index) {
      *out = values[i];
      out->header = type_id;
      return true;
    }
  }
  return false;
}

}  // namespace

bool make_native(cell* out, uint32_t type_id, uint32_t index, const cell* spec) {
  bool exists = type_id == type::native ? function::native_table_entry(index) != nullptr
                                        : index >= 1 && index <= 62 &&
                                              function::action_table_entry(index) != nullptr;
  if (!exists) return false;
  // Data from outside cannot give a native another spec: the entry reads its arguments by
  // the positions its own spec gives them.
  if (spec == nullptr) return runtime_native(type_id, index, out);
  cell s = *spec;
  if (!valid_spec(&s)) return false;
  function::make_native(out, type_id, &s, index);
  return true;
}

bool make_op(cell* out, const cell* wrapped) {
  cell saved = error::in_flight;
  try {
    cell w = *wrapped;
    registry::row(type::op).make(out, &w, type::op);
    return true;
  } catch (const language_error&) {
    error::in_flight = saved;
    return false;
  }
}

void build_op(cell* out, const cell* function) {
  cell f = *function;
  *out = f;
  out->header = (f.header & ~0x00FF00FFu) | type::op | (type::function << 16);
  function::keep_op_function(f);
}

node_t context_of(const cell* v) {
  uint32_t t = type_of(v);
  node_t ctx = 0;
  if ((t >= type::word && t <= type::refinement) || t == type::object || t == type::function)
    ctx = t == type::object ? object::context_of(v) : t == type::function ? function::context_of(v) : word::context_of(v);
  else if (t == type::op && function::op_wrapped_type(v) == type::function)
    ctx = function::context_of(v);
  if (!ctx || !memory::valid_node(ctx)) return 0;
  return ctx;
}

bool bind_to(cell* word, node_t ctx, int32_t index) {
  if (index < -1 || index >= static_cast<int32_t>(context::size(ctx))) return false;
  word::bind(word, ctx, static_cast<uint32_t>(index));
  return true;
}

void bind_global(cell* word) {
  if (type_of(word) == type::refinement) return;  // unbound, as the lexer makes them
  cell w;
  context::intern_global(word::symbol_of(word), &w);
  word::bind(word, word::context_of(&w), word::index_of(&w));
}

bool known_datatype(uint32_t id) {
  return id >= 1 && id <= registry::highest_id() && registry::registered(id);
}

// ---------------------------------------------------------------------------------------------
// Checks of decoded scalar payloads that the datatypes rely on.

bool valid_date(uint32_t word, double time) {
  int32_t month = calendar::month_of(word);
  int32_t day = calendar::day_of(word);
  if (month < 1 || month > 12) return false;
  if (day < 1 || day > calendar::days_in_month(calendar::year_of(word), month)) return false;
  if (!calendar::has_time(word)) return time == 0.0;
  // The time is kept in UTC: the local time of day less the zone's offset (at most 16 hours).
  return std::isfinite(time) && time > -86400.0 && time < 2 * 86400.0;
}

bool valid_money(const cell* m) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(m) + 5;
  for (uint32_t i = 0; i < 11; ++i) {
    if ((bytes[i] >> 4) > 9 || (bytes[i] & 0xF) > 9) return false;
  }
  return true;
}

}  // namespace kaz::kazbin
