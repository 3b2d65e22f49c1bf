// string!: making and converting, form and mold, path access, comparison, encoded text, swap and
// take; the registration of its action slots. Insertion and trimming are in string_edit.cpp,
// searching and the set operations in string_search.cpp, sorting in string_sort.cpp.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/registry.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "datatypes/bitset.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/series_common.h"
#include "datatypes/series_types.h"
#include "datatypes/string_actions.h"
#include "datatypes/vector.h"
#include "memory/collector.h"
#include "memory/unicode_strings.h"
#include "memory/unicode_utf8.h"
#include "runtime/fire.h"
#include "runtime/float_text.h"
#include "runtime/print_items.h"
#include "runtime/runtime_error.h"

namespace kaz::string_type {

namespace {

cell datatype_cell(uint32_t t) { return cell{type::datatype_, t, 0, 0}; }

// A new string on the stack holding the value formed (or molded with /only /all).
cell* formed(const cell* value, bool mold) {
  cell* out = stack::reserve_cell();
  string::make_at(out, 16);
  cell v = *value;
  if (mold) {
    actions::mold(&v, out, {.only = true, .all = true}, 0x7FFFFFFF, 0);
  } else {
    actions::form(&v, out, nullptr, 0x7FFFFFFF);
  }
  return out;
}

}  // namespace

void element_value(const uint8_t* p, uint32_t unit, uint32_t series_type, uint32_t element_type,
                   cell* out) {
  if (series_type == type::binary) {
    *out = cell{type::integer, 0, *p, 0};
  } else if (series_type == type::vector) {
    *out = cell{element_type, 0, 0, 0};
    if (element_type == type::float_ || element_type == type::percent) {
      double d;
      if (unit == 4) {
        float f;
        std::memcpy(&f, p, 4);
        d = f;
      } else {
        std::memcpy(&d, p, 8);
      }
      put_double(out, d);
    } else {
      int32_t v = unit == 1 ? static_cast<int8_t>(*p)
                : unit == 2 ? static_cast<int16_t>(string::get_char(p, 2))
                            : static_cast<int32_t>(string::get_char(p, 4));
      out->data2 = static_cast<uint32_t>(v);
    }
  } else {
    *out = cell{type::char_, 0, string::get_char(p, unit), 0};
  }
}

void element_at(const cell* series, uint32_t index, cell* out) {
  series_buffer* s = string::buffer_of(series);
  uint32_t t = type_of(series);
  uint32_t unit = t == type::vector || t == type::binary ? s->unit() : string::checked_unit(s);
  element_value(s->head() + size_t(index) * unit, unit, t, vector::element_type_of(series), out);
}

// ---------------------------------------------------------------------------------------------
// make and to.

cell* make(cell* proto, cell* spec, uint32_t t) {
  uint32_t st = type_of(spec);
  if (st == type::integer || st == type::float_) {
    int32_t n = series::to_int_arg(spec);
    if (n < 0) fire(err::script_out_of_range, spec);
    string::make_at(proto, n ? static_cast<uint32_t>(n) : 16, t);
    return proto;
  }
  if (t == type::binary) {
    cell dt = datatype_cell(t);
    slot_fn::make binary_to = registry::row(type::binary).to;
    if (st == type::money || !binary_to) fire(err::script_bad_make_arg, &dt, spec);
    return binary_to(proto, spec, t);
  }
  return to(proto, spec, t);
}

cell* to(cell* proto, cell* spec, uint32_t t) {
  uint32_t st = type_of(spec);
  cell v = *spec;
  cell result;
  if (st == type::none) {
    cell dt = datatype_cell(type::string);
    fire(err::script_bad_to_arg, &dt, &v);
  } else if (st == type::block || st == type::paren || st == type::hash) {
    cell* out = stack::reserve_cell();
    string::make_at(out, 16);
    insert(out, &v, {}, true);
    result = *out;
  } else if (is_any_string(st)) {
    series_buffer* s = string::buffer_of(&v);
    result = cell{t, 0, memory::copy_part(s, v.data1, string::length_from_head(&v)), 0};
  } else if (st == type::refinement) {
    result = *formed(&v, t != type::string);
  } else if (st == type::binary) {
    series_buffer* s = string::buffer_of(&v);
    uint32_t head = std::min(v.data1, s->length());
    result = *string::load_utf8_binary(s->head() + head, s->length() - head);
  } else {
    result = *formed(&v, false);
  }
  result.header = t;
  result.data1 = 0;
  result.data3 = 0;
  *proto = result;
  return proto;
}

// ---------------------------------------------------------------------------------------------
// form, mold, compare.

int32_t form(cell* value, cell* buffer, cell* part, int32_t limit) {
  cell v = *value;
  uint32_t n = string::length_from_head(&v);
  int32_t count = part ? std::clamp<int32_t>(limit, 0, static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF))) : -1;
  string::concatenate(buffer, &v, count, 0, true, string::concat_mode::append);
  return limit - static_cast<int32_t>(std::min<uint32_t>(n, 0x7FFFFFFF));
}

