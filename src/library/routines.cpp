// The library's routines: C++ entries declared from Kaz (04-routines.kaz, 11-predicates.kaz and
// the codecs) by their number in the routines table; the rows are in routines.def.
#include "library/routines.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/error.h"
#include "core/function.h"
#include "core/object.h"
#include "core/registry.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/typeset.h"
#include "core/word.h"
#include "datatypes/binary.h"
#include "datatypes/float.h"
#include "datatypes/handle.h"
#include "datatypes/image.h"
#include "datatypes/integer.h"
#include "datatypes/simple_types.h"
#include "datatypes/string_actions.h"
#include "datatypes/tuple.h"
#include "eval/trace.h"
#include "library/csv_line.h"
#include "library/csv_scan.h"
#include "library/json_emit.h"
#include "library/json_scan.h"
#include "library/lexer_settings.h"
#include "library/weak_relations.h"
#include "loader/kazbin_routines.h"
#include "loader/lexer_transcode.h"
#include "memory/collector.h"
#include "natives/natives.h"
#include "platform/clipboard.h"
#include "platform/files.h"
#include "platform/image_io.h"
#include "platform/os_info.h"
#include "runtime/build_info.h"
#include "runtime/fire.h"
#include "runtime/os_environment.h"
#include "runtime/runtime_error.h"
#include "runtime/runtime_record.h"

namespace kaz::library {

namespace {

using builtin::arg;
using builtin::expect;
using builtin::logic_arg;
using builtin::set_integer;
using builtin::set_logic;
using builtin::set_unset;
using natives::same_ordinal;

void quit_return(cell* a) {
  sysrt::on_exit();
  std::exit(integer_type::value_of(a) & 255);
}

void set_quiet(cell* a) {
  using a_ = routine_index::set_quiet_arg;
  cell* w = arg(a, a_::word);
  expect(is_any_word(type_of(w)), w, a_::word);
  cell word = *w;
  cell value = *arg(a, a_::value);
  context::set_value(&word, &value, false);
  *a = value;
}

void set_slot_quiet(cell* a) {
  using a_ = routine_index::set_slot_quiet_arg;
  cell* series = arg(a, a_::series);
  uint32_t t = type_of(series);
  expect(t == type::block || t == type::paren || is_any_path(t), series, a_::series);
  if (block::rs_length(series) > 0) *block::rs_head_rw(series) = *arg(a, a_::value);
  *a = *arg(a, a_::value);
}

// The three shift routines read their arguments at the same places.
static_assert(same_ordinal({routine_index::shift_right_arg::data,
                            routine_index::shift_left_arg::data,
                            routine_index::shift_logical_arg::data}) &&
              same_ordinal({routine_index::shift_right_arg::bits,
                            routine_index::shift_left_arg::bits,
                            routine_index::shift_logical_arg::bits}));
void shift(cell* a, int mode) {
  using a_ = routine_index::shift_right_arg;
  int32_t data = integer_type::value_of(arg(a, a_::data));
  int32_t bits = integer_type::value_of(arg(a, a_::bits));
  uint32_t b = bits < 0 ? 0 : bits > 31 ? 32 : static_cast<uint32_t>(bits);
  int32_t r;
  switch (mode) {
    case 0:  // arithmetic right
      r = b >= 32 ? (data < 0 ? -1 : 0) : data >> b;
      break;
    case 1:  // left
      r = b >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data) << b);
      break;
    default:  // logical right
      r = b >= 32 ? 0 : static_cast<int32_t>(static_cast<uint32_t>(data) >> b);
      break;
  }
  set_integer(a, r);
}
void shift_right(cell* a) { shift(a, 0); }
void shift_left(cell* a) { shift(a, 1); }
void shift_logical(cell* a) { shift(a, 2); }

void last_lf_q(cell* a) { set_logic(a, natives::last_line_end()); }

void get_current_dir(cell* a) {
  std::string path;
  if (!sysrt::get_current_dir(path)) path = "/";
  if (path.empty() || path.back() != '/') path += '/';
  string::make_at(a, static_cast<uint32_t>(path.size() + 1));
  string::append_utf8(series::node_of(a), path);
}

