// What other layers read of the scalar cells every layer meets: integer! (data2 the value),
// logic! (data1 the truth), char! (data2 the code point) and datatype! (data1 the id), and the
// integer! and logic! builders core's result writers need (core/builtin_args.h). Their
// datatypes' headers include this one; the other builders stay there.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz {

namespace integer_type {
inline int32_t value_of(const cell* c) { return static_cast<int32_t>(c->data2); }
// Makes the cell an integer! (the header's flag bits stay).
inline cell* init_cell(cell* c, int32_t v) {
  set_type(c, type::integer);
  c->data2 = static_cast<uint32_t>(v);
  return c;
}
}  // namespace integer_type

namespace logic_type {
inline uint32_t value_of(const cell* v) { return v->data1; }
// A logic! written into c.
inline void make_at(cell* c, bool value) { *c = cell{type::logic, value ? 1u : 0u, 0, 0}; }
}  // namespace logic_type

namespace char_type {
inline uint32_t code_of(const cell* c) { return c->data2; }  // the code point
}  // namespace char_type

namespace datatype_type {
inline uint32_t id_of(const cell* d) { return d->data1; }  // the datatype's id
}  // namespace datatype_type

}  // namespace kaz
