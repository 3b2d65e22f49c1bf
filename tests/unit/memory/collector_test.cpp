// The collector: what C++ code holds survives, pinned buffers stay, nodes stay valid.
#include "memory/collector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../support/datatypes.h"
#include "memory/heap_check.h"
#include "memory/node_frames.h"
#include "memory/series_frames.h"

namespace kaz::collector {
namespace {

using memory::buffer_of;

// Addresses kept where the stack scan cannot see them (globals are not scanned), so that
// remembering a buffer's old place does not pin it.
uintptr_t remembered[4096];

// Clears what dead calls left below the current frame, so stale words do not keep garbage (in
// one piece: the sanitizer's guard zones around the array would keep what lay there).
__attribute__((noinline, no_sanitize("address"))) void scrub_stack() {
  volatile uint8_t area[32768];
  for (auto& b : area) b = 0;
}

struct Collector : ::testing::Test {
  void SetUp() override {
    memory::init();
    testing::register_datatypes();  // the markers of the cells held here
    set_active(true);
    set_torture(0, false);
    memory::check::set_verifying(true);
  }
  // What the test's frames left on the stack, which the next test's frames may not overwrite,
  // keeps nothing for it.
  void TearDown() override {
    scrub_stack();
    set_torture(0, false);
    set_active(false);
  }
};

// A string series holding `text`.
node_t make_string(const char* text) {
  uint32_t n = uint32_t(std::strlen(text));
  node_t s = memory::alloc_bytes(n);
  std::memcpy(memory::reserve_tail(buffer_of(s), n)->head_rw(), text, n);
  return s;
}

bool holds(node_t s, const char* text) {
  if (!memory::valid_node(s)) return false;
  series_buffer* b = buffer_of(s);
  return b->used_bytes() == std::strlen(text) && std::memcmp(b->head(), text, b->used_bytes()) == 0;
}

// Leaves a dead buffer (left behind by growth) in front of whatever comes next.
void leave_garbage() {
  node_t g = memory::alloc_bytes(256);
  memory::expand_series(buffer_of(g), 512);
}

// Nodes allocated and dropped in a frame of their own.
__attribute__((noinline)) void make_unreachable(int n) {
  for (int i = 0; i < n; ++i) memory::alloc_bytes(100);
}

TEST_F(Collector, ABufferHeldOnlyByALocalSurvives) {
  leave_garbage();
  node_t s = make_string("kept by a local node id");
  leave_garbage();
  collect();
  make_unreachable(10);
  collect();
  EXPECT_TRUE(holds(s, "kept by a local node id"));
}

TEST_F(Collector, UnreachableBuffersAreReclaimed) {
  collect();
  uint64_t before = memory::nodes::used_slots();
  make_unreachable(2000);
  EXPECT_EQ(memory::nodes::used_slots(), before + 2000);
  scrub_stack();
  collect();
  // Stale words on the stack may keep a few; nearly all go.
  EXPECT_LT(memory::nodes::used_slots(), before + 20);
}

TEST_F(Collector, BuffersLeftByGrowthAreReclaimedWithoutTheirNode) {
  static node_t kept = 0;
  add_root_node(&kept);
  kept = make_string("grown");
  collect();
  uint64_t used = memory::frames::used_bytes();
  for (int i = 0; i < 10; ++i) memory::expand_series_copy(buffer_of(kept), 4096 << i);
  EXPECT_GT(memory::frames::used_bytes(), used + (4096 << 9));
  scrub_stack();
  collect();
  EXPECT_TRUE(holds(kept, "grown"));
  EXPECT_LT(memory::frames::used_bytes(), used + (4096 << 10));
  remove_root_node(&kept);
}

TEST_F(Collector, PinnedBuffersKeepTheirPlaceWhileOthersMove) {
  static node_t root = 0;
  leave_garbage();
  root = make_string("moves");
  add_root_node(&root);
  remembered[0] = uintptr_t(buffer_of(root));
  leave_garbage();
  node_t pinned_node = make_string("stays put");
  const uint8_t* data = buffer_of(pinned_node)->head();  // a raw pointer on the stack pins it
  series_buffer* pinned_at = buffer_of(pinned_node);
  leave_garbage();
  // Every unpinned buffer moved, whatever the frames hold (a heap booted by an earlier test
  // keeps its frames mostly live, whose buffers a collection leaves in place).
  set_torture(0, true);
  collect();
  set_torture(0, false);
  EXPECT_NE(uintptr_t(buffer_of(root)), remembered[0]);
  EXPECT_TRUE(holds(root, "moves"));
  EXPECT_EQ(buffer_of(pinned_node), pinned_at);
  EXPECT_EQ(std::memcmp(data, "stays put", 9), 0);
  remove_root_node(&root);
}

TEST_F(Collector, PointerPastTheEndStillPins) {
  leave_garbage();
  node_t n = make_string("0123456789abcdef");
  const uint8_t* end = buffer_of(n)->end();  // one past the data area
  remembered[1] = uintptr_t(buffer_of(n));
  leave_garbage();
  collect();
  EXPECT_EQ(uintptr_t(buffer_of(n)), remembered[1]);
  EXPECT_EQ(buffer_of(n)->end(), end);
}

// Two strings made one after the other: their nodes in remembered[2] and [3], the first one's
// place in [4], the second one's in [5] and 8 bytes into its header in [6] (where the scan does
// not look). Answers whether they lie end to end.
__attribute__((noinline)) bool make_neighbours() {
  node_t a = make_string("before");
  node_t b = make_string("after");
  remembered[2] = a, remembered[3] = b;
  remembered[4] = uintptr_t(buffer_of(a));
  remembered[5] = uintptr_t(buffer_of(b)), remembered[6] = remembered[5] + 8;
  return buffer_of(a)->end() == reinterpret_cast<const uint8_t*>(buffer_of(b));
}

// A collection moving every unpinned buffer while the word remembered[at] is on the stack;
// answers whether the first neighbour stayed where it was.
__attribute__((noinline)) bool first_neighbour_stays(int at) {
  volatile uintptr_t word = remembered[at];
  set_torture(0, true);
  collect();
  set_torture(0, false);
  EXPECT_EQ(uintptr_t(buffer_of(node_t(remembered[3]))), remembered[5]);  // pinned by the word
  node_t a = node_t(remembered[2]);
  return word && memory::valid_node(a) && uintptr_t(buffer_of(a)) == remembered[4];
}

// A word equal to a buffer's start may be the end of the one before, which stays too; a word
// further into the header is no end of it.
TEST_F(Collector, AWordInAHeaderPinsTheBufferBeforeOnlyAtItsStart) {
  for (int at : {5, 6}) {
    leave_garbage();
    ASSERT_TRUE(make_neighbours());
    scrub_stack();
    EXPECT_EQ(first_neighbour_stays(at), at == 5) << at;
  }
}

// A block of `count` strings, each naming its index; answers the block node.
node_t make_block_of_strings(uint32_t count) {
  node_t block = memory::alloc_cells(count);
  for (uint32_t i = 0; i < count; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "s%u", i);
    node_t s = make_string(text);
    cell* c = memory::append_cell(block);
    *c = cell{type::string, 0, s, 0};
  }
  return block;
}

void expect_block_of_strings(node_t block, uint32_t count, uint32_t step = 1) {
  series_buffer* b = buffer_of(block);
  ASSERT_EQ(b->length(), count);
  for (uint32_t i = 0; i < count; i += step) {
    char text[16];
    std::snprintf(text, sizeof text, "s%u", i);
    const cell* c = buffer_of(block)->cells() + i;
    ASSERT_EQ(type_of(c), uint32_t(type::string));
    ASSERT_TRUE(holds(c->data2, text)) << i;
  }
}

TEST_F(Collector, NodesStayValidAfterCompaction) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  for (int round = 0; round < 3; ++round) {
    root.data2 = make_block_of_strings(3000);
    make_unreachable(3000);
    collect();
    expect_block_of_strings(root.data2, 3000);
  }
  remove_root_cells(&root);
}

