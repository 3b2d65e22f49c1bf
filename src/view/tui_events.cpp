// Events of the terminal back-end: the pool behind back-end event! values and their field
// accessors, the call of system/view/awake, and the routing of keys, buttons, motion and the
// wheel through the widget tree.
#include <algorithm>
#include <cstring>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/error.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "datatypes/event.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "eval/interpreter.h"
#include "eval/trace.h"
#include "memory/series.h"
#include "runtime/output_hooks.h"
#include "view/tui_backend.h"

namespace kaz::tui {

namespace {

/*
 * The records behind back-end event! values. An event's data2 is a token: the record's slot in
 * the low 6 bits and a sequence number above; a record reused for a later event gets a new
 * token, so an event! kept after its handler returned reads none, never another event's fields.
 */
struct backend_event {
  // A token of 0 marks a free or stale record; call_awake never hands one out.
  uint32_t token = 0;
  uint32_t widget = 0;  // handle
  float x = 0, y = 0;
  int32_t key = 0;      // key code or character, or the picked index
  float wheel = 0;
  // When set, key holds a named-key code rather than a character.
  bool named = false;
};
// The slot is taken with `& (pool_size - 1)`, so this must stay a power of two matching the
// token's 6 low bits.
constexpr uint32_t pool_size = 64;
backend_event pool[pool_size];
// Increases by one on every call of awake and feeds both the slot and the token's upper bits.
uint32_t sequence = 0;

// Indexed by -key - 20, so key -20 is up and -25 is home. The null entry leaves -30 without a
// word, and F1 starts at -31.
constexpr const char* key_words[] = {"up",       "down",      "right", "left", "end", "home",
                                     "insert",   "delete",    "page-up", "page-down", nullptr,
                                     "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10",
                                     "F11", "F12"};

// The slot comes from the token's low bits, but the record counts only when its whole token
// matches. A reused or cleared slot answers null, and so does a token of 0.
backend_event* record_of(const cell* e) {
  uint32_t token = event_type::pool_token_of(e);
  backend_event& r = pool[token & (pool_size - 1)];
  return r.token == token && r.token != 0 ? &r : nullptr;
}

// Interns the name globally, then sets the cell's type bits to word, whatever type intern_global
// wrote.
void word_cell(std::string_view name, cell* out) {
  context::intern_global(symbol::make(name), out);
  out->header = (out->header & ~type_mask) | type::word;
}

// A stale event answers true with none for every field. For fields it does not handle it answers
// false, and the event's own data is used instead.
bool get_field(const cell* e, uint32_t index, cell* out) {
  backend_event* r = record_of(e);
  *out = none_type::make();
  if (!r) return true;
  widget* w = widget_of_handle(r->widget);
  switch (index) {
    case event_type::field::face:
      if (w && w->face.header) *out = w->face;
      return true;
    case event_type::field::offset:
      *out = pair_type::make(int32_t(r->x), int32_t(r->y));
      return true;
    case event_type::field::key:
      if (r->named) {
        // An unknown named-key code leaves the field none.
        int32_t i = -r->key - 20;
        if (i >= 0 && i < int32_t(std::size(key_words)) && key_words[i]) word_cell(key_words[i], out);
      } else {
        *out = char_type::make(uint32_t(r->key));
      }
      return true;
    case event_type::field::picked:
      // Wheel events give the wheel amount as a float. All other events give key as an integer,
      // which is the picked index for picked events.
      if (event_type::type_code_of(e) == uint32_t(ev::wheel)) {
        out->header = type::float_;
        put_double(out, double(r->wheel));
      } else {
        *out = integer_type::make(r->key);
      }
      return true;
    case event_type::field::flags: {
      // The block's capacity of 8 matches the number of flag words below.
      block::init_cell(out, 8);
      static constexpr std::pair<const char*, uint32_t> flag_words[] = {
          {"away", 0x4000000},   {"down", 0x2000000},     {"mid-down", 0x1000000},
          {"alt-down", 0x800000}, {"aux-down", 0x400000}, {"control", 0x10000000},
          {"shift", 0x20000000}, {"alt", 0x40000000}};
      cell b = *out;
      for (const auto& f : flag_words) {
        if (!(event_type::flags_of(e) & f.second)) continue;
        cell wc;
        word_cell(f.first, &wc);
        block::append_copy(&b, &wc);
      }
      *out = b;
      return true;
    }
    default:
      return false;  // type and the flag tests: the event itself says
  }
}

}  // namespace

// Forms the error into a temporary string on the stack, with 1 << 20 as the forming limit, and
// passes it to the print hooks. It then puts the stack top back to held's slot.
void print_error(const cell* error) {
  cell e = *error;
  cell* held = stack::push(&e);
  cell* buffer = stack::reserve_cell();
  string::make_at(buffer, 200);
  error::form(held, buffer, 1 << 20);
  string::text t = string::text_of(buffer);
  sysrt::unit_text u{t.p, size_t(t.length) * t.unit, t.unit};
  sysrt::call_print_hooks(u, true);
  stack::top = held;
}

// Installs get_field as the event! back-end reader. This must run before any back-end event's
// fields are read.
void init_events() { event_type::backend.get_field = get_field; }

// Resolves system/view each time it is called. The answer is null when view is missing or not an
// object.
const cell* system_view() {
  cell word;
  context::intern_global(symbol::make("system"), &word);
  const cell* system = context::get_value(&word);
  const cell* view = field_named(system, symbol::make("view"));
  if (!view || type_of(view) != type::object) return nullptr;
  return view;
}

// Calls fn in an interpreted frame named awake, whatever function fn is. result is none unless the
// call returns normally, and then it is the frame's first argument slot. A halt or exit unwinds
// the stack and posts a quit. A language error unwinds and is printed. Both answer false; other
// exceptions pass through.
bool call_safely(const cell* fn_in, std::initializer_list<const cell*> args, cell* result) {
  cell fn = *fn_in;
  *result = none_type::make();
  stack::saved_state saved = stack::save();
  cell name;
  context::intern_global(symbol::make("awake"), &name);
  interrupt_scope signals(true);
  try {
    stack::open_interpreted_function_frame(&name);
    for (const cell* a : args) stack::push(a);
    flow f = interp::call_with_arguments(&fn, &name);
    if (f != flow::normal) {
      stack::unwind_to(saved);
      post_quit();  // a halt or an exit nothing took ends the innermost loop
      return false;
    }
    *result = *stack::arguments;
    stack::close_frame_dropping();
    return true;
  } catch (const language_error&) {
    stack::unwind_to(saved);
    cell e = error::in_flight;
    print_error(&e);
    return false;
  }
}

// Answers 1 only when awake ran and returned the word done. A missing view or a non-function awake
// answers 0.
int32_t call_awake(int32_t code, widget* w, float x, float y, int32_t key, float wheel,
                   uint32_t flags) {
  const cell* view = system_view();
  if (!view) return 0;
  const cell* awake = field_named(view, symbol::make("awake"));
  if (!awake || type_of(awake) != type::function) return 0;
  cell fn = *awake;
  uint32_t slot = (sequence++) & (pool_size - 1);
  backend_event& r = pool[slot];
  // The token is the new sequence's low 26 bits above the 6 slot bits. Example: the first call
  // takes slot 0 and sequence becomes 1, giving token 64. If it comes out as 0, 64 is used
  // instead, which keeps slot 0.
  uint32_t token = ((sequence & 0x3FFFFFF) << 6) | slot;
  if (token == 0) token = pool_size;  // never 0
  // The named bit is kept in the record for the key field and removed from the flags the event!
  // carries.
  r = backend_event{token, w ? w->handle : 0, x, y, key, wheel, (flags & eflag::named) != 0};
  cell event = event_type::make_backend(uint32_t(code), token, flags & ~eflag::named);
  bool was_tracing = trace::tracing;
  // Tracing is switched off for the call and restored when it returns.
  trace::tracing = false;
  cell result;
  busy_scope hold;
  bool ok = call_safely(&fn, {&event}, &result);
  trace::tracing = was_tracing;
  r.token = 0;  // the event! is stale from here on
  return ok && is_word_named(&result, "done") ? 1 : 0;
}

// The native widget_event runs first. awake is called only if the widget is still alive and still
// has a face afterwards.
int32_t send_widget_event(int32_t code, widget* w, uint32_t flags) {
  if (!w || w->dead || w->has(wflag::disabled)) return 0;
  busy_scope hold;
  widget_event(w, code, 0, 0, 0);
  if (w->dead || !w->face.header) return 0;
  return call_awake(code, w, 0, 0, 0, 0, flags);
}

int32_t send_mouse_event(int32_t code, widget* w, float x, float y, uint32_t flags) {
  if (!w || w->dead || w->has(wflag::disabled)) return 0;
  busy_scope hold;
  widget_event(w, code, x, y, 0);
  if (w->dead || !w->face.header) return 0;
  return call_awake(code, w, x, y, 0, 0, flags);
}

// Picked events skip the native handler and carry the index in the record's key.
int32_t send_picked_event(int32_t code, widget* w, int32_t index) {
  if (!w || w->dead || w->has(wflag::disabled) || !w->face.header) return 0;
  return call_awake(code, w, 0, 0, index, 0, 0);
}

// The target defaults to the focused widget. Back-tab becomes character 9 with flag 0x20000000,
// which reads as shift in the flags field. A named key sends its code with the named bit. A plain
// character of 0 is dropped.
void send_key_event(widget* w, int32_t character, int32_t named) {
  if (!w) w = be.focused;
  if (!w || w->dead || w->has(wflag::disabled)) return;
  uint32_t flags = 0;
  if (named == named_key::back_tab) {
    character = 9;
    flags = 0x20000000;
  } else if (named) {
    character = named;
    flags = eflag::named;
  } else if (character == 0) {
    return;
  }
  busy_scope hold;
  // key-down goes first, then key. Either can stop the rest by answering done. The native handler
  // runs last, and only if the widget survived both calls.
  if (w->face.header && call_awake(ev::key_down, w, 0, 0, character, 0, flags) == 1) return;
  if (w->dead) return;
  if (w->face.header && call_awake(ev::key, w, 0, 0, character, 0, flags) == 1) return;
  if (w->dead) return;
  widget_event(w, ev::key, 0, 0, character);
}

// ---------------------------------------------------------------- mouse routing

namespace {

// Whether a is b's ancestor or they share a parent.
bool related(widget* a, widget* b) {
  // Two root widgets with null parents also count as related, since their parents are equal.
  if (!a || !b) return false;
  if (a->parent == b->parent) return true;
  for (widget* p = b->parent; p; p = p->parent)
    if (p == a) return true;
  return false;
}

// Mask -1 means any flags; otherwise the captured widget's flags must share a bit with mask. x and
// y are converted to the widget's own coordinates.
void send_to_captured(int32_t code, float x, float y, uint32_t flags, int64_t mask) {
  widget* c = be.captured;
  if (!c || c->dead || !c->has(wflag::captured)) return;
  if (mask != -1 && !(c->flags & uint32_t(mask))) return;
  to_widget_coords(c, x, y);
  send_mouse_event(code, c, x, y, flags);
}

// Answers whether some level handled the motion. `root_told`: the root already had this motion
// (nothing was hovered), so it is not sent to it twice.
bool route_move(widget* w, float x, float y, uint32_t flags, bool outermost, bool root_told) {
  if (!be.hovered && outermost) {
    send_mouse_event(ev::over, w, x, y, flags);
    root_told = true;
  }
  widget* child = hit_test(w, x, y);
  if (child && !child->dead) {
    float cx = x - child->left, cy = y - child->top;
    if (child->k != kind::window && route_move(child, cx, cy, flags, false, false)) return true;
    if (child->dead) return true;
  } else if (w != be.hovered) {
    widget* old = be.hovered;
    if (old && !old->dead && related(w, old)) {
      // The 0x1000000 bit, mid-down in the flags field, is added when the widget being left is the
      // captured one.
      uint32_t f = flags | eflag::away | (old == be.captured ? 0x1000000 : 0);
      send_mouse_event(ev::over, old, be.last_x, be.last_y, f);
    }
    if (w->dead) return true;
    // The entered widget is not told again when it is the root and it already got the opening over
    // above.
    if ((!old || related(old, w)) && !(outermost && root_told)) {
      w->flags &= ~wflag::captured;
      send_mouse_event(ev::over, w, x, y, flags);
    }
    if (w->dead) return true;
    be.hovered = w;
    be.last_x = x, be.last_y = y;
    return true;
  } else {
    be.last_x = x, be.last_y = y;
    if (w->has(wflag::all_over)) send_mouse_event(ev::over, w, x, y, flags);
    return true;
  }
  if (w->has(wflag::all_over)) {
    send_mouse_event(ev::over, w, x, y, flags);
    return true;
  }
  return false;
}

struct button_answer {
  int32_t answer;   // 1 when a level answered done
  bool clicked;     // a click was answered done below
  bool double_;     // a double click was made below
};

// The deepest widget gets the button first. A level that answers done stops every ancestor. On
// down, each level reached is put in be.pressed. On up, a level that was pressed gets click,
// unless a deeper click answered done. It also gets dbl-click when a deeper level made a double
// click or a second click came while click_time < 500.
button_answer route_button(int32_t code, widget* w, float x, float y, uint32_t flags) {
  button_answer below{0, false, false};
  widget* child = hit_test(w, x, y);
  if (child && !child->dead) below = route_button(code, child, x - child->left, y - child->top, flags);
  if (w->dead) return below;
  if (below.answer == 1) return below;
  button_answer me{send_mouse_event(code, w, x, y, flags), below.clicked, below.double_};
  if (w->dead) return me;
  if (code == ev::down) be.pressed.push_back(w);
  if (code == ev::up && !below.clicked &&
      std::find(be.pressed.begin(), be.pressed.end(), w) != be.pressed.end()) {
    bool dbl = below.double_ || (be.click_state == 2 && be.click_time < 500);
    int32_t c = send_mouse_event(ev::click, w, x, y, flags);
    if (dbl && !w->dead) {
      // click_state 10 marks the double click as used, so dispatch_mouse_button resets it to 0 and
      // not to 2.
      be.click_state = 10;
      c = send_mouse_event(ev::dbl_click, w, x, y, flags) | c;
      me.double_ = true;
    }
    if (c == 1) me.clicked = true;
    // Focus moves on a click only at the deepest widget hit: one with no child under the pointer.
    if (!child && !w->dead && w->has(wflag::focusable) && !w->has(wflag::focused))
      focus_widget(w, nullptr);
  }
  return me;
}

// Deepest widget first; the first awake that answers done ends the walk. Disabled or faceless
// widgets are skipped, but their ancestors are still tried. The wheel has no native handler here.
bool route_wheel_in(widget* w, int32_t direction, float x, float y, uint32_t flags) {
  widget* child = hit_test(w, x, y);
  if (child && !child->dead &&
      route_wheel_in(child, direction, x - child->left, y - child->top, flags))
    return true;
  if (w->dead || !w->face.header || w->has(wflag::disabled)) return false;
  return call_awake(ev::wheel, w, x, y, 0, float(direction), flags) == 1;
}

}  // namespace

void route_mouse_move(widget* root, float x, float y, uint32_t flags) {
  if (!root || root->dead) return;
  busy_scope hold;
  route_move(root, x, y, flags, true, false);
  // The captured widget also gets every motion, even when it is not under the pointer.
  send_to_captured(ev::over, x, y, flags, -1);
}

void dispatch_mouse_button(int32_t code, float x, float y, uint32_t flags) {
  if (!be.active) return;
  widget* root = be.active->root;
  busy_scope hold;
  // On down, the widget under the pointer is captured, so the up below reaches it wherever the
  // button is released.
  if (code == ev::down) be.captured = be.hovered;
  route_button(code, root, x, y, flags);
  if (code == ev::up) {
    send_to_captured(ev::up, x, y, flags, -1);
    if (be.captured) be.captured->flags &= ~wflag::captured;
    be.captured = nullptr;
    be.pressed.clear();
    // After a double click the state returns to 0. After a single click it becomes 2 with
    // click_time reset to 0, so a quick next click counts as a double.
    be.click_state = be.click_state == 10 ? 0 : 2;
    be.click_time = 0;
  }
}

void route_wheel(int32_t direction, float x, float y, uint32_t flags) {
  if (!be.active) return;
  busy_scope hold;
  route_wheel_in(be.active->root, direction, x, y, flags);
}

}  // namespace kaz::tui