int32_t mold(cell* value, cell* buffer, const mold_options& how, int32_t limit, int32_t) {
  cell v = *value;
  return string::mold_text(&v, buffer->data2, how.all, how.part, limit);
}

int32_t compare(cell* a, cell* b, int32_t op) {
  uint32_t ta = type_of(a), tb = type_of(b);
  if (ta != tb) {
    bool mixed = is_any_string(ta) && is_any_string(tb) &&
                 (op == actions::op::equal || op == actions::op::not_equal);
    if (!mixed) return -2;
  }
  return string::compare_strings(a, b, op, false);
}

// ---------------------------------------------------------------------------------------------
// Path access: s/3 picks or pokes a character; s/"x" selects the character after "x".

const cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t,
                bool case_, bool, bool) {
  uint32_t et = type_of(element);
  const action_row& row = registry::row(type_of(parent));
  if (et == type::integer) {
    auto i = integer_type::value_of(element);
    if (!value) {
      if (!row.pick) actions::unsupported(parent, slot::pick);
      return row.pick(parent, i, element);
    }
    if (!row.poke) actions::unsupported(parent, slot::poke);
    return row.poke(parent, i, value, element);
  }
  if (et == type::word) fire(err::script_invalid_path, path, element);
  cell* at = stack::push(parent);
  if (!value) return select(at, element, {.case_ = case_});
  find(at, element, {.case_ = case_, .tail = true});
  if (type_of(at) == type::none) fire(err::script_bad_path_set, path, element);
  if (!row.poke) actions::unsupported(parent, slot::poke);
  cell index{type::integer, 0, 1, 0};
  return row.poke(at, 1, value, &index);
}

// ---------------------------------------------------------------------------------------------
// swap and take.

cell* swap(cell* a, cell* b) {
  uint32_t ta = type_of(a), tb = type_of(b);
  if (!is_any_string(tb) && tb != type::binary) fire(err::script_invalid_arg, b);
  if (string::at_tail_q(a) || string::at_tail_q(b)) return a;
  // A byte series takes only bytes: refuse before anything changes.
  auto check_bytes = [&] {
    uint32_t ca = string::char_at_absolute(a, a->data1);
    uint32_t cb = string::char_at_absolute(b, b->data1);
    if (ta == type::binary && cb > 0xFF) fire(err::script_invalid_arg, b);
    if (tb == type::binary && ca > 0xFF) fire(err::script_invalid_arg, a);
  };
  check_bytes();
  auto ia = static_cast<int32_t>(a->data1), ib = static_cast<int32_t>(b->data1);
  bool owned_a = series::owned_before(a, series::change::swap, b, ia, 1);
  bool owned_b = series::owned_before(b, series::change::swap, a, ib, 1);
  // An owner's handler may have changed either series: look again.
  if (!string::at_tail_q(a) && !string::at_tail_q(b)) {
    check_bytes();
    uint32_t ca = string::char_at_absolute(a, a->data1);
    uint32_t cb = string::char_at_absolute(b, b->data1);
    string::write_code_point(a->data2, a->data1, cb);
    string::write_code_point(b->data2, b->data1, ca);
  }
  if (owned_a) series::owned_after(a, series::change::swap, b, ia, 1);
  if (owned_b) series::owned_after(b, series::change::swap, a, ib, 1);
  return a;
}