TEST_F(Collector, DeepNestingDoesNotDeepenTheNativeStack) {
  static node_t head = 0;
  add_root_node(&head);
  head = memory::alloc_cells(1);
  node_t inner = head;
  for (int i = 0; i < 200000; ++i) {
    node_t next = memory::alloc_cells(1);
    *memory::append_cell(inner) = cell{type::block, 0, next, 0};
    inner = next;
  }
  inner = 0;
  make_unreachable(100);
  collect();
  int depth = 0;
  for (node_t n = head; buffer_of(n)->length() == 1; n = buffer_of(n)->cells()->data2) ++depth;
  EXPECT_EQ(depth, 200000);
  // The chain cut link by link: a stale word on the stack then keeps one block, not the rest of
  // the chain for the tests after this one.
  for (node_t n = head; n;) {
    series_buffer* b = buffer_of(n);
    n = b->length() == 1 ? b->cells()->data2 : 0;
    b->tail = b->offset;
  }
  remove_root_node(&head);
}

TEST_F(Collector, MarkCallbacksAndTheirRoots) {
  static node_t held = 0;
  static bool called = false;
  held = make_string("from a callback");
  auto mark = [] {
    called = true;
    mark_series(&held);
  };
  add_mark_callback(mark);
  make_unreachable(50);
  collect();
  remove_mark_callback(mark);
  EXPECT_TRUE(called);
  EXPECT_TRUE(holds(held, "from a callback"));
}

