// The datatypes registered as start-up registers them (their action rows and the markers of
// their cells) without the rest of start-up, for tests below the value model that keep cells
// in buffers of their own and collect.
#pragma once

#include "core/registry.h"
#include "runtime/cell.h"

namespace kaz::testing {

inline void register_datatypes() {
  if (!registry::registered(type::block)) registry::init_all();
}

}  // namespace kaz::testing
