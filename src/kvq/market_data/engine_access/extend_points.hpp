#pragma once
// How a historical spot series takes a completed prefetch window: the points are
// appended, the series is put in block order (already ordered series stay as they
// are, equal blocks keep their order) and only the first point of each block stays.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <iterator>
#include <vector>

namespace kvq::market_data {

template <class Point>
  requires requires(const Point& p) {
    { p.block_number } -> std::convertible_to<std::uint64_t>;
  }
void extend_points(std::vector<Point>& series, std::vector<Point> points) {
  series.insert(series.end(), std::make_move_iterator(points.begin()), std::make_move_iterator(points.end()));
  const auto by_block = [](const Point& a, const Point& b) { return a.block_number < b.block_number; };
  if (!std::is_sorted(series.begin(), series.end(), by_block)) std::stable_sort(series.begin(), series.end(), by_block);
  const auto same_block = [](const Point& a, const Point& b) { return a.block_number == b.block_number; };
  series.erase(std::unique(series.begin(), series.end(), same_block), series.end());
}

}  // namespace kvq::market_data
