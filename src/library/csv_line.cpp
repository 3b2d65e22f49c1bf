// The writing core of to-csv: values formed straight onto the line, quoted where reading them
// back needs it.
#include "library/csv_line.h"

#include <vector>

#include "core/actions.h"
#include "core/block_storage.h"
#include "core/builtin_args.h"
#include "core/series_cell.h"
#include "core/stack.h"
#include "core/string_storage.h"
#include "datatypes/scalar_types.h"
#include "library/routines.h"
#include "runtime/fire.h"

namespace kaz::library::csv {

namespace {

bool needs_quotes(const string::text& t, uint32_t quote, const std::vector<uint32_t>& delimiter) {
  for (uint32_t i = 0; i < t.length; ++i) {
    uint32_t c = t.at(i);
    if (c == quote || c == ' ' || c == '\n' || c == '\r') return true;
    for (uint32_t d : delimiter)
      if (c == d) return true;
  }
  return false;
}

// Appends the text between quote characters, each quote character doubled. The text is read
// again after every append: appending may move its buffer.
void append_quoted(node_t out, const cell* text, uint32_t quote) {
  string::append_code_point(out, quote);
  uint32_t length = string::length_from_head(text);
  uint32_t from = 0;
  for (uint32_t i = 0;; ++i) {
    string::text t = string::text_of(text);
    while (i < length && t.at(i) != quote) ++i;
    cell part = *text;
    series::set_index(&part, series::index_of(&part) + from);
    string::append_string(out, &part, static_cast<int32_t>(i - from));
    if (i == length) break;
    string::append_code_point(out, quote);
    from = i;  // the quote character itself starts the next part: it is written twice
  }
  string::append_code_point(out, quote);
}

}  // namespace

void write_line(cell* a) {
  using a_ = routine_index::csv_line_arg;
  cell* output = builtin::valid_arg(a, a_::output, type::string);
  builtin::valid_arg(a, a_::data, type::block);
  const cell* quote_char = builtin::valid_arg(a, a_::quote, type::char_);
  const cell* delimiter_arg = builtin::arg(a, a_::delimiter);
  std::vector<uint32_t> delimiter;
  if (type_of(delimiter_arg) == type::char_) {
    delimiter.push_back(char_type::code_of(delimiter_arg));
  } else if (type_of(delimiter_arg) == type::string) {
    string::text d = string::text_of(delimiter_arg);
    for (uint32_t i = 0; i < d.length; ++i) delimiter.push_back(d.at(i));
  }
  // No delimiter would glue the values together: refused, as the reader refuses it.
  if (delimiter.empty()) fire(err::script_invalid_arg, delimiter_arg);
  uint32_t quote = char_type::code_of(quote_char);
  // Nor can a delimiter holding a line break or the quote be read back.
  for (uint32_t c : delimiter)
    if (c == '\n' || c == '\r' || c == quote) fire(err::script_invalid_arg, delimiter_arg);
  node_t out = series::node_of(output);
  uint32_t base = stack::index_of(stack::top);
  cell* data = stack::push(builtin::arg(a, a_::data));
  cell* formed = stack::reserve_cell();
  string::make_at(formed, 64);
  uint32_t count = block::length_from_head(data);
  for (uint32_t i = 0; i < count && i < block::length_from_head(data); ++i) {
    if (i > 0) {
      for (uint32_t d : delimiter) string::append_code_point(out, d);
    }
    cell value = block::rs_head(data)[i];
    const cell* text = &value;
    if (type_of(&value) != type::string) {
      string::reset(formed);
      actions::form(&value, formed, nullptr, 0x7FFFFFFF);
      text = formed;
    }
    if (needs_quotes(string::text_of(text), quote, delimiter)) {
      append_quoted(out, text, quote);
    } else {
      string::append_string(out, text);
    }
  }
  string::append_code_point(out, '\n');
  stack::top = stack::at_index(base);
}

}  // namespace kaz::library::csv