cell* take(cell* series, cell* part, bool deep, bool last) {
  slot_fn::take generic = registry::row(type::series).take;
  if (!generic) actions::unsupported(series, slot::take);
  cell* r = generic(series, part, deep, last);
  if (part || type_of(r) == type::none || string::absolute_length(r) != 1) return r;
  cell e;
  element_at(r, 0, &e);
  *r = e;
  return r;
}

// ---------------------------------------------------------------------------------------------
// Registration.

void mark_payload(cell* c) {
  collector::mark_node(&c->data2);
  if (c->data3) collector::mark_node(&c->data3);
}

void init() {
  registry::add(type::string,
                {.make = make,
                 .to = to,
                 .form = form,
                 .mold = mold,
                 .eval_path = eval_path,
                 .compare = compare,
                 .append = insert,
                 .change = change,
                 .find = find,
                 .insert = insert,
                 .select = select,
                 .sort = sort,
                 .swap = swap,
                 .take = take,
                 .trim = trim},
                inherited(slot::random, slot::reflect, slot::at, slot::back, slot::clear,
                          slot::copy, slot::head, slot::head_q, slot::index_q, slot::length_q,
                          slot::move, slot::next, slot::pick, slot::poke, slot::remove,
                          slot::reverse, slot::skip, slot::tail, slot::tail_q, slot::modify));
  collector::set_type_marker(type::string, mark_payload);
}

}  // namespace kaz::string_type

// ---------------------------------------------------------------------------------------------
// Comparing strings, and the small matchers the parse engine uses at a string's head.

namespace kaz::string {

namespace {

// An internal string type whose data3 limits its length (when not negative).
constexpr uint32_t limited_type = 56;

bool equality(int32_t op) {
  return op == actions::op::equal || op == actions::op::not_equal ||
         op == actions::op::strict_equal || op == actions::op::find;
}

}  // namespace

int32_t compare_strings(const cell* a, const cell* b, int32_t op, bool prefix) {
  bool same = type_of(a) != type::symbol && type_of(b) != type::symbol && a->data2 == b->data2 &&
              a->data1 == b->data1;
  if (op == actions::op::same) return same ? 0 : -1;
  if (same && equality(op)) return 0;
  text x = text_of(a);
  text y = text_of(b);
  if (type_of(b) == limited_type && static_cast<int32_t>(b->data3) >= 0)
    y.length = std::min(y.length, b->data3);
  uint32_t n;
  if (prefix) {
    if (y.length == 0) return op == actions::op::find ? 1 : 0;
    if (y.length > x.length) return 1;
    n = y.length;
  } else if (x.length != y.length) {
    if (equality(op) || y.length == 0) return 1;
    n = std::min(x.length, y.length);
  } else {
    n = x.length;
    if (n == 0) return 0;
  }
  bool folding = !(op == actions::op::strict_equal || op == actions::op::case_sort);
  // The first characters that differ decide (folded unless the comparison keeps case); texts of
  // one byte a character, the commonest, are read without the width switch.
  auto first_difference = [&](auto at_x, auto at_y) -> int32_t {
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t c1 = at_x(i), c2 = at_y(i);
      if (c1 == c2) continue;
      if (folding) {
        c1 = fold(c1);
        c2 = fold(c2);
        if (c1 == c2) continue;
      }
      return c1 > c2 ? 1 : -1;
    }
    return 0;
  };
  int32_t r = x.unit == 1 && y.unit == 1
                  ? first_difference([&](uint32_t i) -> uint32_t { return x.p[i]; },
                                     [&](uint32_t i) -> uint32_t { return y.p[i]; })
                  : first_difference([&](uint32_t i) { return x.at(i); },
                                     [&](uint32_t i) { return y.at(i); });
  if (r) return r;
  if (prefix) return 0;
  return x.length > y.length ? 1 : x.length == y.length ? 0 : -1;
}

