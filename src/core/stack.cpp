// The value and frame stacks: opening and closing frames, overflow, unwinding, finding loop,
// body and catch frames, and the call names of open frames.
#include "core/stack.h"

#include <algorithm>
#include <cstdlib>

#include "core/block_storage.h"
#include "core/context.h"
#include "core/scalar_cell.h"
#include "core/symbol.h"
#include "core/words.h"
#include "memory/collector.h"
#include "memory/cycle_guard.h"
#include "runtime/fire.h"

namespace kaz::stack {

namespace {

call_frame frames[frame_capacity];

uint32_t body_symbol = 0;
uint32_t anon_symbol = 0;

}  // namespace

// Both stacks live outside collector memory and never move.
cell value_cells[value_capacity + overflow_room];
cell* bottom = value_cells;
cell* top = value_cells;
cell* arguments = value_cells;
cell* limit = value_cells + value_capacity;
call_frame* frame_bottom = frames;
call_frame* frame_top = frames;
call_frame* frame_limit = frames + frame_capacity;
call_frame* throw_origin = nullptr;
uint32_t error_frames_end = 0;
cell flow_value = unset_type::make();
cell flow_name = unset_type::make();

void init() {
  top = arguments = bottom;
  frame_top = frame_bottom;
  body_symbol = symbol::make("<body>");
  anon_symbol = symbol::make("<anon>");
  collector::add_mark_callback(mark_roots);
}

void room_from_environment() {
  const char* room = std::getenv("KAZ_STACK_ROOM");
  if (!room || !*room) return;
  char* end = nullptr;
  unsigned long frames_room = std::strtoul(room, &end, 10);
  unsigned long cells_room = *end == ',' ? std::strtoul(end + 1, nullptr, 10) : value_capacity;
  // Never below what is in use, nor past the arrays.
  auto used_frames = static_cast<unsigned long>(frame_top - frame_bottom) + 1;
  auto used_cells = static_cast<unsigned long>(top - bottom) + 1;
  frames_room = std::clamp<unsigned long>(frames_room, used_frames, frame_capacity);
  cells_room = std::clamp<unsigned long>(cells_room, used_cells, value_capacity);
  frame_limit = frame_bottom + frames_room;
  limit = bottom + cells_room;
}

namespace {

// The stack-overflow error, made and pushed above the top: what lies below it (a call's function
// and arguments whose evaluation failed, say) is still the catcher's. The limit moves into the
// overflow room while the error is made and comes back as it leaves.
[[noreturn]] void raise_overflow() {
  struct limit_kept {
    cell* at = limit;
    ~limit_kept() { limit = at; }
  } kept;
  limit = value_cells + value_capacity + overflow_room;
  cycle_guard::reset();
  fire(err::internal_stack_overflow);
}

}  // namespace

void overflow() {
  // (the failing push moved the top past a cell it never wrote: the collector reads up to the top)
  if (top > bottom) (top - 1)->header = type::unset;
  raise_overflow();
}

void frame_overflow() { raise_overflow(); }

void open_function_frame(const cell* name, node_t ctx) {
  open_frame(name, frame_kind::function << 24);
  if (ctx) {
    call_frame* f = frame_top - 1;
    f->function_context = ctx;
    f->saved_values = context::header_cell(ctx)->data2;
  }
}

namespace {

// Pops the top frame; answers its base.
inline cell* pop(bool restore) {
  call_frame* f = --frame_top;
  if (restore && f->function_context)
    context::header_cell_rw(f->function_context)->data2 = f->saved_values;
  cell* base = arguments;
  arguments = at_index(f->saved_base);
  return base;
}

}  // namespace

void close_function_frame() { top = pop(true) + 1; }
void close_function_frame_dropping() { top = pop(true); }
void close_function_frame_to_result() {
  cell* base = pop(true);
  top = base + 1;
  copy_cell(base, arguments);
}
void close_any_frame() {
  bool was_bottom = frame_top - 1 == frame_bottom;
  call_frame* f = frame_top - 1;
  top = pop(frame_kind_of(f) == frame_kind::function);
  if (was_bottom) top = arguments = bottom;
}


bool set_body_bit() {
  if (frame_top - frame_bottom < 2) return false;
  call_frame* f = frame_top - 2;
  if (f->header & frame_flag::body) return false;
  f->header |= frame_flag::body;
  return true;
}

void unwind_to(const saved_state& s) {
  while (frame_top > s.frame_top) {
    call_frame* f = --frame_top;
    if (frame_kind_of(f) == frame_kind::function && f->function_context)
      context::header_cell_rw(f->function_context)->data2 = f->saved_values;
  }
  arguments = s.arguments;
  top = s.top;
}

call_frame* find_loop_frame() {
  for (call_frame* f = frame_top - 1; f >= frame_bottom; --f) {
    uint32_t k = frame_kind_of(f);
    if (k == frame_kind::try_all) return nullptr;
    if (k == frame_kind::loop) return f;
  }
  return nullptr;
}

call_frame* find_body_frame(bool from_above_top) {
  call_frame* f = from_above_top ? frame_top : frame_top - 1;
  for (; f >= frame_bottom; --f) {
    if (frame_kind_of(f) == frame_kind::try_all) return nullptr;
    if (f->header & frame_flag::body) return f;
  }
  return nullptr;
}

call_frame* find_catch_frame(call_frame* from) {
  for (call_frame* f = from; f >= frame_bottom; --f) {
    uint32_t k = frame_kind_of(f);
    if (k == frame_kind::try_all) return nullptr;
    if (k == frame_kind::catch_) return f;
  }
  return nullptr;
}

cell* base_of(const call_frame* f) {
  // A frame's own base is what the frame above it saved, or the current base for the top one.
  return f + 1 < frame_top ? at_index((f + 1)->saved_base) : arguments;
}

bool named_call(const call_frame* f) {
  return f->symbol != body_symbol && f->symbol != anon_symbol;
}

void get_call_name(cell* out) {
  call_frame* f = throw_origin ? throw_origin : frame_top - 1;
  throw_origin = nullptr;
  for (; f >= frame_bottom; --f) {
    if (!named_call(f)) continue;
    context::word_of_symbol(f->name_context, f->symbol, out);
    return;
  }
  *out = words::word.not_found;
}

void collect_calls(cell* out) {
  // Frames live outside collector memory: the appends below leave them where they are.
  for (call_frame* f = frame_top - 1; f > frame_bottom; --f) {
    if (!named_call(f)) continue;
    cell name;
    context::word_of_symbol(f->name_context, f->symbol, &name);
    block::append_copy(out, &name);
    cell index = integer_type::make(static_cast<int32_t>(f->saved_base));
    block::append_copy(out, &index);
  }
}

void mark_roots() {
  collector::mark_values(bottom, top);
  collector::mark_values(&flow_value, &flow_value + 1);
  collector::mark_values(&flow_name, &flow_name + 1);
  for (call_frame* f = frame_bottom; f < frame_top; ++f) {
    if (f->name_context) collector::mark_context(&f->name_context);
    if (f->function_context) collector::mark_context(&f->function_context);
  }
  // Popped frames an error may still read: their names' contexts (a recursion's run of frames
  // shares one, marked once).
  node_t last_old = 0, last_new = 0;
  for (call_frame* f = frame_top; f < frame_bottom + error_frames_end; ++f) {
    if (!f->name_context) continue;
    if (f->name_context == last_old) {
      f->name_context = last_new;
      continue;
    }
    last_old = f->name_context;
    collector::mark_context(&f->name_context);
    last_new = f->name_context;
  }
}

}  // namespace kaz::stack
