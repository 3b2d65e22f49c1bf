// The lexer's open-series markers: records kept in its value buffer, not values of any datatype.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz::lexer::marker {

/*
 * A series still open sits in the buffer as a marker cell ahead of its values: a triple! header
 * (with the new-line bit of the opener), data1 the buffer index of the enclosing marker
 * (no_open: none), data2 the series' datatype in bits 0-15 and its comma count above, data3 the
 * opener's offset in the input.
 */
inline cell make(uint32_t outer, uint32_t type_id, uint32_t opener_offset, bool new_line) {
  return cell{type::triple | (new_line ? new_line_flag : 0), outer, type_id, opener_offset};
}
inline uint32_t outer_of(const cell* m) { return m->data1; }
inline uint32_t kind_of(const cell* m) { return m->data2 & 0xFFFF; }
inline uint32_t commas_of(const cell* m) { return m->data2 >> 16; }
inline void set_kind(cell* m, uint32_t type_id, uint32_t commas) {
  m->data2 = type_id | (commas << 16);
}
inline uint32_t opener_offset_of(const cell* m) { return m->data3; }

}  // namespace kaz::lexer::marker
