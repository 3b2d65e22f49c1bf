// Series buffers: sizes, head room, the big-series threshold, growth, copies and stamps.
#include "memory/series.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "memory/collector.h"
#include "memory/heap_figures.h"
#include "memory/node_frames.h"
#include "memory/os_memory.h"
#include "memory/series_frames.h"
#include "memory/stamp_check.h"
#include "runtime/fire.h"

namespace kaz::memory {
namespace {

struct size_case {
  uint32_t count, unit;
  int32_t offset;
  uint32_t size, start;  // data bytes and offset expected
  bool big, head_room;
};

TEST(Series, SizesOffsetsAndTheBigThreshold) {
  constexpr auto largest = uint32_t(frames::big_need);
  const size_case cases[] = {
      {1, 1, 0, 16, 0, false, false},
      {17, 1, 0, 32, 0, false, false},
      {3, 16, 0, 48, 0, false, false},
      {64, 1, -1, 64, 32, false, true},           // head room: the middle of the data area
      {3, 16, -1, 48, 16, false, true},           // head room keeps cells whole
      {10, 4, 3, 48, 12, false, false},           // offset in units
      // A 24-byte header: the largest need that still goes into a frame (one of its own, past a
      // frame's usual data area), and one past it rounded up.
      {largest - 32, 1, 0, largest - 32, 0, false, false},
      {largest - 31, 1, 0, largest - 16, 0, true, false},
  };
  for (const size_case& c : cases) {
    series_buffer* b = buffer_of(new_series(c.count, c.unit, c.offset));
    SCOPED_TRACE(c.count);
    EXPECT_EQ(b->size, c.size);
    EXPECT_EQ(b->offset, c.start);
    EXPECT_EQ(b->tail, c.start);
    EXPECT_EQ(b->unit(), c.unit);
    EXPECT_EQ(bool(b->flags & series_flag::big), c.big);
    EXPECT_EQ(bool(b->flags & series_flag::head_room), c.head_room);
    EXPECT_TRUE(b->flags & series_flag::live);
    EXPECT_TRUE(b->flags & series_flag::always);
  }
}

TEST(Series, ZeroCountsAskForSixteenBytes) {
  EXPECT_EQ(buffer_of(alloc_bytes(0))->size, 16u);
  EXPECT_EQ(buffer_of(alloc_units(0, 2))->size / 2, 8u);
  EXPECT_EQ(buffer_of(alloc_units(0, 4))->size / 4, 4u);
  series_buffer* f = buffer_of(alloc_bytes_filled(20, 0xAB));
  for (uint32_t i = 0; i < f->size; ++i) ASSERT_EQ(f->data()[i], 0xAB);
  series_buffer* c = buffer_of(alloc_cells_cleared(5));
  EXPECT_EQ(c->length(), 0u);
  const cell* cells = reinterpret_cast<const cell*>(c->data());
  for (uint32_t i = 0; i < c->size / 16; ++i) EXPECT_EQ(cells[i].header, uint32_t(type::unset));
}

TEST(Series, ImpossibleSizesRaiseNoMemory) {
  auto raises_no_memory = [](auto&& f) {
    try {
      f();
    } catch (const language_error& e) {
      return e.id == err::internal_no_memory;
    }
    return false;
  };
  EXPECT_TRUE(raises_no_memory([] { new_series(0xFFFFFFFFu, 16, 0); }));
  EXPECT_TRUE(raises_no_memory([] { new_series(0x80000001u, 1, 0); }));
  series_buffer* b = buffer_of(alloc_bytes(16));
  EXPECT_TRUE(raises_no_memory([b] { reserve_tail(b, 0xFFFFFFF0u); }));
}

TEST(Series, GrowthMovesTheNodeAndLeavesTheOldBufferDead) {
  node_t n = alloc_bytes(16);
  series_buffer* old = buffer_of(n);
  std::memcpy(reserve_tail(old, 5)->head_rw(), "hello", 5);
  series_buffer* grown = expand_series_copy(buffer_of(n), 100);
  EXPECT_EQ(buffer_of(n), grown);
  EXPECT_EQ(grown->node, n);
  EXPECT_GE(grown->size, 100u);
  EXPECT_EQ(grown->used_bytes(), 5u);
  EXPECT_EQ(std::memcmp(grown->head(), "hello", 5), 0);
  EXPECT_EQ(old->node, 0u);
  EXPECT_FALSE(old->flags & series_flag::live);

  // Doubling, also from an empty data area; never below what is in use.
  series_buffer* empty = buffer_of(new_series(0, 1, 0));
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(expand_series(empty, 0)->size, 16u);
  EXPECT_EQ(expand_series(buffer_of(n), 2)->size, 16u);

  series_buffer* bits = reserve_tail(buffer_of(alloc_bytes_filled(16, 1)), 16);  // all in use
  series_buffer* filled = expand_series_fill(bits, 64, 7);
  EXPECT_EQ(filled->data()[15], 1);
  EXPECT_EQ(filled->data()[16], 7);
  EXPECT_EQ(filled->data()[63], 7);
}

TEST(Series, ReserveTailGrowsAsNeeded) {
  series_buffer* a = buffer_of(alloc_bytes(64));
  a = reserve_tail(a, 100);  // more than the size: twice the request
  EXPECT_GE(a->size, 200u);
  EXPECT_LT(a->size, 256u);
  EXPECT_EQ(a->used_bytes(), 100u);

  series_buffer* b = buffer_of(alloc_bytes(64));
  b = reserve_tail(b, 64);
  EXPECT_EQ(b->size, 64u);
  b = reserve_tail(b, 10);  // full: doubling
  EXPECT_EQ(b->size, 128u);
  EXPECT_EQ(b->used_bytes(), 74u);
}

TEST(Series, AppendCellGrowsTheBlock) {
  node_t block = alloc_cells(1);
  for (uint32_t i = 0; i < 100; ++i) {
    cell* c = append_cell(block);
    EXPECT_EQ(c->header, uint32_t(type::unset));
    c->header = type::integer;
    c->data2 = i;
  }
  series_buffer* b = buffer_of(block);
  ASSERT_EQ(b->length(), 100u);
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(b->cells()[i].data2, i);
  cell holder{type::block, 0, block, 0};
  append_to_block(&holder)->data2 = 42;
  EXPECT_EQ(buffer_of(block)->length(), 101u);
}

TEST(Series, CopiesKeepTheUsedPart) {
  node_t n = new_series(32, 2, 4);
  series_buffer* s = reserve_tail(buffer_of(n), 10);
  for (uint32_t i = 0; i < 10; ++i) s->head_rw()[i] = uint8_t('a' + i);
  s->flags |= series_flag::owned;

  series_buffer* whole = buffer_of(copy_series(buffer_of(n)));
  EXPECT_EQ(whole->size, s->size);
  EXPECT_EQ(whole->unit(), 2u);
  EXPECT_EQ(whole->used_bytes(), 10u);
  EXPECT_EQ(std::memcmp(whole->head(), "abcdefghij", 10), 0);

  series_buffer* part = buffer_of(copy_part(buffer_of(n), 1, 3));  // units of 2 bytes
  EXPECT_EQ(part->length(), 3u);
  EXPECT_EQ(std::memcmp(part->head(), "cdefgh", 6), 0);
  EXPECT_FALSE(part->flags & series_flag::owned);

  series_buffer* clipped = buffer_of(copy_part(buffer_of(n), 4, 100));
  EXPECT_EQ(clipped->length(), 1u);
  EXPECT_EQ(buffer_of(copy_part(buffer_of(n), 9, 1))->length(), 0u);
}

TEST(Series, FixedSeriesNeverMoveAndGrowIntoFixedBuffers) {
  node_t n = alloc_fixed_series(4, 16, 0);
  series_buffer* f = buffer_of(n);
  EXPECT_TRUE(f->flags & series_flag::fixed);
  for (int i = 0; i < 4; ++i) append_cell(n)->data2 = uint32_t(i);
  append_cell(n)->data2 = 4;  // grows
  series_buffer* g = buffer_of(n);
  EXPECT_NE(g, f);
  EXPECT_TRUE(g->flags & series_flag::fixed);
  EXPECT_EQ(g->length(), 5u);
  collector::collect();
  EXPECT_EQ(buffer_of(n), g);
  EXPECT_EQ(g->cells()[4].data2, 4u);
}

// Whether the mapping holding `at` asks for huge pages (its flags in /proc/self/smaps).
bool advised_huge(const void* at) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long lo = 0, hi = 0;
    if (std::sscanf(line.c_str(), "%lx-%lx ", &lo, &hi) == 2)
      inside = lo <= uintptr_t(at) && uintptr_t(at) < hi;
    else if (inside && line.rfind("VmFlags:", 0) == 0)
      return line.find(" hg") != std::string::npos;
  }
  return false;
}

