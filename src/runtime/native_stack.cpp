// The evaluation thread with its reserved stack, its bounds, and the native depth guard.
#include "runtime/native_stack.h"

#include <pthread.h>
#include <signal.h>

#include <algorithm>

#include "runtime/fault_signals.h"
#include "runtime/fire.h"

namespace kaz::sysrt {

__thread uintptr_t native_stack_limit = 0;

namespace {

__thread uintptr_t stack_low = 0;
__thread uintptr_t stack_high = 0;
__thread uintptr_t stack_base = 0;

constexpr size_t guard_bytes = size_t(1) << 20;   // no-access zone below a thread's stack
constexpr size_t min_headroom = size_t(256) << 10;
constexpr size_t max_headroom = size_t(32) << 20;

// Room kept below the depth guard's limit: a sixteenth of the stack, within bounds.
size_t headroom(size_t stack_size) {
  return std::clamp(stack_size / 16, min_headroom, max_headroom);
}

void note_stack_bounds() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* addr = nullptr;
  size_t size = 0;
  if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr && size > 2 * min_headroom) {
    stack_low = reinterpret_cast<uintptr_t>(addr);
    stack_high = stack_low + size;
    native_stack_limit = stack_low + headroom(size);
  }
  pthread_attr_destroy(&attr);
}

struct thread_start {
  int (*body)(void*);
  void* arg;
  int result;
  sigset_t mask;  // the starting thread's signal mask, which the thread takes
};

// The signals only the evaluation thread takes. The termination requests (SIGTERM, SIGHUP):
// their handler puts the terminal back and passes the request on to a waited child, so it must
// run on the evaluation thread, never beside it (the thread could put its own terminal modes
// back after the handler's). The interrupt (SIGINT): a wait for a child blocks it outside its
// sleep and takes a copy still pending as the interrupt it already answered; a copy taken by
// another thread late would count as a second interrupt and end the program.
void eval_thread_signals(sigset_t* set) {
  sigemptyset(set);
  sigaddset(set, SIGTERM);
  sigaddset(set, SIGHUP);
  sigaddset(set, SIGINT);
}

void* eval_thread_main(void* p) {
  auto* start = static_cast<thread_start*>(p);
  pthread_sigmask(SIG_SETMASK, &start->mask, nullptr);
  enter_runtime_thread(__builtin_frame_address(0));
  start->result = start->body(start->arg);
  leave_runtime_thread();
  return nullptr;
}

}  // namespace

void enter_runtime_thread(const void* base) {
  install_alt_stack();
  note_stack_bounds();
  stack_base = reinterpret_cast<uintptr_t>(base);
}

void leave_runtime_thread() {
  native_stack_limit = 0;
  stack_low = stack_high = stack_base = 0;
  remove_alt_stack();
}

thread_stack current_thread_stack() { return {stack_low, stack_high, stack_base}; }

bool near_stack_end(uintptr_t address) {
  if (stack_low == 0) return false;
  return address < stack_low + 4096 && address + guard_bytes >= stack_low;
}

void native_stack_overflow() { fire(err::internal_stack_overflow); }

int run_on_eval_thread(int (*body)(void*), void* arg, size_t stack_bytes) {
  thread_start start{body, arg, 0, {}};
  // Blocked here before the thread exists, so that only the thread, which unblocks them, takes
  // them; one that comes meanwhile waits for it.
  sigset_t own;
  eval_thread_signals(&own);
  pthread_sigmask(SIG_BLOCK, &own, &start.mask);
  pthread_attr_t attr;
  pthread_t thread;
  bool made = pthread_attr_init(&attr) == 0;
  if (made) {
    made = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
           pthread_attr_setguardsize(&attr, guard_bytes) == 0 &&
           pthread_create(&thread, &attr, eval_thread_main, &start) == 0;
    pthread_attr_destroy(&attr);
  }
  if (made) {
    pthread_join(thread, nullptr);
    return start.result;
  }
  eval_thread_main(&start);
  return start.result;
}

}  // namespace kaz::sysrt