bool tag_brackets_at_q(const cell* s, const cell* tag) {
  text t = text_of(s);
  uint32_t n = length_from_head(tag);
  return t.length >= n + 2 && t.at(0) == '<' && t.at(n + 1) == '>';
}

bool match_at_head_q(const cell* s, const cell* pattern, int32_t op) {
  uint32_t pt = type_of(pattern);
  if (pt == type::char_) {
    text t = text_of(s);
    if (t.length == 0) return false;
    uint32_t c = t.at(0), p = char_type::code_of(pattern);
    return op == actions::op::strict_equal ? c == p : fold(c) == fold(p);
  }
  if (pt == type::tag) {
    if (!tag_brackets_at_q(s, pattern)) return false;
    cell after = *s;
    after.data1 = std::min(s->data1, absolute_length(s)) + 1;
    return compare_strings(&after, pattern, op, true) == 0;
  }
  if (!is_any_string(pt)) return false;
  return compare_strings(s, pattern, op, true) == 0;
}

bool bitset_has(const cell* bitset, uint32_t c) {
  series_buffer* b = memory::buffer_of(bitset_type::node_of(bitset));
  uint64_t bits = uint64_t(b->used_bytes()) * 8;
  if (c >= bits) return (b->flags & series_flag::complement) != 0;
  return (b->head()[c >> 3] & (0x80 >> (c & 7))) != 0;
}

bool head_char_in_bitset_q(const cell* s, const cell* bitset) {
  text t = text_of(s);
  return t.length > 0 && bitset_has(bitset, t.at(0));
}

}  // namespace kaz::string

// ---------------------------------------------------------------------------------------------
// Strings and encoded text: loading UTF-8 and UTF-16LE input into string buffers, and the UTF-8 of
// a value for the C++ side.

namespace kaz::string {

namespace {

uint32_t checked_count(uint64_t units, uint32_t unit) {
  if (units * unit > memory::max_series_bytes) fire(err::internal_no_memory);
  return static_cast<uint32_t>(units);
}

// A binary! of the bytes from `at` to the end of the input, for invalid-utf8.
[[noreturn]] void raise_invalid_utf8(const uint8_t* src, uint32_t at, uint32_t length) {
  uint32_t n = length - at;
  node_t b = memory::alloc_bytes(n);
  series_buffer* s = memory::buffer_of(b);
  std::memcpy(s->head_rw(), src + at, n);
  s->tail = s->offset + n;
  cell arg{type::binary, 0, b, 0};
  fire(err::access_invalid_utf8, &arg);
}

// Decodes scanned UTF-8 onto the tail of the buffer, widening it first as the text needs.
void append_scanned(node_t node, const uint8_t* src, const unicode::utf8_scan_result& scan) {
  uint32_t need = unicode::unit_for(scan.max_cp);
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  uint32_t unit = checked_unit(memory::buffer_of(node));
  series_buffer* s = ensure_room(node, uint64_t(checked_count(scan.code_points, unit)) * unit);
  size_t n = unicode::utf8_decode_units(src + scan.start, scan.end - scan.start, s->tail_rw(),
                                        unit, false);
  s->tail += static_cast<uint32_t>(n * unit);
}

}  // namespace

uint32_t append_utf8(node_t node, std::string_view text) {
  auto* src = reinterpret_cast<const uint8_t*>(text.data());
  unicode::utf8_scan_result scan = unicode::utf8_scan(src, text.size(), false, false, false);
  append_scanned(node, src, scan);
  return static_cast<uint32_t>(scan.end);
}

cell* decode_input(const uint8_t* src, uint32_t length, cell* out, int32_t enc) {
  if (!out) out = stack::reserve_cell();
  *out = cell{type::unset, 0, 0, 0};
  node_t node;
  if (enc == encoding::utf8) {
    node = unicode::utf8_decode_into_string(src, length, 0, nullptr, false);
  } else if (enc == encoding::utf16le) {
    node = unicode::utf16_decode_into_string(src, length, nullptr, false);
  } else {
    sysrt::prin_list({sysrt::item::text("*** Loading Error: input encoding unsupported")});
    sysrt::quit_with_code(0, KAZ_ERROR_SITE());
  }
  *out = cell{type::string, 0, node, 0};
  return out;
}

cell* decode_input_push(const uint8_t* src, uint32_t length, int32_t enc) {
  return decode_input(src, length, nullptr, enc);
}

cell* load_utf8_binary(const uint8_t* src, uint32_t length) {
  cell* out = stack::reserve_cell();
  make_at(out, length);
  unicode::utf8_scan_result scan = unicode::utf8_scan(src, length, false, false, true);
  append_scanned(out->data2, src, scan);
  if (scan.end < length) raise_invalid_utf8(src, static_cast<uint32_t>(scan.end), length);
  return out;
}

std::string to_utf8(const cell* v, int32_t part) {
  text t = text_of(v);
  size_t n = t.length;
  if (part >= 0 && static_cast<uint32_t>(part) < n) n = static_cast<uint32_t>(part);
  size_t bytes = unicode::utf8_size_of_units(t.p, n, t.unit, false);
  std::string out(bytes, '\0');
  unicode::utf8_encode_units(t.p, n, t.unit, reinterpret_cast<uint8_t*>(out.data()), bytes, false);
  return out;
}

double scan_float(const uint8_t* start, uint32_t length) {
  std::string_view s(reinterpret_cast<const char*>(start), length);
  sysrt::float_scan r = sysrt::text_to_float(s, 0);
  return r.rest == 0 ? r.value : __builtin_nan("");
}

}  // namespace kaz::string

