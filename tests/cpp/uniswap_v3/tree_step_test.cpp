// Stepping along an ordered map's entries in place: the same entries, in the same order,
// as the standard iterator steps, over trees of every shape up to a few levels, ending at
// the map's end after the last entry.
#include <gtest/gtest.h>

#include <iterator>
#include <map>

#include "kvq/uniswap_v3/detail/tree_step.hpp"

namespace kvq::uniswap_v3::detail {
namespace {

TEST(TreeStep, WalksEveryEntryAsTheStandardStepsDo) {
  for (int size = 1; size <= 40; ++size) {
    // Keys inserted rising, falling and from the middle out shape the trees apart.
    for (int shape = 0; shape < 3; ++shape) {
      std::map<int, int> map;
      for (int i = 0; i < size; ++i) {
        const int key = shape == 0 ? i : shape == 1 ? size - i : (i % 2 == 0 ? size + i : size - i);
        map.emplace(key, i);
      }
      const auto& entries = map;
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        EXPECT_EQ(next_entry(it), std::next(it)) << "size " << size << " shape " << shape << " key " << it->first;
        if (it != entries.begin()) {
          EXPECT_EQ(prev_entry(it), std::prev(it)) << "size " << size << " shape " << shape << " key " << it->first;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kvq::uniswap_v3::detail
