#pragma once
// The pool a historical spot oracle follows for a token pair: the pair's pool (by
// symbols) with the largest value locked, described with the fee tier of its pool
// information. Used when an oracle is built from history and when a spot process is
// calibrated from history.
#include <array>
#include <cstdint>
#include <expected>

#include "kvq/core/eth_address.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "kvq/market_data/engine_access/build_lookups.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

enum class CalibrationParam : std::uint8_t { MaxTvl };

struct HistoricalPoolInfo {
  core::TokenSymbol base;   // the pool's token0 symbol: the pool's own order
  core::TokenSymbol quote;  // its token1 symbol
  std::array<core::EthAddr, 2> token_addresses;
  std::array<std::uint8_t, 2> token_decimals{};  // not filled: 0 and 0
  core::EthAddr pool_address;
  BigDecimal fee_tier;
  double tvl = 0;
  CalibrationParam calibration_param = CalibrationParam::MaxTvl;
  bool reversed = false;  // the pool's order is not the requested base/quote
};

// Failures: the calls' own errors (Generic); no pool with a value locked that is a
// number, or no pool information for it: "Spot error: No data source found for pair
// {base/quote}"; the chosen pool lacks a symbol: "Spot error: Pool info missing token
// symbol: Asset { address: … }"; a symbol that is no token symbol: UnvalidatedField.
std::expected<HistoricalPoolInfo, sim::SimulatorError> cached_pool_info_and_pair_pools(
    const TessarulConfig& config, const core::TokenSymbolPair& pair);
// The same, the chosen pool's information read through a build's lookups (and so not
// asked for again by the pools it builds); a configuration that is unavailable fails
// as `Generic`.
std::expected<HistoricalPoolInfo, sim::SimulatorError> cached_pool_info_and_pair_pools(
    BuildLookups& lookups, const core::TokenSymbolPair& pair);

// Whether `error`, from the functions above, says the pair's pools were not found
// rather than that market data could not be read: no pool of the pair, or a recorded
// cache (read without the service) whose folder holds no answer for the pair's pools
// in the order the pair names them. Every other failure (a service, a corrupt entry,
// a missing cache folder) is a cause of its own.
bool pair_pools_not_found(const TessarulConfig& config, const core::TokenSymbolPair& pair,
                          const sim::SimulatorError& error);

}  // namespace kvq::market_data