// Frames made at any time (not only start-up's) are one 2 MB mapping on a 2 MB boundary that
// asks for a huge page.
TEST(Series, EveryFrameIsOneTwoMegabyteMappingWithTheCollectorOff) {
  collector::set_active(false);
  auto before = frames::list;  // (earlier tests may have left frames of other sizes)
  while (frames::list.size() < before.size() + 2) alloc_bytes(40000);
  bool huge_pages = access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) == 0;
  for (frames::series_frame* f : frames::list) {
    if (std::find(before.begin(), before.end(), f) != before.end()) continue;
    EXPECT_EQ(uint64_t(f->end - f->start), frames::frame_size);
    EXPECT_EQ(f->map_bytes, os::huge_page_bytes);
    EXPECT_EQ(uintptr_t(f) % os::huge_page_bytes, 0u);
    if (huge_pages) {
      EXPECT_TRUE(advised_huge(f->end - 1));
    }
  }
}

// Buffers made past the end of a nodes frame's free nodes and of a series frame's room (where
// the way in place gives over to the general one) each get a node of their own that finds them,
// with a fresh header.
TEST(Series, BuffersMadeAcrossNodeAndSeriesFramesEachKeepTheirNode) {
  init();
  collector::set_active(false);
  size_t frames_before = frames::list.size();
  std::vector<node_t> made;
  for (uint32_t i = 0; i < 3 * nodes::frame_capacity || frames::list.size() < frames_before + 2;
       ++i)
    made.push_back(i % 2 ? alloc_cells(1 + i % 7)
                         : new_series(40 + i % 30, 1 + i % 4 * 3, i % 3 == 0 ? -1 : 0));
  std::vector<node_t> sorted = made;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
  for (size_t i = 0; i < made.size(); ++i) {
    series_buffer* b = buffer_of(made[i]);
    ASSERT_EQ(b->node, made[i]) << i;
    uint32_t unit = i % 2 ? 16 : 1 + uint32_t(i % 4) * 3;
    EXPECT_EQ(b->unit(), unit);
    EXPECT_EQ(b->tail, b->offset);
    EXPECT_EQ(b->stamp, 0u);
    EXPECT_EQ(bool(b->flags & series_flag::head_room), i % 2 == 0 && i % 3 == 0);
    EXPECT_TRUE(b->flags & series_flag::live);
  }
}

