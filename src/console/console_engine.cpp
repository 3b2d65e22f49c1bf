// The console engine: the command line's options, running a script, taking entered lines,
// evaluating them in the console's frames and printing their results.
#include "console/console_engine.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console/console_access.h"
#include "console/console_routines.h"
#include "console/line_editor.h"
#include "core/actions.h"
#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/context.h"
#include "core/error.h"
#include "core/exit_in_flight.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "datatypes/scalar_types.h"
#include "datatypes/simple_types.h"
#include "loader/lexer_hooks.h"
#include "loader/lexer_transcode.h"
#include "memory/char_width.h"
#include "platform/files.h"
#include "runtime/fire.h"
#include "runtime/os_environment.h"
#include "runtime/runtime_record.h"

namespace kaz::console {

namespace {

// Set when the script of the command line could not be read: the console then ends with
// status 1 (or, with --catch, goes on to the prompt).
bool script_failed = false;

// An error reached the console uncaught (raised by a command or the script, or met loading or
// printing one): the session's end of redirected input then gives status 1.
bool uncaught_error = false;
// try-do took a halt: the script run last ends with status 130.
bool halted = false;

// Only these four ASCII characters count as blanks for the command-line text scans below.
bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }


// Text the system gave (arguments, names, directories): bytes that are not UTF-8 are kept.
void make_text(cell* out, std::string_view text, uint32_t type_id = type::string) {
  string::make_at(out, static_cast<uint32_t>(text.size() + 1), type_id);
  files::append_os_name(series::node_of(out), text);
}

void set_word(cell* out, std::string_view spelling) {
  context::intern_global(symbol::make(spelling), out);
}

// Empties a string from its head on.
void clear_string(const cell* s) {
  // Removes from the index to the tail in the same series, so every cell that shares the buffer
  // sees it emptied.
  string::remove_part(series::node_of(s), series::index_of(s), string::length_from_head(s));
}

void print_error_in_flight() {
  cell e = error::in_flight;
  // The error is copied and pushed so it stays reachable while it is formed and printed.
  cell* held = stack::push(&e);
  print_value(held);
  stack::top = held;
}

// Removes n cells at a position from the head of a block.
void remove_cells(const cell* b, uint32_t at, uint32_t n) {
  // Nothing happens when `at` is at or past the end. Otherwise n is clamped to the cells after
  // `at`: with length 5, at 3 and n 4, two cells go. Later cells shift down before the tail moves
  // back.
  uint32_t len = block::length_from_head(b);
  if (at >= len) return;
  if (n > len - at) n = len - at;
  cell* head = block::rs_abs_at_rw(b, series::index_of(b));
  for (uint32_t i = at; i + n < len; ++i) head[i] = head[i + n];
  block::set_tail_at(b, series::index_of(b) + len - n);
}

std::string lowercase(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string argument_text(const cell* args, uint32_t i) {
  const cell* c = block::rs_abs_at(args, series::index_of(args) + i);
  // A non-string argument gives empty text, which the option scans treat as the end of the
  // options.
  if (!is_any_string(type_of(c))) return {};
  cell v = *c;
  return string::to_utf8(&v);
}

// Reads a whole file as UTF-8 text into a new string; raises the access errors of reading.
void read_text_file(const cell* file, cell* out) {
  std::string path = string::to_utf8(file);
  // The errors name the file as text: file! values do not form yet.
  cell name;
  make_text(&name, path);
  std::string bytes;
  if (!read_file_bytes(path, bytes)) fire(err::access_cannot_open, &name);
  std::string_view text(bytes);
  // A leading UTF-8 byte order mark is skipped before the text is appended.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  string::make_at(out, static_cast<uint32_t>(text.size() + 1));
  // A count short of the text's size means the append stopped at bytes that are not UTF-8.
  if (string::append_utf8(series::node_of(out), text) < text.size()) fire(err::access_invalid_utf8, &name);
}

// The length in bytes of the options and the script name at the head of the argument text,
// with the white space after them.
size_t argument_prefix(std::string_view t) {
  // Example: for `--catch "my s.kaz" a`, the scan skips the option, takes the quoted name up to
  // the quote before a blank and skips that blank, answering 19, the byte offset of `a`.
  size_t p = 0;
  auto skip_space = [&] {
    while (p < t.size() && is_space(t[p])) ++p;
  };
  skip_space();
  for (;;) {
    std::string_view sw;
    if (t.substr(p, 2) == "--") {
      size_t j = p + 2;
      while (j < t.size() && !is_space(t[j])) ++j;
      sw = t.substr(p + 2, j - p - 2);
      p = j;
    } else if (t.substr(p, 3) == "\"--") {
      size_t j = t.find('"', p + 3);
      size_t end = j == std::string_view::npos ? t.size() : j;
      sw = t.substr(p + 3, end - p - 3);
      p = j == std::string_view::npos ? t.size() : j + 1;
    } else {
      break;
    }
    skip_space();
    if (sw.empty()) break;  // a lone "--" ends the options
  }
  // The script name: quoted as a whole when the command line quoted it (it held a blank),
  // else up to the next blank; a quote inside an unquoted name is one of its characters.
  if (p < t.size() && t[p] == '"') {
    size_t j = p + 1;
    while (j < t.size() && !(t[j] == '"' && (j + 1 == t.size() || is_space(t[j + 1])))) ++j;
    p = j < t.size() ? j + 1 : t.size();
  } else {
    while (p < t.size() && !is_space(t[p])) ++p;
  }
  skip_space();
  return p;
}

size_t utf8_characters(std::string_view t) {
  size_t n = 0;
  for (char c : t)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

void set_options_path() {
  std::string cwd;
  if (!sysrt::get_current_dir(cwd)) return;
  // The trailing slash makes the current directory usable as a directory file! value.
  if (cwd.empty() || cwd.back() != '/') cwd += '/';
  cell* held = stack::reserve_cell();
  make_text(held, cwd, type::file);
  if (cell* path = system_field_rw("options", "path")) *path = *held;
  stack::top = held;
}

// The script's directory becomes the current one, as change-dir does.
void enter_script_dir(const cell* file) {
  std::string path = string::to_utf8(file);
  size_t slash = path.rfind('/');
  // A script named without a slash, or under "./", leaves the current directory as it is.
  // Otherwise the directory keeps its trailing slash, a failed change raises, and a successful one
  // updates system/options/path.
  if (slash == std::string::npos) return;
  std::string dir = path.substr(0, slash + 1);
  if (dir == "./") return;
  if (!sysrt::set_current_dir(dir)) {
    cell* held = stack::reserve_cell();
    make_text(held, dir, type::file);
    fire(err::access_cannot_open, held);
  }
  set_options_path();
}

bool catch_q() {
  const cell* c = console_field("catch?");
  // A missing field, or one of any type but logic!, counts as false.
  return c && type_of(c) == type::logic && logic_type::value_of(c) != 0;
}

void run_prompt(bool banner) {
  cell r;
  // After a script, or a failed one, the /no-banner form is called, so the banner shows only when
  // no script was given.
  flow f = call_with_value(banner ? "system/console/run" : "system/console/run/no-banner",
                           nullptr, &r);
  (void)f;  // the loop ends only through quit
}

// Where the loaded script's `Kaz` word is (case-sensitive), or -1.
int32_t header_word_index(const cell* code) {
  uint32_t n = block::length_from_head(code);
  // The scan stops one short of the end because the header block must follow the word.
  for (uint32_t i = 0; i + 1 < n; ++i) {
    const cell* c = block::rs_abs_at(code, series::index_of(code) + i);
    if (type_of(c) == type::word && symbol::spelling(word::symbol_of(c)) == "Kaz") return int32_t(i);
  }
  return -1;
}

// Runs the script text; answers false when it could not run or ended in an error.
bool run_script(const cell* source) {
  std::string text = string::to_utf8(source);
  size_t at = std::string::npos;
  // Finds the first "Kaz", optionally followed by "/System", then blanks and '['. Loading starts
  // there, so text before the header, such as a first line starting with "#!", is skipped.
  for (size_t p = text.find("Kaz"); p != std::string::npos; p = text.find("Kaz", p + 1)) {
    size_t q = p + 3;
    if (text.compare(q, 7, "/System") == 0) q += 7;
    while (q < text.size() && is_space(text[q])) ++q;
    if (q < text.size() && text[q] == '[') {
      at = p;
      break;
    }
  }
  if (at == std::string::npos) {
    print_text("*** Error: Kaz header not found!");
    return false;
  }
  cell* code = stack::reserve_cell();
  try {
    lexer::load_text_block(std::string_view(text).substr(at), code);
  } catch (const language_error&) {
    print_error_in_flight();
    return false;
  }
  int32_t k = header_word_index(code);
  const cell* header =
      k < 0 ? nullptr : block::rs_abs_at(code, series::index_of(code) + uint32_t(k) + 1);
  // This catches the case where the loaded code holds no word Kaz followed by a block.
  if (!header || type_of(header) != type::block) {
    print_text(text.find("Kaz/System") != std::string::npos
                   ? "*** Error: contains Kaz/System code which requires compilation!"
                   : "*** Error: not a Kaz program!");
    return false;
  }
  cell expander;
  context::intern_global(symbol::make("expand-directives"), &expander);
  // Directives are expanded only when expand-directives holds something callable. A block result
  // replaces the code, and the header is sought again because expansion can move it.
  if (uint32_t t = type_of(context::get_value(&expander)); t == type::function || t == type::native || t == type::action || t == type::routine) {
    cell expanded;
    if (call_with_value("_expand-script", code, &expanded) != flow::normal) return false;
    if (is_word(&expanded, "halt-request")) return false;  // the error is printed
    if (type_of(&expanded) == type::error) {
      print_value(stack::push(&expanded));
      return false;
    }
    if (type_of(&expanded) == type::block) *code = expanded;
    k = header_word_index(code);
    if (k < 0) return false;
  }
  cell body = *code;
  // The body starts past the header word and its block. With k = 0 it starts at the third cell.
  series::set_index(&body, series::index_of(&body) + uint32_t(k) + 2);
  cell* held = stack::push(&body);
  cell result;
  // try-do's error value is printed, and the run counts as failed, as does any flow but normal.
  flow f = call_with_value("system/console/try-do", held, &result);
  if (f != flow::normal) return false;
  if (type_of(&result) == type::error) {
    cell* r = stack::push(&result);
    print_value(r);
    return false;
  }
  return true;
}

// The marker before a result: system/console/result evaluated under try/all.
void result_marker(cell* out) {
  flow f = call_with_value("_result-marker", nullptr, out);
  // "==" is used when the marker code fails or gives anything but a string.
  if (f != flow::normal || !is_any_string(type_of(out))) make_text(out, "==");
}

// Prints a command's result: molded (a float formed), cut to the console's width.
void print_result(const cell* value) {
  const cell* size = console_field("size");
  // The width is the x of system/console/size, or 80. The limit leaves 3 columns and is at least
  // 1. Asking mold or form for limit + 5 characters lets overlong text show past the limit, so the
  // cut below can see it.
  int32_t width = size && type_of(size) == type::pair ? pair_type::x_of(size) : 80;
  int32_t limit = width - 3;
  if (limit < 1) limit = 1;
  cell* text = stack::reserve_cell();
  string::make_at(text, 64);
  if (type_of(value) == type::float_)
    actions::form(value, text, nullptr, limit + 5);
  else
    actions::mold(value, text, {}, limit + 5, 0);
  // The cut is in terminal cells, not characters: a wide character (CJK, emoji) takes two, so
  // a line of them cut by its character count ran to twice the console's width.
  uint32_t length = string::length_from_head(text);
  uint32_t at = series::index_of(text);
  auto cells = [&](uint32_t i) {
    int w = unicode::char_width(int32_t(string::char_at_absolute(text, at + i)));
    // A negative width, as for a control character, is counted as one cell.
    return w < 0 ? 1 : w;
  };
  int32_t columns = 0;
  // The count stops once it passes the limit, so only the head of a long text is measured.
  for (uint32_t i = 0; i < length && columns <= limit; ++i) columns += cells(i);
  if (columns > limit) {
    const cell* prompt = console_field("prompt");
    int32_t prompt_length =
        prompt && is_any_string(type_of(prompt)) ? int32_t(string::length_from_head(prompt)) : 0;
    // Example: width 80 gives limit 77; with a 3-character prompt, room is 73. A line of two-cell
    // characters then keeps 36 of them (72 cells), because a 37th would need 74.
    int32_t room = limit - prompt_length - 1;
    uint32_t keep = 0;
    for (int32_t used = 0; keep < length && used + cells(keep) <= room; ++keep) used += cells(keep);
    string::remove_part(series::node_of(text), at + keep, length - keep);
    string::append_ascii(series::node_of(text), "...");
  }
  cell* marker = stack::reserve_cell();
  result_marker(marker);
  cell* line = stack::reserve_cell();
  // The capacity covers the marker, the text and 2 more, enough for the space between them.
  string::make_at(line, string::length_from_head(marker) + string::length_from_head(text) + 2);
  string::append_string(series::node_of(line), marker);
  string::append_code_point(series::node_of(line), ' ');
  string::append_string(series::node_of(line), text);
  print_value(line);
}

void set_mode(std::string_view m) {
  cell w;
  // The mode becomes the global word of that spelling, which is the form is_word checks in
  // eval_command.
  set_word(&w, m);
  if (cell* mode = console_field_rw("mode")) *mode = w;
}

void clear_buffer() {
  if (const cell* buffer = console_field("buffer"); buffer && is_any_string(type_of(buffer)))
    clear_string(buffer);
}

constexpr const char* usage_text =
    "Usage: kaz [options] [script [arguments]]\n"
    "Runs the script, or without one starts the prompt (type help there).\n"
    "\n"
    "  --catch        go on to the prompt after the script\n"
    "  --             end the options: the next argument is the script, even if it starts with \"-\"\n"
    "  -h, --help     print this usage and exit\n"
    "  -v, --version  print the version and exit\n"
    "\n"
    "A script is a file that starts with a header, Kaz [...], before its code. Its arguments are\n"
    "in system/options/args (a block of strings) and system/script/args (one string).";

}  // namespace

void answer_options() {
  const cell* sargs = system_field("script", "args");
  const cell* args = system_field("options", "args");
  // Runs only once fill_options has set both fields. The scan stops at the first argument that is
  // no option.
  if (!sargs || type_of(sargs) == type::none || !args || type_of(args) != type::block) return;
  cell list = *args;
  cell* held = stack::push(&list);
  for (uint32_t i = 0, n = block::length_from_head(held); i < n; ++i) {
    std::string s = argument_text(held, i);
    // A lone "-" is a name, and a lone "--" ends the options.
    if (s.size() < 2 || s[0] != '-' || s == "--") break;
    std::string lower = lowercase(s);
    if (lower == "--catch") continue;
    // The short forms match in exact case only; the long forms match in any case.
    if (lower == "--help" || s == "-h") {
      print_text(usage_text);
      exit_with(0);
    }
    if (lower == "--version" || s == "-v") {
      cell r;
      (void)call_with_value("about", nullptr, &r);
      exit_with(0);
    }
    std::fprintf(stderr, "kaz: unknown option: %s\n%s\n", s.c_str(), usage_text);
    exit_with(2);
  }
  stack::top = held;
}

void read_argument(cell* a) {
  none_type::make_at(a);
  script_failed = false;
  const cell* sargs = system_field("script", "args");
  const cell* args = system_field("options", "args");
  if (!sargs || type_of(sargs) == type::none || !args || type_of(args) != type::block) return;
  cell list = *args;
  cell* held = stack::push(&list);
  // Leading "--" arguments are scanned. A "--catch" is removed without advancing i and sets
  // catch?. The scan stops at the first other argument or at the one after "--". For ["--catch",
  // "--", "--y", "a"], the script is "--y" and ["a"] is left.
  uint32_t i = 0;
  while (i < block::length_from_head(held)) {
    std::string s = argument_text(held, i);
    if (s.compare(0, 2, "--") != 0) break;
    if (i > 0 && argument_text(held, i - 1) == "--") break;
    if (lowercase(s) == "--catch") {
      remove_cells(held, i, 1);
      if (cell* c = console_field_rw("catch?")) *c = logic_type::make(true);
      continue;
    }
    ++i;
  }
  // With no argument left, none is answered and the prompt runs.
  if (i >= block::length_from_head(held)) return;
  cell* file = stack::reserve_cell();
  make_text(file, argument_text(held, i), type::file);
  cell* source = stack::reserve_cell();
  try {
    read_text_file(file, source);
    if (cell* script = system_field_rw("options", "script")) *script = *file;
    // Drops the options and the script name, leaving only the script's own arguments in
    // options/args.
    remove_cells(held, 0, i + 1);
    if ((sargs = system_field("script", "args")) && is_any_string(type_of(sargs))) {
      cell text = *sargs;
      std::string t = string::to_utf8(&text);
      // The prefix is measured in bytes on the UTF-8 copy and turned into characters for
      // remove_part, so a script name such as "é.kaz" removes 5 characters, not 6.
      string::remove_part(series::node_of(&text), series::index_of(&text),
                          static_cast<uint32_t>(utf8_characters(t.substr(0, argument_prefix(t)))));
    }
    // The directory changes only after the file is read, so a relative script name was resolved
    // from the starting directory.
    enter_script_dir(file);
  } catch (const language_error&) {
    print_error_in_flight();
    script_failed = true;
    // On a failure the error is printed and `a` is left none, which launch_engine reads together
    // with script_failed.
    stack::top = held;
    return;
  }
  *a = *source;
  stack::top = held;
}

void launch_engine(cell* a) {
  stack::saved_state saved = stack::save();
  cell* source = stack::reserve_cell();
  read_argument(source);
  // With no script, the prompt runs with its banner. A failed script goes on to the prompt only
  // under --catch, marking the session's status as 1; otherwise it ends with status 1.
  if (type_of(source) == type::none) {
    if (!script_failed) {
      run_prompt(true);
    } else if (catch_q()) {
      uncaught_error = true;
      run_prompt(false);
    } else {
      exit_with(1);
    }
  } else {
    halted = false;
    bool ok = run_script(source);
    // note_halt sets halted during try-do, so it is read after the run. With --catch the prompt
    // runs first, and since it ends only through quit, the statuses below apply to runs without
    // it.
    bool stopped = halted;
    uncaught_error = !ok;
    if (catch_q()) run_prompt(false);
    if (!ok) exit_with(1);
    if (stopped) exit_with(130);  // 128 + SIGINT, as a shell reports a run stopped by Ctrl-C
  }
  stack::unwind_to(saved);
  a->header = type::unset;
}

namespace {

// The engine's working fields, made anew when code at the prompt set them to other values: the
// console must go on taking lines (quit among them).
void repair_fields() {
  // Only fields present with the wrong type are replaced. A delimiters field that is not a block
  // becomes an empty block, and a buffer that is not a string becomes an empty string.
  if (const cell* d = console_field("delimiters"); d && type_of(d) != type::block) {
    cell* fresh = stack::reserve_cell();
    block::init_cell(fresh, 10);
    if (cell* field = console_field_rw("delimiters")) *field = *fresh;
    stack::top = fresh;
  }
  if (const cell* b = console_field("buffer"); b && type_of(b) != type::string) {
    cell* fresh = stack::reserve_cell();
    string::make_at(fresh, 256);
    if (cell* field = console_field_rw("buffer")) *field = *fresh;
    stack::top = fresh;
  }
}

}  // namespace

void eval_command(cell* a) {
  cell line = *a;
  cell* held = stack::push(&line);
  a->header = type::unset;
  repair_fields();
  const cell* mode = console_field("mode");
  // Mono means no continuation is pending; a missing mode field counts as mono.
  bool mono = !mode || is_word(mode, "mono");
  // The "q" of Ctrl-C or Ctrl-D quits on a continuation line too: appended to the open input
  // it became part of the code.
  if (terminal::take_quit_key() && !mono) {
    clear_buffer();
    set_mode("mono");
    mono = true;
  }
  if (mono) {
    // At a fresh prompt, delimiters left from an abandoned continuation are emptied.
    if (const cell* d = console_field("delimiters"); d && type_of(d) == type::block)
      block::clear_from_head(d);
  }
  uint32_t length = string::length_from_head(held);
  // An empty line at a fresh prompt does nothing. Within a continuation, it is appended to the
  // buffer as a blank line.
  if (length == 0 && mono) {
    stack::top = held;
    return;
  }
  if (cell* cue = console_field_rw("cue")) none_type::make_at(cue);
  // A line ending in the escape character (code 27) drops the pending input and returns to the
  // fresh prompt.
  if (length > 0 && string::char_at_absolute(held, series::index_of(held) + length - 1) == 27) {
    clear_buffer();
    set_mode("mono");
    print_text("(escape)");
    stack::top = held;
    return;
  }
  const cell* buffer = console_field("buffer");
  if (!buffer) {
    stack::top = held;
    return;
  }
  cell b = *buffer;
  // The copy shares the buffer's series, so the line and its newline grow the field itself.
  string::append_string(series::node_of(&b), held);
  string::append_code_point(series::node_of(&b), '\n');
  cell complete;
  flow f = call_with_value("system/console/check-delimiters", &b, &complete);
  bool ok = f == flow::normal && type_of(&complete) == type::logic && logic_type::value_of(&complete) != 0;
  const cell* d = console_field("delimiters");
  // While delimiters are open, the last one opened becomes the cue, followed by four spaces ("[
  // " for "["), and the mode becomes other. A false or failed check runs the buffer as a command.
  if (ok && d && type_of(d) == type::block && block::rs_length(d) > 0) {
    uint32_t open = 0;
    const cell* last = block::rs_tail(d) - 1;
    if (type_of(last) == type::char_) open = char_type::code_of(last);
    cell* cue = stack::reserve_cell();
    string::make_at(cue, 8);
    string::append_code_point(series::node_of(cue), open);
    string::append_ascii(series::node_of(cue), "    ");
    if (cell* field = console_field_rw("cue")) *field = *cue;
    set_mode("other");
  } else {
    do_command(held);
    set_mode("mono");
    a->header = type::unset;
  }
  stack::top = held;
}

void do_command(cell* a) {
  stack::saved_state saved = stack::save();
  a->header = type::unset;
  const cell* buffer = console_field("buffer");
  // Without a string buffer nothing is loaded, and the buffer is not cleared either.
  if (!buffer || !is_any_string(type_of(buffer))) return;
  cell b = *buffer;
  std::string text = string::to_utf8(&b);
  cell* code = stack::reserve_cell();
  try {
    lexer::load_text_block(text, code);
  } catch (const language_error&) {
    // A load error unwinds the stack, prints the error, marks the session's status as 1 and
    // empties the buffer.
    stack::unwind_to(saved);
    print_error_in_flight();
    uncaught_error = true;
    clear_buffer();
    return;
  }
  if (block::rs_length(code) > 0) {
    cell* result = stack::reserve_cell();
    flow f = call_with_value("system/console/try-do", code, result);
    // An error! value is printed with a blank line after it. An unset result prints nothing. Any
    // other result is printed by print_result, and an error raised while molding it is printed
    // instead.
    if (f == flow::normal) {
      if (type_of(result) == type::error) {
        print_value(result);
        print_text("");
      } else if (type_of(result) != type::unset) {
        try {
          print_result(result);
        } catch (const language_error&) {
          stack::unwind_to(saved);
          print_error_in_flight();
          uncaught_error = true;
        }
      }
    }
  }
  stack::unwind_to(saved);
  // The buffer is emptied after every run, so the next line starts fresh.
  clear_buffer();
}

void note_halt(cell* a) {
  halted = true;
  a->header = type::unset;
}

void note_error(cell* a) {
  uncaught_error = true;
  a->header = type::unset;
}

void session_status(cell* a) { builtin::set_integer(a, uncaught_error ? 1 : 0); }

void transcode_trace(cell* a) {
  using a_ = routine_index::transcode_trace_arg;
  stack::saved_state saved = stack::save();
  cell text = *builtin::arg(a, a_::text);
  // The callback is pushed so it stays reachable for the whole scan.
  cell* callback = stack::push(builtin::arg(a, a_::callback));
  lexer::scan_options options;
  options.trace = callback;
  cell* out = stack::reserve_cell();
  try {
    lexer::transcode(&text, -1, options, out);
    // The loaded value is copied out before unwinding, because `out` lies in the part of the stack
    // that is dropped.
    cell loaded = *out;
    stack::unwind_to(saved);
    *a = loaded;
  } catch (const exit_in_flight& e) {
    stack::unwind_to(saved);
    if (e.status == flow::throw_)
      *a = stack::flow_value;
    else
      a->header = type::unset;
  } catch (const language_error&) {
    stack::unwind_to(saved);
    // The pending error is dropped, so it is not reported again later.
    error::in_flight.header = type::unset;
    set_word(a, "stop");
  }
}

void fill_options(cell* a) {
  a->header = type::unset;
  const sysrt::runtime_record& rt = sysrt::runtime;
  // Each field is filled only while it is still none. The arguments after argv[0] become a block
  // of strings with a capacity of at least 1.
  if (const cell* args = system_field("options", "args"); args && type_of(args) == type::none) {
    cell* list = stack::reserve_cell();
    block::init_cell(list, uint32_t(rt.argc > 1 ? rt.argc : 1));
    for (int i = 1; i < rt.argc; ++i) {
      cell* s = stack::reserve_cell();
      make_text(s, rt.argv[i]);
      block::append_copy(list, s);
      stack::top = s;
    }
    if (cell* field = system_field_rw("options", "args")) *field = *list;
    stack::top = list;
  }
  if (const cell* sargs = system_field("script", "args");
      sargs && type_of(sargs) == type::none && rt.argc > 1) {
    std::string joined;
    for (int i = 1; i < rt.argc; ++i) {
      std::string_view s = rt.argv[i];
      if (i > 1) joined += ' ';
      // Empty arguments and those holding blanks are quoted, the form argument_prefix recognises.
      // For example, argv "--catch", "my s.kaz", "a" joins to `--catch "my s.kaz" a`.
      bool quote = s.empty() || s.find_first_of(" \t\r\n") != std::string_view::npos;
      if (quote) joined += '"';
      joined += s;
      if (quote) joined += '"';
    }
    cell* s = stack::reserve_cell();
    make_text(s, joined);
    if (cell* field = system_field_rw("script", "args")) *field = *s;
    stack::top = s;
  }
  if (const cell* cache = system_field("options", "cache"); cache && type_of(cache) == type::none) {
    std::string dir;
    // XDG_CACHE_HOME is used only when it is absolute, then HOME followed by "/.cache", else /tmp;
    // a trailing slash is added in every case.
    if (const char* x = std::getenv("XDG_CACHE_HOME"); x && *x == '/')
      dir = x;
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
      dir = std::string(h) + "/.cache";
    else
      dir = "/tmp";
    if (dir.back() != '/') dir += '/';
    cell* s = stack::reserve_cell();
    make_text(s, dir, type::file);
    if (cell* field = system_field_rw("options", "cache")) *field = *s;
    stack::top = s;
  }
  // The path is filled from the current directory, the same way enter_script_dir refreshes it.
  if (const cell* path = system_field("options", "path"); path && type_of(path) == type::none)
    set_options_path();
}

}  // namespace kaz::console
