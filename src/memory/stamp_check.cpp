// The stamp checker behind KAZ_STAMP_VERIFY: blocks remembered with their stamps and hashes.
#include "memory/stamp_check.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "memory/murmur3.h"

namespace kaz::memory::stamp_check {

namespace {

// On only when the variable's first character is '1', so any value starting with '1' turns it on
// and anything else (or no variable) leaves it off.
bool from_environment() {
  const char* v = std::getenv("KAZ_STAMP_VERIFY");
  return v && v[0] == '1';
}

// What a node looked like when last checked: its buffer's stamp, the stamp epoch at that time, and
// the hash of its contents then.
struct seen {
  uint32_t stamp;
  uint32_t epoch;
  uint32_t hash;
};

// A function-local static, so the table is built at its first use.
std::unordered_map<node_t, seen>& remembered() {
  static std::unordered_map<node_t, seen> table;
  return table;
}

// The hash covers the used bytes from the head, plus the offset and tail, so moving the head or
// the tail alone also changes it.
uint32_t contents_hash(const series_buffer* s) {
  uint32_t h = hashtable::murmur3(s->head(), s->used_bytes(), 0x5EED);
  return hashtable::mix32(h ^ hashtable::mix32(s->offset) ^ (uint32_t(s->tail) << 1));
}

// Compares and renews one record; false when the buffer changed under its old stamp.
bool renew(node_t node, seen& r) {
  const series_buffer* s = buffer_of(node);
  uint32_t h = contents_hash(s);
  // A different hash is a fault only when both stamp and epoch are unchanged; a new stamp or a new
  // epoch accepts any contents.
  bool same_stamp = r.stamp == s->stamp && r.epoch == stamp_epoch();
  bool sound = !same_stamp || r.hash == h;
  r = seen{s->stamp, stamp_epoch(), h};
  return sound;
}

[[noreturn]] void fail(node_t node) {
  std::fprintf(stderr, "*** stamp check: node %u changed without a new stamp (%u)\n", node,
               buffer_of(node)->stamp);
  std::abort();
}

}  // namespace

bool on = from_environment();

void check(node_t node) {
  // A node seen for the first time is only recorded, with nothing to compare against.
  auto [it, added] = remembered().try_emplace(node, seen{0, 0, 0});
  if (added) {
    const series_buffer* s = buffer_of(node);
    it->second = seen{s->stamp, stamp_epoch(), contents_hash(s)};
    return;
  }
  if (!renew(node, it->second)) fail(node);
}

void after_collection(bool renumbered) {
  auto& table = remembered();
  // After renumbering, the ids in the table may name other buffers, so all records are dropped
  // rather than compared.
  if (renumbered) {
    table.clear();
    return;
  }
  for (auto it = table.begin(); it != table.end();) {
    // Records of nodes no longer valid are dropped; every surviving record is compared and
    // renewed.
    if (!valid_node(it->first)) {
      it = table.erase(it);
      continue;
    }
    if (!renew(it->first, it->second)) fail(it->first);
    ++it;
  }
}

}  // namespace kaz::memory::stamp_check
