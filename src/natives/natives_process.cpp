// The native that runs other programs; the work is the platform layer's.
#include "core/builtin_args.h"
#include "datatypes/integer.h"
#include "eval/interpreter.h"
#include "natives/natives.h"
#include "platform/call.h"
#include "runtime/fault_signals.h"

namespace kaz::natives {

namespace {

// Ctrl-C: the halt the console takes, at once rather than at the next block.
flow halt_if_interrupted() {
  return sysrt::interrupt_pending ? interp::halt_on_interrupt() : flow::normal;
}

}  // namespace

flow call(const int32_t* refs) {
  // An interrupt that came before anything ran: nothing is started.
  if (halt_if_interrupted() != flow::normal) return flow::throw_;
  os::call_request r;
  cell command = *builtin::arg(call_arg::cmd);
  r.command = &command;
  r.wait = builtin::ref(refs, call_ref::wait);
  r.show = builtin::ref(refs, call_ref::show);
  r.console = builtin::ref(refs, call_ref::console);
  r.shell = builtin::ref(refs, call_ref::shell);
  // The targets are copies of the argument cells: inserting into them reaches the same series.
  cell input, output, error;
  if (cell* a = builtin::ref_arg(refs, call_ref::input)) r.input = &(input = *a);
  if (cell* a = builtin::ref_arg(refs, call_ref::output)) r.output = &(output = *a);
  if (cell* a = builtin::ref_arg(refs, call_ref::error)) r.error = &(error = *a);
  cell result = integer_type::make(os::call(r));
  stack::set_result_only(&result);
  return halt_if_interrupted();
}

}  // namespace kaz::natives