// ---------------------------------------------------------------------------------------------
// Molded text of strings: the escapes of one code point, the choice of delimiters, the balancing of
// braces, and hexadecimal digits.

namespace kaz::string {

namespace {

const char hex_chars[] = "0123456789ABCDEF";

// The caret escapes of code points 0-31 ("^@" ... "^_"): tab is "^-", line feed "^/".
const char control_escapes[] = "@ABCDEFGH-/KLMNOPQRSTUVWXYZ[\\]^_";

// The escape of c, written into buf; 0 when c is written as itself.
uint32_t escape_of(uint32_t c, int mode, bool all, char* buf) {
  if (c == 0x1E || (c >= 0x80 && c <= 0x9F) || (all && c > 0x7F) || refused_by_loader(c)) {
    hex_digits h = hex_int32(static_cast<int32_t>(c), true);
    buf[0] = '^';
    buf[1] = '(';
    std::copy(h.text, h.text + h.length, buf + 2);
    buf[2 + h.length] = ')';
    return 3 + h.length;
  }
  if (mode != escape::text) return 0;
  if (c < 32 || c == '"' || c == '^' || c == 0x7F) {
    buf[0] = '^';
    buf[1] = c < 32 ? control_escapes[c] : c == 0x7F ? '~' : static_cast<char>(c);
    return 2;
  }
  return 0;
}

// Writes one character or its escape at p; answers the units written.
uint32_t put_escaped(uint8_t* p, uint32_t unit, uint32_t c, int mode, bool all) {
  char buf[16];
  uint32_t n = escape_of(c, mode, all, buf);
  if (n == 0) {
    put_char(p, unit, c);
    return 1;
  }
  for (uint32_t i = 0; i < n; ++i) put_char(p + i * unit, unit, static_cast<uint8_t>(buf[i]));
  return n;
}

/*
 * Inside braces a "{" is written plain while the braces balance. The "{" at i balances when the
 * running count of "}" minus "{" after it reaches 1: scanning from the end, c(i) = max(0, c(i+1)
 * + 1 for "}" or - 1 for "{") is positive exactly then. The first "{" that does not balance ends
 * balancing: it and every later "{" get a caret. Answers its index (n when all balance).
 */
uint32_t first_unbalanced_brace(const text& t, uint32_t n) {
  uint32_t first = n;
  uint32_t unmatched = 0;
  for (uint32_t i = n; i-- > 0;) {
    uint32_t c = t.at(i);
    if (c == '}') {
      ++unmatched;
    } else if (c == '{') {
      if (unmatched == 0) first = i;
      else --unmatched;
    }
  }
  return first;
}

}  // namespace

void append_escaped_char(node_t out, uint32_t c, int mode, bool all) {
  char buf[16];
  uint32_t n = escape_of(c, mode, all, buf);
  if (n == 0) {
    append_code_point(out, c);
  } else {
    append_ascii(out, std::string_view(buf, n));
  }
}

void count_quotes_and_lines(const uint8_t* p, uint32_t n, uint32_t unit, uint32_t& quotes,
                            uint32_t& lines) {
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = get_char(p + size_t(i) * unit, unit);
    if (c == '"') ++quotes;
    if (c == '\n') ++lines;
  }
}