TEST(Series, FiguresCountNodesAndBuffers) {
  init();
  collector::set_active(false);
  uint64_t before = figures::bytes_in_use();
  alloc_bytes(64);  // a node, a 24-byte header and 64 data bytes
  EXPECT_EQ(figures::bytes_in_use(), before + figures::node_bytes + 88);
  uint64_t frames = 0;
  for (const auto& f : figures::series_frames()) {
    EXPECT_EQ(f.free + f.used, f.capacity);
    frames += f.capacity;
  }
  EXPECT_GE(figures::os_bytes(), frames);
}

// Linked buffers made from an image: each at its place with a node of its own and a fresh
// header, the cells naming the later ones given their nodes (nothing else of them changed), and
// every buffer found from a pointer into it by the start bits, wherever in a bitmap word the
// bump begins (buffers crossing several words).
TEST(Series, LinkedBuffersFromAnImageTakeTheirNodesAndStartBits) {
  init();
  collector::set_active(false);
  while (uint64_t(frames::current->end - frames::current->bump) < 200000) alloc_bytes(40000);
  const uint32_t counts[] = {3, 40, 1, 2};  // buffer 1 named by 0, 2 and 3 by 1
  const uint32_t parent[] = {0, 0, 1, 1}, position[] = {0, 2, 0, 39};
  constexpr auto header = uint32_t(sizeof(series_buffer)), cell_bytes = uint32_t(sizeof(cell));
  std::vector<linked_buffer> at;
  uint32_t bytes = 0;
  for (uint32_t c : counts) {
    at.push_back({bytes, 0});
    bytes += header + c * cell_bytes;
  }
  std::vector<uint64_t> image(bytes / 8), starts((bytes + 511) / 512);
  auto* p = reinterpret_cast<uint8_t*>(image.data());
  for (uint32_t k = 0; k < 4; ++k) {
    lay_out_header(p + at[k].header, fresh_cells_flags(), counts[k] * cell_bytes, 0,
                   counts[k] * cell_bytes);
    starts[at[k].header / 512] |= uint64_t(1) << (at[k].header / 8 % 64);
    auto* c = reinterpret_cast<cell*>(p + at[k].header + header);
    for (uint32_t i = 0; i < counts[k]; ++i) c[i] = cell{type::integer, k, i, 7};
  }
  for (uint32_t k = 1; k < 4; ++k) {
    at[k].link = at[parent[k]].header + header + position[k] * cell_bytes;
    *reinterpret_cast<cell*>(p + at[k].link) = cell{type::block, 0, 0, 0};
  }
  for (uint32_t round = 0; round < 70; ++round) {
    SCOPED_TRACE(round);
    alloc_bytes(16 * (1 + round % 3));  // (8 bytes more or fewer: the bump's bit moves)
    series_buffer* first =
        alloc_cells_linked_from(image.data(), bytes, starts.data(), at.data(), 4);
    ASSERT_NE(first, nullptr);
    auto* base = reinterpret_cast<uint8_t*>(first);
    node_t made[4];
    for (uint32_t k = 0; k < 4; ++k) {
      auto* b = reinterpret_cast<series_buffer*>(base + at[k].header);
      made[k] = b->node;
      ASSERT_EQ(buffer_of(made[k]), b);
      EXPECT_EQ(b->flags, fresh_cells_flags());
      EXPECT_EQ(b->size, counts[k] * cell_bytes);
      EXPECT_EQ(b->length(), counts[k]);
      frames::series_frame* f = frames::frame_of(b);
      EXPECT_EQ(frames::buffer_at_or_before(f, base + at[k].header), b);
      EXPECT_EQ(frames::buffer_at_or_before(f, base + at[k].header + header + b->size - 1), b);
    }
    EXPECT_EQ(frames::current->bump, base + bytes);
    for (uint32_t k = 1; k < 4; ++k) {
      const cell* c = reinterpret_cast<const cell*>(base + at[k].link);
      EXPECT_EQ(c->header, uint32_t(type::block));
      EXPECT_EQ(c->data2, made[k]);
      EXPECT_EQ(c->data1 | c->data3, 0u);
    }
    const cell* c = buffer_of(made[1])->cells();
    EXPECT_EQ(c[1].data2, 1u);
    EXPECT_EQ(c[38].data3, 7u);
  }
  // An image bigger than a frame makes nothing.
  std::vector<uint64_t> huge(frames::frame_size / 8 + 1);
  uint8_t* bump = frames::current->bump;
  EXPECT_EQ(alloc_cells_linked_from(huge.data(), huge.size() * 8, starts.data(), at.data(), 4),
            nullptr);
  EXPECT_EQ(frames::current->bump, bump);
}

