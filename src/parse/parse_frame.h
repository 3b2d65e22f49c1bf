// The records of the parse engine's rule stack: its three-cell frames and the information cell
// a command frame starts with. They are records, not values of their cells' datatypes: their
// fields are read and written only through the names here.
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz::parse {

/*
 * The rule stack is a block of frames of three cells each, pushed while rules nest; the
 * engine tells the two kinds apart by the type of the top cell:
 *   block frame:   [0] none!   (data1: the enclosing block frame's first cell)
 *                  [1] triple! (rule position in the block, input position and length at entry)
 *                  [2] block!  the rule block
 *   command frame: [0] triple! (per command: counts, an attempt position, collect target...)
 *                      or, for copy and set, the word
 *                  [1] triple! (argument position, input position and length at the start)
 *                  [2] pair!   (command code, option flag; data1: activity at the start)
 * Rule positions are absolute cell indexes of the rule block. The stack holds only cells, so
 * the collector keeps every rule block and word alive, and a paren that runs parse again works
 * above this call's frames.
 */
constexpr uint32_t frame_cells = 3;

namespace frame {

// [0] of a block frame, naming the enclosing block frame.
constexpr cell block_head(uint32_t outer) { return cell{type::none, outer, 0, 0}; }
inline uint32_t outer_of(const cell* f) { return f[0].data1; }

// [1] of both kinds: the rule (block frame) or argument (command frame) position, and the
// input position and length when the frame began (a repetition renews them per iteration).
constexpr cell positions(int32_t pos, uint32_t input, uint32_t length) {
  return cell{type::triple, uint32_t(pos), input, length};
}
inline int32_t rule_pos(const cell* f) { return int32_t(f[1].data1); }
inline void set_rule_pos(cell* f, int32_t pos) { f[1].data1 = uint32_t(pos); }
inline uint32_t start(const cell* f) { return f[1].data2; }
inline uint32_t start_length(const cell* f) { return f[1].data3; }

// [2] of a command frame.
constexpr cell command_cell(uint32_t activity, int32_t command, int32_t option) {
  return cell{type::pair, activity, uint32_t(command), uint32_t(option)};
}
inline uint32_t activity(const cell* f) { return f[2].data1; }
inline int32_t command(const cell* f) { return int32_t(f[2].data2); }
inline int32_t option(const cell* f) { return int32_t(f[2].data3); }

// A repetition's next iteration: its count, and where and with what activity it starts.
inline void renew_iteration(cell* f, int32_t count, uint32_t input, uint32_t length,
                            uint32_t activity) {
  f[0].data3 = uint32_t(count);
  f[1].data2 = input;
  f[1].data3 = length;
  f[2].data1 = activity;
}

}  // namespace frame

// [0] of a command frame, per command.
namespace info {

// Commands that keep nothing of their own.
constexpr cell empty() { return cell{type::triple, 0, 0, 0}; }
// Repetitions: the bounds (max -1: none) and the iterations done.
constexpr cell counts(int32_t min, int32_t max) {
  return cell{type::triple, uint32_t(min), uint32_t(max), 0};
}
inline int32_t min_of(const cell* i) { return int32_t(i->data1); }
inline int32_t max_of(const cell* i) { return int32_t(i->data2); }
inline int32_t count_of(const cell* i) { return int32_t(i->data3); }
// to and thru: the input position being tried.
constexpr cell attempt(uint32_t at) { return cell{type::triple, at, 0, 0}; }
inline uint32_t attempt_of(const cell* i) { return i->data1; }
inline void set_attempt(cell* i, uint32_t at) { i->data1 = at; }
// case: the operation in force before it.
constexpr cell previous_op(int32_t op) { return cell{type::triple, uint32_t(op), 0, 0}; }
inline int32_t previous_op_of(const cell* i) { return int32_t(i->data1); }
// collect: its stack index, its target kind and the enclosing collect's stack index.
constexpr cell collect(uint32_t at, uint32_t kind, uint32_t outer) {
  return cell{type::triple, at, kind, outer};
}
inline uint32_t collect_at(const cell* i) { return i->data1; }
inline uint32_t collect_kind(const cell* i) { return i->data2; }
inline uint32_t collect_outer(const cell* i) { return i->data3; }

}  // namespace info

}  // namespace kaz::parse
