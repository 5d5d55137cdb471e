#pragma once
// Verification of a live result against the stored reference: the two are equal when
// their compact JSON texts are; otherwise a pair of records is left beside the cache
// file ("{cache file}.mismatch_XXXXXXXX.ref.json" and ".call.json"), and the random
// id that names them is returned.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/panic.hpp"
#include "kvq/market_data/cache/cache_file.hpp"

namespace kvq::market_data {

// The next value of this thread's generator, seeded from the system's entropy.
std::uint32_t next_mismatch_id();

// "{cache_path}.mismatch_{:08X}" — the base of both records.
std::string mismatch_base_path(const std::string& cache_path, std::uint32_t id);

template <class T>
std::optional<std::uint32_t> verify_against_reference(std::string_view call_text, const std::string& cache_path,
                                                      const T& reference, const T& live) {
  const auto compact = [](const T& value) {
    auto text = serial::to_json(value);
    if (!text) panic("to_string should not fail");
    return std::move(*text);
  };
  if (compact(reference) == compact(live)) return std::nullopt;
  const std::uint32_t id = next_mismatch_id();
  const std::string base = mismatch_base_path(cache_path, id);
  write_cache_file(call_text, base + ".ref.json", 0, reference, CacheFormat::JSON);
  write_cache_file(call_text, base + ".call.json", 0, live, CacheFormat::JSON);
  return id;
}

}  // namespace kvq::market_data
