#include "kvq/config/uniswap_v3_intake.hpp"

#include "kvq/config/schema_check.hpp"
#include "kvq/config/uniswap_v3_checks.hpp"

namespace kvq::config {
namespace {

// The record when it reads and `check` finds nothing.
template <class T, class Check>
std::expected<T, ErrorChain> take_in(const serial::Value& value, const Check& check) {
  auto record = read_checked<T>(value);
  if (!record) return record;
  if (const core::ValidationReport report = check(*record); !report.empty())
    return std::unexpected(ErrorChain::of(report));
  return record;
}

}  // namespace

std::expected<uniswap_v3::UniswapV3Protocol, ErrorChain> read_uniswap_v3_simulation_entry(const serial::Value& entry) {
  return take_in<uniswap_v3::UniswapV3Protocol>(entry, &validate_uniswap_v3_protocol);
}

std::expected<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>, ErrorChain> read_uniswap_v3_backtest_entry(
    const serial::Value& entry) {
  return take_in<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>>(entry, &validate_uniswap_v3_backtest_pools);
}

}  // namespace kvq::config
