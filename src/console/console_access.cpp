// Fields of the system object and of system/console by name, printing values as `print` does,
// and calls of the console's Kaz functions.
#include "console/console_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/context.h"
#include "core/object.h"
#include "core/series_cell.h"
#include "core/string_storage.h"
#include "core/symbol.h"
#include "core/word.h"
#include "eval/interpreter.h"
#include "library/library.h"
#include "loader/lexer_transcode.h"
#include "memory/collector.h"
#include "runtime/output_hooks.h"
#include "runtime/runtime_error.h"

namespace kaz::console {

// Answers the value cell at the index the symbol has in the object's context; a negative index
// means the context holds no such word, so the answer is null.
const cell* object_field(const cell* object, std::string_view name) {
  if (!object || type_of(object) != type::object) return nullptr;
  int32_t i = context::find_symbol(object::context_of(object), symbol::make(name), true);
  return i < 0 ? nullptr : context::values(object::context_of(object)) + i;
}

cell* object_field_rw(const cell* object, std::string_view name) {
  if (!object || type_of(object) != type::object) return nullptr;
  int32_t i = context::find_symbol(object::context_of(object), symbol::make(name), true);
  return i < 0 ? nullptr : context::values_rw(object::context_of(object)) + i;
}

const cell* system_field(std::string_view name) {
  cell w;
  // The global word `system` is looked up on every call, so a reassigned `system` is followed;
  // when its value is no object, object_field answers null.
  context::intern_global(symbol::make("system"), &w);
  return object_field(context::get_value(&w), name);
}

cell* system_field_rw(std::string_view name) {
  cell w;
  context::intern_global(symbol::make("system"), &w);
  return object_field_rw(context::get_value(&w), name);
}

// A missing or non-object `system/<outer>` gives null, because object_field checks its argument
// before any lookup.
const cell* system_field(std::string_view outer, std::string_view name) {
  return object_field(system_field(outer), name);
}

cell* system_field_rw(std::string_view outer, std::string_view name) {
  return object_field_rw(system_field(outer), name);
}

void print_value(const cell* value) {
  cell text = *value;
  cell* held = nullptr;
  // A string prints as it stands. Any other value is formed into a new string pushed on the stack,
  // which keeps it reachable while form allocates.
  if (type_of(&text) != type::string) {
    cell buffer;
    string::make_at(&buffer, 16);
    held = stack::push(&buffer);
    actions::form(value, held, nullptr, 0x7FFFFFFF);
    text = *held;
  }
  series_buffer* s = string::buffer_of(&text);
  uint32_t unit = s->unit();
  uint32_t length = string::length_from_head(&text);
  // The view spans the units from the string's index to its tail. For example, unit 2, index 3 and
  // length 5 give a byte offset of 6 and 10 bytes.
  sysrt::unit_text view{s->data() + uint64_t(series::index_of(&text)) * unit, size_t(length) * unit, unit};
  sysrt::call_print_hooks(view, true);
  if (held) stack::top = held;
}

void print_text(std::string_view utf8) {
  cell text;
  string::make_at(&text, static_cast<uint32_t>(utf8.size() + 1));
  // The text stays on the stack while UTF-8 is appended and printed; resetting the top afterwards
  // drops it and anything print_value left.
  cell* held = stack::push(&text);
  string::append_utf8(series::node_of(held), utf8);
  print_value(held);
  stack::top = held;
}

flow call_with_value(std::string_view source, const cell* argument, cell* out) {
  cell* code = stack::reserve_cell();
  lexer::load_text_block(source, code);
  library::bind_private(code);  // the source may name the library's private helpers
  // The argument is appended as the last element, so it is the argument of the function the source
  // names. For example, "system/console/try-do" followed by a block.
  if (argument) block::append_copy(code, argument);
  collector::clear_stack_below();  // start-up's stale words would keep what the code makes
  flow f = interp::do_block(code, out);
  // Resetting the top to the code cell drops everything the load and the evaluation left above it.
  stack::top = code;
  return f;
}

bool is_word(const cell* value, std::string_view spelling) {
  if (type_of(value) != type::word) return false;
  return symbol::resolve(word::symbol_of(value)) == symbol::resolve(symbol::make(spelling));
}

bool read_file_bytes(const std::string& path, std::string& out) {
  // An embedded NUL would cut the path short at c_str, so such a path is refused outright.
  if (path.find('\0') != std::string::npos) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char chunk[65536];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      out.append(chunk, static_cast<size_t>(n));
      continue;
    }
    // A read cut short by a signal is retried. End of file or any other failure closes the file,
    // and only end of file (n == 0) answers true. Bytes are appended to `out` without clearing it
    // first.
    if (n < 0 && errno == EINTR) continue;
    ::close(fd);
    return n == 0;
  }
}

void exit_with(int status) {
  sysrt::on_exit();
  // The print hooks' exit handling runs first. Only the low byte of the status is kept, so 257
  // ends with 1.
  std::exit(status & 255);
}

}  // namespace kaz::console
