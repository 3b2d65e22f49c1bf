// The scalar cells every layer meets, read and made: integer! (data2 the value), logic! (data1
// the truth), char! (data2 the code point), datatype! (data1 the id), none! and unset!. Core
// makes them too (its error objects, contexts and result writers), so their makers live here;
// their datatypes' headers include this one.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/cell.h"

namespace kaz {

namespace integer_type {
inline int32_t value_of(const cell* c) { return static_cast<int32_t>(c->data2); }
// An integer! cell.
constexpr cell make(int32_t v) { return cell{type::integer, 0, static_cast<uint32_t>(v), 0}; }
// An integer! written whole, as make() makes it (two stores).
inline void put(cell* c, int32_t v) {
  const uint64_t head = type::integer, value = static_cast<uint32_t>(v);
  std::memcpy(c, &head, sizeof head);
  std::memcpy(&c->data2, &value, sizeof value);
}
// Makes the cell an integer! (the header's flag bits stay).
inline cell* init_cell(cell* c, int32_t v) {
  set_type(c, type::integer);
  c->data2 = static_cast<uint32_t>(v);
  return c;
}
}  // namespace integer_type

namespace logic_type {
inline uint32_t value_of(const cell* v) { return v->data1; }
constexpr cell make(bool value) { return cell{type::logic, value ? 1u : 0u, 0, 0}; }
// A logic! written into c.
inline void make_at(cell* c, bool value) { *c = make(value); }
}  // namespace logic_type

namespace char_type {
inline uint32_t code_of(const cell* c) { return c->data2; }  // the code point
constexpr cell make(uint32_t code) { return cell{type::char_, 0, code, 0}; }  // a char! cell
}  // namespace char_type

namespace datatype_type {
inline uint32_t id_of(const cell* d) { return d->data1; }  // the datatype's id
constexpr cell make(uint32_t id) { return cell{type::datatype_, id, 0, 0}; }  // a datatype! cell
}  // namespace datatype_type

namespace unset_type {
constexpr cell make() { return cell{type::unset, 0, 0, 0}; }  // an unset! cell
}  // namespace unset_type

namespace none_type {
constexpr cell make() { return cell{type::none, 0, 0, 0}; }  // a none! cell
inline void make_at(cell* c) { *c = make(); }            // a none! written into c
}  // namespace none_type

}  // namespace kaz