// Reads keep a buffer's stamp; every way of writing renews it, growth carries it on, and the
// stamps one node shows never repeat; a wrap changes the epoch.
TEST(Series, StampsChangeWithEveryWrite) {
  node_t a = alloc_cells(4);
  series_buffer* s = buffer_of(a);
  std::vector<uint32_t> seen{s->stamp};
  auto renewed = [&](const char* how) {
    SCOPED_TRACE(how);
    uint32_t now = buffer_of(a)->stamp;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), now), 0);
    seen.push_back(now);
  };
  (void)s->cells();
  (void)s->head();
  (void)s->length();
  EXPECT_EQ(s->stamp, seen.back());
  append_cell(a);
  renewed("append");
  buffer_of(a)->cells_rw()[0].header = type::none;
  renewed("cells_rw");
  buffer_of(a)->tail -= 16;
  renewed("tail");
  buffer_of(a)->offset = buffer_of(a)->tail;
  renewed("offset");
  expand_series(buffer_of(a), 0);
  renewed("growth");
  expand_series_copy(buffer_of(a), 0);
  renewed("growth with a copy");

  // An unwatched stamp turns at its half (the top half is watched buffers').
  uint32_t epoch = stamp_epoch();
  buffer_of(a)->stamp = 0x7FFFFFFF;
  (void)buffer_of(a)->cells_rw();
  EXPECT_NE(stamp_epoch(), epoch);
  EXPECT_EQ(buffer_of(a)->stamp, 0u);
}

// Each kind of watch counts the writes apart, and ending one kind keeps the others counting.
TEST(Series, WatchKindsCountApartAndEndApart) {
  node_t a = alloc_cells(2);
  watch(buffer_of(a), series_flag::watched);
  watch(buffer_of(a), series_flag::planned);
  uint64_t writes = watched_writes(), planned = planned_writes();
  (void)buffer_of(a)->cells_rw();
  EXPECT_EQ(watched_writes(), writes + 1);
  EXPECT_EQ(planned_writes(), planned + 1);
  unwatch(buffer_of(a));  // the compiled code's kinds
  (void)buffer_of(a)->cells_rw();
  EXPECT_EQ(watched_writes(), writes + 1);
  EXPECT_EQ(planned_writes(), planned + 2);
  unwatch(buffer_of(a), series_flag::planned);
  EXPECT_EQ(buffer_of(a)->stamp & watched_stamp, 0u);
  (void)buffer_of(a)->cells_rw();
  EXPECT_EQ(planned_writes(), planned + 2);
}

// The checker stops a process where a block changed while its stamp stayed: here a pointer
// taken for writing before the block was run, written through after it.
TEST(SeriesDeathTest, StampCheckFindsAWriteThatSkippedTheStamp) {
  node_t a = alloc_cells(2);
  append_cell(a);
  stamp_check::check(a);  // remembered as it is
  append_cell(a);
  stamp_check::check(a);  // changed with a new stamp: sound
  cell* kept = buffer_of(a)->cells_rw();
  stamp_check::check(a);
  kept[0].header = type::none;
  EXPECT_DEATH(stamp_check::check(a), "changed without a new stamp");
}

}  // namespace
}  // namespace kaz::memory
