/*
 * Gives the benchmarks a common start instant and a price path in which each price is the previous
 * one times a random factor.
 */
#pragma once
// A reproducible random-walk price series for the benchmarks.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics::bench {

inline const Instant kStart{std::chrono::sys_days(std::chrono::year{2023} / 1 / 1)};

inline std::vector<double> random_walk(std::size_t n) {
  std::mt19937_64 rng(42);
  std::normal_distribution<double> step(0.0003, 0.02);
  std::vector<double> values(n);
  double price = 100.0;
  for (auto& v : values) {
    // Stored before the step, so the first value is exactly 100.
    v = price;
    price *= 1.0 + step(rng);
  }
  return values;
}

}  // namespace kvq::metrics::bench
