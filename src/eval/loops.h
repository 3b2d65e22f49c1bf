// The loops' own work, shared by the loop natives (the interpreter's way) and the evaluator's
// loop of operations: counts, the series a loop walks, the words it sets each round, and what a
// round's status does to the loop.
#pragma once

#include <cstdint>

#include "core/stack.h"
#include "runtime/cell.h"

namespace kaz::interp::loops {

// A count argument: integer!, or float! truncated toward zero (written back as the integer);
// out of range raises overflow.
int32_t count_of(cell* c);

// The number of positions of a series from its index to its tail (-1 for a map!).
int32_t series_remaining(const cell* s);

// How many values one step of foreach or remove-each takes: one for a word, one for each word of
// a block (an empty block is refused).
uint32_t words_per_step(const cell* words_arg);

// Sets a block of words (or one word) from consecutive values of a series (`n` of them).
void set_words_from(cell* words_arg, const cell* series, uint32_t n);

// What an iteration's status does to the loop in the open loop frame: answers true when the
// loop must end, with `out` the status to pass on (normal for break).
[[gnu::always_inline]] inline bool ends(flow f, flow& out) {
  out = flow::normal;
  switch (f) {
    case flow::normal:
      return false;
    case flow::continue_:  // the iteration's value is unset!
      stack::arguments->header = type::unset;
      stack::top = stack::arguments + 1;
      return false;
    case flow::break_:
      *stack::arguments = stack::flow_value;
      stack::top = stack::arguments + 1;
      return true;
    default:
      out = f;
      return true;
  }
}

// foreach's checks before its frame opens (its words, a map's two words): the values it takes
// a step.
uint32_t foreach_start(const cell* words_arg, const cell* series);
// One step of foreach, its position cell at `pos` and its words at `pos[1]`: false at the end;
// else the position moved on and the words set, a handler's status answered in `f` (the
// loop's to take as its body's).
bool foreach_step(cell* pos, uint32_t n, bool is_map, flow& f);

// forall's check of its word's series before its frame opens (raises what the native raises).
void forall_start(const cell* word, const cell* start);
// forall's step after a round: the word's series one further (raises where the body made it
// another series); a handler's status in the answer.
flow forall_next(const cell* word, const cell* start);

}  // namespace kaz::interp::loops