TEST_F(Collector, TortureModesRunClean) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  for (bool move : {false, true}) {
    set_torture(7, move);
    uint32_t before = stats().cycles;
    root.data2 = make_block_of_strings(2000);
    for (int i = 0; i < 200; ++i) {
      node_t grow = memory::alloc_bytes(1);
      for (int k = 0; k < 40; ++k) memory::reserve_tail(buffer_of(grow), 1)->tail_rw()[-1] = 'x';
    }
    expect_block_of_strings(root.data2, 2000);
    EXPECT_GT(stats().cycles, before + 100);
    set_torture(0, false);
  }
  remove_root_cells(&root);
}

TEST_F(Collector, MoveAllMovesEveryUnpinnedBuffer) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  root.data2 = make_block_of_strings(500);
  for (uint32_t i = 0; i < 500; ++i)
    remembered[i] = uintptr_t(buffer_of(buffer_of(root.data2)->cells()[i].data2));
  set_torture(0, true);
  collect();
  set_torture(0, false);
  int stayed = 0;
  for (uint32_t i = 0; i < 500; ++i)
    stayed += uintptr_t(buffer_of(buffer_of(root.data2)->cells()[i].data2)) == remembered[i];
  EXPECT_EQ(stayed, 0);
  expect_block_of_strings(root.data2, 500);
  remove_root_cells(&root);
}

__attribute__((noinline)) void make_big_garbage() {
  series_buffer* gone = buffer_of(memory::alloc_bytes(3 << 20));
  memory::expand_series(gone, 4 << 20);  // both buffers become garbage
}

TEST_F(Collector, BigSeriesLiveAndDie) {
  static node_t big = 0;
  add_root_node(&big);
  big = memory::alloc_bytes_filled(3 << 20, 0x5A);
  EXPECT_TRUE(buffer_of(big)->flags & series_flag::big);
  uint64_t before = memory::frames::big_bytes;
  make_big_garbage();
  make_unreachable(10);  // clobbers the registers that held the garbage's address
  scrub_stack();
  set_torture(0, true);  // moves the big series too
  collect();
  set_torture(0, false);
  EXPECT_EQ(memory::frames::big_bytes, before);
  series_buffer* b = buffer_of(big);
  EXPECT_EQ(b->data()[0], 0x5A);
  EXPECT_EQ(b->data()[(3 << 20) - 1], 0x5A);
  remove_root_node(&big);
  big = 0;
}

// Small garbage, in a frame of its own.
__attribute__((noinline)) void churn(uint64_t total) {
  for (uint64_t made = 0; made < total; made += 100) memory::alloc_bytes(100);
}

TEST_F(Collector, AFrameWithALittleRoomLeftNeverStopsCollections) {
  collect();
  // The current frame is left with less room than a frame must have to take more buffers, and
  // a buffer that does not fit there opens the next frame.
  memory::frames::series_frame* f = memory::frames::current;
  if (uint64_t(f->end - f->bump) <= 100000) {
    // (a runtime booted by another suite can leave every frame nearly full): a buffer that
    // does not fit opens the next one
    memory::alloc_bytes(uint32_t(f->end - f->bump));
    f = memory::frames::current;
  }
  uint64_t room = uint64_t(f->end - f->bump);
  ASSERT_GT(room, uint64_t(100000));
  memory::alloc_bytes(uint32_t(room - 20000 - memory::frames::header_bytes));
  memory::alloc_bytes(30000);
  uint32_t before = stats().cycles;
  churn(uint64_t(256) << 20);
  EXPECT_GT(stats().cycles, before + 10);
  EXPECT_LT(memory::frames::used_bytes(), uint64_t(32) << 20);
}

// A minor collection while a pointer on the stack pins a buffer made after 1 MB of garbage.
__attribute__((noinline)) void collect_young_with_a_pin() {
  churn(1 << 20);
  series_buffer* volatile pinned = buffer_of(memory::alloc_bytes(100));
  collect_young();
  EXPECT_EQ(pinned->size, 112u);
}

