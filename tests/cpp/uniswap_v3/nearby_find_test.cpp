// The look-up that starts where the last one ended finds what the map's own search
// finds, from any cursor, whatever shape the tree has taken. Built a second time with
// the library's checked iterators (tests/cpp/uniswap_v3/CMakeLists.txt), which catch a
// step off the map or a stale cursor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "kvq/base/expects.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"

namespace kvq::uniswap_v3::detail {
namespace {

using Map = std::map<std::int32_t, std::int32_t>;

// Maps of 1 to 40 even keys, inserted rising, falling and shuffled: the tree is
// rebalanced differently each way, so every kind of step (down a subtree, up past the
// root, to and from the ends) is taken somewhere.
std::vector<Map> shaped_maps() {
  std::vector<Map> maps;
  std::mt19937 random(7);
  for (std::int32_t size = 1; size <= 40; ++size) {
    std::vector<std::int32_t> keys(static_cast<std::size_t>(size));
    for (std::int32_t i = 0; i < size; ++i) keys[static_cast<std::size_t>(i)] = 2 * i;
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

// Every cursor (each entry and the end), every key present and between and beyond them.
template <class Find>
void expect_found_as_the_map_finds(Find find) {
  for (const Map& map : shaped_maps()) {
    std::vector<Map::const_iterator> cursors{map.end()};
    for (auto it = map.begin(); it != map.end(); ++it) cursors.push_back(it);
    const auto last = static_cast<std::int32_t>(2 * map.size());
    for (const auto& cursor : cursors) {
      for (std::int32_t key = -1; key <= last; ++key) {
        auto at = cursor;
        const std::int32_t* found = find(map, at, key);
        const auto expected = map.find(key);
        const std::string where = "size " + std::to_string(map.size()) + ", key " + std::to_string(key);
        if (expected == map.end()) {
          EXPECT_EQ(found, nullptr) << where;
          EXPECT_EQ(at, cursor) << where;  // a key not found leaves the cursor where it was
        } else {
          EXPECT_EQ(found, &expected->second) << where;
          EXPECT_EQ(at, expected) << where;
        }
      }
    }
  }
}

TEST(NearbyFind, FindsWhatTheMapFindsFromAnyCursor) {
  expect_found_as_the_map_finds(
      [](const Map& map, Map::const_iterator& at, std::int32_t key) { return find_nearby(map, at, key); });
}

TEST(NearbyFind, FindsBesideInEitherDirectionWhatTheMapFinds) {
  expect_found_as_the_map_finds(
      [](const Map& map, Map::const_iterator& at, std::int32_t key) { return find_beside<true>(map, at, key); });
  expect_found_as_the_map_finds(
      [](const Map& map, Map::const_iterator& at, std::int32_t key) { return find_beside<false>(map, at, key); });
}

TEST(NearbyFind, ACursorIntoAnotherMapStopsTheRunInCheckedBuilds) {
  if (!kPreconditionsChecked) GTEST_SKIP() << "preconditions are compiled out in this build";
#ifdef _GLIBCXX_DEBUG
  GTEST_SKIP() << "the library's checked iterators stop a comparison across maps first";
#endif
  const Map map{{0, 0}, {2, -2}};
  const Map other{{0, 0}, {2, -2}};
  auto at = other.begin();
  EXPECT_THROW(find_nearby(map, at, 2), Panic);
  EXPECT_THROW(find_beside<true>(map, at, 2), Panic);
}

}  // namespace
}  // namespace kvq::uniswap_v3::detail
