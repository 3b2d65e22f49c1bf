// The state of one KAZBIN encode: the symbols met, the references recorded, the output.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/context.h"
#include "core/object.h"
#include "datatypes/map.h"
#include "loader/kazbin_format.h"
#include "memory/node_frames.h"
#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::kazbin {

/*
 * Symbols are numbered in the order they are first met; the string area holds their names,
 * each with a zero byte (and, in the plain layout, zero bytes up to a multiple of 8).
 *
 * References: `positions` and `counter` give the path (indexes from the root) of the value
 * being written. A series or context met for the first time is recorded with its path; met
 * again, it is written as that path. Words, objects and functions of the global context are
 * never recorded. Nothing here allocates collector memory: the node ids stay those of the
 * value being encoded, which its caller keeps alive.
 */
// A growing array written through a cursor into room made ahead (the payload's bytes, the
// recorded paths): a writer asks for the most it may write (`room`), writes through the
// pointer it gets and hands back where it stopped (`done`).
template <class T>
class grow_buffer {
 public:
  grow_buffer() = default;
  grow_buffer(const grow_buffer&) = delete;
  grow_buffer& operator=(const grow_buffer&) = delete;
  ~grow_buffer() { std::free(begin_); }

  const T* data() const { return begin_; }
  size_t size() const { return static_cast<size_t>(at_ - begin_); }
  bool empty() const { return at_ == begin_; }
  void reserve(size_t n) {
    if (n > static_cast<size_t>(end_ - begin_)) grow(n - size());
  }
  T* room(size_t n) {
    if (static_cast<size_t>(end_ - at_) < n) grow(n);
    return at_;
  }
  void done(T* at) { at_ = at; }
  T* limit() const { return end_; }

 private:
  // Room for n more.
  void grow(size_t n) {
    size_t used = size();
    size_t capacity = static_cast<size_t>(end_ - begin_);
    size_t want = std::max({capacity * 2, used + n, size_t(64)});
    auto* items = static_cast<T*>(std::realloc(begin_, want * sizeof(T)));
    if (!items) throw std::bad_alloc();
    begin_ = items;
    at_ = items + used;
    end_ = items + want;
  }

  T* begin_ = nullptr;
  T* at_ = nullptr;
  T* end_ = nullptr;
};
using byte_output = grow_buffer<uint8_t>;

// LEB128 and little-endian int32 at p; each answers the byte after it.
inline uint8_t* put_varint(uint8_t* p, uint32_t v) {
  while (v >= 0x80) {
    *p++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *p++ = static_cast<uint8_t>(v);
  return p;
}
inline uint8_t* put_int32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) *p++ = static_cast<uint8_t>(v >> (8 * k));
  return p;
}

/*
 * Symbols are numbered in the order they are first met; the string area holds their names,
 * each with a zero byte (and, in the plain layout, zero bytes up to a multiple of 8).
 *
 * References: `positions` and `counter` give the path (indexes from the root) of the value
 * being written. A series or context met for the first time is recorded with its path; met
 * again, it is written as that path. Words, objects and functions of the global context are
 * never recorded. Nothing here allocates collector memory: the node ids stay those of the
 * value being encoded, which its caller keeps alive.
 */
struct encoder {
  explicit encoder(bool plain) : plain(plain) {}

  bool plain;
  bool table_apart = false;  // the header leaves the symbol table out (boot images)
  byte_output out;

  std::unordered_map<uint32_t, uint32_t> symbol_index;
  std::vector<uint32_t> offsets;
  std::string area;

  /*
   * node -> start of its path in `paths`, kept as that start plus one (0: not recorded), in
   * pages of 4,096 entries indexed by the node id's high bits and made on first use. Series
   * made one after another have neighbouring ids, so a large block's series share few pages
   * and are found with no hashing or probing.
   */
  class node_table {
   public:
    node_table() = default;
    node_table(const node_table&) = delete;
    node_table& operator=(const node_table&) = delete;
    ~node_table() {
      for (uint32_t* page : pages_) std::free(page);
    }

