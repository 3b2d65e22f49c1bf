// Mapping and unmapping page-rounded regions for frames and big series.
#include "memory/os_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include "runtime/fire.h"
#include "runtime/os_memory.h"
#include "runtime/throw.h"

namespace kaz::memory::os {

namespace {
#ifdef MADV_POPULATE_WRITE
constexpr int populate_write = MADV_POPULATE_WRITE;
#else
constexpr int populate_write = 23;
#endif
}  // namespace

int64_t bytes_taken = 0;

uint64_t page_size() {
  static const uint64_t size = [] {
    long s = sysconf(_SC_PAGESIZE);
    return s > 0 ? uint64_t(s) : uint64_t(4096);
  }();
  return size;
}

uint64_t round_to_pages(uint64_t bytes) {
  uint64_t p = page_size();
  return (bytes + p - 1) & ~(p - 1);
}

// The OS layer throws its failure values; the frame allocator's region takes them.
void* try_map(uint64_t bytes) {
  uint64_t size = round_to_pages(bytes);
  void* p = nullptr;
  if (sysrt::guarded(sysrt::thrown::os_memory, [&] { p = sysrt::os_virtual_alloc(size); }))
    return nullptr;
  bytes_taken += int64_t(size);
  return p;
}

void* map(uint64_t bytes) {
  void* p = try_map(bytes);
  if (!p) fire(err::internal_no_memory);
  return p;
}

void* try_map_aligned(uint64_t bytes, uint64_t align) {
  uint64_t size = round_to_pages(bytes);
  auto* p = static_cast<uint8_t*>(try_map(size));
  if (!p || (uintptr_t(p) & (align - 1)) == 0) return p;
  unmap(p, size);
  // Room for an aligned base anywhere, the pieces before and after it given back.
  auto* wide = static_cast<uint8_t*>(try_map(size + align));
  if (!wide) return nullptr;
  auto* base = reinterpret_cast<uint8_t*>((uintptr_t(wide) + align - 1) & ~(align - 1));
  if (base > wide) unmap(wide, uint64_t(base - wide));
  uint64_t after = uint64_t(wide + size + align - (base + size));
  if (after) unmap(base + size, after);
  return base;
}

void advise_huge(void* base, uint64_t bytes) { madvise(base, round_to_pages(bytes), MADV_HUGEPAGE); }

void unmap(void* base, uint64_t bytes) {
  uint64_t size = round_to_pages(bytes);
  if (sysrt::guarded(sysrt::thrown::os_memory, [&] { sysrt::os_virtual_free(base, size); }))
    fire(err::internal_wrong_mem);
  bytes_taken -= int64_t(size);
}

void* try_remap(void* base, uint64_t old_bytes, uint64_t new_bytes) {
  uint64_t from = round_to_pages(old_bytes), to = round_to_pages(new_bytes);
  void* p = mremap(base, from, to, MREMAP_MAYMOVE);
  if (p == MAP_FAILED) return nullptr;
  bytes_taken += int64_t(to) - int64_t(from);
  return p;
}

void* reserve(uint64_t bytes) {
  void* p = mmap(nullptr, round_to_pages(bytes), PROT_NONE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  return p;
}

bool commit(void* at, uint64_t bytes) {
  uint64_t size = round_to_pages(bytes);
  if (mprotect(at, size, PROT_READ | PROT_WRITE) != 0) return false;
  // The caller writes every page at once: one call maps them where each would fault alone. A
  // system without the advice leaves them to fault as before.
  madvise(at, size, populate_write);
  return true;
}

void decommit(void* at, uint64_t bytes) {
  uint64_t size = round_to_pages(bytes);
  madvise(at, size, MADV_DONTNEED);
  mprotect(at, size, PROT_NONE);
}

}  // namespace kaz::memory::os
