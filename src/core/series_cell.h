// What other layers read of a series cell (block!, paren!, the path family, hash!, the string
// family, binary!, vector!, image!): data1 the head index in units, data2 the buffer's node.
#pragma once

#include <cstdint>

#include "memory/series.h"
#include "runtime/cell.h"

namespace kaz::series {

inline node_t node_of(const cell* s) { return s->data2; }
inline uint32_t index_of(const cell* s) { return s->data1; }
inline void set_index(cell* s, uint32_t index) { s->data1 = index; }
// Moves the head by `by` units (the caller keeps it at or after the start).
inline void shift_index(cell* s, int32_t by) { s->data1 += static_cast<uint32_t>(by); }
// The word each datatype uses for itself (hash!: its table, vector!: its element type, image!:
// its size; map! keeps its table there too).
inline uint32_t extra_of(const cell* s) { return s->data3; }
// A series value of the datatype over the buffer's node, its head at the index.
inline cell make(uint32_t type_id, node_t node, uint32_t index = 0, uint32_t extra = 0) {
  return cell{type_id, index, node, extra};
}

}  // namespace kaz::series
