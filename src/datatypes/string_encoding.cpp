// Strings and encoded text: loading UTF-8 and UTF-16LE input into string buffers, and the UTF-8
// of a value for the C++ side.
#include <algorithm>
#include <cstring>

#include "core/block_storage.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "memory/unicode_strings.h"
#include "memory/unicode_utf8.h"
#include "runtime/fire.h"
#include "runtime/float_text.h"
#include "runtime/print_items.h"
#include "runtime/runtime_error.h"

namespace kaz::string {

namespace {

// Guards the byte count of a write: units of unit bytes each must fit the largest series, else
// internal-no-memory fires before the count is narrowed to 32 bits; for example, 10 code points of
// 4 bytes need 40 bytes.
uint32_t checked_count(uint64_t units, uint32_t unit) {
  if (units * unit > memory::max_series_bytes) fire(err::internal_no_memory);
  return static_cast<uint32_t>(units);
}

// A binary! of the bytes from `at` to the end of the input, for invalid-utf8.
[[noreturn]] void raise_invalid_utf8(const uint8_t* src, uint32_t at, uint32_t length) {
  // n counts the bytes from the first one the scan did not accept to the end, and the tail is set
  // past them so the error argument holds exactly those bytes.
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
  // The buffer is widened to the unit the largest scanned code point needs before room is
  // reserved, so that the room is sized in the final unit.
  uint32_t need = unicode::unit_for(scan.max_cp);
  if (need > memory::buffer_of(node)->unit()) widen(node, need);
  uint32_t unit = checked_unit(memory::buffer_of(node));
  // The room is one unit per scanned code point, which bounds what the decode writes.
  series_buffer* s = ensure_room(node, uint64_t(checked_count(scan.code_points, unit)) * unit);
  size_t n = unicode::utf8_decode_units(src + scan.start, scan.end - scan.start, s->tail_rw(),
                                        unit, false);
  // The tail moves by the units actually decoded, converted to bytes.
  s->tail += static_cast<uint32_t>(n * unit);
}

}  // namespace

uint32_t append_utf8(node_t node, std::string_view text) {
  auto* src = reinterpret_cast<const uint8_t*>(text.data());
  // Only the prefix up to scan.end is appended, and the answer tells the caller how many input
  // bytes that was.
  unicode::utf8_scan_result scan = unicode::utf8_scan(src, text.size(), false, false, false);
  append_scanned(node, src, scan);
  return static_cast<uint32_t>(scan.end);
}

cell* decode_input(const uint8_t* src, uint32_t length, cell* out, int32_t enc) {
  // Without a target cell, a fresh stack cell receives the string; it is made unset first so it
  // holds a defined value while decoding runs.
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
  // If the scan stops early, the valid prefix is still appended to the new string before
  // invalid-utf8 fires with the remaining bytes.
  unicode::utf8_scan_result scan = unicode::utf8_scan(src, length, false, false, true);
  append_scanned(out->data2, src, scan);
  if (scan.end < length) raise_invalid_utf8(src, static_cast<uint32_t>(scan.end), length);
  return out;
}

std::string to_utf8(const cell* v, int32_t part) {
  text t = text_of(v);
  size_t n = t.length;
  // A negative part, or one at least the length, keeps the whole text; part 3 of "hello" encodes
  // "hel".
  if (part >= 0 && static_cast<uint32_t>(part) < n) n = static_cast<uint32_t>(part);
  size_t bytes = unicode::utf8_size_of_units(t.p, n, t.unit, false);
  std::string out(bytes, '\0');
  unicode::utf8_encode_units(t.p, n, t.unit, reinterpret_cast<uint8_t*>(out.data()), bytes, false);
  return out;
}

double scan_float(const uint8_t* start, uint32_t length) {
  std::string_view s(reinterpret_cast<const char*>(start), length);
  sysrt::float_scan r = sysrt::text_to_float(s, 0);
  // The number is answered only when nothing of the text is left over after parsing; otherwise the
  // answer is NaN.
  return r.rest == 0 ? r.value : __builtin_nan("");
}

}  // namespace kaz::string
