/*
 * Draws a random 32-bit id for a mismatch and derives from it a path beside the cache file.
 */
#include "kvq/market_data/cache/verify.hpp"

#include <random>

#include <fmt/format.h>

namespace kvq::market_data {

std::uint32_t next_mismatch_id() {
  // One generator per thread, so no lock is needed.
  thread_local std::mt19937 random{std::random_device{}()};
  return static_cast<std::uint32_t>(random());
}

std::string mismatch_base_path(const std::string& cache_path, std::uint32_t id) {
  return fmt::format("{}.mismatch_{:08X}", cache_path, id);
}

}  // namespace kvq::market_data