TEST_F(Collector, TheRoomBelowABufferPinnedInAMinorCollectionIsTakenBackByTheNext) {
  collect();
  uint64_t before = memory::frames::used_bytes();
  collect_young_with_a_pin();
  EXPECT_GT(memory::frames::used_bytes(), before + (1 << 19));  // a filler below the pin
  scrub_stack();
  collect_young();
  EXPECT_LT(memory::frames::used_bytes(), before + (1 << 19));
}

// A word on the stack holding a multiple of 4096 (a size in pages, as the C library leaves
// them) names no node, however many nodes are in use.
TEST_F(Collector, NoNodeIdIsAMultipleOf4096) {
  static node_t held[30000];
  for (node_t& n : held) add_root_node(&n);
  for (node_t& n : held) n = memory::alloc_bytes(16);
  for (node_t n : held) ASSERT_NE(n % 4096, 0u) << n;
  for (node_t n = first_node_id; n < first_node_id + (4u << 14); n += 4096)
    EXPECT_FALSE(memory::valid_node(n)) << n;
  collect();  // the heap verifier counts the withheld slots as the frames' own
  for (node_t& n : held) remove_root_node(&n);
}

// Garbage of 60,000-byte buffers, in a frame of its own.
__attribute__((noinline)) void churn_large(uint64_t total) {
  for (uint64_t made = 0; made < total; made += 60000) memory::alloc_bytes(60000);
}

// 48 MB held by `roots`: a block of 1,000 strings of 1,000 bytes in each (a stale word on the
// stack then keeps one block at most).
constexpr uint32_t held_blocks = 48;
__attribute__((noinline)) void hold_strings(cell* roots) {
  for (uint32_t k = 0; k < held_blocks; ++k) {
    roots[k] = cell{type::block, 0, memory::alloc_cells(1000), 0};
    buffer_of(roots[k].data2)->tail = 1000 * sizeof(cell);
    for (uint32_t i = 0; i < 1000; ++i) {
      node_t s = memory::alloc_bytes(1000);
      buffer_of(roots[k].data2)->cells_rw()[i] = cell{type::binary, 0, s, 0};
    }
  }
}

__attribute__((noinline)) void drop_all(cell* roots) {
  for (uint32_t k = 0; k < held_blocks; ++k) roots[k] = cell{type::none, 0, 0, 0};
  scrub_stack();
}

TEST_F(Collector, EmptyFramesAreReusedAndGoBackOnceUnused) {
  using memory::frames::list;
  static cell roots[held_blocks];
  drop_all(roots);
  add_root_cells(roots, held_blocks);
  memory::check::set_verifying(false);  // (a hundred collections: poisoning would be most of it)
  auto collections_pass = [](uint32_t n) {
    for (uint32_t until = stats().cycles + n; stats().cycles < until;) churn_large(1 << 20);
  };
  collect();
  collections_pass(4);
  // Under steady churn the frames in use serve every collection: none is mapped anew.
  auto steady = list;
  collections_pass(20);
  for (memory::frames::series_frame* f : list)
    EXPECT_TRUE(std::find(steady.begin(), steady.end(), f) != steady.end());
  // 48 MB held, then dropped: once a collection found it dead, the frames it took stay for
  // reuse...
  hold_strings(roots);
  collections_pass(3);
  size_t most = list.size();
  EXPECT_GT(most, steady.size() + 20);
  drop_all(roots);
  for (int i = 0; i < 40 && memory::frames::used_bytes() > (uint64_t(24) << 20); ++i)
    collections_pass(1);
  EXPECT_LT(memory::frames::used_bytes(), uint64_t(24) << 20);
  EXPECT_GE(list.size(), most - 2);
  // ... and go back once they have stayed unused.
  collections_pass(70);
  EXPECT_LE(list.size(), steady.size() + 1);
  // An explicit full collection gives back at once all but a growth allowance.
  hold_strings(roots);
  drop_all(roots);
  collect();
  EXPECT_LE(list.size(), steady.size() + 1);
  remove_root_cells(roots);
}

// Buffers of 1,000 bytes, one in ten replaced at a time, with garbage between them: what
// stays live is spread over every frame the garbage filled.
__attribute__((noinline)) void replace_some(const cell* root, uint32_t count, uint32_t round) {
  for (uint32_t i = round % 10; i < count; i += 10) {
    node_t s = memory::alloc_bytes_filled(1000, uint8_t(i));
    buffer_of(s)->tail = 1000;
    buffer_of(root->data2)->cells_rw()[i] = cell{type::binary, 0, s, 0};
    memory::alloc_bytes(3000);
  }
}

