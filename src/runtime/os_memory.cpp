// Virtual memory from the operating system.
#include "runtime/os_memory.h"

#include <sys/mman.h>

#include "runtime/throw.h"

namespace kaz::sysrt {

// Answers a private anonymous read-write mapping, never null. A zero size or a failed mmap throws
// os_alloc_failed instead.
void* os_virtual_alloc(size_t bytes) {
  if (bytes == 0) throw_value(thrown::os_alloc_failed);
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw_value(thrown::os_alloc_failed);
  return p;
}

void os_virtual_free(void* base, size_t bytes) {
  // A null base, a zero size or a failing munmap each throw os_release_failed.
  if (!base || bytes == 0 || ::munmap(base, bytes) != 0) throw_value(thrown::os_release_failed);
}

}  // namespace kaz::sysrt
