// image!: a rectangle of 32-bit pixels treated as a series of pixels in row order: making and
// converting, the registration of its action slots, its record's pixel buffer, and the slots
// that read and write pixels (positions, pick and poke, paths, pixel data, copy and change).
#include "datatypes/image.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/block_storage.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/binary.h"
#include "datatypes/image_pixel.h"
#include "datatypes/image_record.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/series_common.h"
#include "datatypes/simple_types.h"
#include "datatypes/tuple.h"
#include "memory/collector.h"
#include "runtime/fire.h"

namespace kaz::image {

// The slots of the pixels' section, registered before it.
cell* copy(cell* value, cell* result, cell* part, bool deep, cell* types);
cell* change(cell* series, cell* value, insert_options how);
const cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell* gparent,
                      cell* p_item, int32_t index, bool case_, bool get, bool tail);
const cell* pick(cell* series, int32_t index, cell* boxed);
cell* poke(cell* series, int32_t index, cell* value, cell* boxed);
void at();    // head = the pixel an index or pair names, counting from 1
void skip();  // head moved by an offset or a pair, counting from 0

cell* init_cell(cell* c, node_t record, uint32_t width, uint32_t height) {
  *c = cell{type::image, 0, record, height << 16 | width};
  return c;
}

namespace {

// A size the record can hold, checked before anything is allocated: each side at most 65535
// (script invalid-arg with the size), the bytes within the largest series (internal
// no-memory).
void check_size(int64_t width, int64_t height) {
  if (width > image_codec::max_side || height > image_codec::max_side) {
    cell size{type::pair, 0, uint32_t(int32_t(width)), uint32_t(int32_t(height))};
    fire(err::script_invalid_arg, &size);
  }
  if (!image_record::size_allowed(uint64_t(width), uint64_t(height))) fire(err::internal_no_memory);
}

// ---------------------------------------------------------------------------------------------
// make and to.

cell* make_sized(cell* out, const cell* size, const cell* rgb, const cell* alpha,
                 const cell* colour) {
  int64_t width = std::max<int32_t>(pair_type::x_of(size), 0);
  int64_t height = std::max<int32_t>(pair_type::y_of(size), 0);
  check_size(width, height);
  node_t record = image_record::make_bitmap(uint32_t(width), uint32_t(height), rgb, alpha, colour);
  return init_cell(out, record, uint32_t(width), uint32_t(height));
}

cell* to(cell* proto, cell* spec, uint32_t) {
  if (type_of(spec) == type::image) {
    cell v = *spec;
    return copy(&v, proto, nullptr, false, nullptr);
  }
  fire_with_type(err::script_bad_to_arg, type::image, spec);
}

cell* make(cell* proto, cell* spec, uint32_t t) {
  switch (type_of(spec)) {
    case type::pair: {
      cell size = *spec;
      return make_sized(proto, &size, nullptr, nullptr, nullptr);
    }
    case type::block: {
      cell b = *spec;
      int32_t n = block::rs_length(&b);
      if (n == 0) {
        if (type_of(proto) != type::image) fire(err::script_invalid_arg, spec);
        cell v = *proto;
        return copy(&v, proto, nullptr, false, nullptr);
      }
      cell items[3];
      for (int32_t i = 0; i < 3; ++i)
        items[i] = i < n ? block::rs_head(&b)[i] : cell{type::none, 0, 0, 0};
      // The size, then the transparency, each of its one datatype: else invalid-arg with it.
      if (type_of(&items[0]) != type::pair) fire(err::script_invalid_arg, &items[0]);
      const cell *rgb = nullptr, *alpha = nullptr, *colour = nullptr;
      if (n > 1) {
        if (type_of(&items[1]) == type::binary) rgb = &items[1];
        else if (type_of(&items[1]) == type::tuple) colour = &items[1];
        else fire(err::script_invalid_arg, &items[1]);
      }
      if (n > 2) {
        if (type_of(&items[2]) != type::binary) fire(err::script_invalid_arg, &items[2]);
        alpha = &items[2];
      }
      return make_sized(proto, &items[0], rgb, alpha, colour);
    }
    default:
      return to(proto, spec, t);
  }
}

// ---------------------------------------------------------------------------------------------
// form and mold.

void new_line(node_t out, int32_t level, int32_t* limit) {
  string::append_ascii(out, "\n");
  for (int32_t k = 0; k < level; ++k) string::append_ascii(out, "    ");
  *limit -= 1 + 4 * std::max(level, 0);
}

void append_hex(node_t out, uint32_t byte) {
  static const char digits[] = "0123456789ABCDEF";
  char text[2] = {digits[(byte >> 4) & 15], digits[byte & 15]};
  string::append_ascii(out, std::string_view(text, 2));
}

/*
 * make image! [WxH #{RRGGBB...} #{TT...}]: the colours from the head, ten pixels a line when
 * there are eight or more, then the transparency bytes (255 - A) when any pixel is not
 * opaque. Reads back through make.
 */
int32_t serialize(const cell* v, node_t out, bool only, bool flat, cell* part, int32_t limit,
                  int32_t level) {
  cell img = *v;
  if (!only) {
    string::append_ascii(out, "make image! [");
    limit -= 13;
  }
  std::string size = std::to_string(width_of(&img)) + "x" + std::to_string(height_of(&img));
  string::append_ascii(out, size);
  limit -= int32_t(size.size());
  uint32_t count = count_of(&img);
  if (count == 0) {
    string::append_ascii(out, only ? " #{}" : " #{}]");
    return limit - (only ? 4 : 5);
  }
  uint32_t head = std::min(img.data1, count);
  uint32_t n = count - head;
  string::append_ascii(out, " #{");
  limit -= 3;
  bool lines = !flat && uint64_t(n) * 4 >= 31;
  if (lines) new_line(out, level, &limit);
  bool opaque = true;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t p = image_record::pixels(img.data2)[head + i];
    if ((p >> 24) != 255) opaque = false;
    append_hex(out, p >> 16);
    append_hex(out, p >> 8);
    append_hex(out, p);
    limit -= 6;
    if (!flat && (i + 1) % 10 == 0) new_line(out, level, &limit);
    if (part && limit <= 0) return limit;
  }
  if (lines && n % 10 != 0) new_line(out, level - 1, &limit);
  string::append_ascii(out, "}");
  --limit;
  if (!opaque) {
    string::append_ascii(out, " #{");
    limit -= 3;
    if (!flat) new_line(out, level, &limit);
    for (uint32_t i = 0; i < n; ++i) {
      append_hex(out, 255 - (image_record::pixels(img.data2)[head + i] >> 24));
      limit -= 2;
      if (!flat && (i + 1) % 10 == 0) new_line(out, level, &limit);
      if (part && limit <= 0) return limit;
    }
    if (!flat && n % 10 != 0) new_line(out, level - 1, &limit);
    string::append_ascii(out, "}");
    --limit;
  }
  if (!only) {
    string::append_ascii(out, "]");
    --limit;
  }
  return limit;
}