// Frames holding any buffer: what earlier tests of the process left counts apart from a test's own.
static uint64_t frames_in_use() {
  uint64_t used = 0;
  for (memory::frames::series_frame* f : memory::frames::list)
    if (f->bump > f->start) ++used;
  return used;
}

TEST_F(Collector, LiveDataSpreadOverFramesGathersAndTheHeapStaysBounded) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  scrub_stack();
  collect();
  collect();
  const uint64_t left = frames_in_use();
  constexpr uint32_t count = 6000;
  root.data2 = memory::alloc_cells(count);
  buffer_of(root.data2)->tail = count * sizeof(cell);
  for (uint32_t round = 0; round < 10; ++round) replace_some(&root, count, round);
  uint32_t before = stats().cycles;
  size_t most = 0;
  for (uint32_t round = 0; round < 200; ++round) {
    replace_some(&root, count, round);
    most = std::max(most, memory::frames::list.size());
  }
  EXPECT_GT(stats().cycles, before + 20);
  // About 6 MB live, up to 16 MB more of old data dropped before a full collection reads it,
  // and 16 MB of growth between collections: a few frames more than that takes, not one more
  // at every collection.
  EXPECT_LE(most, size_t(24));
  collect();
  // Three frames' worth, and a few held by pinned buffers.
  EXPECT_LE(frames_in_use(), left + 7);
  const cell* c = buffer_of(root.data2)->cells();
  for (uint32_t i = 0; i < count; ++i) {
    series_buffer* b = buffer_of(c[i].data2);
    ASSERT_EQ(b->used_bytes(), 1000u);
    ASSERT_EQ(b->head()[999], uint8_t(i)) << i;
  }
  remove_root_cells(&root);
}

// Where little died, live buffers stay where they are: data that lives long is not copied
// again at every collection (sliding everything after the first dead buffer would move them).
TEST_F(Collector, BuffersOfAMostlyLiveFrameKeepTheirPlace) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  // What earlier tests left (a booted runtime's garbage among it) dies first: the frames these
  // buffers share with it must stay mostly live between the two collections below.
  scrub_stack();
  collect();
  collect();
  constexpr uint32_t count = 1000;
  root.data2 = memory::alloc_cells(count);
  buffer_of(root.data2)->tail = count * sizeof(cell);
  for (uint32_t i = 0; i < count; ++i) {
    node_t s = memory::alloc_bytes_filled(1000, uint8_t(i));
    buffer_of(s)->tail = 1000;
    buffer_of(root.data2)->cells_rw()[i] = cell{type::binary, 0, s, 0};
  }
  scrub_stack();
  collect();
  for (uint32_t i = 0; i < count; ++i)
    remembered[i] = uintptr_t(buffer_of(buffer_of(root.data2)->cells()[i].data2));
  cell* c = buffer_of(root.data2)->cells_rw();
  c[0] = c[count / 2] = cell{type::none, 0, 0, 0};
  make_unreachable(100);
  scrub_stack();
  collect();
  const cell* kept = buffer_of(root.data2)->cells();
  for (uint32_t i = 1; i < count; ++i) {
    if (i == count / 2) continue;
    series_buffer* b = buffer_of(kept[i].data2);
    ASSERT_EQ(uintptr_t(b), remembered[i]) << i;
    ASSERT_EQ(b->head()[999], uint8_t(i)) << i;
  }
  remove_root_cells(&root);
}

TEST_F(Collector, SwitchedOffItNeverCollectsOnItsOwn) {
  set_active(false);
  uint32_t before = stats().cycles;
  make_unreachable(100000);
  EXPECT_EQ(stats().cycles, before);
  collect();  // recycle collects whatever the switch
  EXPECT_EQ(stats().cycles, before + 1);
}

