// The markers the datatypes register: after start-up every type whose cells can hold a node has
// one (a forgotten registration would free live data), types of one layout share one, and no
// other type has any.
#include <string>
#include <vector>

#include "../support/session.h"
#include "core/registry.h"
#include "memory/collector.h"

namespace kaz::collector {
namespace {

// The types whose cells hold nodes, by payload layout.
const std::vector<std::vector<uint32_t>> layouts = {
    {type::block, type::paren, type::path, type::lit_path, type::set_path, type::get_path},
    {type::string, type::file, type::url, type::tag, type::email, type::ref},
    {type::binary, type::bitset, type::vector},
    {type::symbol},
    {type::word, type::set_word, type::lit_word, type::get_word, type::refinement},
    {type::context},
    {type::native, type::action, type::op},
    {type::function, type::routine},
    {type::object, type::error, type::port},
    {type::map, type::hash},
    {type::handle},
    {type::image},
    {type::event},
    {type::stand_in},
};

std::string name_of(uint32_t t) {
  const char* name = registry::name(t);
  return name && *name ? name : "type " + std::to_string(t);
}

TEST(TypeMarkers, EveryTypeThatHoldsANodeHasItsLayoutsMarker) {
  testing::boot();
  bool listed[256] = {};
  for (const std::vector<uint32_t>& layout : layouts) {
    type_marker shared = get_type_marker(layout.front());
    EXPECT_NE(shared, nullptr) << name_of(layout.front());
    for (uint32_t t : layout) {
      EXPECT_EQ(get_type_marker(t), shared) << name_of(t);
      listed[t] = true;
    }
  }
  for (uint32_t t = 0; t < 256; ++t) {
    if (listed[t]) continue;
    EXPECT_EQ(get_type_marker(t), nullptr) << name_of(t);
  }
}

}  // namespace
}  // namespace kaz::collector