int32_t form(cell* v, cell* buffer, cell* part, int32_t limit) {
  return serialize(v, series::node_of(buffer), false, false, part, limit, 0);
}

int32_t mold(cell* v, cell* buffer, const mold_options& how, int32_t limit, int32_t indent) {
  return serialize(v, series::node_of(buffer), how.only, how.flat, how.part, limit, indent + 1);
}

// ---------------------------------------------------------------------------------------------
// Comparison: the same image at the same head is equal; otherwise by pixel count, then by the
// stored pixels byte by byte (so equal pixels in another shape compare equal). No ordering.

int32_t compare(cell* a, cell* b, int32_t op) {
  if (type_of(b) != type::image) return -2;
  bool same = a->data2 == b->data2 && a->data1 == b->data1;
  if (op == 9) return same ? 0 : -1;  // same?
  if (op >= 3 && op <= 6) return -2;
  if (same) return 0;
  uint32_t na = count_of(a), nb = count_of(b);
  if (na != nb) return na < nb ? -1 : 1;
  if (na == 0) return 0;
  int c = std::memcmp(image_record::pixels(a->data2), image_record::pixels(b->data2), size_t(na) * 4);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t length_q(cell* v) { return static_cast<int32_t>(count_of(v)); }

// The record holds the pixels.
void mark_record(cell* c) {
  if (c->data2) collector::mark_node(&c->data2);
}

}  // namespace

