// The View layer's routines: the stand-in widget handle and whether a terminal back-end runs.
#include "view/view_routines.h"

#include "core/builtin_args.h"
#include "core/function.h"
#include "datatypes/handle.h"
#include "datatypes/integer.h"
#include "datatypes/simple_types.h"
#include "platform/terminal.h"
#include "runtime/cell.h"

namespace kaz::view {

namespace {

// _stand-in-handle n: the handle! of widget n of the recording platform (0 is the null handle),
// so that faces shown without a terminal carry the same state as faces shown on one.
void stand_in_handle(cell* a) {
  int32_t n = integer_type::value_of(a);
  uint32_t value = n > 0 ? static_cast<uint32_t>(n) : 0;
  handle_type::init_cell(a, value, value ? handle_type::class_::window : handle_type::class_::null);
}

// _on-terminal?: whether windows can be drawn and driven: both standard input and output are
// terminals. Without one, windows go to the recording platform (no frame written to a file or
// pipe, no event loop waiting for keys that cannot come).
void on_terminal_q(cell* a) {
  tty::init();  // start-up asks before the console has set the terminal layer up
  builtin::set_logic(a, tty::input_is_terminal() && tty::output_is_terminal());
}

}  // namespace

void init_routines() {
  static const function::routine_row rows[] = {
#define ROUTINE(number, name, entry, word, arity, result) \
  {routine_index::name, entry, word, arity, routine_index::name##_words, result},
#include "view/view_routines.def"
#undef ROUTINE
  };
  function::register_routines(rows);
}

}  // namespace kaz::view