    uint32_t find(node_t node) const {
      uint32_t i = node >> page_shift;
      if (i >= pages_.size() || !pages_[i]) return 0;
      return pages_[i][node & page_mask];
    }
    // The value of node, or 0 after giving node `value` (not 0).
    uint32_t find_or_add(node_t node, uint32_t value) {
      uint32_t i = node >> page_shift;
      uint32_t* page = i < pages_.size() ? pages_[i] : nullptr;
      if (!page) page = add_page(i);
      uint32_t& entry = page[node & page_mask];
      if (entry) return entry;
      entry = value;
      return 0;
    }

   private:
    static constexpr uint32_t page_shift = 12;
    static constexpr uint32_t page_mask = (1u << page_shift) - 1;
    uint32_t* add_page(uint32_t i);

    std::vector<uint32_t*> pages_;
  } known;
  grow_buffer<uint32_t> paths;                 // count, then the indexes, per recorded node
  // Names recorded as nodes are for what is no node yet (the context of a copy a stand-in
  // stands for): above every node id.
  node_t next_unnamed = first_node_id + (memory::nodes::max_frames << memory::nodes::frame_shift);
  std::vector<uint32_t> positions;
  uint32_t counter = 0;
  uint32_t depth = 0;

  // The table index of a symbol, added on first use.
  uint32_t symbol(uint32_t id);
  // The recorded path of a node (count first), or null.
  const uint32_t* find(node_t node) const {
    uint32_t found = known.find(node);
    return found ? paths.data() + found - 1 : nullptr;
  }
  // The recorded path of a node, or null after recording the node (when not 0) with the path
  // of the value being written.
  [[gnu::always_inline]] const uint32_t* record(node_t node);
  // Opens the level of a value written in full; `leave` closes it.
  void open() {
    if (++depth > max_depth) too_deep();
    positions.push_back(counter);
    counter = 0;
  }
  // The depth check of a level that holds no values (text, binary!...), not opened.
  void check_leaf() const {
    if (depth >= max_depth) too_deep();
  }
  // Opens the level after recording the node (when not 0 and not yet recorded).
  void enter(node_t node) {
    record(node);
    open();
  }
  void leave() {
    --depth;
    counter = positions.back();
    positions.pop_back();
  }
  // Past the value written: the next one of the level.
  void next() { ++counter; }

  void emit_byte(uint8_t b) {
    uint8_t* p = out.room(1);
    *p = b;
    out.done(p + 1);
  }
  void emit_int32(uint32_t v) { out.done(put_int32(out.room(4), v)); }
  void emit_varint(uint32_t v) { out.done(put_varint(out.room(5), v)); }
  void emit_bytes(const uint8_t* p, size_t n) {
    if (!n) return;
    uint8_t* to = out.room(n);
    std::memcpy(to, p, n);
    out.done(to + n);
  }

  // The whole container: header, symbol table and the payload written so far.
  std::vector<uint8_t> container() const;
  // The container without its payload, which follows it.
  std::vector<uint8_t> container_head() const;
  // The symbol table alone: varint count and size, int32 offsets, the names.
  std::vector<uint8_t> table() const;

 private:
  [[noreturn]] static void too_deep();
};

inline const uint32_t* encoder::record(node_t node) {
  if (!node) return nullptr;
  if (uint32_t found = known.find_or_add(node, static_cast<uint32_t>(paths.size()) + 1))
    return paths.data() + found - 1;
  // The path the level opened next gets: the open levels' positions, then the counter.
  size_t n = positions.size();
  uint32_t* p = paths.room(n + 2);
  *p++ = static_cast<uint32_t>(n + 1);
  for (uint32_t at : positions) *p++ = at;
  *p++ = counter;
  paths.done(p);
  return nullptr;
}

// The writers: one value (with its nested values) into the encoder's payload.
void write_compact_value(encoder& e, const cell* value);
void write_plain_value(encoder& e, const cell* value);

}  // namespace kaz::kazbin
