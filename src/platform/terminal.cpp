// The terminal layer: tty detection, raw mode and its restore, the window size and the title.
#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/process.h"
#include "runtime/console_out.h"
#include "runtime/runtime_error.h"

namespace kaz::tty {

namespace {

bool initialised = false;
bool stdin_tty = false;
bool stdout_tty = false;
// Where the line editor draws: standard output when it is a terminal, else the terminal of
// standard input opened for writing; -1 when there is none.
int terminal_fd = -1;

// The settings found when raw mode was entered; `raw` says they must be put back. Both are read
// by the restore hook, which may run in a signal handler.
struct termios saved_settings;
volatile sig_atomic_t raw = 0;
// A raw mode that keeps Ctrl-C a signal, and whether it does so at the moment.
bool interrupt_raw = false;
bool interrupt_on = false;

/*
 * A termination request: passed on to a child being waited for (which is given a moment to
 * end), then the terminal put back (raw mode, and whatever the other restore hooks keep, such
 * as a terminal window's screen modes), then the end the signal would have made. It runs on
 * the evaluation thread (the others keep it blocked), so nothing puts other modes back after
 * it.
 */
void on_termination(int signo) {
  sysrt::drop_failed_output();
  process::pass_on_termination(signo);
  sysrt::run_restore_hooks();
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

}  // namespace

void init() {
  if (initialised) return;
  initialised = true;
  stdin_tty = ::isatty(0) == 1;
  stdout_tty = ::isatty(1) == 1;
  if (stdout_tty) {
    terminal_fd = 1;
  } else if (stdin_tty) {
    char name[256];
    if (::ttyname_r(0, name, sizeof name) == 0)
      terminal_fd = ::open(name, O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  sysrt::add_restore_hook(restore);
  for (int s : {SIGTERM, SIGHUP}) {
    struct sigaction old{};
    if (::sigaction(s, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa{};
    sa.sa_handler = on_termination;
    sigemptyset(&sa.sa_mask);
    ::sigaction(s, &sa, nullptr);
  }
}

bool input_is_terminal() { return stdin_tty; }
bool output_is_terminal() { return stdout_tty; }

bool has_terminal_output() { return terminal_fd >= 0; }

bool interactive() {
  if (!stdin_tty || terminal_fd < 0) return false;
  const char* term = std::getenv("TERM");
  return !(term && std::strcmp(term, "dumb") == 0);
}

bool enter_raw_mode(bool interrupt_key) {
  if (!stdin_tty) return false;
  if (raw) return true;
  struct termios t;
  if (::tcgetattr(0, &t) != 0) return false;
  saved_settings = t;
  t.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INLCR | IGNCR | INPCK | ISTRIP | IXON);
  t.c_cflag |= CS8;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | (interrupt_key ? 0 : ISIG));
  if (interrupt_key) {
    // only Ctrl-C: a stop or a quit from the keyboard would leave the terminal in our modes
    t.c_cc[VQUIT] = _POSIX_VDISABLE;
    t.c_cc[VSUSP] = _POSIX_VDISABLE;
  }
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  raw = 1;
  if (::tcsetattr(0, TCSADRAIN, &t) != 0) {
    raw = 0;
    return false;
  }
  interrupt_raw = interrupt_on = interrupt_key;
  return true;
}

bool set_interrupt_key(bool on) {
  if (!raw || !interrupt_raw) return false;
  bool was = interrupt_on;
  if (was == on) return was;
  struct termios t;
  if (::tcgetattr(0, &t) != 0) return was;
  if (on) t.c_lflag |= ISIG;
  else t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  if (::tcsetattr(0, TCSANOW, &t) == 0) interrupt_on = on;
  return was;
}

void leave_raw_mode() { restore(); }

bool enter_no_echo_mode() {
  if (!stdin_tty || raw) return false;
  struct termios t;
  if (::tcgetattr(0, &t) != 0) return false;
  saved_settings = t;
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  interrupt_raw = false;
  raw = 1;
  if (::tcsetattr(0, TCSADRAIN, &t) != 0) {
    raw = 0;
    return false;
  }
  return true;
}

void restore() {
  if (!raw) return;
  raw = 0;
  ::tcsetattr(0, TCSADRAIN, &saved_settings);
}

window_size query_size() {
  struct winsize ws;
  for (int fd : {1, 0}) {
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
      return {ws.ws_col, ws.ws_row, true};
  }
  return {80, 24, false};
}

void write_raw(const char* data, size_t length) { sysrt::write_direct(data, length); }

void write_terminal(const char* data, size_t length) {
  if (terminal_fd == 1) return write_raw(data, length);
  if (terminal_fd < 0) return;
  sysrt::flush_output();  // what was printed goes first
  while (length > 0) {
    ssize_t w = ::write(terminal_fd, data, length);
    if (w > 0) {
      data += w;
      length -= size_t(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{terminal_fd, POLLOUT, 0};
      ::poll(&p, 1, -1);
    } else {
      return;  // a terminal gone: its input ends too, and the editor with it
    }
  }
}

namespace {

// The title found at the first set_title, kept on the terminal's title stack until an exit.
volatile sig_atomic_t title_pushed = 0;

void restore_title() {
  if (!title_pushed) return;
  title_pushed = 0;
  write_raw("\x1b[23;0t", 7);
}

}  // namespace

void set_title(std::string_view title) {
  if (!stdout_tty) return;
  if (!title_pushed) {
    sysrt::add_restore_hook(restore_title);
    write_raw("\x1b[22;0t", 7);
    title_pushed = 1;
  }
  std::string seq = "\x1b]0;";
  for (char c : title)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) seq += c;
  seq += '\a';
  write_raw(seq);
}

}  // namespace kaz::tty
