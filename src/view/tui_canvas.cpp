// The terminal windows' cell canvas: colour mapping to the terminal's depth and the frame
// renderer.
#include "runtime/utf8_encode.h"
#include "view/tui_canvas.h"

#include <cstdio>
#include <cstring>

namespace kaz::tui {

namespace {

constexpr uint8_t cube_levels[6] = {0, 95, 135, 175, 215, 255};

// The first 16 palette entries, as xterm shows them.
constexpr uint32_t ansi16_rgb[16] = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Maps a channel of 0-255 to the nearest cube level. For example, 100 gives 1 (95), 115 gives
// (115-35)/40 = 2 (135), and 200 gives 4 (215).
int32_t cube_level(int32_t v) { return v < 48 ? 0 : v < 115 ? 1 : (v - 35) / 40; }

// Squared distance over R, G and B at bits 16-23, 8-15 and 0-7. At most 3*255*255 = 195075, so it
// fits in int32.
int32_t distance2(uint32_t a, uint32_t b) {
  int32_t dr = int32_t((a >> 16) & 0xFF) - int32_t((b >> 16) & 0xFF);
  int32_t dg = int32_t((a >> 8) & 0xFF) - int32_t((b >> 8) & 0xFF);
  int32_t db = int32_t(a & 0xFF) - int32_t(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// The nearest of the 16 named colours (0-7 normal, 8-15 bright) to an RGB value.
int32_t nearest16(uint32_t rgb) {
  // On a tie, the lower index is kept.
  int32_t best = 0, best_d = distance2(rgb, ansi16_rgb[0]);
  for (int32_t i = 1; i < 16; ++i) {
    int32_t d = distance2(rgb, ansi16_rgb[i]);
    if (d < best_d) best = i, best_d = d;
  }
  return best;
}

// SGR parameters of the named colours (tag 1) by index: foreground, background.
constexpr const char* named_params[18][2] = {
    {"30", "40"}, {"31", "41"}, {"32", "42"}, {"33", "43"}, {"34", "44"}, {"35", "45"},
    {"36", "46"}, {"37", "47"}, {"0", "0"},   {"39", "49"}, {"90", "100"}, {"91", "101"},
    {"92", "102"}, {"93", "103"}, {"94", "104"}, {"95", "105"}, {"96", "106"}, {"97", "107"}};

void append_int(std::string& out, int32_t v) {
  char b[16];
  int n = std::snprintf(b, sizeof b, "%d", v);
  out.append(b, size_t(n));
}

// Indexes 0-7 give 30-37 or 40-47, and 8-15 give 90-97 or 100-107; for example, index 9 as a
// foreground gives 91.
void append_16(std::string& out, int32_t index, bool fg) {
  append_int(out, (index < 8 ? (fg ? 30 : 40) : (fg ? 90 : 100)) + (index & 7));
}

}  // namespace

// Indexes 232-255 form a grey ramp from 8 to 238 in steps of 10. Indexes 16-231 are the cube, with
// red at i/36, green at (i/6)%6 and blue at i%6; for example, 196 gives i = 180, which is
// 0xFF0000.
uint32_t palette_rgb(uint32_t index) {
  index &= 0xFF;
  if (index < 16) return ansi16_rgb[index];
  if (index >= 232) {
    uint32_t g = 8 + 10 * (index - 232);
    return (g << 16) | (g << 8) | g;
  }
  uint32_t i = index - 16;
  return (uint32_t(cube_levels[i / 36]) << 16) | (uint32_t(cube_levels[(i / 6) % 6]) << 8) |
         cube_levels[i % 6];
}

// The cube and grey candidates are each built, and the nearer one wins, with grey winning ties.
// For example, (128,128,128) gives cube 102 (135 grey, distance 147) and grey 232+125/10 = 244
// (128, distance 0), so the answer is 244.
uint32_t rgb_to_ansi256(uint32_t c) {
  if ((c >> 24) == 255) return color::default_;
  int32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  uint32_t cube = 16 + 36 * cube_level(r) + 6 * cube_level(g) + cube_level(b);
  int32_t average = (r + g + b) / 3;
  uint32_t grey = 232 + (average > 238 ? 23 : average < 3 ? 0 : (average - 3) / 10);
  // The input is re-packed with R high, the layout that palette_rgb answers and distance2
  // compares.
  uint32_t self = (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
  uint32_t index =
      distance2(self, palette_rgb(cube)) < distance2(self, palette_rgb(grey)) ? cube : grey;
  return color::palette(index);
}

// Since the cells only grow, cells.size() can exceed width*height; clear and at use only the first
// width*height cells.
void canvas::resize(int32_t w, int32_t h) {
  if (w < 0) w = 0;
  if (h < 0) h = 0;
  width = w;
  height = h;
  size_t n = size_t(w) * size_t(h);
  if (cells.size() < n) cells.resize(n);
}

// Zero bytes give code 0, which draws as a space, default colours (tag 0) and no attributes.
void canvas::clear() {
  std::memset(cells.data(), 0, sizeof(screen_cell) * size_t(width) * size_t(height));
}

void sgr_color(std::string& out, uint32_t c, bool fg, int32_t depth) {
  out += "\x1b[";
  uint32_t value = c & 0xFFFFFF;
  switch (color::tag(c)) {
    case 0:
      out += fg ? "39" : "49";
      break;
    case 1:
      // Values of 18 and above fall back to a full reset, as does index 8 through its table entry.
      out += value < 18 ? named_params[value][fg ? 0 : 1] : "0";
      break;
    case 2:
      if (depth == depth::colors16) {
        append_16(out, nearest16(palette_rgb(value)), fg);
      } else {
        out += fg ? "38;5;" : "48;5;";
        append_int(out, int32_t(value & 0xFF));
      }
      break;
    case 4:
      if (depth == depth::colors16) {
        append_16(out, nearest16(value), fg);
      } else if (depth == depth::colors256) {
        // rgb_to_ansi256 reads R from the low byte, so the channels are swapped. Alpha stays 0
        // here, so the answer is never the default colour.
        uint32_t bgr = ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
        out += fg ? "38;5;" : "48;5;";
        append_int(out, int32_t(rgb_to_ansi256(bgr) & 0xFF));
      } else {
        out += fg ? "38;2;" : "48;2;";
        append_int(out, int32_t(value >> 16));
        out += ';';
        append_int(out, int32_t((value >> 8) & 0xFF));
        out += ';';
        append_int(out, int32_t(value & 0xFF));
      }
      break;
    default:
      out += '0';
  }
  out += 'm';
}

void sgr_attributes(std::string& out, screen_cell& p, const screen_cell& c, int32_t depth) {
  struct toggle {
    uint32_t bit;
    const char* on;
    const char* off;
  };
  static constexpr toggle toggles[] = {
      {attr::dim, "\x1b[2m", "\x1b[22m"},       {attr::reverse, "\x1b[7m", "\x1b[27m"},
      {attr::bold, "\x1b[1m", "\x1b[22m"},      {attr::italic, "\x1b[3m", "\x1b[23m"},
      {attr::strike, "\x1b[9m", "\x1b[29m"},    {attr::underline, "\x1b[4m", "\x1b[24m"}};
  uint32_t was = p.attrs, now = c.attrs;
  // Dim comes before bold in the table, so removing bold from `was` after 22 lets the later bold
  // entry write 1 again. When bold itself turns off, dim has already been passed, so 2 is written
  // on the spot.
  for (const toggle& t : toggles) {
    if ((now & t.bit) && !(was & t.bit)) out += t.on;
    if ((was & t.bit) && !(now & t.bit)) {
      out += t.off;
      // 22 ends bold and dim together: the other one is written again when it stays on.
      if (t.bit == attr::dim && (now & attr::bold) && (was & attr::bold)) was &= ~attr::bold;
      if (t.bit == attr::bold && (now & attr::dim) && (was & attr::dim)) out += "\x1b[2m";
    }
  }
  // Colours are compared after the attributes; an unchanged colour writes nothing.
  if (c.fg != p.fg) sgr_color(out, c.fg, true, depth);
  if (c.bg != p.bg) sgr_color(out, c.bg, false, depth);
  p = c;
}

void append_utf8(std::string& out, uint32_t c) { unicode::utf8_append(out, c); }

// An empty canvas writes nothing and keeps the old count. Inline frames return to column 0, move
// up the rows of the last frame and erase below. For example, 3 lines drawn gives "\r\e[3A\e[0J".
int32_t emit_frame(const canvas& cv, const frame_place& place, int32_t depth, std::string& out) {
  if (cv.width < 1 || cv.height < 1) return place.lines_drawn;
  if (place.fullscreen) {
    out += place.clear ? "\x1b[H\x1b[2J" : "\x1b[H";
  } else {
    out += '\r';
    if (place.lines_drawn > 0) {
      out += "\x1b[";
      append_int(out, place.lines_drawn);
      out += 'A';
    }
    out += "\x1b[0J";
  }
  screen_cell prev{0, 0, 0, 0};
  for (int32_t y = 0; y < cv.height; ++y) {
    const screen_cell* row = &cv.cells[size_t(y) * size_t(cv.width)];
    for (int32_t x = 0; x < cv.width; ++x) {
      const screen_cell& c = row[x];
      // The wide character in the previous cell already took this column.
      if (c.attrs & attr::continuation) continue;
      sgr_attributes(out, prev, c, depth);
      if (c.attrs & attr::password)
        out += '*';
      else if (c.code < 0x20 || (c.code >= 0x7F && c.code < 0xA0))
        out += ' ';  // no control character reaches the terminal from a face's text
      else
        append_utf8(out, c.code);
    }
    // The background is reset before each line break so it does not spill to the row's end.
    // Setting prev.bg to 0 matches the terminal, so the next row writes its colour again. No break
    // follows the last row, so the screen does not scroll.
    if (y + 1 < cv.height) {
      prev.bg = 0;
      out += "\x1b[49m\r\n";
    }
  }
  // Returns to plain attributes, so text printed after the frame is not styled by its last cell.
  screen_cell none{0, 0, 0, 0};
  sgr_attributes(out, prev, none, depth);
  // The cursor stands on the last row. For example, height 5 with the caret at row 2 and column 7
  // gives "\r\e[2A\e[7C" and answers 2, the row that the next frame moves up from.
  if (place.show_caret && place.caret_column >= 0 && place.caret_row >= 0) {
    out += '\r';
    int32_t n = cv.height - (place.caret_row + 1);
    if (n > 0) {
      out += "\x1b[";
      append_int(out, n);
      out += 'A';
    }
    if (place.caret_column > 0) {
      out += "\x1b[";
      append_int(out, place.caret_column);
      out += 'C';
    }
    return place.caret_row;
  }
  return cv.height - 1;
}

}  // namespace kaz::tui