TEST_F(Collector, QuietSparseNodeFramesAreEmptied) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  // Strings over several node frames, then all but every 20th dropped; each kept one is held
  // twice in a row (marking answers the second from memory, and must still rewrite it).
  constexpr uint32_t count = 60000;
  root.data2 = make_block_of_strings(count);
  collect();
  cell* cells = buffer_of(root.data2)->cells_rw();
  for (uint32_t i = 0; i < count; ++i)
    if (i % 20 == 1) cells[i] = cells[i - 1];
    else if (i % 20) cells[i] = cell{type::none, 0, 0, 0};
  uint32_t moves = stats().node_moves;
  for (int i = 0; i < 10; ++i) collect();
  EXPECT_GT(stats().node_moves, moves);
  expect_block_of_strings(root.data2, count, 20);
  const cell* c = buffer_of(root.data2)->cells();
  for (uint32_t i = 1; i < count; i += 20) ASSERT_EQ(c[i].data2, c[i - 1].data2) << i;
  remove_root_cells(&root);
}

// Generations: an old buffer is not read by a minor collection unless it was written since
// the last one (its stamp renewed), is a context's values block (written in place), or C++
// code holds a pointer into it.
node_t held[4];

// A block of `count` none cells, its buffer flagged with `extra`.
__attribute__((noinline)) node_t make_block(uint32_t count, uint32_t extra) {
  node_t block = memory::alloc_cells(count);
  buffer_of(block)->flags |= extra;
  for (uint32_t i = 0; i < count; ++i) *memory::append_cell(block) = cell{type::none, 0, 0, 0};
  return block;
}

__attribute__((noinline)) void make_blocks(cell* roots, uint32_t n, uint32_t last_extra) {
  for (uint32_t i = 0; i < n; ++i)
    roots[i] = cell{type::block, 0, make_block(4, i == n - 1 ? last_extra : 0), 0};
}

// Blocks of 4 none cells in `roots`, the last one flagged with `last_extra`, old (two
// collections survived) and clean (no pointer into them left on the stack).
void make_old_blocks(cell* roots, uint32_t n, uint32_t last_extra) {
  make_blocks(roots, n, last_extra);
  scrub_stack();
  collect();
  collect();
}

// A young string in cell `i` of `block` (written through `at` when given, else stamped), its
// node kept where the stack scan cannot see it.
__attribute__((noinline)) void give_young(node_t block, uint32_t i, cell* at, const char* text) {
  held[i] = make_string(text);
  cell c{type::string, 0, held[i], 0};
  if (at)
    *at = c;
  else
    buffer_of(block)->cells_rw()[i] = c;
}

TEST_F(Collector, YoungBuffersThatOnlyOldOnesHoldSurviveMinorCollections) {
  // Four old blocks, each given a young string another way (the last a context's values block).
  static cell roots[4];
  add_root_cells(roots, 4);
  make_old_blocks(roots, 4, series_flag::values);
  for (const cell& r : roots) {
    ASSERT_TRUE(buffer_of(r.data2)->flags & series_flag::old);
    ASSERT_TRUE(buffer_of(r.data2)->flags & series_flag::clean);
  }

  give_young(roots[0].data2, 0, nullptr, "stamped write");
  // A write through a pointer taken before a collection: the stack pins the buffer.
  cell* kept = buffer_of(roots[1].data2)->cells_rw() + 1;
  make_unreachable(100);
  collect_young();
  give_young(roots[1].data2, 1, kept, "write through a kept pointer");
  kept = nullptr;
  // An old node given a new buffer by growth.
  memory::expand_series_copy(buffer_of(roots[2].data2), 64 * sizeof(cell));
  give_young(roots[2].data2, 2, nullptr, "after growth");
  // A values block, written in place as a context's slots are (the write noted).
  memory::note_write(buffer_of(roots[3].data2));
  give_young(roots[3].data2, 3, const_cast<cell*>(buffer_of(roots[3].data2)->cells()) + 3,
             "in a values slot");

  const char* texts[4] = {"stamped write", "write through a kept pointer", "after growth",
                          "in a values slot"};
  for (int round = 0; round < 3; ++round) {
    make_unreachable(1000);
    scrub_stack();
    if (round < 2)
      collect_young();
    else
      collect();
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(holds(held[i], texts[i])) << round << " " << i;
  }
  for (int i = 0; i < 4; ++i) EXPECT_EQ(buffer_of(roots[i].data2)->cells()[i].data2, held[i]);
  remove_root_cells(roots);
}

