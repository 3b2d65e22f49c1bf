// The console's routines table: `ask`, `input`, the standard-input readers, the engine and the
// settings, each a C++ entry the console's Kaz source declares by index.
#include "console/console_routines.h"

#include "console/console_engine.h"
#include "console/console_settings.h"
#include "console/line_editor.h"
#include "core/builtin_args.h"
#include "core/function.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "datatypes/integer.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "memory/series.h"
#include "platform/terminal.h"
#include "platform/terminal_input.h"
#include "runtime/fault_signals.h"

namespace kaz::console {

namespace {

using builtin::arg;
using builtin::logic_arg;
using builtin::set_logic;
using builtin::set_unset;

// _set-buffer-history line hist: binds the line buffer and the history for the next edit.
void set_buffer_history(cell* a) {
  using a_ = routine_index::set_buffer_history_arg;
  terminal::setup(arg(a, a_::line), arg(a, a_::hist));
  set_unset(a);
}

// _read-input prompt hidden?: reads the line into the bound buffer. Answers false when
// standard input had already ended.
void read_input(cell* a) {
  using a_ = routine_index::read_input_arg;
  bool got = terminal::edit(arg(a, a_::prompt), logic_arg(a, a_::hidden_q));
  set_logic(a, got);
}

void terminate_console(cell* a) { set_unset(a); }

// input-stdin: one line of standard input in a new string.
void input_stdin(cell* a) {
  string::make_at(a, 256);
  terminal::stdin_readline(a);
}

// read-stdin buffer buflen: raw bytes of standard input appended to the binary (grown to room
// for them), at most buflen.
void read_stdin(cell* a) {
  using a_ = routine_index::read_stdin_arg;
  cell buffer = *arg(a, a_::buffer);
  int32_t want = integer_type::value_of(arg(a, a_::buflen));
  set_unset(a);
  if (want <= 0) return;
  series_buffer* s = memory::buffer_of(series::node_of(&buffer));
  uint64_t need = uint64_t(s->tail) + uint32_t(want);
  if (need > memory::max_series_bytes) return;
  if (need > s->size) s = memory::expand_series_copy(s, static_cast<uint32_t>(need));
  size_t got = tty::read_bytes(s->data_rw() + s->tail, static_cast<size_t>(want));
  memory::buffer_of(series::node_of(&buffer))->tail += static_cast<uint32_t>(got);
}

// system/console/init str: the window title, the terminal, the editor's saved line, and the
// console size (80x50 when nothing could measure it). From here on Ctrl-C halts evaluations.
void init(cell* a) {
  std::string title = string::to_utf8(a);
  terminal::init();
  tty::set_title(title);
  terminal::init_globals();
  if (const cell* size = terminal::console_size_field()) {
    if (type_of(size) != type::pair || pair_type::x_of(size) == 0 || pair_type::y_of(size) == 0)
      *terminal::console_size_field_rw() = pair_type::make(80, 50);
  }
  sysrt::arm_interrupts();
  set_unset(a);
}

void input_ended_q(cell* a) {
  set_logic(a, tty::input_ended());
}

// _new-line-buffer: the line buffer of one `ask`.
void new_line_buffer(cell* a) { string::make_at(a, 1); }

}  // namespace

void init_routines() {
  using routine_numbers::own;
  static const function::routine_row rows[] = {
#define ROUTINE(number, name, entry, word, arity, result) \
  {routine_index::name, entry, word, arity, routine_index::name##_words, result},
#include "console/console_routines.def"
#undef ROUTINE
  };
  function::register_routines(rows);
}

}  // namespace kaz::console
