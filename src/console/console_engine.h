// The console engine's C++ entries: the command line, running a script, taking entered lines
// and printing results. They work on the fields of system/console.
#pragma once

#include "runtime/cell.h"

namespace kaz::console {

// The options that answer at once, before the console starts: --help and --version print and
// end with status 0, an unknown option ends with a line and the usage on standard error and
// status 2. What read-argument takes (--catch, "--") is left to it.
void answer_options();
// read-argument: processes the command line; answers the script's text, or none.
void read_argument(cell* a);
// launch: runs the script of the command line, or the prompt loop.
void launch_engine(cell* a);
// eval-command line: takes one entered line.
void eval_command(cell* a);
// do-command: loads, evaluates and prints the buffer.
void do_command(cell* a);
// _transcode-trace text callback: loads the text with the trace callback; a throw that leaves
// the callback ends the scan and its value is the answer (a load error answers the word stop).
void transcode_trace(cell* a);
// The routine try-do calls after printing "(halted)": a script halted ends with status 130.
void note_halt(cell* a);
// The routine try-do calls when an error stopped the code (not an error! value it answered).
void note_error(cell* a);
// The status the session ends with at the end of redirected input: 1 when an error went
// uncaught (a command's or the script's), else 0.
void session_status(cell* a);
// _fill-options: the command line and the directories of system/options and system/script,
// where start-up left them none.
void fill_options(cell* a);

}  // namespace kaz::console
