// The library's top level: the Kaz source files built into the executable, evaluated in order
// at start-up after the runtime exists.
#pragma once

#include <span>
#include <string_view>

#include "runtime/cell.h"

namespace kaz::library {

// Defines `make` (every later definition uses it), then loads and evaluates the files of each
// folder (a source path prefix, such as "src/library/") in turn, each folder's in name order,
// and seals the library. The start-up spine names the folders: the library's and those of the
// layers above it. An error raised here is printed and ends the process (exit code -2).
void run_top_level(std::span<const std::string_view> folders);

// Binds the block's words (deeply) that name the library's private helpers to them: the words
// its source files' headers list under `Private:`, kept out of the global context.
void bind_private(const cell* block);

}  // namespace kaz::library
