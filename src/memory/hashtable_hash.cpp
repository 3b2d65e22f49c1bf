// Hashing values, and the hooks through which the value model decides equality.
#include <cstring>

#include "memory/case_map.h"
#include "memory/hashtable_internal.h"
#include "memory/murmur3.h"
#include "memory/unicode_strings.h"
#include "memory/unicode_units.h"
#include "runtime/fire.h"

namespace kaz::hashtable {

namespace {

// These four hooks are shared by every table. Equality always holds a function, because
// set_equality puts basic_equal back when given null. The other three may stay null, and the
// detail wrappers then treat a symbol as resolving to itself, as having no variants, and as
// needing no normalizing.
equal_fn equality_hook = basic_equal;
resolve_fn resolve_hook = nullptr;
variants_fn variants_hook = nullptr;
normalize_fn normalize_hook = nullptr;

using unicode::bytes_from_head;
using unicode::text_from_head;

// Hashes `count` data words starting at word `first`, where data1 is word 1. For example, first 2
// and count 2 hash data2 and data3 as 8 bytes. Copying the words into a local array makes them
// contiguous. first + count - 1 must stay within 3.
uint32_t murmur_words(const cell* v, uint32_t first, uint32_t count) {
  uint32_t w[3] = {v->data1, v->data2, v->data3};
  return murmur3(w + (first - 1), count * 4, seed());
}

}  // namespace

// A null argument restores basic_equal, so equality_hook is never null when detail::equal calls
// it.
void set_equality(equal_fn f) { equality_hook = f ? f : basic_equal; }
void set_symbol_resolver(resolve_fn f) { resolve_hook = f; }
void set_symbol_variants(variants_fn f) { variants_hook = f; }
void set_map_key_normalizer(normalize_fn f) { normalize_hook = f; }

namespace detail {
bool equal(const cell* a, const cell* b, int32_t op) { return equality_hook(a, b, op); }
uint32_t resolve(uint32_t symbol) { return resolve_hook ? resolve_hook(symbol) : symbol; }
bool has_variants(uint32_t symbol) { return variants_hook && variants_hook(symbol); }
void normalize_map_key(cell* key) {
  if (normalize_hook) normalize_hook(key);
}
}  // namespace detail

// Values of different types are never equal. Op 9 compares raw words. Other ops compare strings by
// character, binaries by byte, words by symbol, and floats, percents and times by double value.
bool basic_equal(const cell* a, const cell* b, int32_t op) {
  uint32_t t = type_of(a);
  if (t != type_of(b)) return false;
  // Raw word comparison, so under op 9 the floats -0.0 and 0.0 are unequal, unlike the double
  // comparison below.
  if (op == 9) return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3;
  if (is_any_string(t)) {
    // Each side is read at its own unit width, so the same text stored at different widths
    // compares equal. Counts are in characters.
    unicode::text_range x = text_from_head(a), y = text_from_head(b);
    if (x.count != y.count) return false;
    bool fold = op != 2 && op != 8;
    for (uint32_t i = 0; i < x.count; ++i) {
      uint32_t c = unicode::get_char(x.p + i * x.unit, x.unit);
      uint32_t d = unicode::get_char(y.p + i * y.unit, y.unit);
      // For example, 'A' against 'a' under op 0 differ, but fold alike, so the loop goes on. Under
      // op 2 or 8 there is no folding, so the pair returns false.
      if (c != d && (!fold || unicode::fold_case(c) != unicode::fold_case(d))) return false;
    }
    return true;
  }
  if (t == type::binary) {
    unicode::text_range x = bytes_from_head(a), y = bytes_from_head(b);
    return x.count == y.count && std::memcmp(x.p, y.p, x.count) == 0;
  }
  if (is_any_word(t)) {
    // Op 2 compares raw symbol ids. Every other op compares them after resolve, so symbols the
    // resolver maps to one id are equal.
    return op == 2 ? a->data2 == b->data2 : detail::resolve(a->data2) == detail::resolve(b->data2);
  }
  switch (t) {
    case type::unset:
    case type::none:
      return true;
    case type::float_:
    case type::percent:
    case type::time:
      return get_double(a) == get_double(b);
    default:
      return a->data1 == b->data1 && a->data2 == b->data2 && a->data3 == b->data3;
  }
}

// Smears the highest set bit of n - 1 into every lower bit, then adds 1. For example, 5 gives 4
// (100), then 111, then 8. An exact power such as 8 gives 7, then 8. Any n above 2^31 smears to
// 0xFFFFFFFF and wraps to 0.
uint32_t round_up_pow2(uint32_t n) {
  if (n == 0) return 0;
  --n;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}

// Hashes character codes, not bytes, so text at different unit widths hashes alike, as basic_equal
// compares it.
uint32_t hash_string(const cell* v, bool case_sensitive) {
  unicode::text_range x = text_from_head(v);
  murmur3_stream h(seed());
  for (uint32_t i = 0; i < x.count; ++i) {
    uint32_t c = unicode::get_char(x.p + i * x.unit, x.unit);
    // The unsigned subtraction tests for an ASCII lower-case letter in one compare. For example,
    // 'q' (0x71) gives 16, below 26, so it becomes 'Q'. '[' (0x5B) wraps to a huge value and stays
    // as it is.
    if (!case_sensitive) c = c < 0x80 ? (c - 'a' < 26u ? c - 0x20 : c) : unicode::fold_case(c);
    h.block(c);
  }
  return h.finish();
}

uint32_t hash_name(const uint8_t* name, uint32_t len) {
  // ASCII letters fold to lower case, four bytes at a time in one word, so no folded copy of
  // the name is kept. A byte's low seven bits plus 0x3F reach 0x80 from 'A' on, plus 0x25
  // from past 'Z' on; bytes with the high bit set are no letters.
  murmur3_stream h(seed());
  uint32_t i = 0;
  for (; i + 4 <= len; i += 4) {
    uint32_t k;
    std::memcpy(&k, name + i, 4);
    uint32_t low = k & 0x7F7F7F7F;
    // For example, 'A' is 0x41: 0x41 + 0x3F = 0x80 sets the bit, while 0x41 + 0x25 = 0x66 leaves
    // it unset, so 0x80 survives. Shifted right by 2, that adds 0x20 and gives 'a'. For '['
    // (0x5B), the sum 0x5B + 0x25 = 0x80 clears the bit. The sums stay below 0x100, so no carry
    // crosses into the next byte.
    uint32_t upper = (low + 0x3F3F3F3F) & ~(low + 0x25252525) & ~k & 0x80808080;
    h.block(k | upper >> 2);
  }
  // The one to three tail bytes are folded one at a time into a zeroed buffer.
  uint8_t rest[4] = {0, 0, 0, 0};
  for (uint32_t j = 0; i + j < len; ++j) {
    uint8_t c = name[i + j];
    rest[j] = c >= 'A' && c <= 'Z' ? c | 0x20 : c;
  }
  // The tail bytes enter as MurmurHash3's tail does, so this equals murmur3 of the folded name.
  uint32_t k = rest[0] | rest[1] << 8 | rest[2] << 16 | uint32_t(rest[3]) << 24;
  // With a length that is a multiple of 4, no tail exists and this step is skipped.
  if (len & 3) {
    k *= 0xCC9E2D51;
    k = (k << 15) | (k >> 17);
    k *= 0x1B873593;
    h.h ^= k;
  }
  return mix32(h.h ^ len);
}

// Picks, by type, which words to hash. Words use the resolved symbol, symbols use their name
// bytes, and floats treat -0.0 like 0.0.
uint32_t hash_value(const cell* v, bool case_sensitive) {
  uint32_t t = type_of(v);
  if (is_any_string(t)) return hash_string(v, case_sensitive);
  if (is_any_word(t)) return mix32(detail::resolve(v->data2));
  // Blocks other than hash hash only data1 and data2.
  if (is_any_block(t) && t != type::hash) return murmur_words(v, 1, 2);
  switch (t) {
    case type::unset:
      // Unset and none take fixed, distinct hash values.
      return 0xFFFFFFFE;
    case type::none:
      return 0xFFFFFFFF;
    case type::datatype_:
    case type::logic:
    case type::object:
    case type::error:
    case type::port:
      return mix32(v->data1);
    case type::char_:
    case type::integer:
    case type::map:
    case type::handle:
    case type::event:
      return mix32(v->data2);
    case type::native:
    case type::action:
      return mix32(v->data3);
    case type::symbol: {
      // The symbol's name bytes go through hash_name, so names differing only in ASCII case hash
      // alike.
      series_buffer* s = memory::buffer_of(v->data3);
      return hash_name(s->head(), s->used_bytes());
    }
    case type::hash:
    case type::image:
    case type::point2d:
      return murmur_words(v, 1, 2);
    case type::float_:
    case type::percent:
    case type::time: {
      cell c = *v;
      if (get_double(&c) == 0.0) put_double(&c, 0.0);  // -0.0 equals 0.0, so hashes like it
      return murmur_words(&c, 2, 2);
    }
    case type::pair:
      return murmur_words(v, 2, 2);
    case type::op:
    case type::function:
    case type::triple:
    case type::typeset:
    case type::date:
    case type::point3d:
    case type::money:
      return murmur_words(v, 1, 3);
    case type::tuple: {
      // Bits 19 to 22 of the header give the byte length, capped at the 12 bytes that three words
      // hold. For example, a length of 3 hashes just 3 bytes, so bytes past it never change the
      // hash.
      uint32_t len = (v->header >> 19) & 0xF;
      if (len > 12) len = 12;
      uint8_t b[12];
      uint32_t w[3] = {v->data1, v->data2, v->data3};
      std::memcpy(b, w, 12);
      return murmur3(b, len, seed());
    }
    case type::binary: {
      unicode::text_range x = bytes_from_head(v);
      return murmur3(x.p, x.count, seed());
    }
    default:
      // All other types hash to 0, so they all start probing at the same bucket.
      return 0;
  }
}

}  // namespace kaz::hashtable
