#pragma once
// The pool that represents a token pair best, for the Python provider: the pair's
// pools by the two token addresses, those whose addresses and symbols match the pair
// in either orientation, the one with the largest value locked, and its fee tier.
#include <expected>
#include <string_view>

#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

// A map of six entries: "spot" (the two symbols as passed), "pool_address",
// "fee_tier" (the pool's fee tier in percent times 0.01), "TVL", "protocol_name"
// and "calibration_param"; a non-finite number is written as the integer 0.
// Addresses match by their 20 bytes, whatever the letter case they are written in.
std::expected<serial::Value, sim::SimulatorError> get_pool_info(const TessarulConfig& config, std::string_view token0,
                                                                std::string_view token1,
                                                                std::string_view token0_address,
                                                                std::string_view token1_address);

}  // namespace kvq::market_data
