// Text on the cell canvas: clipping, filling, drawing text with wrapping and SGR escapes,
// measuring, and the common render of a face (background, image, UI string, text, draw).
#include <algorithm>

#include "core/block_storage.h"
#include "core/error.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "memory/char_width.h"
#include "view/tui_backend.h"

namespace kaz::tui {

namespace {

// These bits of a text_style's flags are copied into screen cells as attributes; the bits above
// them stay in the style.
constexpr uint32_t attr_mask = 0xFFF;

int32_t width_of(uint32_t c) {
  // C0 controls and DEL count as one column, whatever char_width says about them.
  if (c < 0x20 || c == 0x7F) return 1;
  return unicode::char_width(int32_t(c));
}

}  // namespace

uint32_t text_source::at(uint32_t i) const {
  // Rich text reads codes from its cells. A string decodes the character at i * unit bytes.
  if (cells) return cells[i].code;
  return string::get_char(p + size_t(i) * unit, unit);
}

text_source text_of_string(const cell* s) {
  text_source t;
  // A null or non-string cell gives an empty source of length 0.
  if (!s || !is_any_string(type_of(s))) return t;
  string::text x = string::text_of(s);
  t.p = x.p;
  t.unit = x.unit;
  t.length = x.length;
  return t;
}

rect clip_rect(int32_t x, int32_t y, widget* w) {
  // The widget's rectangle at x,y is narrowed to its parent's rectangle, unless the parent is a
  // window, and then to the screen. The parent's origin is derived from the child's offset: x 12
  // with left 2 puts the parent at 10.
  rect r{x, y, x + w->width(), y + w->height()};
  widget* p = w->parent;
  if (p && p->k != kind::window) {
    int32_t px = x - to_cells(w->left), py = y - to_cells(w->top);
    r.right = std::min(r.right, px + p->width());
    r.bottom = std::min(r.bottom, py + p->height());
    r.left = std::max(r.left, px);
    r.top = std::max(r.top, py);
  }
  r.right = std::min(r.right, be.screen.width);
  r.bottom = std::min(r.bottom, be.screen.height);
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  return r;
}

// A face without a colour is transparent: its cells become spaces over the background of
// whatever lies below (a panel's colour shows around and behind its labels).
void fill_rect(const rect& r, uint32_t bg) {
  // A default background keeps each cell's existing bg, while the code, fg and attrs are still
  // reset.
  for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, be.screen.height); ++y)
    for (int32_t x = std::max(r.left, 0); x < std::min(r.right, be.screen.width); ++x) {
      screen_cell* c = be.screen.at(x, y);
      *c = screen_cell{' ', bg == color::default_ ? c->bg : bg, 0, 0};
    }
}

// Codes 1 to 9 set an attribute and 21 to 29 clear the same one; 6 and 26 have none. Code 0 zeroes
// both colours and every attribute bit. Codes 30-37 and 40-47 pick named colours 0-7, 39 and 49
// pick named 9, and 90-97 and 100-107 pick 10-17, so 91 gives named(11).
void apply_sgr_code(text_style& s, int32_t code) {
  uint32_t bit = 0;
  switch (code) {
    case 1: case 21: bit = attr::bold; break;
    case 2: case 22: bit = attr::dim; break;
    case 3: case 23: bit = attr::italic; break;
    case 4: case 24: bit = attr::underline; break;
    case 5: case 25: bit = attr::blink; break;
    case 7: case 27: bit = attr::reverse; break;
    case 8: case 28: bit = attr::hidden; break;
    case 9: case 29: bit = attr::strike; break;
    default: break;
  }
  if (code == 0) {
    s.fg = s.bg = 0;
    s.flags &= ~attr_mask;
  } else if (bit) {
    if (code < 10) s.flags |= bit;
    else s.flags &= ~bit;
  } else if (code >= 30 && code <= 37) {
    s.fg = color::named(uint32_t(code - 30));
  } else if (code == 39) {
    s.fg = color::named(9);
  } else if (code >= 40 && code <= 47) {
    s.bg = color::named(uint32_t(code - 40));
  } else if (code == 49) {
    s.bg = color::named(9);
  } else if (code >= 90 && code <= 97) {
    s.fg = color::named(uint32_t(code - 80));
  } else if (code >= 100 && code <= 107) {
    s.bg = color::named(uint32_t(code - 90));
  }
}