void init() {
  registry::add(type::image,
                {.make = make,
                 .to = to,
                 .form = form,
                 .mold = mold,
                 .eval_path = eval_path,
                 .compare = compare,
                 .at = at,
                 .change = change,
                 .copy = copy,
                 .length_q = length_q,
                 .pick = pick,
                 .poke = poke,
                 .skip = skip},
                inherited(slot::back, slot::head, slot::head_q, slot::index_q, slot::next,
                          slot::tail, slot::tail_q, slot::modify));
  collector::set_type_marker(type::image, mark_record);
}

}  // namespace kaz::image

// ---------------------------------------------------------------------------------------------
// Image records: allocating the pixel buffer of an image! within the size limits.

namespace kaz::image_record {

bool size_allowed(uint64_t width, uint64_t height) {
  return width <= image_codec::max_side && height <= image_codec::max_side &&
         width * height * 4 < memory::max_series_bytes - 16;
}

node_t new_record(uint32_t width, uint32_t height) {
  uint32_t count = width * height;
  node_t record = memory::alloc_units(count, 4);
  series_buffer* s = memory::buffer_of(record);
  s->tail = s->offset + count * 4;
  return record;
}

node_t make_bitmap(uint32_t width, uint32_t height, const cell* rgb_arg, const cell* alpha_arg,
                   const cell* colour_arg) {
  cell rgb = rgb_arg ? *rgb_arg : cell{type::none, 0, 0, 0};
  cell alpha = alpha_arg ? *alpha_arg : cell{type::none, 0, 0, 0};
  node_t record = new_record(width, height);
  uint32_t* p = pixels(record);
  size_t count = size_t(width) * height;
  if (colour_arg) {
    uint32_t t = tuple_type::length_of(colour_arg) > 3 ? tuple_type::byte_at(colour_arg, 3) : 0;
    uint32_t fill = image_codec::argb(255 - t, tuple_type::byte_at(colour_arg, 0),
                                      tuple_type::byte_at(colour_arg, 1),
                                      tuple_type::byte_at(colour_arg, 2));
    std::fill(p, p + count, fill);
    return record;
  }
  std::fill(p, p + count, image_codec::opaque_white);
  if (type_of(&rgb) == type::binary) {
    const uint8_t* b = binary::rs_head(&rgb);
    size_t n = std::min<size_t>(binary::rs_length(&rgb) / 3, count);
    for (size_t i = 0; i < n; ++i)
      p[i] = image_codec::argb(255, b[3 * i], b[3 * i + 1], b[3 * i + 2]);
  }
  if (type_of(&alpha) == type::binary) {
    const uint8_t* b = binary::rs_head(&alpha);
    size_t n = std::min<size_t>(binary::rs_length(&alpha), count);
    for (size_t i = 0; i < n; ++i) p[i] = (p[i] & 0xFFFFFF) | uint32_t(255 - b[i]) << 24;
  }
  return record;
}

node_t resize(node_t source, uint32_t width, uint32_t height, uint32_t to_width,
              uint32_t to_height) {
  node_t record = new_record(to_width, to_height);
  if (width == 0 || height == 0) {
    std::fill(pixels(record), pixels(record) + size_t(to_width) * to_height, 0u);
    return record;
  }
  const uint32_t* from = pixels(source);
  uint32_t* to = pixels(record);
  for (uint32_t y = 0; y < to_height; ++y) {
    uint64_t sy = (uint64_t(2 * y + 1) * height) / (2 * uint64_t(to_height));
    for (uint32_t x = 0; x < to_width; ++x) {
      uint64_t sx = (uint64_t(2 * x + 1) * width) / (2 * uint64_t(to_width));
      to[size_t(y) * to_width + x] = from[sy * width + sx];
    }
  }
  return record;
}

node_t copy_part(node_t source, uint32_t source_width, uint32_t x, uint32_t y, uint32_t width,
                 uint32_t height) {
  node_t record = new_record(width, height);
  const uint32_t* from = pixels(source);
  uint32_t* to = pixels(record);
  for (uint32_t row = 0; row < height; ++row)
    std::memcpy(to + size_t(row) * width, from + size_t(y + row) * source_width + x,
                size_t(width) * 4);
  return record;
}

}  // namespace kaz::image_record

