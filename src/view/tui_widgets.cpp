// Widget records: the pool of handles, freeing (deferred while event code runs), geometry,
// the window list with its focus, and the frame render of the active window.
#include <algorithm>
#include <cstdio>

#include "core/block_storage.h"
#include "datatypes/handle.h"
#include "view/tui_backend.h"

namespace kaz::tui {

// The back-end's shared state: focus, hover, capture, pressed widgets, the window list, the screen
// and frame buffers, and the busy count. Every function below reads or writes it.
backend_state be;

namespace {

/*
 * Handles: slot + 1 in the low 16 bits, the slot's generation in the high 16. Freeing a widget
 * bumps its slot's generation, so a face that still holds the old handle finds nothing.
 */
std::vector<widget*> pool;
// One generation per slot. It starts at 1 when make_widget adds a slot and goes up by one each
// time release_slot frees that slot.
std::vector<uint16_t> generations;
// Freed slots. make_widget takes from the back, so the slot freed last is the first one reused.
std::vector<uint32_t> free_slots;

// Clears every pointer the back-end keeps to w: focus, hover, capture, last window, the pressed
// list, each window's remembered focus, each child's parent link, and each timer aimed at w, which
// is also marked killed. After this, nothing reaches a widget that is about to be deleted or
// parked.
void forget(widget* w) {
  if (be.focused == w) be.focused = nullptr;
  if (be.hovered == w) be.hovered = nullptr;
  if (be.captured == w) be.captured = nullptr;
  if (be.last_window == w) be.last_window = nullptr;
  be.pressed.erase(std::remove(be.pressed.begin(), be.pressed.end(), w), be.pressed.end());
  for (window_record* r : be.windows)
    if (r->focused == w) r->focused = nullptr;
  for (widget* other : pool)
    if (other && other->parent == w) other->parent = nullptr;
  for (timer* t : be.timers)
    if (t->target == w) t->killed = true, t->target = nullptr;
}

void release_slot(widget* w) {
  // The low 16 bits hold slot + 1. A handle 0x00030005 therefore frees slot 4 of generation 3.
  uint32_t slot = (w->handle & 0xFFFF) - 1;
  pool[slot] = nullptr;
  // Bumping the generation makes widget_of_handle reject the old handle, even after make_widget
  // hands this slot to a new widget.
  ++generations[slot];
  free_slots.push_back(slot);
}

}  // namespace

// Reuses a freed slot when there is one; otherwise it appends a slot with generation 1. In an
// empty pool the first widget gets slot 0 and handle (1 << 16) | 1 = 0x00010001. Because slot + 1
// is stored, no widget's handle is 0.
widget* make_widget(widget* parent) {
  widget* w = new widget();
  w->parent = parent;
  uint32_t slot;
  if (!free_slots.empty()) {
    slot = free_slots.back();
    free_slots.pop_back();
  } else {
    slot = uint32_t(pool.size());
    pool.push_back(nullptr);
    generations.push_back(1);
  }
  pool[slot] = w;
  w->handle = (uint32_t(generations[slot]) << 16) | (slot + 1);
  return w;
}

// Visits the live widgets in slot order, which is not creation order once slots are reused. Freed
// slots are skipped.
void for_each_widget(void (*f)(widget*)) {
  for (widget* w : pool)
    if (w) f(w);
}

widget* widget_of_handle(uint32_t handle) {
  uint32_t slot = (handle & 0xFFFF);
  // A low half of 0 is the null handle. A low half above the pool size names no slot at all.
  if (slot == 0 || slot > pool.size()) return nullptr;
  widget* w = pool[slot - 1];
  // A freed slot holds null. A reused slot holds a widget whose generation differs, so a stale
  // handle fails here.
  if (!w || w->handle != handle) return nullptr;
  return w;
}

// A face leads to its widget only through its state facet. That facet must be a block whose first
// value is a handle. A missing facet, a non-block value, an empty block or any other first value
// yields null.
widget* widget_of_face(const cell* face) {
  const cell* state = field_of(face, facet::state);
  if (!state || type_of(state) != type::block) return nullptr;
  cell b = *state;
  if (block::rs_length(&b) < 1) return nullptr;
  const cell* h = block::rs_head(&b);
  if (type_of(h) != type::handle) return nullptr;
  return widget_of_handle(handle_type::value_of(h));
}

// Null or already-dead widgets return at once, so freeing twice does nothing. The order is: detach
// the window record, drop every reference, free the slot, then clear the cells the widget holds.
void free_widget(widget* w) {
  if (!w || w->dead) return;
  // Dead first: the focus events that removing a window sends may run code that frees it again.
  w->dead = true;
  if (w->k == kind::window) remove_window(w);
  forget(w);
  release_slot(w);
  w->face = cell{0, 0, 0, 0};
  w->ui = cell{0, 0, 0, 0};
  w->image_cells = {};
  w->image_width = 0;
  // While a busy_scope is open, the running event code may still hold w, so the widget waits in
  // the graveyard until collect_graveyard runs with no scope open.
  if (be.busy > 0)
    be.graveyard.push_back(w);
  else
    delete w;
}

// Does nothing while any busy_scope is open. Graveyard widgets are deleted only by a call made
// after every scope has closed.
void collect_graveyard() {
  if (be.busy > 0) return;
  for (widget* w : be.graveyard) delete w;
  be.graveyard.clear();
}

// ---------------------------------------------------------------- geometry

widget* window_of(widget* w) {
  while (w && w->k != kind::window) w = w->parent;
  return w;
}

// Sums left and top of w and each ancestor, stopping before the window, then converts the sums
// with to_cells. A child at left 2 inside a panel at left 3 sums to 5 before conversion.
void window_offset(widget* w, int32_t& x, int32_t& y) {
  float fx = 0, fy = 0;
  for (widget* p = w; p && p->k != kind::window; p = p->parent) fx += p->left, fy += p->top;
  x = to_cells(fx);
  y = to_cells(fy);
}

void to_widget_coords(widget* w, float& x, float& y) {
  // The inverse of window_offset on floats: it turns a point in window coordinates into one
  // relative to w's parent chain.
  for (widget* p = w; p && p->k != kind::window; p = p->parent) x -= p->left, y -= p->top;
}

// Looks only one level down, at the faces listed in w's pane facet. It goes from last to first, so
// when children overlap, the one render_tree draws last is the one hit.
widget* hit_test(widget* w, float x, float y) {
  const cell* pane = field_of(&w->face, facet::pane);
  if (!pane || type_of(pane) != type::block) return nullptr;
  cell b = *pane;
  for (int32_t i = block::rs_length(&b) - 1; i >= 0; --i) {
    cell face = *(block::rs_head(&b) + i);
    widget* c = widget_of_face(&face);
    // Only the widgets made as this one's children: a pane that holds its own face, or a face
    // shown elsewhere, leads nowhere.
    if (!c || c->parent != w || c->has(wflag::hidden)) continue;
    // Bounds are half-open: a child spanning left 0 to right 5 takes x = 4.9 but not x = 5.
    if (c->left <= x && x < c->right && c->top <= y && y < c->bottom) return c;
  }
  return nullptr;
}

// ---------------------------------------------------------------- windows and focus

void make_window_widget(widget* w) {
  // The record starts with the widget's own bounds. extend_window_bounds can grow it later, and
  // resize_screen_for resets it.
  w->k = kind::window;
  if (w->has(wflag::fullscreen)) be.fullscreen = true;
  be.last_window = w;
  window_record* r = new window_record();
  r->root = w;
  r->left = w->left, r->top = w->top, r->right = w->right, r->bottom = w->bottom;
  w->window = r;
  be.windows.push_back(r);
}

// Focus goes to the widget remembered for the window, or to its root when there is none. Hover,
// capture and pressed state are dropped, so mouse state from the previous window does not carry
// over.
void activate_window(window_record* r) {
  be.active = r;
  focus_widget(r->focused ? r->focused : r->root, r);
  // The cursor is hidden only in raw mode, and only when count_in_window has counted no caret
  // widget in this window.
  if (r->caret_count == 0 && be.raw) hide_cursor();
  be.hovered = be.captured = nullptr;
  be.pressed.clear();
}

// The record is deleted here. Fullscreen is then recomputed from the remaining roots, and the
// window added last among those left becomes active.
void remove_window(widget* w) {
  window_record* r = w->window;
  if (!r) return;
  be.windows.erase(std::remove(be.windows.begin(), be.windows.end(), r), be.windows.end());
  if (be.active == r) be.active = nullptr;
  w->window = nullptr;
  delete r;
  if (w->has(wflag::fullscreen)) {
    be.fullscreen = false;
    for (window_record* o : be.windows)
      if (o->root->has(wflag::fullscreen)) be.fullscreen = true;
  }
  // Once the last window is gone, nothing is activated. be.active stays null if this window was
  // active, and render then draws nothing.
  if (!be.windows.empty()) {
    activate_window(be.windows.back());
    be.dirty = true;
  }
}

// r defaults to the active window. The call returns early when w already holds the focus and r
// agrees. The old widget loses its flag and gets unfocus before w gets focus, and be.focused is
// null while unfocus runs. Each event runs under busy_scope, so widgets freed by a handler are
// only parked.
void focus_widget(widget* w, window_record* r) {
  if (!r) r = be.active;
  widget* old = be.focused;
  if (old == w && (!r || r->focused == w)) return;
  if (old) {
    old->flags &= ~wflag::focused;
    be.focused = nullptr;
    busy_scope hold;
    send_widget_event(ev::unfocus, old, 0);
  }
  // If the unfocus handler freed w, no widget gets the focus and be.focused stays null.
  if (w && w->dead) return;
  if (r) r->focused = w;
  be.focused = w;
  if (w) {
    w->flags |= wflag::focused;
    busy_scope hold;
    send_widget_event(ev::focus, w, 0);
  }
  be.dirty = true;
}

void initial_focus(widget* w) {
  // Only focusable widgets count. The first one recorded wins: a later call changes r->focused
  // only while it is null or still the window itself.
  if (!w->has(wflag::focusable)) return;
  widget* win = window_of(w);
  if (!win || !win->window) return;
  window_record* r = win->window;
  if (r->focused && r->focused != win) return;
  r->focused = w;  // the window's first focusable face; it gets the focus when shown
}

// Only the window itself or a direct child of it grows the record; deeper descendants leave it
// unchanged.
void extend_window_bounds(widget* w) {
  widget* win = w->k == kind::window ? w : (w->parent && w->parent->k == kind::window ? w->parent : nullptr);
  if (!win || !win->window) return;
  window_record* r = win->window;
  if (w == win) {
    // For the window itself, the record becomes the union of its bounds and the widget's bounds.
    r->left = std::min(r->left, w->left), r->top = std::min(r->top, w->top);
    r->right = std::max(r->right, w->right), r->bottom = std::max(r->bottom, w->bottom);
    return;
  }
  // Children are in the window's coordinates: the window's own size bounds them too.
  r->right = std::max(r->right, r->left + w->right);
  // For a child, right and bottom are offset by the record's origin. With r->left 10, a child
  // whose right is 30 makes r->right at least 40. Left and top are never lowered by a child.
  r->bottom = std::max(r->bottom, r->top + w->bottom);
}

// The count is what activate_window checks: a window with no caret widget gets its cursor hidden.
void count_in_window(widget* w) {
  if (!w->has(wflag::caret)) return;
  widget* win = window_of(w);
  if (win && win->window) ++win->window->caret_count;
}

void request_redraw(widget* w) {
  // A null argument stands for the focused widget. Only widgets of the active window mark the
  // frame dirty; requests from other windows are dropped.
  if (!w) w = be.focused;
  widget* win = window_of(w);
  if (win && be.active && win->window == be.active) be.dirty = true;
}

void resize_screen_for(widget* w) {
  if (!w->window) return;
  window_record* r = w->window;
  // Unlike extend_window_bounds, this replaces the record's bounds, so any growth from children is
  // lost.
  r->left = w->left, r->top = w->top, r->right = w->right, r->bottom = w->bottom;
  be.dirty = true;
}

void broadcast_resize(int32_t columns, int32_t rows) {
  std::vector<widget*> roots;
  // The roots are copied first: handlers may free windows, and remove_window then erases and
  // deletes their records from be.windows. The dead check skips those roots.
  for (window_record* r : be.windows) roots.push_back(r->root);
  busy_scope hold;
  for (widget* w : roots) {
    if (w->dead) continue;
    widget_event(w, ev::resize, float(columns), float(rows), 0);
    // call_awake runs only for roots that have a face, after the widget event.
    if (w->face.header) call_awake(ev::resize, w, float(columns), float(rows), 0, 0, 0);
  }
  be.dirty = true;
  // Outside the alternate screen, the dirty flag waits for the next render call.
  if (be.alt_screen) render();
}

// ---------------------------------------------------------------- render

namespace {

void alloc_screen(window_record* r) {
  // The width is the window's width in cells capped at the terminal width. A window 120 cells wide
  // on an 80-column terminal gets 80 columns. Negative spans become 0.
  int32_t w = std::min(be.screen_width, to_cells(double(r->right) - double(r->left)));
  int32_t h = std::min(be.screen_height, to_cells(double(r->bottom) - double(r->top)));
  be.screen.resize(std::max(w, 0), std::max(h, 0));
}

void clamp_origin() {
  if (be.fullscreen) {
    be.input.origin_row = 0;
    be.input.cursor_column = 0;
  } else if (be.input.origin_row + be.screen.height > be.screen_height) {
    // An inline frame keeps its origin unless it would run off the bottom. With origin row 20,
    // frame height 10 and a 24-row terminal, the origin becomes 14.
    be.input.origin_row = std::max(0, be.screen_height - be.screen.height);
  }
}

// Draws w at its window offset, then its own children in pane order, so later children overwrite
// earlier ones. This matches hit_test searching from the end. A hidden or dead widget skips its
// whole subtree.
void render_tree(widget* w) {
  if (!w || w->dead || w->has(wflag::hidden)) return;
  int32_t x, y;
  window_offset(w, x, y);
  render_widget(w, x, y);
  const cell* pane = field_of(&w->face, facet::pane);
  if (!pane || type_of(pane) != type::block) return;
  cell b = *pane;
  for (int32_t i = 0; i < block::rs_length(&b); ++i) {
    cell face = *(block::rs_head(&b) + i);
    widget* c = widget_of_face(&face);
    if (c && c->parent == w) render_tree(c);
  }
}

}  // namespace

void render() {
  // The origin is clamped on every call, even when nothing is drawn.
  clamp_origin();
  if (!be.dirty || !be.active) return;
  alloc_screen(be.active);
  be.screen.clear();
  // -1 means no caret has been placed. render_tree may set these, and the cursor is shown
  // afterwards only if both are non-negative.
  be.caret_column = be.caret_row = -1;
  render_tree(be.active->root);
  bool caret = be.focused && be.focused->has(wflag::caret) && !be.focused->dead;
  if (!caret) hide_cursor();
  // Flushing every C stream sends pending printed output out before the frame is written raw.
  std::fflush(nullptr);
  frame_place place{be.fullscreen, be.printed, be.lines_drawn, caret, be.caret_column,
                    be.caret_row};
  be.frame.clear();
  // The count emit_frame returns is what erase_inline_ui and end_inline_ui later move the cursor
  // by.
  be.lines_drawn = emit_frame(be.screen, place, be.color_mode, be.frame);
  if (be.screen.width > 0 && be.screen.height > 0) {
    write_raw(be.frame.data(), be.frame.size());
    be.inline_drawn = true;
    be.printed = false;
    // Rows of the frame below the last drawn line. With height 10 and 4 lines drawn, that is 5.
    if (!be.fullscreen) remember_rows_below(std::max(0, be.screen.height - 1 - be.lines_drawn));
  }
  be.frame.clear();
  be.dirty = false;
  if (caret && be.caret_column >= 0 && be.caret_row >= 0) show_cursor();
  else hide_cursor();
  if (be.draw_error.header) {
    cell e = be.draw_error;
    // The error is cleared before printing, so it is printed once.
    be.draw_error = cell{0, 0, 0, 0};
    print_error(&e);
  }
}

void erase_inline_ui() {
  if (!be.inline_drawn) return;
  char b[32];
  // Returns to column 0, moves up lines_drawn rows and clears to the end of the screen. With 0
  // lines drawn, it clears only from the current line down.
  int n = be.lines_drawn > 0 ? std::snprintf(b, sizeof b, "\r\x1b[%dA\x1b[0J", be.lines_drawn)
                             : std::snprintf(b, sizeof b, "\r\x1b[0J");
  write_raw(b, size_t(n));
  be.lines_drawn = 0;
  remember_rows_below(-1);
}

void end_inline_ui() {
  if (!be.inline_drawn) return;
  // Moves the cursor past the frame rows still below it, then starts a new line, so later output
  // lands under the frame.
  int32_t below = be.screen.height - 1 - be.lines_drawn;
  if (below > 0) {
    char b[24];
    int n = std::snprintf(b, sizeof b, "\x1b[%dB", below);
    write_raw(b, size_t(n));
  }
  write_raw("\r\n", 2);
  remember_rows_below(-1);
}

void shutdown() {
  // Freeing a window erases its record from be.windows, so the roots are taken from a copy. A root
  // with a face goes through free_face_tree; a bare root goes through free_widget.
  std::vector<window_record*> copy = be.windows;
  std::vector<widget*> roots;
  for (window_record* r : copy) roots.push_back(r->root);
  for (widget* w : roots) {
    // The whole tree of each window: its faces lose their state.
    if (w->dead) continue;
    if (w->face.header) {
      cell face = w->face;
      free_face_tree(&face);
    } else {
      free_widget(w);
    }
  }
  // After the windows are freed, every part of the screen, focus and input state goes back to its
  // starting value.
  be.screen.resize(0, 0);
  be.lines_drawn = 0;
  be.dirty = false;
  be.caret_column = be.caret_row = 0;
  be.input.origin_row = be.input.cursor_column = 0;
  be.inline_drawn = false;
  be.printed = false;
  be.active = nullptr;
  be.focused = be.hovered = be.captured = nullptr;
  be.pressed.clear();
  be.frame.clear();
  be.windows.clear();
  be.click_state = be.click_time = 0;
  be.fullscreen = false;
}

}  // namespace kaz::tui