// An unrecognised sequence (another final character, or none before the text ends) consumes
// nothing and changes nothing: it is drawn as text from its "[".
uint32_t parse_ansi(const text_source& t, uint32_t from, text_style& s) {
  // `from` is just after the ESC. Parameters gather in groups of three: 38;5;n or 48;5;n picks a
  // palette colour, and other groups apply code by code. Digits stop growing past 100000. A known
  // final other than m is consumed without effect. The answer counts from the "[" to the final
  // inclusive, so "[1;31m" answers 6. The style changes only on m.
  if (from >= t.length || t.at(from) != '[') return 0;
  text_style out = s;
  int32_t group[3] = {0, 0, 0};
  int32_t count = 0, current = 0;
  auto flush_group = [&]() {
    if (count == 3 && (group[0] == 38 || group[0] == 48) && group[1] == 5) {
      (group[0] == 38 ? out.fg : out.bg) = color::palette(uint32_t(group[2]));
    } else {
      for (int32_t k = 0; k < count; ++k) apply_sgr_code(out, group[k]);
    }
    count = 0;
  };
  for (uint32_t i = from + 1; i < t.length; ++i) {
    uint32_t c = t.at(i);
    if (c >= '0' && c <= '9') {
      if (current < 100000) current = current * 10 + int32_t(c - '0');
    } else if (c == ';') {
      if (count == 3) flush_group();
      group[count++] = current;
      current = 0;
    } else {
      bool known = c == 'm' || c == 's' || c == 'u' || c == 'H' || c == 'f' || c == 'J' ||
                   c == 'K' || c == 'A' || c == 'B' || c == 'C' || c == 'D';
      if (!known) return 0;
      if (c == 'm') {
        if (count == 3) flush_group();
        group[count++] = current;
        flush_group();
        s = out;
      }
      return i - from + 1;
    }
  }
  return 0;
}

void draw_text(const text_source& t, int32_t x, int32_t y, const rect& clip, text_style style) {
  if (clip.empty()) return;
  bool wrap = (style.para & para::wrap) != 0;
  int32_t col = x, row = y;
  uint32_t i = 0, n = t.length;
  // Rows above the clip are skipped by laying out their characters, wrapping included, without
  // drawing them.
  while (row < clip.top && i < n) {
    uint32_t c = t.at(i++);
    if (c == '\n') {
      col = x, ++row;
      continue;
    }
    col += width_of(c);
    if (wrap && col >= clip.right) col = x, ++row;
  }
  while (i < n && row < clip.bottom) {
    uint32_t c = t.at(i);
    // Escapes are parsed only in plain strings with the escapes flag. An unrecognised sequence
    // consumes just the ESC, and the rest is drawn as text.
    if (c == 0x1B && !t.cells && (style.flags & tflag::escapes)) {
      uint32_t k = parse_ansi(t, i + 1, style);
      i += 1 + k;
      continue;
    }
    if (c == '\n') {
      col = x, ++row, ++i;
      continue;
    }
    int32_t w = width_of(c);
    int32_t next = col + w;
    // Characters outside the clip still advance the column but write nothing.
    if (w > 0 && col >= clip.left && next <= clip.right && row >= clip.top) {
      screen_cell* cellp = be.screen.at(col, row);
      cellp->code = c;
      if (t.cells) {
        cellp->fg = t.cells[i].fg;
        // A rich cell with bg 0 keeps the background already filled.
        if (t.cells[i].bg) cellp->bg = t.cells[i].bg;
        cellp->attrs = t.cells[i].attrs | (style.flags & attr_mask);
      } else {
        cellp->fg = style.fg;
        if (style.bg != color::default_ && (style.flags & tflag::escapes)) cellp->bg = style.bg;
        cellp->attrs = style.flags & attr_mask;
      }
      // A wide character's extra columns get code 0 and the continuation attribute, with the same
      // colours.
      for (int32_t k = 1; k < w; ++k) {
        screen_cell* more = be.screen.at(col + k, row);
        more->code = 0;
        more->fg = cellp->fg;
        more->bg = cellp->bg;
        more->attrs = cellp->attrs | attr::continuation;
      }
    }
    col = next;
    ++i;
    // At the right edge, text either wraps to the next row or skips the rest of its line.
    if (col >= clip.right) {
      if (wrap) {
        col = x, ++row;
      } else {
        while (i < n && t.at(i) != '\n') ++i;
      }
    }
  }
}

