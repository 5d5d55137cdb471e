// The look-up that starts where the last one ended steps along the tree's links as the
// map's iterators do, whatever shape the tree has taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"

namespace kvq::uniswap_v3::detail {
namespace {

using Map = std::map<std::int32_t, std::int32_t>;

// Maps of 1 to 40 keys, inserted rising, falling and shuffled: the tree is
// rebalanced differently each way, so every kind of step (down a subtree, up past the
// root, to and from the ends) is taken somewhere.
std::vector<Map> shaped_maps() {
  std::vector<Map> maps;
  std::mt19937 random(7);
  for (std::int32_t size = 1; size <= 40; ++size) {
    std::vector<std::int32_t> keys(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i) keys[static_cast<std::size_t>(i)] = i;
    for (int order = 0; order < 3; ++order) {
      if (order == 1) std::ranges::reverse(keys);
      if (order == 2) std::ranges::shuffle(keys, random);
      Map map;
      for (const std::int32_t key : keys) map.emplace(key, -key);
      maps.push_back(std::move(map));
    }
  }
  return maps;
}

TEST(NearbyFind, StepsAsTheMapsIteratorsDo) {
  for (const Map& map : shaped_maps()) {
    for (auto it = map.begin(); it != map.end(); ++it) {
      EXPECT_EQ(step_forward(it), std::next(it)) << "size " << map.size() << ", from " << it->first;
      if (it != map.begin()) {
        EXPECT_EQ(step_back(it), std::prev(it)) << "size " << map.size() << ", from " << it->first;
      }
    }
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3::detail
