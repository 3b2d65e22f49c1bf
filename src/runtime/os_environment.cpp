// Environment variables and the current directory.
#include "runtime/os_environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace kaz::sysrt {

namespace {

// The C calls read names and values up to the first NUL, so text holding one would be silently cut
// short; callers refuse it instead.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

bool get_env(std::string_view name, std::string& value) {
  if (name.empty() || has_nul(name)) return false;
  const char* v = ::getenv(std::string(name).c_str());
  if (!v) return false;
  value = v;
  return true;
}

// A null value unsets the variable. An '=' is refused in the name because it separates name from
// value in environment entries. An existing value is overwritten.
bool set_env(std::string_view name, const std::string_view* value) {
  if (name.empty() || has_nul(name) || name.find('=') != std::string_view::npos) return false;
  std::string n(name);
  if (!value) return ::unsetenv(n.c_str()) == 0;
  if (has_nul(*value)) return false;
  return ::setenv(n.c_str(), std::string(*value).c_str(), 1) == 0;
}

// The process's own array, not a copy; later set_env calls can change or replace it.
char** environment_entries() { return environ; }

// Starts at 256 bytes and doubles on ERANGE (256, 512, 1024...). Any other error answers false and
// leaves path untouched.
bool get_current_dir(std::string& path) {
  std::vector<char> buf(256);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      path = buf.data();
      return true;
    }
    if (errno != ERANGE) return false;
    buf.resize(buf.size() * 2);
  }
}

bool set_current_dir(std::string_view path) {
  if (path.empty() || has_nul(path)) return false;
  return ::chdir(std::string(path).c_str()) == 0;
}

}  // namespace kaz::sysrt
