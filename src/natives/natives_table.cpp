// The natives table, filled from core/natives.def, and the check that each native's and each
// action's spec in the library's source agrees with its row (core/natives.def, core/actions.def).
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/action_rows.h"
#include "core/block_storage.h"
#include "core/function.h"
#include "core/registry.h"
#include "core/scalar_cell.h"
#include "core/symbol.h"
#include "core/word.h"
#include "natives/natives.h"

namespace kaz::natives {

namespace {

// One list of rows (natives or actions) as the check reads it.
struct spec_rows {
  // Used in problem messages and, with "!" added, as the datatype word a spec must be made with,
  // such as `make native!`.
  const char* kind;  // "native" or "action"
  const native_row* rows;
  // All rows share one flat list of argument words, ended by nullptr; a row's `first_arg` is its
  // offset into this list. The same holds for `refs` and `first_ref`.
  const char* const* args;
  const native_ref_row* refs;
  uint32_t count;
};

// Only ARG lines add entries, in the order they appear in core/natives.def; the NATIVE and REF
// lines expand to nothing here.
const char* const native_args[] = {
#define NATIVE(index, cname, word, arity, result)
#define ARG(native, cname, word) word,
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef ARG
#undef REF
    nullptr};

const native_ref_row native_refs[] = {
#define NATIVE(index, cname, word, arity, result)
#define REF(native, cname, word, arguments) {word, arguments},
#include "core/natives.def"
#undef NATIVE
#undef REF
    {nullptr, 0}};

// The rows in index order, each with its arguments' and refinements' places in their lists.
template <uint32_t N>
struct rows_table {
  native_row rows[N];
};
// The running counters `a` and `r` count the ARG and REF lines read before each NATIVE line, and
// those counts become the row's `first_arg` and `first_ref`. For example, if the first native has
// two ARG lines, the second row gets first_arg 2.
constexpr rows_table<count> make_native_rows() {
  rows_table<count> t{};
  uint32_t n = 0, a = 0, r = 0;
#define NATIVE(index, cname, word, arity, result) \
  t.rows[n++] = native_row{index, word, arity, result, a, r, cname##_ref::refinement_count};
#define ARG(native, cname, word) ++a;
#define REF(native, cname, word, arguments) ++r;
#include "core/natives.def"
#undef NATIVE
#undef ARG
#undef REF
  return t;
}
// Built at compile time, so the rows need no start-up work.
constexpr rows_table<count> native_rows = make_native_rows();

const char* const action_args[] = {
#define ACTION(n, cname, word, form, arity, result)
#define ACTION_ARG(action, cname, word) word,
#include "core/actions.def"
#undef ACTION
#undef ACTION_ARG
    nullptr};

const native_ref_row action_refs[] = {
#define ACTION(n, cname, word, form, arity, result)
#define ACTION_REF(action, cname, word, arguments) {word, arguments},
#include "core/actions.def"
#undef ACTION
#undef ACTION_REF
    {nullptr, 0}};

// Internal slots (arity -1) have no spec.
constexpr rows_table<slot::count> make_action_rows() {
  rows_table<slot::count> t{};
  uint32_t n = 0, a = 0, r = 0;
// The cast turns an arity of -1 into `internal`, the all-ones value that check_specs and
// check_seen test against.
#define ACTION(index, cname, word, form, arity, result)                                    \
  t.rows[n++] = native_row{index, word, static_cast<uint32_t>(arity), result, a, r,        \
                           actions::cname##_ref::refinement_count};
#define ACTION_ARG(action, cname, word) ++a;
#define ACTION_REF(action, cname, word, arguments) ++r;
#include "core/actions.def"
#undef ACTION
#undef ACTION_ARG
#undef ACTION_REF
  return t;
}
constexpr rows_table<slot::count> action_rows = make_action_rows();
// Marks rows with no spec: an index that points at one is reported, and check_seen never asks for
// one.
constexpr uint32_t internal = static_cast<uint32_t>(-1);

const spec_rows native_list{"native", native_rows.rows, native_args, native_refs, count};
const spec_rows action_list{"action", action_rows.rows, action_args, action_refs, slot::count};

std::string_view spelling_of(const cell* w) { return symbol::spelling(word::symbol_of(w)); }

bool is_word_like(uint32_t t) {
  return t == type::word || t == type::lit_word || t == type::get_word;
}

// The spec's shape as the rows state it.
struct spec_shape {
  std::vector<std::string> arguments;
  std::vector<std::pair<std::string, uint32_t>> refinements;
  std::string result;
};

// Words before the first refinement are arguments, and word-like values after a refinement count
// toward the latest one. A block's words are taken as the result only right after `return:`, and
// any other value ends that state. For example, `[a [integer!] /part n return: [block! none!]]`
// gives arguments (a), /part with 1 argument, and result "block! none!".
spec_shape shape_of(cell spec) {
  spec_shape s;
  bool in_return = false;
  for (int32_t i = 0; i < block::rs_length(&spec); ++i) {
    const cell* v = block::rs_head(&spec) + i;
    uint32_t t = type_of(v);
    if (t == type::block) {
      if (!in_return) continue;
      cell types = *v;
      for (int32_t k = 0; k < block::rs_length(&types); ++k) {
        const cell* w = block::rs_head(&types) + k;
        if (type_of(w) != type::word) continue;
        if (!s.result.empty()) s.result += ' ';
        s.result += spelling_of(w);
      }
      continue;
    }
    if (t == type::set_word && spelling_of(v) == "return") {
      in_return = true;
      continue;
    }
    in_return = false;
    if (t == type::refinement) {
      s.refinements.emplace_back(std::string(spelling_of(v)), 0);
    } else if (is_word_like(t)) {
      if (s.refinements.empty())
        s.arguments.emplace_back(spelling_of(v));
      else
        ++s.refinements.back().second;
    }
  }
  return s;
}

// The example above reads "arity 1 (a), /part(1) return [block! none!]". Two shapes are compared
// as these strings, so argument and refinement order matters.
std::string described(const spec_shape& s) {
  std::string out = "arity " + std::to_string(s.arguments.size()) + " (";
  for (std::size_t k = 0; k < s.arguments.size(); ++k)
    out += (k ? " " : "") + s.arguments[k];
  out += "),";
  for (const auto& [name, arguments] : s.refinements)
    out += " /" + name + "(" + std::to_string(arguments) + ")";
  out += " return [" + s.result + "]";
  return out;
}

}  // namespace

// Each native is registered under its own index from its NATIVE line; the argument and refinement
// lines play no part in this.
void init() {
#define NATIVE(index, cname, word, arity, result) function::register_native(index, cname);
#define REF(native, cname, word, arguments)
#include "core/natives.def"
#undef NATIVE
#undef REF
  install_quiet_math();
  install_quiet_tests();
}

namespace {

// Looks for the pattern `name: make native! [spec index]` (or `action!`); `i + 3 < n` keeps all
// four cells within the block. `seen` is indexed by index minus 1 and must hold list.count flags.
void check_specs(const spec_rows& list, const cell* code_in, std::string& problems, bool* seen) {
  std::string made = std::string(list.kind) + "!";
  cell code = *code_in;
  int32_t n = block::rs_length(&code);
  for (int32_t i = 0; i + 3 < n; ++i) {
    const cell* v = block::rs_head(&code) + i;
    if (type_of(v) != type::set_word || type_of(v + 1) != type::word ||
        spelling_of(v + 1) != "make" || type_of(v + 2) != type::word ||
        spelling_of(v + 2) != made || type_of(v + 3) != type::block)
      continue;
    std::string word(spelling_of(v));
    cell body = v[3];
    const cell* b = block::rs_head(&body);
    // The body must be exactly a spec block followed by an integer index.
    if (block::rs_length(&body) != 2 || type_of(b) != type::block ||
        type_of(b + 1) != type::integer) {
      problems += word + ": not [spec index]\n";
      continue;
    }
    int32_t index = integer_type::value_of(b + 1);
    // The index is 1-based; 0, negative values, values past the count, and internal rows are all
    // rejected before any row is read.
    if (index < 1 || static_cast<uint32_t>(index) > list.count ||
        list.rows[index - 1].arity == internal) {
      problems += word + ": index " + std::to_string(index) + " is no " + list.kind + "'s row\n";
      continue;
    }
    const native_row& row = list.rows[index - 1];
    // A repeated index is reported but still checked against its row.
    if (seen[index - 1]) problems += word + ": index " + std::to_string(index) + " made twice\n";
    seen[index - 1] = true;
    spec_shape want;
    for (uint32_t k = 0; k < row.arity; ++k)
      want.arguments.emplace_back(list.args[row.first_arg + k]);
    for (uint32_t k = 0; k < row.ref_count; ++k) {
      const native_ref_row& r = list.refs[row.first_ref + k];
      want.refinements.emplace_back(r.word, r.arguments);
    }
    want.result = row.result;
    spec_shape got = shape_of(b[0]);
    // A mismatch in either the set-word's name or the spec's shape reports both shapes side by
    // side.
    if (word != row.word || described(got) != described(want)) {
      problems += std::string(list.kind) + " " + std::to_string(index) + ": the spec of " + word +
                  " has " + described(got) + "; its row " + row.word + " has " +
                  described(want) + "\n";
    }
  }
}

// Meant to run after every source has passed through check_specs with the same `seen` array;
// otherwise rows made elsewhere are reported missing.
void check_seen(const spec_rows& list, const bool* seen, std::string& problems) {
  for (uint32_t i = 0; i < list.count; ++i)
    if (!seen[i] && list.rows[i].arity != internal)
      problems += std::string(list.kind) + " " + list.rows[i].word + ": no spec made it\n";
}

}  // namespace

// The native and action checks differ only in the list they pass, so each needs its own `seen`
// array sized to that list.
void check_native_specs(const cell* code, std::string& problems, bool* seen) {
  check_specs(native_list, code, problems, seen);
}
void check_all_seen(const bool* seen, std::string& problems) {
  check_seen(native_list, seen, problems);
}
void check_action_specs(const cell* code, std::string& problems, bool* seen) {
  check_specs(action_list, code, problems, seen);
}
void check_all_actions_seen(const bool* seen, std::string& problems) {
  check_seen(action_list, seen, problems);
}

}  // namespace kaz::natives
