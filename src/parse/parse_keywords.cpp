// The keywords of the parse dialect, recognised by symbol whatever the spelling's case.
#include <vector>

#include "core/symbol.h"
#include "core/word.h"
#include "parse/parse_internal.h"

namespace kaz::parse {

namespace {

// In the order of kw, from bar on.
const char* const names[] = {"|",      "skip",  "any",   "some",    "opt",    "while",
                             "to",     "thru",  "end",   "none",    "fail",   "break",
                             "reject", "not",   "ahead", "quote",   "if",     "case",
                             "copy",   "set",   "into",  "remove",  "insert", "change",
                             "collect", "keep", "only",  "pick",    "after"};
static_assert(sizeof(names) / sizeof(names[0]) == uint32_t(kw::count_) - 1);

// Keyword by symbol id, filled as spellings are met: every case variant of a keyword is one.
std::vector<uint8_t> by_symbol;

// Publishes the table for the inline look-up after it changed size.
void publish() {
  keyword_table::entries = by_symbol.data();
  keyword_table::size = uint32_t(by_symbol.size());
}

}  // namespace

namespace keyword_table {
const uint8_t* entries = nullptr;
uint32_t size = 0;
}  // namespace keyword_table

void init_keywords() {
  for (uint32_t k = 1; k < uint32_t(kw::count_); ++k) {
    uint32_t id = symbol::resolve(symbol::make(names[k - 1]));
    if (id >= by_symbol.size()) by_symbol.resize(id + 1, keyword_table::unknown);
    by_symbol[id] = uint8_t(k);
  }
  publish();
}

// A spelling met for the first time is looked up by its canonical symbol, then remembered.
kw keyword_table::learn(uint32_t id) {
  uint32_t canonical = symbol::resolve(id);
  uint8_t k = canonical < by_symbol.size() && by_symbol[canonical] != keyword_table::unknown
                  ? by_symbol[canonical]
                  : 0;
  if (id >= by_symbol.size()) by_symbol.resize(id + 1, keyword_table::unknown);
  by_symbol[id] = k;
  publish();
  return kw(k);
}

}  // namespace kaz::parse