void set_current_dir(cell* a) {
  std::string path;
  if (!files::os_path(a, path) || !sysrt::set_current_dir(path)) fire(err::access_cannot_open, a);
  *a = *a;
}

void create_dir(cell* a) {
  if (!files::make_dir(a) && errno != EEXIST) fire(err::access_no_create, a);
  set_unset(a);
}

void exists_q(cell* a) { set_logic(a, files::exists_q(a)); }

// The system's description: name, arch, version (3 bytes) and build, in that order.
void os_info(cell* a) {
  system_info::description d = system_info::describe();
  // Built on the stack, where the collector sees it (a routine without arguments has its
  // result slot above the stack's top).
  uint32_t base = stack::index_of(stack::top);
  cell* info = stack::reserve_cell();
  object::make_empty_at(info, 4);
  cell* v = stack::reserve_cell();
  string::make_at(v, static_cast<uint32_t>(d.name.size() + 1));
  string::append_utf8(series::node_of(v), d.name);
  context::put_word_value(object::context_of(info), symbol::make("name"), v);
  context::intern_global(symbol::make(d.arch), v);
  context::put_word_value(object::context_of(info), symbol::make("arch"), v);
  tuple_type::init_cell(v, d.version, 3);
  context::put_word_value(object::context_of(info), symbol::make("version"), v);
  *v = integer_type::make(d.build);
  context::put_word_value(object::context_of(info), symbol::make("build"), v);
  *a = *info;
  stack::top = stack::at_index(base);
}

// as-color, as-ipv4 and as-rgba refuse the first negative component.
void check_components(cell* a, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) builtin::integer_at_least(arg(a, i), 0);
}

void as_color(cell* a) {
  using a_ = routine_index::as_color_arg;
  check_components(a, a_::argument_count);
  uint8_t bytes[3] = {static_cast<uint8_t>(integer_type::value_of(arg(a, a_::r))),
                      static_cast<uint8_t>(integer_type::value_of(arg(a, a_::g))),
                      static_cast<uint8_t>(integer_type::value_of(arg(a, a_::b)))};
  tuple_type::init_cell(a, bytes, 3);
}

// The bytes, lowest first, of the 32-bit word a | b << 8 | c << 16 | d << 24: a component above
// 255 carries into the next byte.
void as_ipv4(cell* a) {
  check_components(a, 4);
  uint32_t word = 0;
  for (uint32_t i = 0; i < 4; ++i) word |= static_cast<uint32_t>(integer_type::value_of(arg(a, i))) << (8 * i);
  uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                      static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  tuple_type::init_cell(a, bytes, 4);
}

// Characters of the UTF-8 bytes from start's position to pos's, both in start's buffer: the
// bytes that begin a character (none of the form 10xxxxxx).
void count_chars(cell* a) {
  using a_ = routine_index::count_chars_arg;
  const cell* start = arg(a, a_::start);
  series_buffer* buf = binary::buffer_of(start);
  uint32_t size = buf->used_bytes();
  uint32_t from = std::min(series::index_of(start), size);
  uint32_t to = std::min(series::index_of(arg(a, a_::pos)), size);
  int32_t n = 0;
  for (const uint8_t* p = buf->head() + from; p < buf->head() + to; ++p) n += (*p & 0xC0) != 0x80;
  set_integer(a, n);
}

// replace/all's text case: the new text for the caller to change in, or none when nothing
// matched or the series was rewritten itself.
void replace_all_text(cell* a) {
  using a_ = routine_index::replace_all_text_arg;
  bool case_ = logic_type::value_of(arg(a, a_::case_q)) != 0;
  cell* out = arg(a, a_::case_q);  // read already: it takes a new text
  if (string_type::replace_all_text(arg(a, a_::series), arg(a, a_::pattern), arg(a, a_::value),
                                    case_, out))
    *a = *out;
  else
    *a = none_type::make();
}

void collect_calls(cell* a) { stack::collect_calls(a); }

void read_clipboard(cell* a) { clipboard::read(a); }
void write_clipboard(cell* a) { set_logic(a, clipboard::write(a)); }