// A buffer that survived one collection is clean too: one written before the next collection
// makes it old is read by the one after (what it was given is still young there), one not
// written is not.
TEST_F(Collector, YoungBuffersGivenToASurvivorBeforeItTurnsOldSurvive) {
  static cell roots[3];
  add_root_cells(roots, 3);
  make_blocks(roots, 3, series_flag::values);
  scrub_stack();
  collect();
  for (const cell& r : roots) {
    uint32_t flags = buffer_of(r.data2)->flags;
    ASSERT_TRUE((flags & series_flag::survived) && (flags & series_flag::clean));
    ASSERT_FALSE(flags & series_flag::old);
  }
  give_young(roots[0].data2, 0, nullptr, "stamped write");
  memory::note_write(buffer_of(roots[2].data2));  // (a values slot written in place)
  give_young(roots[2].data2, 2, const_cast<cell*>(buffer_of(roots[2].data2)->cells()) + 2,
             "in a values slot");
  const char* texts[3] = {"stamped write", nullptr, "in a values slot"};
  for (int round = 0; round < 3; ++round) {
    make_unreachable(1000);
    scrub_stack();
    collect_young();
    for (int i : {0, 2}) ASSERT_TRUE(holds(held[i], texts[i])) << round << " " << i;
    for (const cell& r : roots) ASSERT_TRUE(buffer_of(r.data2)->flags & series_flag::old);
  }
  for (int i : {0, 2}) EXPECT_EQ(buffer_of(roots[i].data2)->cells()[i].data2, held[i]);
  remove_root_cells(roots);
}

TEST_F(Collector, OldGarbageLastsUntilAFullCollection) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  root.data2 = make_block_of_strings(500);
  collect();
  collect();
  root = cell{type::none, 0, 0, 0};
  make_unreachable(1000);
  scrub_stack();
  uint64_t before = memory::nodes::used_slots();
  collect_young();
  // The young garbage goes, the old stays.
  EXPECT_LT(memory::nodes::used_slots(), before - 990);
  EXPECT_GE(memory::nodes::used_slots(), before - 1000);
  before = memory::nodes::used_slots();
  collect();
  EXPECT_LT(memory::nodes::used_slots(), before - 490);
  remove_root_cells(&root);
}

TEST_F(Collector, ACleanBufferWrittenWithoutItsStampIsFound) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  make_old_blocks(&root, 1, 0);
  cell* c = const_cast<cell*>(buffer_of(root.data2)->cells());
  uint32_t header = c->header;
  c->header = type::unset;
  EXPECT_DEATH(collect_young(), "clean buffer written without its stamp");
  c->header = header;  // (the write stayed in this process: undone for the tests after)
  remove_root_cells(&root);
}

// A write counted in place (cells_rw_counted) is refused wherever the stamped way has more to
// do than count: a clean old buffer (remembered first), a watched one.
TEST_F(Collector, ACountedWriteLeavesCleanAndWatchedBuffersToTheStampedWay) {
  static cell roots[2];
  add_root_cells(roots, 2);
  make_old_blocks(roots, 2, 0);
  series_buffer* b = buffer_of(roots[0].data2);
  uint32_t stamp = b->stamp;
  EXPECT_EQ(b->cells_rw_counted(), nullptr);
  EXPECT_EQ(b->stamp, stamp);
  give_young(roots[0].data2, 0, nullptr, "stamped write");
  stamp = b->stamp;
  ASSERT_NE(b->cells_rw_counted(), nullptr);
  EXPECT_EQ(b->stamp, stamp + 1);
  series_buffer* w = buffer_of(roots[1].data2);
  w->cells_rw();
  memory::watch(w, series_flag::watched);
  EXPECT_EQ(w->cells_rw_counted(), nullptr);
  memory::unwatch(w);
  make_unreachable(1000);
  scrub_stack();
  collect_young();
  EXPECT_TRUE(holds(held[0], "stamped write"));
  remove_root_cells(roots);
}

// A block of `n` strings of `bytes` bytes each.
node_t make_block_of_strings(uint32_t n, uint32_t bytes) {
  node_t block = memory::alloc_cells(n);
  std::string text(bytes, 'x');
  for (uint32_t i = 0; i < n; ++i) {
    cell c{type::string, 0, make_string(text.c_str()), 0};
    series_buffer* b = memory::reserve_tail(buffer_of(block), sizeof(cell));
    std::memcpy(b->cells_rw() + i, &c, sizeof c);
  }
  return block;
}

