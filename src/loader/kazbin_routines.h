// The KAZBIN codec's routines (`encode*` and `decode` of system/codecs/kazbin), rows of the
// library's routines table (library/routines.def).
#pragma once

#include "runtime/cell.h"

namespace kaz::kazbin {

// encode*: data [any-type!] compact? [logic!] -> binary!
void encode_star(cell* arguments);
// decode: payload [any-type!] -> the one value, or a block of the values
void decode_payload(cell* arguments);

}  // namespace kaz::kazbin
