// Process set-up: standard descriptors, arguments and the console output.
#include "runtime/os_setup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/console_out.h"
#include "runtime/fault_signals.h"
#include "runtime/runtime_record.h"
#include "runtime/tracked_alloc.h"

namespace kaz::sysrt {

void open_standard_descriptors() {
  // Standard output is opened for reading only: its writes then fail (EBADF) as they would on
  // the closed descriptor, and the output layer reports that failure.
  const int modes[3] = {O_RDONLY, O_RDONLY, O_WRONLY};
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    int got = ::open("/dev/null", modes[fd]);
    if (got < 0 || got == fd) continue;
    ::dup2(got, fd);
    ::close(got);
  }
}

void init_os(int argc, char** argv) {
  open_standard_descriptors();
  install_fault_handlers();
  init_args(argc, argv);
}

void init_args(int argc, char** argv) {
  if (argc < 0 || !argv) argc = 0;
  auto** vector = static_cast<char**>(alloc((static_cast<size_t>(argc) + 1) * sizeof(char*)));
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i] ? argv[i] : "";
    size_t n = std::strlen(arg) + 1;
    vector[i] = static_cast<char*>(alloc(n));
    std::memcpy(vector[i], arg, n);
  }
  vector[argc] = nullptr;
  runtime.argc = argc;
  runtime.argv = vector;
}

void init_platform() { init_console_out(); }

}  // namespace kaz::sysrt