TEST_F(Collector, TheCensusChargesEachKindOfRootWithWhatItAloneKeeps) {
  static cell root{type::block, 0, 0, 0};
  add_root_cells(&root);
  root.data2 = make_block_of_strings(4, 1000);
  node_t local = make_block_of_strings(8, 2000);  // only this frame holds it
  scrub_stack();
  set_census(true);
  ::testing::internal::CaptureStderr();
  collect();
  collect_young();
  std::string out = ::testing::internal::GetCapturedStderr();
  set_census(false);
  // The same survivors as without the census.
  EXPECT_EQ(buffer_of(local)->cell_count(), 8u);
  EXPECT_TRUE(holds(buffer_of(root.data2)->cells()[3].data2, std::string(1000, 'x').c_str()));
  unsigned long long from_roots = 0, from_stack = 0, kept = 0;
  unsigned node = 0, depth = 0;
  const char* full = std::strstr(out.c_str(), "kaz: census: full collection");
  ASSERT_NE(full, nullptr) << out;
  ASSERT_EQ(std::sscanf(std::strstr(full, "kept"), "kept %llu bytes from the roots, %llu from the native stack",
                        &from_roots, &from_stack), 2) << out;
  EXPECT_GE(from_roots, 4000u);
  EXPECT_GE(from_stack, 16000u);
  const char* keeper = std::strstr(full, "census:   node");
  ASSERT_NE(keeper, nullptr) << out;
  ASSERT_EQ(std::sscanf(keeper, "census:   node %u, %u bytes below the stack's top, kept %llu bytes",
                        &node, &depth, &kept), 3) << out;
  EXPECT_EQ(node, local);
  EXPECT_GE(kept, 16000u);
  EXPECT_GT(depth, 0u);
  EXPECT_NE(std::strstr(out.c_str(), "kaz: census: minor collection"), nullptr) << out;
  // The heap after the full collection: what it keeps (both blocks, every string) is in use.
  unsigned long long before = 0, after = 0;
  const char* heap = std::strstr(full, "census:   heap:");
  ASSERT_NE(heap, nullptr) << out;
  ASSERT_EQ(std::sscanf(heap, "census:   heap: %llu bytes in use before, %llu after", &before, &after), 2)
      << out;
  EXPECT_GE(after, 4u * 1000 + 8u * 2000);
  EXPECT_GE(before, after);
  remove_root_cells(&root);
}

// A minor collection under the census while only a pointer into a block's cells holds it (its
// node id kept in a global, which the scan does not read): the census names the block.
node_t census_block = 0;
__attribute__((noinline)) std::string census_of_a_pointer() {
  census_block = make_block_of_strings(6, 3000);
  const cell* volatile inside = buffer_of(census_block)->cells() + 2;
  scrub_stack();
  set_census(true);
  ::testing::internal::CaptureStderr();
  collect_young();
  std::string out = ::testing::internal::GetCapturedStderr();
  set_census(false);
  EXPECT_EQ(type_of(inside), type::string);
  return out;
}

TEST_F(Collector, TheCensusNamesABufferThatAPointerOnTheStackKept) {
  std::string out = census_of_a_pointer();
  unsigned node = 0, depth = 0;
  unsigned long long kept = 0;
  const char* keeper = std::strstr(out.c_str(), "census:   a pointer into the buffer of node");
  ASSERT_NE(keeper, nullptr) << out;
  ASSERT_EQ(std::sscanf(keeper,
                        "census:   a pointer into the buffer of node %u, %u bytes below the "
                        "stack's top, kept %llu bytes",
                        &node, &depth, &kept),
            3)
      << out;
  EXPECT_EQ(node, census_block);
  EXPECT_GE(kept, 6u * 3000);  // the block and its strings
  EXPECT_GT(depth, 0u);
}

// A node id made by a call that leaves it in the frame's words, where it stays once the call
// returns (kept in a global, which the scan does not read).
node_t left_below = 0;
__attribute__((noinline)) void make_and_leave_below() {
  volatile node_t words[512];
  left_below = make_string("left below");
  for (auto& w : words) w = left_below;
}

// Collects from a frame whose locals, never written, lie where that call's frame lay.
__attribute__((noinline)) void collect_over_unwritten_locals() {
  volatile node_t unwritten[1024];
  __asm__ volatile("" : : "r"(&unwritten[0]) : "memory");
  collect();
}

TEST_F(Collector, AStackClearedBelowAFrameKeepsNothingThatEarlierCallsLeftThere) {
  scrub_stack();
  make_and_leave_below();
  collect_over_unwritten_locals();
  EXPECT_TRUE(memory::nodes::in_use(left_below));  // the words left there keep it
  make_and_leave_below();
  clear_stack_below();
  collect_over_unwritten_locals();
  EXPECT_FALSE(memory::nodes::in_use(left_below));
}

}  // namespace
}  // namespace kaz::collector
