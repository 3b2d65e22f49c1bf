// Replacing a file's content whole, through a temporary file renamed over it.
#include <fcntl.h>
#include <pthread.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/files.h"
#include "runtime/runtime_error.h"

namespace kaz::files {

namespace {

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The file a path leads to: its symbolic links followed (a link's relative target is taken
// from the link's directory). A loop stops after 40 links, on a link. The links of /proc
// (/dev/stdout and /dev/fd/N lead there) stand for open descriptors, not paths: the walk
// stops on them, so such a file is written in place.
std::string final_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    struct statfs fs;
    std::string dir = directory_of(p);
    if (::statfs(dir.empty() ? "." : dir.c_str(), &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC)
      return p;
    std::string link(PATH_MAX, '\0');
    ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return p;
    link.resize(static_cast<size_t>(n));
    p = link[0] == '/' ? link : directory_of(p) + link;
  }
  return p;
}

// A name for the temporary file beside the target: hidden, and unlikely to be taken.
std::string temporary_name(const std::string& target, uint32_t attempt) {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  uint64_t x = (uint64_t(::getpid()) << 32) ^ uint64_t(ts.tv_nsec) ^ (uint64_t(attempt) << 20) ^
               uint64_t(ts.tv_sec) * 0x9E3779B97F4A7C15ull;
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string suffix;
  for (int i = 0; i < 8; ++i) {
    suffix += digits[x % 36];
    x /= 36;
  }
  std::string dir = directory_of(target);
  return dir + "." + target.substr(dir.size()) + "." + suffix + ".tmp";
}

/*
 * The temporary files being written, where a termination signal or a fault can find them: the
 * restore hook that runs then removes them, so that a `kill` in the middle of a save leaves no
 * hidden file behind (a kill that cannot be caught still does).
 */
constexpr int max_pending = 4;
struct pending_file {
  volatile sig_atomic_t used;
  char path[PATH_MAX];
};
pending_file pending[max_pending];

void remove_pending() {  // a restore hook: async-signal-safe
  for (pending_file& p : pending)
    if (p.used) ::unlink(p.path);
}

int note_pending(const std::string& path) {
  static bool hooked = false;
  if (!hooked) {
    sysrt::add_restore_hook(remove_pending);
    hooked = true;
  }
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < max_pending; ++i) {
    if (pending[i].used) continue;
    std::memcpy(pending[i].path, path.c_str(), path.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the path before the flag
    pending[i].used = 1;
    return i;
  }
  return -1;
}

// Termination signals held back while a temporary file is made and noted, so that none finds
// it made but not yet noted.
class termination_held {
 public:
  termination_held() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGTERM, SIGHUP, SIGINT}) sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &saved_);
  }
  ~termination_held() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  termination_held(const termination_held&) = delete;
  termination_held& operator=(const termination_held&) = delete;

 private:
  sigset_t saved_;
};

void forget_pending(int& i) {
  if (i >= 0) pending[i].used = 0;
  i = -1;
}

}  // namespace

replacement::~replacement() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  forget_pending(pending_);
}

bool replacement::open(const std::string& path) {
  target_ = final_target(path);
  struct stat st{};
  bool exists = ::lstat(target_.c_str(), &st) == 0;
  // Replaced through a new file: a regular file of one name, or none yet. Anything else (a
  // device, a pipe, a file of several names, a link loop) is written in place.
  bool whole = exists ? S_ISREG(st.st_mode) && st.st_nlink == 1 : errno == ENOENT;
  if (whole && exists) {
    // The file must take writes, as writing in place would ask.
    int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return false;
    ::close(probe);
  }
  if (whole) {
    // A new file gets 0666 less the umask, as open would give it; a replaced one its old bits.
    mode_t mode = exists ? 0600 : 0666;
    for (uint32_t attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      std::string name = temporary_name(target_, attempt);
      termination_held held;
      fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode);
      if (fd_ >= 0) {
        temporary_ = name;
        pending_ = note_pending(name);
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (fd_ >= 0 && exists) {
      // The owner is kept where that is allowed; otherwise the new file is ours.
      int owned = ::fchown(fd_, st.st_uid, st.st_gid);
      (void)owned;
      ::fchmod(fd_, st.st_mode & 07777);
    }
    if (fd_ >= 0) return true;
    // A directory that takes no new file: the file itself may still take writes.
  }
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ >= 0;
}

bool replacement::commit() {
  if (fd_ < 0) return false;
  int fd = fd_;
  fd_ = -1;
  if (temporary_.empty()) return ::close(fd) == 0 || errno == EINTR;
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  forget_pending(pending_);
  // The rename itself made lasting too.
  std::string dir = directory_of(target_);
  int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
  return true;
}

bool replace_file(const std::string& path, std::string_view content) {
  replacement r;
  if (!r.open(path)) return false;
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(r.fd(), content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return r.commit();
}

}  // namespace kaz::files