// The cells on the stack when it was called: below the result slot the call took for it.
void stack_size_q(cell* a) { set_integer(a, static_cast<int32_t>(stack::index_of(a))); }

void pick_stack(cell* a) {
  int32_t idx = integer_type::value_of(a);
  int32_t size = static_cast<int32_t>(stack::top - stack::bottom);
  if (idx > 0 && idx < size) {
    *a = *(stack::bottom + (idx - 1));
    // (a first call's copy read there is its field's from now on)
    if (type_of(a) == type::function) function::keep_taken_copy(a);
  } else
    a->header = type::none;
}

void frame_index_q(cell* a) {
  set_integer(a, static_cast<int32_t>(stack::arguments - stack::bottom));
}

// Whether the code that called the library is traced (library functions themselves run untraced).
void tracing_q(cell* a) { set_logic(a, trace::traced()); }

// `trace true` and `trace false` inside a traced evaluation resume and pause its events; with no
// callback installed nothing changes.
void set_tracing(cell* a) {
  trace::switch_to(logic_arg(a, routine_index::set_tracing_arg::on_q));
  set_unset(a);
}

// The process arguments as a block of strings, the program first.
void command_args(cell* a) {
  int n = sysrt::runtime.argc;
  block::init_cell(a, n > 0 ? static_cast<uint32_t>(n) : 1);
  for (int i = 0; i < n && sysrt::runtime.argv[i]; ++i) {
    std::string_view text = sysrt::runtime.argv[i];
    cell s;
    string::make_at(&s, static_cast<uint32_t>(text.size() + 1));
    files::append_os_name(series::node_of(&s), text);
    block::append_copy(a, &s);
  }
}

void null_handle(cell* a) { handle_type::init_cell(a, 0, handle_type::class_::null); }

// The build's data: [built commit branch tag ahead date message], built and date as text for
// the library to load, the commit and tag as words, none for what the build did not record.
void build_info_block(cell* a) {
  block::init_cell(a, 7);
  auto text = [a](std::string_view t) {
    cell v = none_type::make();
    if (!t.empty()) {
      string::make_at(&v, static_cast<uint32_t>(t.size() + 1));
      string::append_utf8(series::node_of(&v), t);
    }
    block::append_copy(a, &v);
  };
  auto word = [a](std::string_view t) {
    cell v = none_type::make();
    if (!t.empty()) v = word::make_unbound(type::word, symbol::make(t));
    block::append_copy(a, &v);
  };
  // __DATE__ is "Mmm dd yyyy" (the day padded with a space), __TIME__ "hh:mm:ss".
  std::string built = build_info::built;
  std::string when;
  if (built.size() >= 20) {
    std::string day = built.substr(4, 2);
    if (day[0] == ' ') day.erase(0, 1);
    when = day + "-" + built.substr(0, 3) + "-" + built.substr(7, 4) + "/" + built.substr(12, 8);
  }
  text(when);
  word(build_info::commit);
  text(build_info::branch);
  word(build_info::tag);
  cell ahead = integer_type::make(std::atoi(build_info::ahead));
  block::append_copy(a, &ahead);
  text(build_info::date);
  text(build_info::message);
}

void write_stdout(cell* a) {
  cell data = *a;
  files::write_value(nullptr, &data, nullptr, nullptr, false, false, false);
  set_unset(a);
}

// Type predicates: a datatype, or the typeset a global word holds at call time.
template <uint32_t T>
void is_type(cell* a) {
  set_logic(a, type_of(a) == T);
}

// The typeset is the global word's value at each call. The word's slot in the global context
// is found once: words are never removed from a context, so the slot never moves.
constexpr uint32_t no_slot = UINT32_MAX;
[[gnu::noinline, gnu::cold]] void find_slot(uint32_t& slot, const char* word) {
  cell w;
  context::intern_global(symbol::make(word), &w);
  slot = word::index_of(&w);
}
inline void in_typeset(cell* a, uint32_t& slot, const char* word) {
  if (slot == no_slot) [[unlikely]] find_slot(slot, word);
  const cell* ts = context::values(context::global) + slot;
  set_logic(a, type_of(ts) == type::typeset && typeset::has(ts, type_of(a)));
}

