// tuple!: byte-wise arithmetic that saturates at 0 and 255, conversions, paths and text.
#include "datatypes/tuple.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/block_storage.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/field_paths.h"
#include "datatypes/float.h"
#include "datatypes/integer.h"
#include "datatypes/random.h"
#include "datatypes/scalar_support.h"
#include "datatypes/scalar_types.h"
#include "datatypes/text_scan.h"

namespace kaz::tuple_type {

namespace {

using namespace scalar;

// Tuples keep up to 12 bytes packed lowest-first into the cell's three data words, with the length
// in the header and never below 3. Arithmetic copies the operands' bytes into arrays, combines
// each byte with an integer, a float or the other tuple's matching byte, and clamps each result to
// 0-255 before repacking through init_cell. make and to build the bytes from blocks, hex issues,
// binaries or scanned text. Path and pick access go through the field table to get_byte and
// set_byte. Actions that rewrite a tuple in place restore the header flags other than type and
// length.
uint8_t clamp_byte(int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A double truncated and clamped to a byte (NaN gives 0).
uint8_t clamp_byte(double v) {
  // The negated test also catches NaN, since every comparison with NaN is false.
  if (!(v > 0.0)) return 0;
  if (v >= 255.0) return 255;
  // v lies between 0 and 255 here, so the cast truncates toward zero: 12.9 gives 12.
  return static_cast<uint8_t>(v);
}

void bytes_of(const cell* t, uint8_t out[max_length]) {
  // Bytes past the tuple's length read as the zeros that init_cell packs there.
  for (uint32_t i = 0; i < max_length; ++i) out[i] = byte_at(t, i);
}

/*
 * One byte with an integer: integer! arithmetic, where a result that leaves 32 bits (integer!
 * gives a float! then) saturates like any other; division and remainder by 0 are errors.
 */
uint8_t integer_op(int64_t l, int64_t r, kaz::math op) {
  switch (op) {
    case kaz::math::add: return clamp_byte(l + r);
    case kaz::math::subtract: return clamp_byte(l - r);
    // l is a byte and r a 32-bit value, so l * r fits in 64 bits and the clamp sees the true
    // product: 200 * 2 is 400 and gives 255.
    case kaz::math::multiply: return clamp_byte(l * r);
    case kaz::math::divide:
      if (r == 0) fire(err::math_zero_divide);
      // The quotient truncates toward zero: 7 / 2 gives 3, and a negative divisor gives a negative
      // quotient that clamps to 0.
      return clamp_byte(l / r);
    case kaz::math::remainder:
      if (r == 0) fire(err::math_zero_divide);
      return clamp_byte(l % r);
    default:  // or, and, xor on the 32-bit patterns
      // A pattern above 255 saturates after the operation: 12 or 256 gives 268, which is stored as
      // 255.
      return clamp_byte(static_cast<int64_t>(
          integer_type::math_op(static_cast<int32_t>(l), static_cast<int32_t>(r), op, nullptr)));
  }
}

// One byte with a float: float! arithmetic (no error for a zero divisor), then truncated.
uint8_t float_op(double l, double r, kaz::math op) { return clamp_byte(float_type::math_op(l, r, op)); }

// ---------------------------------------------------------------------------------------------
// make and to

int32_t hex_digit(uint32_t c) {
  c &= 0x7F;
  if (c >= '0' && c <= '9') return static_cast<int32_t>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<int32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<int32_t>(c - 'a' + 10);
  // Any negative answer marks a character that is not a hex digit, and callers treat it as invalid
  // data.
  return -1;
}

// #F80 is 255.136.0 (each digit doubled), #FF8800 the same, #FF880080 four bytes.
cell* from_issue(cell* out, const cell* issue) {
  std::string_view name = symbol::spelling(word::symbol_of(issue));
  uint8_t b[4] = {};
  uint32_t n = 0;
  auto bad = [&]() {
    cell v = *issue;
    fire(err::script_invalid_data, &v);
  };
  // Multiplying by 17 repeats the nibble: F gives 15 * 17 = 255 and 8 gives 136.
  if (name.size() == 3) {
    for (size_t i = 0; i < 3; ++i) {
      int32_t d = hex_digit(static_cast<uint8_t>(name[i]));
      if (d < 0) bad();
      b[n++] = static_cast<uint8_t>(d * 17);
    }
  } else if (name.size() == 6 || name.size() == 8) {
    // The length is even here, so name[i + 1] stays in range; six digits give three bytes and
    // eight give four.
    for (size_t i = 0; i < name.size(); i += 2) {
      int32_t hi = hex_digit(static_cast<uint8_t>(name[i]));
      int32_t lo = hex_digit(static_cast<uint8_t>(name[i + 1]));
      if (hi < 0 || lo < 0) bad();
      b[n++] = static_cast<uint8_t>(hi * 16 + lo);
    }
  } else {
    // Any other length, including none at all, is invalid data.
    bad();
  }
  return init_cell(out, b, n);
}

// At most 12 integer!, char! or float! (truncated) elements of 0-255.
cell* from_block(cell* out, cell* spec) {
  int32_t n = block::rs_length(spec);
  // More than 12 elements are refused before any element is read.
  if (n > static_cast<int32_t>(max_length)) fire_bad_to(type::tuple, spec);
  uint8_t b[max_length] = {};
  for (int32_t i = 0; i < n; ++i) {
    const cell* e = block::rs_head(spec) + i;
    double v;
    switch (type_of(e)) {
      case type::integer:
      // data2 is read as a signed 32-bit value, so a negative integer fails the range check below.
      case type::char_: v = static_cast<int32_t>(e->data2); break;
      // Truncation maps -0.5 to -0.0, which passes the range check and stores 0.
      case type::float_: v = std::trunc(get_double(e)); break;
      default: fire_bad_to(type::tuple, spec);
    }
    // The negated form also rejects a NaN float.
    if (!(v >= 0.0 && v <= 255.0)) fire_bad_to(type::tuple, spec);
    b[i] = static_cast<uint8_t>(v);
  }
  // Fewer than 3 elements are padded with zero bytes by init_cell: [1] gives 1.0.0.
  return init_cell(out, b, static_cast<uint32_t>(n));
}

// The bytes of a binary! from its position, at most 12.
cell* from_binary(cell* out, const cell* bin) {
  series_buffer* s = memory::buffer_of(series::node_of(bin));
  uint32_t used = s->used_bytes();
  uint32_t index = series::index_of(bin);
  // With 20 bytes used and index 5, 15 bytes remain and 12 are taken. A position at or past the
  // end gives no bytes, and init_cell then makes 0.0.0.
  uint32_t n = index < used ? std::min(used - index, max_length) : 0;
  uint8_t b[max_length] = {};
  std::copy_n(s->head() + index, n, b);
  return init_cell(out, b, n);
}

cell* make(cell* proto, cell* spec, uint32_t) {
  switch (type_of(spec)) {
    // A tuple spec is answered as it is, without building a new cell.
    case type::tuple: return spec;
    case type::block:
    case type::paren:
    case type::hash: return from_block(proto, spec);
    case type::issue: return from_issue(proto, spec);
    case type::binary: return from_binary(proto, spec);
    default:
      // The text must scan as one tuple! value; anything else falls through to the bad-to error.
      if (is_any_string(type_of(spec)) && scan_text_as(spec, type::tuple, proto)) return proto;
      fire_bad_to(type::tuple, spec);
  }
}

// ---------------------------------------------------------------------------------------------
// Text, comparison and the other actions

int32_t form(cell* v, cell* buffer, cell*, int32_t limit) {
  // Each byte needs at most three digits and a dot. The last byte has no dot, so 47 characters
  // plus the terminating null from snprintf fit in 48.
  char text[max_length * 4];
  int n = 0;
  for (uint32_t i = 0; i < length_of(v); ++i)
    n += std::snprintf(text + n, sizeof text - static_cast<size_t>(n), i ? ".%u" : "%u",
                       static_cast<unsigned>(byte_at(v, i)));
  string::append_ascii(series::node_of(buffer), std::string_view(text, static_cast<size_t>(n)));
  // The limit drops by the number of characters written.
  return limit - n;
}

int32_t mold(cell* v, cell* buffer, const mold_options& how, int32_t limit, int32_t) {
  return form(v, buffer, how.part, limit);
}

// Byte by byte up to the longer length, a missing byte counting as 0: 1.2.3 = 1.2.3.0.
int32_t compare(cell* a, cell* b, int32_t) {
  // -2 is answered for any other type of b, since bytes cannot order it.
  if (type_of(b) != type::tuple) return -2;
  uint32_t n = std::max(length_of(a), length_of(b));
  for (uint32_t i = 0; i < n; ++i) {
    uint8_t x = byte_at(a, i), y = byte_at(b, i);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// Each of these runs math on the two stack arguments, and the result replaces the first.
void add() { math(kaz::math::add); }
void subtract() { math(kaz::math::subtract); }
void multiply() { math(kaz::math::multiply); }
void divide() { math(kaz::math::divide); }
void remainder() { math(kaz::math::remainder); }
void and_t() { math(kaz::math::and_); }
void or_t() { math(kaz::math::or_); }
void xor_t() { math(kaz::math::xor_); }

cell* complement(cell* v) {
  uint8_t b[max_length];
  bytes_of(v, b);
  uint32_t n = length_of(v);
  // Only bytes within the length flip: 0.128.255 becomes 255.127.0.
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(255 - b[i]);
  return init_cell(v, b, n);
}

int32_t length_q(cell* v) { return static_cast<int32_t>(length_of(v)); }

// Each byte b becomes a uniform random byte from 0 to b.
const cell* random_(cell* v, random_options how) {
  if (how.seed) {
    // The seed is the XOR of the three packed words.
    random::seed(v->data1 ^ v->data2 ^ v->data3);
    return unset_result(v);
  }
  uint8_t b[max_length];
  bytes_of(v, b);
  uint32_t n = length_of(v);
  for (uint32_t i = 0; i < n; ++i)
    b[i] = static_cast<uint8_t>(random::next_in_range(b[i] + 1, how.secure) - 1);
  // init_cell rewrites the whole header, so the other header bits are saved here and or-ed back
  // after it.
  uint32_t flags = v->header & ~(type_mask | length_mask);
  init_cell(v, b, n);
  v->header |= flags;
  return v;
}

// tuple/n and pick read byte n; setting it stores an integer clamped to a byte, and none cuts
// the tuple before n (not below 3 bytes).
void get_byte(const cell* t, int32_t n, cell* out) {
  *out = cell{type::integer, 0, byte_at(t, static_cast<uint32_t>(n - 1)), 0};
}

bool set_byte(cell* t, int32_t n, const cell* value) {
  uint32_t i = static_cast<uint32_t>(n - 1);
  uint8_t b[max_length];
  bytes_of(t, b);
  uint32_t length = length_of(t);
  if (type_of(value) == type::integer) {
    // The integer is clamped rather than wrapped: 300 stores 255 and -5 stores 0.
    b[i] = clamp_byte(static_cast<int64_t>(integer_type::value_of(value)));
  } else if (type_of(value) == type::none) {
    std::fill(b + i, b + max_length, 0);
    length = i;
  } else {
    fire_invalid_type(value);
  }
  uint32_t flags = t->header & ~(type_mask | length_mask);
  init_cell(t, b, length);
  t->header |= flags;
  return true;
}

// The bytes by number only, as many as the tuple has.
field_paths::row rows[max_length] = {
    {nullptr, get_byte, set_byte, 1},  {nullptr, get_byte, set_byte, 2},
    {nullptr, get_byte, set_byte, 3},  {nullptr, get_byte, set_byte, 4},
    {nullptr, get_byte, set_byte, 5},  {nullptr, get_byte, set_byte, 6},
    {nullptr, get_byte, set_byte, 7},  {nullptr, get_byte, set_byte, 8},
    {nullptr, get_byte, set_byte, 9},  {nullptr, get_byte, set_byte, 10},
    {nullptr, get_byte, set_byte, 11}, {nullptr, get_byte, set_byte, 12}};
// The number of numbered rows comes from each tuple through length_of, since tuples run from 3 to
// 12 bytes.
field_paths::table fields{
    .rows = rows, .count = max_length, .numbered = 0, .numbered_of = length_of,
    .numbers_only = true};

[[noreturn]] void bad_refinement(const char* name, const cell* v) {
  // The refinement's name goes into the error as a word, together with a copy of the offending
  // value.
  cell w = word_cell(name);
  cell c = *v;
  fire(err::script_invalid_refine_arg, &w, &c);
}

// Reverses the first `part` bytes, or with /skip the records of `skip` bytes within them.
cell* reverse(cell* t, cell* part, cell* skip) {
  uint32_t len = length_of(t);
  int64_t n = len;
  if (part) {
    if (type_of(part) != type::integer) bad_refinement("part", part);
    int32_t p = integer_type::value_of(part);
    if (p < 0) fire(err::script_out_of_range, part);
    // A part longer than the tuple is cut to its length: /part 5 on 1.2.3 reverses all three
    // bytes.
    n = std::min<int64_t>(p, len);
  }
  int64_t k = 1;
  if (skip) {
    if (type_of(skip) != type::integer) bad_refinement("skip", skip);
    k = integer_type::value_of(skip);
    if (k < 1) fire(err::script_out_of_range, skip);
    // A record as long as the whole span is a single record, so nothing moves.
    if (k == n) return t;
    // The span must split into whole records. 1.2.3.4.5.6 with /part 6 /skip 2 swaps (1 2) with (5
    // 6) and gives 5.6.3.4.1.2.
    if (k > n || n % k != 0) bad_refinement("skip", skip);
  }
  uint8_t b[max_length];
  bytes_of(t, b);
  int64_t records = n / k;
  for (int64_t r = 0; r < records / 2; ++r)
    std::swap_ranges(b + r * k, b + (r + 1) * k, b + (records - 1 - r) * k);
  uint32_t flags = t->header & ~(type_mask | length_mask);
  // The full length is repacked, so bytes after the reversed part stay where they were.
  init_cell(t, b, len);
  t->header |= flags;
  return t;
}

}  // namespace

uint8_t byte_at(const cell* t, uint32_t i) {
  // Indexes at or past 12 read 0, so callers may ask for bytes beyond the length.
  if (i >= max_length) return 0;
  // Bytes 0-3 sit in data1, 4-7 in data2 and 8-11 in data3, lowest byte first: byte 5 is bits 8-15
  // of data2.
  uint32_t w = i < 4 ? t->data1 : i < 8 ? t->data2 : t->data3;
  return static_cast<uint8_t>(w >> (8 * (i % 4)));
}

cell* init_cell(cell* c, const uint8_t* bytes, uint32_t length) {
  uint8_t b[max_length] = {};
  if (length > max_length) length = max_length;
  std::copy_n(bytes, length, b);
  // The length is raised after the copy, so the added bytes are zeros: the two bytes 1 and 2 give
  // 1.2.0.
  if (length < 3) length = 3;
  // The whole header is replaced and any flag bits are dropped; callers that keep flags restore
  // them afterwards.
  c->header = type::tuple | (length << length_shift);
  uint32_t* words[3] = {&c->data1, &c->data2, &c->data3};
  for (uint32_t w = 0; w < 3; ++w)
    *words[w] = uint32_t(b[4 * w]) | uint32_t(b[4 * w + 1]) << 8 | uint32_t(b[4 * w + 2]) << 16 |
                uint32_t(b[4 * w + 3]) << 24;
  return c;
}

cell* push(const uint8_t* bytes, uint32_t length) {
  return init_cell(stack::reserve_cell(), bytes, length);
}

cell* push_from_ints(uint32_t count, const int32_t* values) {
  uint8_t b[max_length] = {};
  uint32_t n = std::min(count, max_length);
  // Each value keeps only its low 8 bits, with no clamping: 256 becomes 0 and -1 becomes 255.
  for (uint32_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(values[i]);
  return push(b, n);
}

cell* init_rgba(cell* c, int32_t r, int32_t g, int32_t b, int32_t a) {
  uint8_t bytes[4] = {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                      static_cast<uint8_t>(a)};
  // An alpha of -1 gives a 3-byte tuple. Any other alpha is cut to its low byte and becomes the
  // fourth byte.
  return init_cell(c, bytes, a == -1 ? 3 : 4);
}

bool zero_q(const cell* t) {
  // Only bytes within the length are checked, so an all-zero tuple of any length answers true.
  for (uint32_t i = 0; i < length_of(t); ++i)
    if (byte_at(t, i) != 0) return false;
  return true;
}

void math(kaz::math op) {
  cell* a = stack::arguments;
  cell* b = a + 1;
  if (type_of(a) != type::tuple) {
    // With a non-tuple first operand, only operations whose order does not matter go on.
    if (op == kaz::math::subtract || op == kaz::math::divide || op == kaz::math::remainder)
      fire_not_related(op, type_of(a));
    // The swap puts the tuple first, so 2 * 1.2.3 runs as 1.2.3 * 2.
    std::swap(*a, *b);
  }
  uint8_t x[max_length], out[max_length] = {};
  bytes_of(a, x);
  uint32_t n = length_of(a);
  switch (type_of(b)) {
    case type::integer: {
      int64_t r = integer_type::value_of(b);
      for (uint32_t i = 0; i < n; ++i) out[i] = integer_op(x[i], r, op);
      break;
    }
    case type::float_:
    case type::percent: {
      double r = get_double(b);
      for (uint32_t i = 0; i < n; ++i) out[i] = float_op(x[i], r, op);
      break;
    }
    case type::tuple: {
      uint8_t y[max_length];
      bytes_of(b, y);
      n = std::max(n, length_of(b));
      for (uint32_t i = 0; i < n; ++i) out[i] = integer_op(x[i], y[i], op);
      break;
    }
    default:
      fire_invalid_type(b);
  }
  // The result overwrites the first argument with a fresh header that carries no flag bits.
  init_cell(a, out, n);
}

void init() {
  registry::add(type::tuple, {.make = make,
                              .random = random_,
                              .to = make,
                              .form = form,
                              .mold = mold,
                              .eval_path = field_paths::eval_path_slot<fields>,
                              .compare = compare,
                              .add = add,
                              .divide = divide,
                              .multiply = multiply,
                              .remainder = remainder,
                              .subtract = subtract,
                              .and_t = and_t,
                              .complement = complement,
                              .or_t = or_t,
                              .xor_t = xor_t,
                              .length_q = length_q,
                              .pick = field_paths::pick_slot<fields>,
                              .reverse = reverse});
}

}  // namespace kaz::tuple_type
