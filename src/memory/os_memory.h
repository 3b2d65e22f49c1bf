// Virtual memory straight from the operating system: the regions behind series frames, big
// series and the node table.
#pragma once

#include <cstdint>

namespace kaz::memory::os {

// Bytes currently mapped for frames and big series (the node table's reservation not counted).
extern int64_t bytes_taken;

// A series frame's mapping takes this many bytes, on a boundary of its size, and asks for a huge
// page (`advise_huge`) before anything touches it: one fault then maps a frame where 512 small
// ones would, and frames are filled from their start and kept in a pool across collections
// (DECISIONS.md, Frames under churn). Big series' regions of huge_page_bytes or more ask too:
// they are mapped on such a boundary and filled by the series they hold.
constexpr uint64_t huge_page_bytes = uint64_t(2) << 20;

uint64_t page_size();
uint64_t round_to_pages(uint64_t bytes);

// A zero-filled read-write region of at least `bytes`; nullptr when the system refuses.
void* try_map(uint64_t bytes);
// The same, raising internal no-memory when the system refuses.
void* map(uint64_t bytes);
// A region of at least `bytes` whose base is a multiple of `align` (a power of two, a multiple
// of the page size); nullptr when the system refuses.
void* try_map_aligned(uint64_t bytes, uint64_t align);
// Asks the system to back a region's whole huge pages (those on huge_page_bytes boundaries)
// with huge pages. Only advice: where the system has none to give, small pages back it as before.
void advise_huge(void* base, uint64_t bytes = huge_page_bytes);
// Gives a region back; raises internal wrong-mem when the system refuses.
void unmap(void* base, uint64_t bytes);
// Grows a mapped region to `new_bytes`, its pages kept (the kernel may move them elsewhere):
// the region's new base, or null, the region unchanged, when it cannot.
void* try_remap(void* base, uint64_t old_bytes, uint64_t new_bytes);

// An inaccessible range of address space, committed piece by piece below.
void* reserve(uint64_t bytes);
// Makes a reserved range read-write, its pages mapped at once: callers fill what they commit.
bool commit(void* at, uint64_t bytes);
// Returns the pages to the system and makes the range inaccessible again.
void decommit(void* at, uint64_t bytes);

}  // namespace kaz::memory::os
