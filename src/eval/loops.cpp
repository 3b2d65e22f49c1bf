// The loops' own work (eval/loops.h): what the loop natives and the loop of operations share.
#include "eval/loops.h"

#include <cmath>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/series_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "core/words.h"
#include "datatypes/map.h"
#include "datatypes/series_common.h"
#include "datatypes/simple_types.h"
#include "eval/interpreter.h"
#include "runtime/fire.h"

namespace kaz::interp::loops {

// An integer! is answered as it is. Any other value is read as a double, truncated toward zero and
// written back into `c` as an integer!, so later reads of the argument see the integer.
int32_t count_of(cell* c) {
  if (type_of(c) == type::integer) return integer_type::value_of(c);
  double d = get_double(c);
  // The bounds lie one past each end of the int32 range, so truncation still fits: -2147483648.9
  // passes and becomes -2147483648, while 2147483648.0 and NaN raise overflow.
  if (std::isnan(d) || d >= 2147483648.0 || d <= -2147483649.0) fire(err::math_overflow);
  int32_t n = static_cast<int32_t>(d);
  *c = integer_type::make(n);
  return n;
}

int32_t series_remaining(const cell* s) {
  uint32_t t = type_of(s);
  if (is_any_block(t)) return block::rs_length(s);
  if (t == type::map) return -1;
  // Non-block series are measured in elements of the buffer's unit size, with a zero unit counted
  // as one byte. For example, 10 used bytes of unit 2 at index 3 leave 2.
  series_buffer* b = memory::buffer_of(kaz::series::node_of(s));
  uint32_t unit = b->unit() ? b->unit() : 1;
  int64_t len = int64_t(b->used_bytes() / unit) - int64_t(kaz::series::index_of(s));
  // An index past the tail gives 0, not a negative count.
  return len < 0 ? 0 : static_cast<int32_t>(len);
}

uint32_t words_per_step(const cell* words_arg) {
  if (type_of(words_arg) != type::block) return 1;
  int32_t len = block::rs_length(words_arg);
  // An empty block is refused, with a copy of the words block in the error.
  if (len <= 0) {
    cell w = *words_arg;
    fire(err::script_invalid_arg, &w);
  }
  return static_cast<uint32_t>(len);
}

namespace {

// The value at offset k from a series' index: a block's cell, else the pick action's answer.
void series_value_at(const cell* s, uint32_t k, cell* out) {
  uint32_t t = type_of(s);
  if (is_any_block(t)) {
    // Past a block's tail the word gets none. Other series go through their pick action at the
    // 1-based position k + 1, handed a copy of the series cell.
    if (static_cast<int32_t>(k) < block::rs_length(s)) {
      *out = *(block::rs_head(s) + k);
    } else {
      out->header = type::none;
    }
    return;
  }
  const action_row& row = registry::row(t);
  if (!row.pick) actions::unsupported(s, slot::pick);
  cell copy = *s;
  const cell* r = row.pick(&copy, static_cast<int32_t>(k + 1), nullptr);
  *out = *r;
}

}  // namespace

void set_words_from(cell* words_arg, const cell* series, uint32_t n) {
  if (type_of(words_arg) == type::block) {
    // Word i takes the value at offset i, so `n` must not exceed the block's length; foreach_start
    // makes `n` that length. Any element that is not a word, set-word, get-word or lit-word
    // raises.
    for (uint32_t i = 0; i < n; ++i) {
      const cell* w = block::rs_head(words_arg) + i;
      uint32_t wt = type_of(w);
      if (!(wt == type::word || wt == type::set_word || wt == type::get_word ||
            wt == type::lit_word))
        fire(err::script_invalid_arg, w);
      cell v;
      series_value_at(series, i, &v);
      cell word = *(block::rs_head(words_arg) + i);
      context::set_value(&word, &v);
    }
  } else {
    cell v;
    series_value_at(series, 0, &v);
    context::set_value(words_arg, &v);
  }
}

uint32_t foreach_start(const cell* words_arg, const cell* series) {
  uint32_t n = words_per_step(words_arg);
  if (type_of(series) == type::map) {
    // A map needs a block of exactly two words, one for the key and one for the value.
    if (type_of(words_arg) != type::block || n != 2) {
      cell w = *words_arg;
      fire(err::script_invalid_arg, &w);
    }
  }
  return n;
}

bool foreach_step(cell* pos, uint32_t n, bool is_map, flow& f) {
  cell at = *pos;
  cell words = pos[1];
  f = flow::normal;
  if (is_map) {
    // Pairs removed from the map are skipped; the position moves past what was read.
    bool more = true;
    f = catching_exits([&] { more = map::foreach_next(&words, &at, n); });
    // Break, return, throw and other exits leave the loop running so that `ends` settles them.
    if (f != flow::normal && f != flow::continue_) return true;  // (the loop's to take)
    if (!more) {
      if (f == flow::continue_) {  // (a continued round's value, then the end)
        stack::arguments->header = type::unset;
        stack::top = stack::arguments + 1;
        f = flow::normal;
      }
      return false;
    }
    *pos = at;  // foreach_next moved its position on
    return true;
  }
  // The words are set from `at`, the copy taken before the shift. The position has therefore
  // already moved on when a handler's status comes back in `f`.
  if (series_remaining(&at) <= 0) return false;
  kaz::series::shift_index(pos, int32_t(n));
  f = catching_exits([&] { set_words_from(&words, &at, n); });
  return true;
}

void forall_start(const cell* word, const cell* start) {
  uint32_t t = type_of(start);
  if (t == type::unset) {
    cell w = *word;
    fire(err::script_no_value, &w);
  }
  // Only these series types are accepted. The error names forall, the datatype given and its
  // argument `word`.
  if (!(is_any_block(t) || is_any_string(t) || t == type::binary || t == type::vector ||
        t == type::image)) {
    cell name;
    words::global_word(words::sym.forall, &name);
    cell dt = datatype_type::make(t);
    cell w = word::make_unbound(type::word, symbol::make("word"));  // its argument, not the word given
    fire(err::script_expect_arg, &name, &dt, &w);
  }
}

flow forall_next(const cell* word_in, const cell* start) {
  cell word = *word_in;
  cell now = *context::get_value(&word);
  // The body may have moved the word within its series, but not to another series node or another
  // type.
  if (kaz::series::node_of(&now) != kaz::series::node_of(start) ||
      type_of(&now) != type_of(start))
    fire(err::script_bad_loop_series, &now);
  kaz::series::shift_index(&now, 1);
  // The index moves one position from the word's current value, not from `start`.
  return catching_exits([&] { context::set_value(&word, &now); });
}

}  // namespace kaz::interp::loops
