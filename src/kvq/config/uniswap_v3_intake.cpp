#include "kvq/config/uniswap_v3_intake.hpp"

#include "kvq/config/document_checks.hpp"
#include "kvq/config/schema_check.hpp"
#include "kvq/config/schemas.hpp"
#include "kvq/config/uniswap_v3_checks.hpp"

namespace kvq::config {
namespace {

// The record when it reads and `check` finds nothing.
template <class T, class Check>
std::expected<T, ErrorChain> take_in(serial::Value value, const serial::Value& schema, const Check& check) {
  auto record = read_validated<T>(std::move(value), schema);
  if (!record) return record;
  if (const core::ValidationReport report = check(*record); !report.empty())
    return std::unexpected(ErrorChain(report.to_string()));
  return record;
}

}  // namespace

std::expected<uniswap_v3::UniswapV3Protocol, ErrorChain> read_uniswap_v3_simulation_entry(serial::Value entry) {
  return take_in<uniswap_v3::UniswapV3Protocol>(std::move(entry), uniswap_v3_simulation_schema(),
                                                &validate_uniswap_v3_protocol);
}

std::expected<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>, ErrorChain> read_uniswap_v3_backtest_entry(
    serial::Value entry) {
  return take_in<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>>(
      std::move(entry), uniswap_v3_backtest_schema(), &validate_uniswap_v3_backtest_pools);
}

std::expected<CommonConfig, ErrorChain> read_common_section(serial::Value common) {
  return take_in<CommonConfig>(std::move(common), common_schema(), [](const CommonConfig& section) {
    core::ValidationReport report;
    validate_common(section, core::RootPath(), report);
    return report;
  });
}

}  // namespace kvq::config
