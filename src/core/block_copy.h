// The deep copy of a block that hands each cell it does not copy to a visitor.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/block_storage.h"
#include "core/stack.h"
#include "memory/cycle_guard.h"
#include "runtime/fire.h"

namespace kaz::block {

// Copies the cells of `source_in` from its head into `target`, a new block of its datatype.
inline void copy_shallow_into(cell* target, const cell* source_in) {
  cell source = *source_in;
  uint32_t count = length_from_head(&source);
  target->header = type::unset;
  target->data1 = 0;
  target->data2 = memory::alloc_cells(count ? count : 1);
  target->data3 = 0;
  if (count) {
    series_buffer* to = buffer_of(target);
    std::memcpy(to->cells_rw(), buffer_of(&source)->cells() + source.data1, size_t(count) * 16);
    to->tail = to->offset + count * 16;
  }
  target->header = type_of(&source);
}

/*
 * copy_shallow_into, then the blocks inside the copy (and, with `paths`, its parens and paths)
 * copied the same way, their headers (new-line markers included) kept. Every other cell of the
 * copies is handed to `visit` (a cell* it may change in place; it must not allocate). A source
 * that holds itself raises internal no-cycle. Copies in the making are kept on the evaluation
 * stack.
 */
template <class Visit>
void copy_deep_into(cell* target, const cell* source_in, bool paths, const Visit& visit) {
  cell source = *source_in;
  copy_shallow_into(target, &source);
  uint32_t count = absolute_length(target);
  cycle_guard guard(source.data2);
  if (!guard.entered()) {
    cycle_stack::reset();
    fire(err::internal_no_cycle);
  }
  // The copy's cells are read again after each nested copy: it allocates, so they may move.
  cell* cells = buffer_of(target)->cells_rw();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t t = type_of(cells + i);
    if (t != type::block && !(paths && (t == type::paren || is_any_path(t)))) {
      visit(cells + i);
      continue;
    }
    cell nested = cells[i];
    cell* copy = stack::reserve_cell();
    copy_deep_into(copy, &nested, paths, visit);
    cell made = *copy;
    made.header = nested.header;  // the new-line marker and other flags stay
    buffer_of(target)->cells_rw()[i] = made;
    cells = buffer_of(target)->cells_rw();
    stack::drop_values(1);
  }
}

}  // namespace kaz::block