// ---------------------------------------------------------------------------------------------
// image!: pixel positions, pick and poke, the path accessors, pixel data as binaries, copy
// and change.

namespace kaz::image {

namespace {

inline uint32_t* pixels_of(const cell* img) { return image_record::pixels(img->data2); }

// ---------------------------------------------------------------------------------------------
// Positions.

enum position_mode { skip_mode = 0, pick_mode = 1 };

/*
 * The pixel an index names: an integer counts from the head (in pick mode 1 and 0 both name
 * the head); a pair x by y counts columns and rows from 1 in pick mode, from 0 in skip mode.
 * The answer is clamped to 0 .. width x height; `outside` tells whether the index named no
 * pixel.
 */
uint32_t pixel_index(const cell* img, const cell* index, position_mode mode, bool* outside) {
  int64_t w = width_of(img), h = height_of(img);
  int64_t e;
  bool out = false;
  if (type_of(index) == type::pair) {
    int64_t x = pair_type::x_of(index), y = pair_type::y_of(index);
    if (mode == pick_mode) {
      e = y > 0 ? x + w * (y - 1) : x + w * y;
      out = x > w || x <= 0 || y > h || y <= 0;
    } else {
      e = x + w * y;
      out = x >= w || x < 0 || y >= h || y < 0;
    }
  } else if (type_of(index) == type::integer) {
    e = integer_type::value_of(index);
  } else {
    fire(err::script_invalid_arg, index);
  }
  int64_t head = img->data1;
  int64_t p = mode == pick_mode ? (e <= 0 ? head + e : head + e - 1) : head + e;
  if (e == 0 || p < 0 || p >= w * h) out = true;
  if (outside) *outside = out;
  return static_cast<uint32_t>(std::clamp<int64_t>(p, 0, w * h));
}

// The pixel as the tuple r.g.b.t, pushed on the stack.
cell* push_pixel(uint32_t p) {
  int32_t bytes[4] = {int32_t((p >> 16) & 255), int32_t((p >> 8) & 255), int32_t(p & 255),
                      int32_t(255 - (p >> 24))};
  return tuple_type::push_from_ints(4, bytes);
}

// A tuple's colour as a pixel: its fourth byte is transparency, absent for opaque.
uint32_t pixel_of_tuple(const cell* t) {
  uint32_t transparency = tuple_type::length_of(t) > 3 ? tuple_type::byte_at(t, 3) : 0;
  return image_codec::argb(255 - transparency, tuple_type::byte_at(t, 0),
                           tuple_type::byte_at(t, 1), tuple_type::byte_at(t, 2));
}

cell index_cell(const cell* boxed, int32_t index) {
  if (boxed && (type_of(boxed) == type::pair || type_of(boxed) == type::integer)) return *boxed;
  return cell{type::integer, 0, static_cast<uint32_t>(index), 0};
}

void move_head(position_mode mode) {
  cell* img = stack::arguments;
  cell offset = stack::arguments[1];
  img->data1 = pixel_index(img, &offset, mode, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Pixel data as binaries.

/*
 * Writes pixels from the first one: a binary! gives its bytes in the mode's layout (as many
 * pixels as it covers); a tuple! or integer! (its bytes lowest first) fills every pixel, in
 * alpha mode its first byte setting the transparency.
 */
void set_pixels_from(cell* img, const cell* value_arg, data_mode mode) {
  cell v = *value_arg;
  uint32_t t = type_of(&v);
  if (t != type::binary && t != type::tuple && t != type::integer)
    fire(err::script_invalid_arg, &v);
  size_t count = count_of(img);
  if (count == 0) return;
  uint32_t* p = pixels_of(img);
  if (t == type::binary) {
    const uint8_t* b = binary::rs_head(&v);
    size_t len = binary::rs_length(&v);
    if (mode == argb_mode) {
      std::memcpy(p, b, std::min(count * 4, len));
    } else if (mode == rgb_mode) {
      for (size_t i = 0, n = std::min(len / 3, count); i < n; ++i)
        p[i] = (p[i] & 0xFF000000u) | image_codec::argb(0, b[3 * i], b[3 * i + 1], b[3 * i + 2]);
    } else {
      for (size_t i = 0, n = std::min(len, count); i < n; ++i)
        p[i] = (p[i] & 0xFFFFFFu) | uint32_t(255 - b[i]) << 24;
    }
  } else {
    uint8_t bytes[4] = {0, 0, 0, 0};
    if (t == type::tuple) {
      for (uint32_t i = 0; i < 4; ++i)
        bytes[i] = i < tuple_type::length_of(&v) ? tuple_type::byte_at(&v, i) : 0;
    } else {
      for (uint32_t i = 0; i < 4; ++i) bytes[i] = uint8_t(v.data2 >> (8 * i));
    }
    uint32_t colour = image_codec::argb(0, bytes[0], bytes[1], bytes[2]);
    for (size_t i = 0; i < count; ++i) {
      if (mode == argb_mode)
        p[i] = colour | uint32_t(255 - bytes[3]) << 24;
      else if (mode == rgb_mode)
        p[i] = (p[i] & 0xFF000000u) | colour;
      else
        p[i] = (p[i] & 0xFFFFFFu) | uint32_t(255 - bytes[0]) << 24;
    }
  }
  cell target = *img;
  if (series::owned_before(&target, series::change::poke, &v, int32_t(target.data1), 0))
    series::owned_after(&target, series::change::poke, &v, int32_t(target.data1), 0);
}

// ---------------------------------------------------------------------------------------------
// copy helpers.

// An image of 0 pixels at the result.
cell* empty_image(cell* result) {
  return init_cell(result, image_record::new_record(0, 0), 0, 0);
}

cell* copy_rect(const cell* img, cell* result, int64_t x, int64_t y, int64_t w, int64_t h) {
  if (w < 1 || h < 1) return empty_image(result);
  cell source = *img;
  node_t record = image_record::copy_part(source.data2, width_of(&source), uint32_t(x), uint32_t(y),
                                      uint32_t(w), uint32_t(h));
  return init_cell(result, record, uint32_t(w), uint32_t(h));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Actions.

void at() { move_head(pick_mode); }
void skip() { move_head(skip_mode); }

const cell* pick(cell* img, int32_t index, cell* boxed) {
  cell i = index_cell(boxed, index);
  bool outside;
  uint32_t p = pixel_index(img, &i, pick_mode, &outside);
  if (outside) return &none_value;
  return push_pixel(pixels_of(img)[p]);
}

cell* poke(cell* img, int32_t index, cell* value, cell* boxed) {
  cell i = index_cell(boxed, index);
  bool outside;
  uint32_t p = pixel_index(img, &i, pick_mode, &outside);
  if (outside) fire(err::script_out_of_range, &i);
  cell v = *value;
  if (type_of(&v) != type::tuple) fire(err::script_invalid_arg, &v);
  cell target = *img;
  bool owned = series::owned_before(&target, series::change::poke, &v, int32_t(p), 1);
  if (owned && p >= count_of(&target)) fire(err::script_out_of_range, &i);
  pixels_of(&target)[p] = pixel_of_tuple(&v);
  if (owned) series::owned_after(&target, series::change::poke, &v, int32_t(p), 1);
  *value = v;
  return value;
}

void extract_binary(const cell* img_arg, data_mode mode, cell* out) {
  cell img = *img_arg;
  uint32_t count = count_of(&img);
  uint32_t per = mode == argb_mode ? 4 : mode == rgb_mode ? 3 : 1;
  binary::init_cell(out, count * per);
  series_buffer* s = binary::buffer_of(out);
  uint8_t* to = s->tail_rw();
  const uint32_t* p = pixels_of(&img);
  for (uint32_t i = 0; i < count; ++i) {
    if (mode == argb_mode) {
      std::memcpy(to + 4 * i, p + i, 4);
    } else if (mode == rgb_mode) {
      to[3 * i] = uint8_t(p[i] >> 16);
      to[3 * i + 1] = uint8_t(p[i] >> 8);
      to[3 * i + 2] = uint8_t(p[i]);
    } else {
      to[i] = uint8_t(255 - (p[i] >> 24));
    }
  }
  s->tail += count * per;
}

/*
 * The path walk keeps its own cells on the stack: what is read here is answered in a static
 * cell, which the walk copies at once, and the stack is left as it was.
 */
const cell* eval_path(cell* parent, cell* element, cell* value, cell* path, cell*, cell*, int32_t,
                bool, bool, bool) {
  static cell answer;
  cell* top = stack::top;
  auto answered = [&](const cell* r) {
    answer = *r;
    stack::top = top;
    return &answer;
  };
  uint32_t t = type_of(element);
  if (t == type::integer || t == type::pair) {
    int32_t index = static_cast<int32_t>(element->data2);
    return value ? poke(parent, index, value, element)
                 : answered(pick(parent, index, element));
  }
  if (t == type::word) {
    uint32_t sym = symbol::resolve(word::symbol_of(element));
    auto is = [sym](uint32_t s) { return symbol::resolve(s) == sym; };
    if (is(words::sym.size) && !value) {
      cell size{type::pair, 0, width_of(parent), height_of(parent)};
      return answered(&size);
    }
    data_mode mode = argb_mode;
    bool known = true;
    if (is(words::sym.argb)) mode = argb_mode;
    else if (is(words::sym.rgb)) mode = rgb_mode;
    else if (is(words::sym.alpha)) mode = alpha_mode;
    else known = false;
    if (known) {
      if (value) {
        set_pixels_from(parent, value, mode);
        return value;
      }
      cell out;
      extract_binary(parent, mode, &out);
      return answered(&out);
    }
  }
  fire(err::script_invalid_path, path, element);
}

/*
 * copy: from the head to the end of the image; with a pair part, the rectangle of that size
 * at the head (cut at the right and bottom edges), or with both negative the one reaching back
 * up and left from it; with the same image at another head, the rectangle between the heads.
 */
cell* copy(cell* img_arg, cell* result, cell* part, bool, cell*) {
  cell img = *img_arg;
  int64_t w = width_of(&img), h = height_of(&img);
  if (w == 0 || h == 0) return empty_image(result);
  int64_t head = std::min<int64_t>(img.data1, w * h);
  int64_t x = head % w, y = head / w;
  if (!part) {
    if (head == 0) return copy_rect(&img, result, 0, 0, w, h);
    return copy_rect(&img, result, x, y, w - x, h - y);
  }
  cell p = *part;
  switch (type_of(&p)) {
    case type::integer:
      fire(err::internal_not_done);
    case type::pair: {
      int64_t px = pair_type::x_of(&p), py = pair_type::y_of(&p);
      if (px >= 1 && py >= 1 && head < w * h)
        return copy_rect(&img, result, x, y, std::min(px, w - x), std::min(py, h - y));
      if (px < 0 && py < 0 && head > 0) {
        int64_t cw = -px, ch = -py;
        int64_t column = x == 0 ? w : x;
        int64_t left = column - cw;
        if (left < 0) {
          cw = column;
          left = 0;
        }
        int64_t rows = y < h ? y + 1 : y;
        int64_t top = rows - ch;
        if (top < 0) {
          ch = rows;
          top = 0;
        }
        return copy_rect(&img, result, left, top, cw, ch);
      }
      return empty_image(result);
    }
    case type::image: {
      if (p.data2 != img.data2) series::bad_refine_arg("part", &p);
      int64_t s = std::min<int64_t>(std::min<int64_t>(p.data1, w * h), head);
      int64_t e = std::max<int64_t>(std::min<int64_t>(p.data1, w * h), head);
      return copy_rect(&img, result, s % w, s / w, e % w - s % w, e / w - s / w);
    }
    default:
      series::bad_refine_arg("part", &p);
  }
}

/*
 * change: a tuple sets the pixel at the head and answers the next position; an image is
 * pasted with its top-left corner at the head, clipped to the target, and the answer is just
 * after the pasted block's last row.
 */
cell* change(cell* img, cell* value, insert_options how) {
  if (how.dup >= 2 || how.part >= 0) fire(err::internal_not_done);
  cell v = *value;
  uint32_t count = count_of(img);
  uint32_t head = img->data1;
  if (type_of(&v) == type::tuple) {
    if (head >= count) {
      cell i{type::integer, 0, head + 1, 0};
      fire(err::script_out_of_range, &i);
    }
    cell target = *img;
    bool owned = series::owned_before(&target, series::change::change, &v, int32_t(head), 1);
    if (owned && head >= count_of(&target)) return img;
    pixels_of(&target)[head] = pixel_of_tuple(&v);
    img->data1 = head + 1;
    if (owned) series::owned_after(&target, series::change::change, &v, int32_t(head), 1);
    return img;
  }
  if (type_of(&v) != type::image) {
    cell dt{type::datatype_, type_of(&v), 0, 0};
    fire(err::script_invalid_type, &dt);
  }
  if (head >= count) return img;
  cell target = *img;
  bool owned = series::owned_before(&target, series::change::change, &v, int32_t(head), 0);
  if (owned && head >= count_of(&target)) return img;
  uint32_t w = width_of(&target), h = height_of(&target);
  uint32_t sw = width_of(&v), sh = height_of(&v);
  uint32_t x = head % w, y = head / w;
  uint32_t cols = std::min(sw, w - x), rows = std::min(sh, h - y);
  uint32_t* to = pixels_of(&target);
  const uint32_t* from = sw && sh ? pixels_of(&v) : nullptr;
  // An image pasted onto itself is read as it was before the first row is written.
  std::vector<uint32_t> before;
  if (from && v.data2 == target.data2) {
    before.assign(from, from + size_t(sw) * sh);
    from = before.data();
  }
  for (uint32_t r = 0; r < rows && from; ++r)
    std::memmove(to + size_t(y + r) * w + x, from + size_t(r) * sw, size_t(cols) * 4);
  uint32_t last_row = rows ? y + rows - 1 : y;
  img->data1 = last_row * w + std::min(x + sw, w);
  if (owned)
    series::owned_after(&target, series::change::change, &v, int32_t(img->data1),
                        int32_t(rows * cols));
  return img;
}

}  // namespace kaz::image
