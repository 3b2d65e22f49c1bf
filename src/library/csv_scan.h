// The scanning core of load-csv: comma-separated text to records of strings, the routine
// `_scan-csv` of 51-csv.kaz (routines.def).
#pragma once

#include <cstdint>

#include "runtime/cell.h"

namespace kaz::library::csv {

/*
 * _scan-csv: data [string!] delimiter [char! string!] quote [char!] out [block!] flat [logic!]
 * header [logic!] strict [logic!] ignore-empty [logic!] -> integer!.
 * Appends the records of the text to `out`: one block of strings per line, or, with flat, the
 * strings themselves. A line break at the very end starts no further record. Answers 0, or -1
 * when strict and a line has another number of values than the first (the header line, with
 * header, not counted), or the line number of a quoted value that is not closed or that is
 * followed by anything but a delimiter or a line break.
 */
void scan(cell* arguments);

}  // namespace kaz::library::csv
