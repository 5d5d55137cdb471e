#pragma once
// What a recorded cache holds of the chain's pools, told when a back-test's pool finds
// no entry: the reader's text alone names one file missing from the folder, not the
// pools the folder was recorded for.
#include <optional>
#include <string>

#include "kvq/core/eth_address.hpp"
#include "kvq/market_data/cache/cache_settings.hpp"

namespace kvq::market_data {

// "expected a pool the recorded cache holds: the cache '{folder}' has no entry for the
// pool 0x…; it holds the pool 0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640 (USDC/WETH,
// fee tier 0.05 %)", when the settings only read the cache (`Read`), its folder exists
// and no entry of it answers the pool's information; none otherwise.
std::optional<std::string> recorded_pools_note(const CacheLoggerSettings& settings, const core::EthAddr& pool);

}  // namespace kvq::market_data