#define KAZ_TYPESET_PREDICATE(cname, word) \
  void cname(cell* a) {                    \
    static uint32_t slot = no_slot;         \
    in_typeset(a, slot, word);              \
  }
KAZ_TYPESET_PREDICATE(any_list_q, "any-list!")
KAZ_TYPESET_PREDICATE(any_block_q, "any-block!")
KAZ_TYPESET_PREDICATE(any_function_q, "any-function!")
KAZ_TYPESET_PREDICATE(any_object_q, "any-object!")
KAZ_TYPESET_PREDICATE(any_path_q, "any-path!")
KAZ_TYPESET_PREDICATE(any_string_q, "any-string!")
KAZ_TYPESET_PREDICATE(any_word_q, "any-word!")
KAZ_TYPESET_PREDICATE(series_q, "series!")
KAZ_TYPESET_PREDICATE(number_q, "number!")
KAZ_TYPESET_PREDICATE(immediate_q, "immediate!")
KAZ_TYPESET_PREDICATE(scalar_q, "scalar!")
KAZ_TYPESET_PREDICATE(all_word_q, "all-word!")
KAZ_TYPESET_PREDICATE(any_point_q, "any-point!")
KAZ_TYPESET_PREDICATE(planar_q, "planar!")
#undef KAZ_TYPESET_PREDICATE

// Whether the caller runs under the interpreter: an interpreted frame below the routine's own.
void interpreted_q(cell* a) {
  bool found = false;
  for (call_frame* f = stack::frame_top - 2; f >= stack::frame_bottom; --f) {
    if (f->header & frame_flag::interpreted) {
      found = true;
      break;
    }
  }
  set_logic(a, found);
}

void gc_active_q(cell* a) { set_logic(a, collector::active()); }
void gc_series_cycles(cell* a) { set_integer(a, static_cast<int32_t>(collector::stats().cycles)); }
void gc_nodes_cycles(cell* a) {
  set_integer(a, static_cast<int32_t>(collector::stats().node_moves));
}

void set_float_options(cell* a) {
  float_type::pretty_print_q = !(type_of(a) == type::none || (type_of(a) == type::logic && logic_type::value_of(a) != 1));
  set_unset(a);
}

// The object over the global context (class -1), also the global context's owner.
void system_words(cell* a) {
  *a = object::make(context::global, 0xFFFFFFFF);
  *context::owner_cell_rw(context::global) = *a;
}

// system/catalog/errors: the catalogue the runtime raises and forms errors from (one object per
// category: code, type, then one field per id holding its message template).
void error_catalog(cell* a) { *a = *error::catalog(); }

// The folder for cached files: $XDG_CACHE_HOME/kaz/, else ~/.cache/kaz/ (not created here).
void cache_dir(cell* a) {
  std::string dir;
  if (!sysrt::get_env("XDG_CACHE_HOME", dir) || dir.empty() || dir[0] != '/') {
    std::string home;
    if (!sysrt::get_env("HOME", home) || home.empty()) home = "/tmp";
    dir = home + (home.back() == '/' ? "" : "/") + ".cache";
  }
  if (dir.back() != '/') dir += '/';
  dir += "kaz/";
  string::make_at(a, static_cast<uint32_t>(dir.size() + 1));
  string::append_utf8(series::node_of(a), dir);
  set_type(a, type::file);
}

// The image codecs' encode (img where) in each format, and their shared decode (data).
template <uint32_t format>
void image_encode(cell* a) {
  image_os::encode_value(a, format, a);
}
void image_decode(cell* a) { image_os::decode_value(a, a); }

}  // namespace

void init_routines() {
  using routine_numbers::own;
  static const function::routine_row rows[] = {
#define ROUTINE(number, name, entry, word, arity, result) \
  {routine_index::name, entry, word, arity, routine_index::name##_words, result},
#include "library/routines.def"
#undef ROUTINE
  };
  function::register_routines(rows);
  // The datatype and typeset predicates read their argument's type (and a global typeset).
  for (uint32_t i = routine_index::bitset_q; i <= routine_index::planar_q; ++i)
    function::mark_routine_pure(i);
  install_lexer_settings();
}

}  // namespace kaz::library
