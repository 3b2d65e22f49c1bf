// Running a helper program from PATH with bounded time and output.
#include "platform/tool_run.h"

#include "platform/process.h"

namespace kaz::tool_run {

// Only a bare name is looked up: anything holding a '/' answers false without a search, and the
// path that find_program fills in is thrown away.
bool on_path(std::string_view name) {
  if (name.find('/') != std::string_view::npos) return false;
  std::string path;
  return process::find_program(name, path);
}

result run(const std::vector<std::string>& argv, std::string_view input, std::string* output,
           int limit_ms, size_t output_cap) {
  // An empty argv has no program name to search for, so it fails before anything is set up.
  if (argv.empty()) return result::failed;
  process::sigpipe_hold hold;
  process::launch l;
  if (!process::find_program(argv[0], l.program)) return result::failed;
  l.argv = argv;
  l.own_group = true;
  process::fd_guard in_read, in_write, out_read, out_write;
  if (!process::make_pipe(in_read, in_write)) return result::failed;
  if (output && !process::make_pipe(out_read, out_write)) return result::failed;
  l.streams[0] = process::stream::of(in_read.fd);
  l.streams[1] = output ? process::stream::of(out_write.fd) : process::stream::null();
  l.streams[2] = process::stream::null();
  process::exchange x;
  if (process::spawn(l, &x.pid) != 0) return result::failed;
  // The parent closes its copies of the child's pipe ends here. Otherwise the child would never
  // see end of input once in_write closes, and finish would never see end of output after the
  // child exits.
  in_read.reset();
  out_write.reset();
  x.input_fd = in_write.release();
  x.input = input;
  x.output_fd = out_read.release();
  x.output = output;
  x.limit_ms = limit_ms;
  x.cap = output_cap;
  x.own_group = true;
  process::outcome o = process::finish(x);
  // Failure covers any end other than a normal exit, as well as a signal or input the child did
  // not take. A normal exit with a nonzero status is refused, not failed.
  if (o.how != process::outcome::end::exited || o.signaled || o.input_refused)
    return result::failed;
  return o.status == 0 ? result::done : result::refused;
}

}  // namespace kaz::tool_run
