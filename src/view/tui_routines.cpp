// The platform routines of the terminal back-end: what the View layer calls to make, update,
// show and destroy widgets, measure text and run the event loop, and the back-end's start.
#include <algorithm>

#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/function.h"
#include "core/object.h"
#include "core/ownership.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/point.h"
#include "datatypes/scalar_types.h"
#include "datatypes/series_common.h"
#include "datatypes/simple_types.h"
#include "datatypes/time.h"
#include "datatypes/tuple.h"
#include "memory/char_width.h"
#include "memory/collector.h"
#include "runtime/fire.h"
#include "view/tui_backend.h"
#include "view/tui_routines.h"

namespace kaz::tui {

using builtin::arg;
using builtin::set_integer;
using builtin::set_logic;
using natives::same_ordinal;

namespace {

// The platform object the back-end was started with (a root).
cell platform = none_type::make();

// Collector mark callback, registered once by start_once: marks each widget's face and UI string,
// which are otherwise held only by widgets. A zero header means the cell was never set, and it is
// skipped.
void mark_widgets() {
  for_each_widget([](widget* w) {
    if (w->face.header) collector::mark_cell(&w->face);
    if (w->ui.header) collector::mark_cell(&w->ui);
  });
}

// Column width of a code point as the unicode table reports it; the text-box walkers raise it to
// at least 1 for every character but a newline.
int32_t unicode_width(uint32_t c) { return unicode::char_width(int32_t(c)); }

// Overwrites the routine's frame cell `a` with a point2d result.
void set_point(cell* a, float x, float y) { point::init_cell(a, type::point2d, x, y); }
// Only none and a false logic count as false, and so does a null pointer. Any other value is true,
// including an integer 0 or an empty string.
bool truthy(const cell* c) {
  return c && !(type_of(c) == type::none || (type_of(c) == type::logic && !logic_type::value_of(c)));
}

// Accepts the two forms a routine argument can take, a handle or a face object. Any other type
// gives null, which callers treat as having no widget.
widget* widget_of_arg(const cell* a) {
  if (type_of(a) == type::handle) return widget_of_handle(handle_type::value_of(a));
  if (type_of(a) == type::object) return widget_of_face(a);
  return nullptr;
}

// The face's state block's change bits, or null (the `_rw` form answers them to write).
const cell* change_bits(const cell* face) {
  const cell* state = field_of(face, facet::state);
  // The change bits sit in the state block's second cell, so a block shorter than two cells has
  // none. The block is read through a local copy of the state cell.
  if (!state || type_of(state) != type::block || block::rs_length(state) < 2) return nullptr;
  cell b = *state;
  const cell* bits = block::rs_head(&b) + 1;
  return type_of(bits) == type::integer ? bits : nullptr;
}

// Validates through the read-only form first. A face whose state is missing, too short or holds a
// non-integer there gives null instead of a write position.
cell* change_bits_rw(const cell* face) {
  if (!change_bits(face)) return nullptr;
  cell b = *field_of(face, facet::state);
  return block::rs_head_rw(&b) + 1;
}

// The bounds come from the face's offset and size points. For example, offset 2x3 and size 10x4
// give left 2, top 3, right 12 and bottom 7.
void set_rect_from_face(widget* w, const cell* face) {
  float x = 0, y = 0, sx = 0, sy = 0;
  read_point(field_of(face, facet::offset), x, y);
  read_point(field_of(face, facet::size), sx, sy);
  w->left = x, w->top = y, w->right = x + sx, w->bottom = y + sy;
}

// Any existing timer is killed first, so a missing or none rate just stops ticking. An integer
// rate is ticks per second: rate 4 gives 1000/4 = 250 ms. A time rate is seconds, scaled to
// milliseconds and capped at the int32 maximum. Any other value fires invalid-arg. The period is
// clamped to at least 1 ms, so rate 2000 (1000/2000 = 0) still gets 1.
void update_widget_timer(widget* w, const cell* rate) {
  kill_timer(w);
  if (!rate || type_of(rate) == type::none) return;
  int32_t period = 0;
  if (type_of(rate) == type::integer && integer_type::value_of(rate) > 0) {
    period = 1000 / integer_type::value_of(rate);
  } else if (type_of(rate) == type::time && get_double(rate) > 0) {
    period = int32_t(std::min(get_double(rate) * 1000.0, 2147483647.0));
  } else {
    cell r = *rate;
    fire(err::script_invalid_arg, &r);
  }
  add_timer(w, std::max(period, 1));
}

// Carries only these four bits of the face's flags field into widget flags; all other bits are
// ignored.
uint32_t widget_flags_of(const cell* face) {
  uint32_t bits = face_flag_bits(field_of(face, facet::flags));
  uint32_t f = 0;
  if (bits & 0x1) f |= wflag::all_over;
  if (bits & 0x80000) f |= wflag::password;
  if (bits & 0x2) f |= wflag::focusable;
  if (bits & 0x200000) f |= wflag::fullscreen;
  return f;
}

// Removes a face from the parent block of its font or para.
void detach_from(const cell* face, facet which) {
  // Acts only when the font or para facet holds an object whose `parent` field is a block.
  const cell* holder = field_of(face, which);
  if (!holder || type_of(holder) != type::object) return;
  cell owner = *holder;
  const cell* parents = field_named(&owner, symbol::make("parent"));
  if (!parents || type_of(parents) != type::block) return;
  cell b = *parents;
  // The scan always starts from the parents block's head, whatever index the field's cell had.
  series::set_index(&b, 0);
  int32_t n = block::rs_length(&b);
  const cell* head = block::rs_head(&b);
  // Entries match by context, so another cell for the same object still matches. Only the first
  // match is removed: later cells shift down one and the tail is set one shorter.
  for (int32_t i = 0; i < n; ++i) {
    if (type_of(head + i) == type::object &&
        object::context_of(head + i) == object::context_of(face)) {
      cell* cells = block::rs_head_rw(&b);
      for (int32_t j = i; j + 1 < n; ++j) cells[j] = cells[j + 1];
      block::set_tail_at(&b, uint32_t(n - 1));
      break;
    }
  }
  // A font left with no parents has its state cleared to none. A para keeps its state in the same
  // case.
  if (which == facet::font && block::rs_length(&b) == 0)
    if (cell* st = field_of_rw(&owner, facet::state)) none_type::make_at(st);
}

// ---------------------------------------------------------------- update-view

void os_update_view(const cell* face_in) {
  cell face = *face_in;
  const cell* state = field_of(&face, facet::state);
  // A face that has no state block, or no widget, is skipped entirely.
  if (!state || type_of(state) != type::block || block::rs_length(state) < 1) return;
  widget* w = widget_of_face(&face);
  if (!w) return;
  const cell* bits_cell = change_bits(&face);
  // The change bits select which facets are read back. With no bits cell none are, but the UI
  // update and the redraw below still run.
  uint32_t changes = bits_cell ? uint32_t(integer_type::value_of(bits_cell)) : 0;
  if (changes & 0x10000) {
    cell rate = *field_of(&face, facet::rate);
    update_widget_timer(w, &rate);
  }
  // A moved offset keeps the widget's width and height. For example, bounds 2..12 by 3..7 with a
  // new offset 5x1 become 5..15 by 1..5.
  if (changes & 0x2) {
    float x, y;
    if (read_point(field_of(&face, facet::offset), x, y)) {
      float width = w->right - w->left, height = w->bottom - w->top;
      w->left = x, w->top = y, w->right = x + width, w->bottom = y + height;
    }
  }
  // A new size keeps left and top. A window also resizes the screen to match.
  if (changes & 0x4) {
    float x, y;
    if (read_point(field_of(&face, facet::size), x, y)) {
      w->right = w->left + x, w->bottom = w->top + y;
      if (w->k == kind::window) resize_screen_for(w);
    }
  }
  if (changes & 0x10) image_to_cells(w, field_of(&face, facet::image));
  if (changes & 0x400) {
    const cell* sel = field_of(&face, facet::selected);
    // Focus moves only when the selected face's widget lies inside this same window.
    if (w->k == kind::window && sel && type_of(sel) == type::object) {
      cell s = *sel;
      widget* target = widget_of_face(&s);
      widget* its_window = target ? window_of(target) : nullptr;
      if (its_window == w) focus_widget(target, w->window);  // only a face of this window
    }
  }
  if (changes & 0x100) {
    if (truthy(field_of(&face, facet::enabled_q))) w->flags &= ~wflag::disabled;
    else w->flags |= wflag::disabled;
  }
  if (changes & 0x200) {
    if (truthy(field_of(&face, facet::visible_q))) w->flags &= ~wflag::hidden;
    else w->flags |= wflag::hidden;
  }
  // Only all-over and password are refreshed from the flags. Focusable and fullscreen, read at
  // creation, keep their values.
  if (changes & 0x800) {
    uint32_t f = widget_flags_of(&face);
    w->flags = (w->flags & ~(wflag::all_over | wflag::password)) |
               (f & (wflag::all_over | wflag::password));
  }
  // Clearing draw_failed lets a draw block that raised an error be tried again after the face
  // changes.
  w->draw_failed = false;
  const cell* view = system_view();
  // The system view's auto-sync? is held false while update_ui runs and is written back
  // afterwards. With no view or no such field, nothing is saved or restored.
  cell* sync = view ? field_named_rw(view, symbol::make("auto-sync?")) : nullptr;
  cell saved = sync ? *sync : cell{0, 0, 0, 0};
  if (sync) *sync = logic_type::make(false);
  update_ui(w);
  if (view && (sync = field_named_rw(view, symbol::make("auto-sync?")))) *sync = saved;
  // A widget that became dead during update_ui is not queued for a redraw.
  if (!w->dead) request_redraw(w);
  // The bits are reset to 0 last, so each change above is handled once per set.
  if (cell* bits = change_bits_rw(&face)) integer_type::init_cell(bits, 0);
}

// These actions take items out of a face's data series. on-change-facet uses the test to pull a
// text list's first line and selection back.
bool action_removes(const cell* action) {
  return is_word_named(action, "remove") || is_word_named(action, "take") ||
         is_word_named(action, "clear") || is_word_named(action, "move");
}

// ---------------------------------------------------------------- text-box metrics

void text_box_metrics(cell* a) {
  using a_ = routine_index::text_box_metrics_arg;
  cell box = *arg(a, a_::box);
  const cell* type = field_of(&box, facet::type);
  // Only rich-text faces are measured. Any other face fires face-type with its type word, or with
  // the box when it has no type.
  if (!type || !is_word_named(type, "rich-text")) fire(err::script_face_type, type ? type : &box);
  const cell* text = field_of(&box, facet::text);
  if (!text || type_of(text) != type::string) return none_type::make_at(a);
  float fw = 0, fh = 0;
  // `limit` is the wrap width in cells, taken from the box's size. Without a readable size it is
  // -1, and lines never wrap.
  int32_t limit = read_point(field_of(&box, facet::size), fw, fh) ? to_cells(fw) : -1;
  text_source t = text_of_string(text);
  int32_t query = integer_type::value_of(arg(a, a_::type));
  const cell* arg0 = arg(a, a_::arg0);
  auto walk_to_index = [&](int32_t index, int32_t& col, int32_t& line, int32_t& after) {
    col = 0, line = 0, after = 0;
    for (int32_t i = 0; i < int32_t(t.length); ++i) {
      uint32_t c = t.at(uint32_t(i));
      int32_t w = c == '\n' ? 0 : std::max(1, unicode_width(c));
      if (c != '\n' && limit > 0 && col > 0 && col + w > limit) col = 0, ++line;
      if (i == index) {
        after = col + w;
        return;
      }
      if (c == '\n') col = 0, ++line;
      else col += w;
    }
    after = col;
  };
  switch (query) {
    case 0:
    case 6: {
      int32_t col, line, after;
      // The caret is 1-based: caret 1 is before the first character.
      int32_t index = type_of(arg0) == type::integer ? integer_type::value_of(arg0) : 1;
      // Caret 3 walks to index 2. A caret below 1, or a non-integer argument, acts as caret 1.
      walk_to_index(std::max(index, 1) - 1, col, line, after);
      // Query 0 answers where the character starts. Query 6 answers the column after it, with the
      // line counted from 1.
      if (query == 0) set_point(a, float(col), float(line));
      else set_point(a, float(after), float(line + 1));
      return;
    }
    case 1:
    case 5: {
      float px = 0, py = 0;
      read_point(arg0, px, py);
      // Skips whole lines, wrapped ones included, until the wanted line. When a wrap lands exactly
      // on that line, i steps back one so the wrapping character begins it.
      int32_t line = 0, col = 0, i = 0, n = int32_t(t.length);
      int32_t want_line = to_cells(py), want_column = to_cells(px);
      while (i < n && line < want_line) {
        uint32_t c = t.at(uint32_t(i++));
        int32_t w = c == '\n' ? 0 : std::max(1, unicode_width(c));
        if (c == '\n') { ++line, col = 0; continue; }
        if (limit > 0 && col > 0 && col + w > limit) { ++line, col = 0; if (line == want_line) { --i; break; } }
        col += w;
      }
      col = 0;
      while (i < n && col < want_column) {
        uint32_t c = t.at(uint32_t(i));
        if (c == '\n') break;
        col += std::max(1, unicode_width(c));
        ++i;
      }
      int32_t index = i + 1;
      // Query 5 answers a point beyond the text as the last caret position instead of one past it.
      if (query == 5 && i >= n) --index;
      set_integer(a, index);
      return;
    }
    case 2:
      // Query 2 always answers the float 1.0.
      a->header = type::float_;
      put_double(a, 1.0);
      return;
    case 3:
    case 4: {
      // Queries 3 and 4 measure with wrapping at the box width: 3 answers width by lines, 4 only
      // the line count.
      extent e = measure_text(t, limit);
      if (query == 3) set_point(a, float(e.width), float(e.lines));
      else set_integer(a, e.lines);
      return;
    }
    default:
      none_type::make_at(a);
  }
}

}  // namespace

// Frees depth first. It stops the timer and removes the face from its font's and para's parent
// lists, then frees each pane child before the widget itself. The state is set to none last, so
// os_update_view and update-view then skip the face.
void free_face_tree(const cell* face_in) {
  cell face = *face_in;
  widget* w = widget_of_face(&face);
  if (!w || w->freeing) return;  // a pane that holds its own face
  w->freeing = true;
  const cell* rate = field_of(&face, facet::rate);
  // Only a face with a non-none rate can have a timer to kill.
  if (rate && type_of(rate) != type::none) kill_timer(w);
  detach_from(&face, facet::font);
  detach_from(&face, facet::para);
  const cell* pane = field_of(&face, facet::pane);
  if (pane && type_of(pane) == type::block) {
    cell b = *pane;
    for (int32_t i = 0; i < block::rs_length(&b); ++i) {
      cell child = *(block::rs_head(&b) + i);
      if (type_of(&child) == type::object) free_face_tree(&child);
    }
  }
  free_widget(w);
  if (cell* state = field_of_rw(&face, facet::state)) none_type::make_at(state);
}

// ---------------------------------------------------------------- the routines

namespace routines {

// The back-end's one-time set-up: its words, the event! fields, the terminal hooks and its
// roots. Every routine runs it first, so a routine called before `init` (or without a
// terminal, where the View layer never starts this back-end) finds its state made.
void start_once() {
  // The flag is set before the set-up steps, so a call made during them returns at once.
  if (be.initialised) return;
  be.initialised = true;
  init_face_words();
  init_events();
  install_terminal_hooks();
  // The platform object and the last draw error are held only in these globals, so they are added
  // as collector roots.
  collector::add_root_cells(&platform);
  collector::add_root_cells(&be.draw_error);
  collector::add_mark_callback(mark_widgets);
}

// Wraps an entry so start_once runs before it on every call.
template <void (*Entry)(cell*)>
void started(cell* a) {
  start_once();
  Entry(a);
}

void gui_init(cell* a) {
  // A non-object platform argument leaves the stored platform unchanged.
  if (const cell* p = arg(a, routine_index::gui_init_arg::platform); type_of(p) == type::object) {
    platform = *p;
    uint8_t v[3] = {10, 10, 10};
    // Each fixed value is written only when the platform object has that field.
    if (cell* f = field_named_rw(&platform, symbol::make("version")))
      tuple_type::init_cell(f, v, 3);
    if (cell* f = field_named_rw(&platform, symbol::make("build"))) set_integer(f, 1000);
    if (cell* f = field_named_rw(&platform, symbol::make("product"))) set_integer(f, 0);
  }
  // The colour depth, from COLORTERM and TERM.
  cell word;
  // If check-color-support is missing, is not a function, fails or answers a non-integer,
  // color_mode keeps its value.
  context::intern_global(symbol::make("TUI-helpers"), &word);
  const cell* helpers = context::get_value(&word);
  if (const cell* check = field_named(helpers, symbol::make("check-color-support"));
      check && type_of(check) == type::function) {
    cell fn = *check, result;
    if (call_safely(&fn, {}, &result) && type_of(&result) == type::integer)
      be.color_mode = integer_type::value_of(&result);
  }
  none_type::make_at(a);
}

// Tests the argument in the frame cell itself before overwriting it.
void event_q(cell* a) { set_logic(a, type_of(a) == type::event); }
void send_event_os(cell* a) { set_logic(a, false); }

// The facet can be one word or a block. Block items that are not words or lit-words never match.
// Symbols are compared after symbol::resolve on both sides, and any other facet type answers
// false.
void find_flag_q(cell* a) {
  using a_ = routine_index::find_flag_q_arg;
  cell facet = *arg(a, a_::facet);
  cell flag = *arg(a, a_::flag);
  auto same = [&](const cell* c) {
    uint32_t t = type_of(c);
    return (t == type::word || t == type::lit_word) &&
           symbol::resolve(word::symbol_of(c)) == symbol::resolve(word::symbol_of(&flag));
  };
  bool found = false;
  if (type_of(&facet) == type::word) {
    found = same(&facet);
  } else if (type_of(&facet) == type::block) {
    for (int32_t i = 0; i < block::rs_length(&facet) && !found; ++i)
      found = same(block::rs_head(&facet) + i);
  }
  set_logic(a, found);
}

void focused_q(cell* a) {
  widget* w = widget_of_face(a);
  set_logic(a, w && w->has(wflag::focused));
}

// Answers the widget's first_line, or 0 for a face without a widget.
void widget_data(cell* a) {
  widget* w = widget_of_face(a);
  set_integer(a, w ? w->first_line : 0);
}

void set_face_ui(cell* a) {
  using a_ = routine_index::set_face_ui_arg;
  // The UI string is kept on the widget, where mark_widgets keeps it alive and render_face draws
  // it under the text.
  if (widget* w = widget_of_face(arg(a, a_::face))) w->ui = *arg(a, a_::ui);
  none_type::make_at(a);
}

void make_null_handle(cell* a) { handle_type::init_cell(a, 0, handle_type::class_::null); }
void fetch_all_screens(cell* a) { none_type::make_at(a); }

void get_screen_size(cell* a) {
  // Queries the terminal again on every call, so the answer follows resizes.
  query_screen_size();
  *a = pair_type::make(be.screen_width, be.screen_height);
}

void size_text(cell* a) {
  using a_ = routine_index::size_text_arg;
  cell face = *arg(a, a_::face);
  cell text = *arg(a, a_::value);
  // A none value means the face's own text is measured. A value that is not a string fires
  // invalid-type.
  if (type_of(&text) == type::none) {
    const cell* t = field_of(&face, facet::text);
    text = t ? *t : none_type::make();
  } else if (!is_any_string(type_of(&text))) {
    fire(err::script_invalid_type, &text);
  }
  if (!is_any_string(type_of(&text))) return none_type::make_at(a);
  // Measured without wrapping (limit -1), answering width by lines.
  extent e = text_extent(text_of_string(&text), -1);
  set_point(a, float(e.width), float(e.lines));
}

void on_change_facet(cell* a) {
  using a_ = routine_index::on_change_facet_arg;
  cell face = *arg(a, a_::owner);
  widget* w = widget_of_face(&face);
  if (!w) return none_type::make_at(a);
  // When a text-list's data loses items, first_line is pulled back to the changed index and reset
  // to 0 when the removal covers the whole list from its start. An integer selection becomes n -
  // part, never below 0.
  if (is_word_named(arg(a, a_::word), "data")) {
    const cell* type = field_of(&face, facet::type);
    const cell* data = field_of(&face, facet::data);
    int32_t index = integer_type::value_of(arg(a, a_::index));
    int32_t part = integer_type::value_of(arg(a, a_::part));
    if (type && is_word_named(type, "text-list") && data && type_of(data) == type::block &&
        action_removes(arg(a, a_::action))) {
      int32_t n = block::rs_length(data);
      if (w->first_line > index) w->first_line = index;
      if (index == 0 && part >= n) w->first_line = 0;
      const cell* sel = field_of(&face, facet::selected);
      if (sel && type_of(sel) == type::integer)
        set_integer(field_of_rw(&face, facet::selected), std::max(0, n - part));
    }
    // A drop-down or drop-list data change with part 0 returns before the widget is updated.
    if (type && (is_word_named(type, "drop-down") || is_word_named(type, "drop-list")) && part == 0)
      return none_type::make_at(a);
  }
  os_update_view(&face);
  none_type::make_at(a);
}

void nothing(cell* a) { none_type::make_at(a); }

void update_font(cell* a) {
  using a_ = routine_index::update_font_arg;
  // Font flag values 0 to 3 and 5 clear the font's state to none; other values leave it as it is.
  int32_t flags = integer_type::value_of(arg(a, a_::flags));
  if ((flags >= 0 && flags <= 3) || flags == 5)
    if (cell* st = field_of_rw(arg(a, a_::font), facet::state)) none_type::make_at(st);
  none_type::make_at(a);
}

void update_para(cell* a) {
  // Sets bit 0x40000 in a para's change bits and keeps the others. A para without a valid state
  // block is left alone.
  if (cell* bits = change_bits_rw(a))
    integer_type::init_cell(bits, integer_type::value_of(bits) | 0x40000);
  none_type::make_at(a);
}

void destroy_view(cell* a) {
  cell face = *arg(a, routine_index::destroy_view_arg::face);
  // Only a closed window ends a loop level: a face taken out of a pane is destroyed too, and
  // its window goes on.
  widget* w = widget_of_face(&face);
  const cell* type = field_of(&face, facet::type);
  // Whether the face is a window is decided before free_face_tree frees the widget. A face with no
  // widget falls back to its type word.
  bool window = w ? w->k == kind::window : type && is_word_named(type, "window");
  free_face_tree(&face);
  if (window) post_quit();
  // The remaining windows are redrawn whenever any are left.
  if (!be.windows.empty()) request_redraw(nullptr);
  none_type::make_at(a);
}

void update_view(cell* a) {
  cell v = *arg(a, routine_index::update_view_arg::face);
  // Every block item is checked before any face is updated, so one non-object fires before
  // anything changes. Faces without a state block have not been shown and are skipped.
  if (type_of(&v) == type::block) {
    for (int32_t i = 0; i < block::rs_length(&v); ++i)
      if (type_of(block::rs_head(&v) + i) != type::object) {
        cell bad = *(block::rs_head(&v) + i);
        fire(err::script_invalid_type, &bad);
      }
    for (int32_t i = 0; i < block::rs_length(&v); ++i) {
      cell face = *(block::rs_head(&v) + i);
      const cell* state = field_of(&face, facet::state);
      if (state && type_of(state) == type::block) os_update_view(&face);
    }
  } else if (type_of(&v) == type::object) {
    const cell* type = field_of(&v, facet::type);
    // A screen face is never updated here.
    if (!type || !is_word_named(type, "screen")) os_update_view(&v);
  } else {
    fire(err::script_invalid_type, &v);
  }
  none_type::make_at(a);
}

void refresh_window(cell* a) {
  if (widget* w = widget_of_arg(a)) request_redraw(w);
  none_type::make_at(a);
}

void show_window(cell* a) {
  widget* w = widget_of_arg(a);
  // Only a window widget with a window to activate is brought forward.
  if (w && w->k == kind::window && w->window) {
    activate_window(w->window);
    be.dirty = true;
  }
  none_type::make_at(a);
}

void make_view(cell* a) {
  using a_ = routine_index::make_view_arg;
  cell face = *arg(a, a_::face);
  const cell* parent_arg = arg(a, a_::parent);
  widget* parent = type_of(parent_arg) == type::handle
                       ? widget_of_handle(handle_type::value_of(parent_arg))
                       : nullptr;
  uint32_t flags = widget_flags_of(&face);
  // A pair offset is rewritten in place as a point2d, and a pair size is noted in the size_pair
  // flag.
  if (const cell* offset = field_of(&face, facet::offset);
      offset && type_of(offset) == type::pair) {
    float x = float(pair_type::x_of(offset)), y = float(pair_type::y_of(offset));
    point::init_cell(field_of_rw(&face, facet::offset), type::point2d, x, y);
  }
  if (const cell* size = field_of(&face, facet::size); size && type_of(size) == type::pair)
    flags |= wflag::size_pair;
  const cell* visible = field_of(&face, facet::visible_q);
  if (visible && !truthy(visible)) flags |= wflag::hidden;
  const cell* enabled = field_of(&face, facet::enabled_q);
  if (enabled && !truthy(enabled)) flags |= wflag::disabled;
  const cell* type = field_of(&face, facet::type);
  // The type symbol is taken from a word or lit-word type and is 0 for any other type, in which
  // case no kind is attached.
  uint32_t type_symbol = type && is_word_named(type, "window") ? word::symbol_of(type)
                         : type && (type_of(type) == type::word || type_of(type) == type::lit_word)
                             ? word::symbol_of(type)
                             : 0;
  // A window's offset is overwritten with 0x0 before the widget's bounds are read from the face.
  if (type_symbol && kind_of_type(type_symbol) == kind::window)
    if (cell* offset = field_of_rw(&face, facet::offset)) *offset = pair_type::make(0, 0);
  widget* w = make_widget(parent);
  w->flags = flags;
  set_rect_from_face(w, &face);
  w->face = face;
  w->type_symbol = type_symbol;
  if (type_symbol) attach_kind(w);
  // attach_kind can leave the widget dead; the routine then answers none instead of a handle.
  if (w->dead) return none_type::make_at(a);
  image_to_cells(w, field_of(&w->face, facet::image));
  // Only a widget made under a parent extends its window's bounds, is counted in it and is offered
  // initial focus.
  if (parent) {
    extend_window_bounds(w);
    count_in_window(w);
    initial_focus(w);
  }
  const cell* rate = field_of(&w->face, facet::rate);
  if (rate && type_of(rate) != type::none) {
    cell r = *rate;
    // An invalid rate fires from update_widget_timer. The new widget is freed before the error
    // propagates, so none is left without a handle given out.
    try {
      update_widget_timer(w, &r);
    } catch (...) {
      free_widget(w);
      throw;
    }
  }
  // Every kind of widget is answered as a handle of the window class.
  handle_type::init_cell(a, w->handle, handle_type::class_::window);
}

void detach_image(cell* a) {
  cell img = *arg(a, routine_index::detach_image_arg::img);
  ownership::unbind(&img);
  none_type::make_at(a);
}

void draw_image(cell* a) {
  using a_ = routine_index::draw_image_arg;
  cell img = *arg(a, a_::image), cmds = *arg(a, a_::cmds);
  uint32_t count = image::count_of(&img);
  // An empty image answers none without running the commands.
  if (count == 0) return none_type::make_at(a);
  // The cell canvas has no pixels: the commands are checked and nothing is painted.
  rect none{0, 0, 0, 0};
  // The commands run with no widget and an empty clip, so they are checked but nothing is painted.
  // The image is still reported changed over its whole count.
  run_draw(nullptr, 0, 0, none, &cmds);
  series::owned_after(&img, series::change::change, nullptr, 0, int32_t(count));
  none_type::make_at(a);
}

// Reads the argument from the frame cell, then overwrites it with the loop's result.
void do_event_loop(cell* a) { set_logic(a, do_events(truthy(a))); }
void exit_event_loop(cell* a) {
  post_quit();
  none_type::make_at(a);
}
// Leaves the frame cell as it was.
void request_font(cell* a) { (void)a; }

// request-file and request-dir: the TUI-helpers requesters, when the View layer has them. Both
// read their arguments at the same places.
static_assert(same_ordinal({routine_index::request_file_arg::name,
                            routine_index::request_dir_arg::dir}) &&
              same_ordinal({routine_index::request_file_arg::save_q,
                            routine_index::request_dir_arg::keep_q}) &&
              same_ordinal({routine_index::request_file_arg::multi_q,
                            routine_index::request_dir_arg::multi_q}));
// The static_assert above keeps request-dir's arguments at request-file's positions, so
// request_file_arg indexes serve both. The helper gets five arguments: none, the name or dir,
// none, save or keep, and multi. A missing helper or a failed call answers none.
void requester(cell* a, std::string_view name) {
  using a_ = routine_index::request_file_arg;
  cell word;
  context::intern_global(symbol::make("TUI-helpers"), &word);
  const cell* helpers = context::get_value(&word);
  const cell* fn = field_named(helpers, symbol::make(name));
  if (!fn || type_of(fn) != type::function) return none_type::make_at(a);
  cell f = *fn;
  cell none = none_type::make();
  cell second = *arg(a, a_::name), save = *arg(a, a_::save_q), multi = *arg(a, a_::multi_q);
  cell result;
  if (!call_safely(&f, {&none, &second, &none, &save, &multi}, &result)) return none_type::make_at(a);
  *a = result;
}
void request_file(cell* a) { requester(a, "request-file"); }
void request_dir(cell* a) { requester(a, "request-dir"); }

void support_dark_mode_q(cell* a) { set_logic(a, false); }

}  // namespace routines

void init_routines() {
  using namespace routines;
  using routine_numbers::own;
  // Built from the .def rows by the ROUTINE macro. The array is static, so register_routines can
  // keep referring to it.
  static const function::routine_row rows[] = {
#define ROUTINE(number, name, entry, word, arity, result) \
  {routine_index::name, entry, word, arity, routine_index::name##_words, result},
#include "view/tui_routines.def"
#undef ROUTINE
  };
  function::register_routines(rows);
}

}  // namespace kaz::tui