/*
 * Molding runs in two passes over the text: the first sizes the output (its length and the
 * widest character written as itself), so that the output grows and widens once; the second
 * writes it with no allocation in between, so the pointers into both buffers stay valid.
 */
int32_t mold_text(const cell* v, node_t out, bool all, cell* part, int32_t limit) {
  text t = text_of(v);
  uint32_t n = t.length;
  if (part && limit >= 0 && static_cast<uint32_t>(limit) < n) n = static_cast<uint32_t>(limit);
  uint32_t quotes = 0, lines = 0;
  count_quotes_and_lines(t.p, n, t.unit, quotes, lines);
  bool braces = lines >= 3 || quotes > 0 || t.length >= 50;
  uint32_t unbalanced = braces ? first_unbalanced_brace(t, n) : n;

  uint64_t size = 2;
  uint32_t widest = 0;
  char buf[16];
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = t.at(i);
    if (braces && (c == '{' || c == '}' || c == '"' || c == '^')) {
      size += c == '"' ? 1 : 2;  // plain braces are counted as escaped: an upper bound
      continue;
    }
    uint32_t k = escape_of(c, escape::text, all, buf);
    if (k == 0) widest = std::max(widest, c);
    size += k ? k : 1;
  }
  uint32_t unit = append_unit_for(widest);
  if (unit > memory::buffer_of(out)->unit()) widen(out, unit);
  unit = checked_unit(memory::buffer_of(out));
  series_buffer* o = ensure_room(out, size * unit);
  t = text_of(v);  // growing the output may have moved the text

  uint8_t* p = o->tail_rw();
  uint8_t* start = p;
  auto put_ascii = [&](char c) {
    put_char(p, unit, static_cast<uint8_t>(c));
    p += unit;
  };
  put_ascii(braces ? '{' : '"');
  uint32_t depth = 0;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t c = t.at(i);
    if (braces) {
      if (c == '{') {
        if (i < unbalanced) {
          ++depth;
        } else {
          put_ascii('^');
        }
        put_ascii('{');
        continue;
      }
      if (c == '}') {
        if (depth > 0) {
          --depth;
        } else {
          put_ascii('^');
        }
        put_ascii('}');
        continue;
      }
      if (c == '"') {
        put_ascii('"');
        continue;
      }
    }
    p += size_t(put_escaped(p, unit, c, escape::text, all)) * unit;
  }
  put_ascii(braces ? '}' : '"');
  o->tail += static_cast<uint32_t>(p - start);
  return limit - static_cast<int32_t>(n) - 2;
}

hex_digits hex_byte(uint8_t b) {
  hex_digits h{};
  h.text[0] = hex_chars[b >> 4];
  h.text[1] = hex_chars[b & 15];
  h.length = 2;
  return h;
}

hex_digits hex_int32(int32_t value, bool trim) {
  hex_digits h{};
  uint32_t v = static_cast<uint32_t>(value);
  for (int i = 7; i >= 0; --i) {
    h.text[i] = hex_chars[v & 15];
    v >>= 4;
  }
  h.length = 8;
  if (!trim) return h;
  if (value == 0) return hex_digits{{'0', '0'}, 2};
  // Digits are written until the rest is 0 (or -1 for a negative value): the padding goes.
  char pad = value < 0 ? 'F' : '0';
  uint32_t start = 0;
  while (start < 7 && h.text[start] == pad) ++start;
  std::copy(h.text + start, h.text + 8, h.text);
  h.length = 8 - start;
  h.text[h.length] = 0;
  return h;
}

}  // namespace kaz::string