extent text_extent(const text_source& t, int32_t limit) {
  // Stops at the first character that would pass the limit, so chars counts only what fits. For
  // "abc" with limit 2 the answer is width 2 and chars 2. A limit of -1 means no limit.
  extent e{0, 0, t.length ? 1 : 0};
  int32_t cur = 0;
  for (uint32_t i = 0; i < t.length; ++i) {
    uint32_t c = t.at(i);
    if (c == '\n') {
      ++e.lines, cur = 0, ++e.chars;
      continue;
    }
    int32_t w = width_of(c);
    if (limit >= 0 && cur + w > limit) break;
    cur += w;
    ++e.chars;
    e.width = std::max(e.width, cur);
    if (limit >= 0 && cur >= limit) break;
  }
  return e;
}

extent measure_text(const text_source& t, int32_t limit) {
  // Wraps like the text-box walker and counts every character. "abcde" with limit 4 answers width
  // 4 and 2 lines; empty text answers 0 lines.
  extent e{0, 0, t.length ? 1 : 0};
  int32_t cur = 0;
  for (uint32_t i = 0; i < t.length; ++i) {
    uint32_t c = t.at(i);
    ++e.chars;
    if (c == '\n') {
      ++e.lines, cur = 0;
      continue;
    }
    int32_t w = width_of(c);
    if (limit > 0 && cur > 0 && cur + w > limit) ++e.lines, cur = 0;
    cur += w;
    e.width = std::max(e.width, cur);
  }
  return e;
}

namespace {

void draw_image_cells(widget* w, int32_t x, int32_t y, const rect& clip) {
  // Image cells are row-major with image_width columns. A short last row is dropped by the integer
  // division, and each cell is clipped.
  int32_t iw = w->image_width;
  if (iw <= 0) return;
  int32_t ih = int32_t(w->image_cells.size()) / iw;
  for (int32_t r = 0; r < ih; ++r)
    for (int32_t c = 0; c < iw; ++c) {
      int32_t cx = x + c, cy = y + r;
      if (cx < clip.left || cx >= clip.right || cy < clip.top || cy >= clip.bottom) continue;
      *be.screen.at(cx, cy) = w->image_cells[size_t(r) * size_t(iw) + size_t(c)];
    }
}

}  // namespace

// Layers go background, image, UI string, text, then the draw block, each over the last.
void render_face(int32_t x, int32_t y, widget* w, uint32_t flags) {
  cell face = w->face;
  uint32_t bg = tuple_color(field_of(&face, facet::color));
  uint32_t fg = font_color(field_of(&face, facet::font));
  uint32_t pf = align_flags(field_of(&face, facet::para));
  rect clip = clip_rect(x, y, w);
  if (clip.empty()) return;
  fill_rect(clip, bg);
  text_style style{flags, pf, fg, bg};
  if (!w->image_cells.empty()) draw_image_cells(w, x, y, clip);
  if (w->ui.header) {
    text_source t = text_of_string(&w->ui);
    draw_text(t, x, y, clip, style);
  }
  if (!(flags & tflag::no_text)) {
    text_source t;
    const cell* text = field_of(&face, facet::text);
    bool is_text = text && is_any_string(type_of(text));
    // The text source is the rich cells, else non-empty text, else the hint option drawn dim.
    if (w->k == kind::rich_text && !w->rich_cells.empty()) {
      t.cells = w->rich_cells.data();
      t.length = uint32_t(w->rich_cells.size());
    } else if (is_text && string::length_from_head(text) > 0) {
      t = text_of_string(text);
    } else if (const cell* hint = option_value(field_of(&face, facet::options), "hint");
               hint && is_any_string(type_of(hint))) {
      t = text_of_string(hint);
      style.flags |= attr::dim;
    }
    if (t.length) {
      // Wrapping at the widget width applies only when para flags are set. Centring 4 columns in a
      // width of 10 gives dx 3.
      extent m = measure_text(t, pf ? w->width() : -1);
      int32_t dx = 0, dy = 0;
      if (m.width < w->width()) {
        if (pf & para::center) dx = (w->width() - m.width) / 2;
        else if (pf & para::right) dx = w->width() - m.width;
      }
      if (m.lines < w->height()) {
        if (pf & para::middle) dy = (w->height() - m.lines) / 2;
        else if (pf & para::bottom) dy = w->height() - m.lines;
      }
      draw_text(t, x + dx, y + dy, clip, style);
    }
  }
  const cell* draw = field_of(&face, facet::draw);
  if (draw && type_of(draw) == type::block && block::rs_length(draw) > 0 && !w->draw_failed) {
    cell block = *draw;
    stack::saved_state saved = stack::save();
    try {
      run_draw(w, x, y, clip, &block);
    } catch (const language_error&) {
      stack::unwind_to(saved);
      w->draw_failed = true;
      be.draw_error = error::in_flight;
    }
  }
}

}  // namespace kaz::tui
