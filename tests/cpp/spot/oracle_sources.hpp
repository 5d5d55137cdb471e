#pragma once
// Small sources for the oracle suites: symbols and pairs from text, custom paths
// (a one-point path is a constant price), stochastic sources, and a historical
// source over a scripted exchange-rate source.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/spot/historical_spot_oracle.hpp"
#include "kvq/spot/process_build.hpp"
#include "kvq/spot/spot_process.hpp"

namespace kvq::test {

using spot::SpotProcess;

inline constexpr std::int64_t kGenesisSeconds = 1'438'269'973;  // simulated block 0; each block 12 s later

inline core::TokenSymbol sym(std::string_view text) { return *core::TokenSymbol::create(text); }
inline core::TokenSymbolPair pair(std::string_view text) { return *core::TokenSymbolPair::from_str(text); }

inline SpotProcess custom(std::string_view p, std::vector<std::pair<std::int64_t, double>> points) {
  return SpotProcess{spot::CustomSpotOracle{pair(p), std::move(points)}};
}
inline SpotProcess constant(std::string_view p, double value) { return custom(p, {{0, value}}); }

inline market_data::StateRuntime runtime() { return *market_data::simulator_runtime(); }

inline market_data::HistoricalPoolInfo pool_info(std::string_view p) {
  const auto tokens = pair(p);
  return market_data::HistoricalPoolInfo{tokens.base(), tokens.quote(), {}, {}, {}, {}, 1.0};
}

inline SpotProcess stochastic(spot::ProcessKind kind, std::string_view p, spot::ProcessParams params,
                              std::int64_t start = kGenesisSeconds) {
  return SpotProcess{spot::StochasticSpotOracle{spot::SpotPoolInfo{pool_info(p)}, runtime(),
                                                *spot::build_process(kind, pair(p), params, start),
                                                spot::NormalProcess::standard()}};
}

// Exchange rates by script: for each window asked, the rows that fall into it of a
// fixed list, by block number or by time (or a failure while `failures` lasts),
// after `delay` when one is set. Records the windows asked, a window asked by time
// as the simulated blocks that its bounds fall in, and also as asked.
class ScriptedRates final : public spot::ExchangeRateSource {
 public:
  explicit ScriptedRates(spot::ExchangeRates rows) : rows_(std::move(rows)) {}

  std::expected<spot::ExchangeRates, sim::SimulatorError> pool_exchange_rates(const core::EthAddr&, const Bound& first,
                                                                              const Bound& last) const override {
    {
      const std::lock_guard lock(mutex_);
      asked_.emplace_back(simulated_block(first), simulated_block(last));
      if (std::holds_alternative<sim::UtcTime>(first))
        asked_times_.emplace_back(std::get<sim::UtcTime>(first), std::get<sim::UtcTime>(last));
    }
    if (delay_ > std::chrono::milliseconds::zero()) std::this_thread::sleep_for(delay_);
    const std::lock_guard lock(mutex_);
    if (failures_ > 0) {
      --failures_;
      return std::unexpected(sim::SimulatorError::generic("Failed to send request"));
    }
    const auto within = [&](const auto& key) {
      using Key = std::remove_cvref_t<decltype(key)>;
      return key >= std::get<Key>(first) && key <= std::get<Key>(last);
    };
    spot::ExchangeRates out;
    for (const auto& row : rows_)
      if (std::holds_alternative<sim::UtcTime>(first) ? within(row.timestamp) : within(row.block_number))
        out.push_back(row);
    return out;
  }

  // Every fetch takes this long; set before the first fetch.
  void delay_each_fetch(std::chrono::milliseconds delay) { delay_ = delay; }
  void fail_next(int times) {
    const std::lock_guard lock(mutex_);
    failures_ = times;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> asked() const {
    const std::lock_guard lock(mutex_);
    return asked_;
  }
  std::vector<std::pair<sim::UtcTime, sim::UtcTime>> asked_times() const {
    const std::lock_guard lock(mutex_);
    return asked_times_;
  }

 private:
  static std::uint64_t simulated_block(const Bound& bound) {
    if (const auto* block = std::get_if<std::uint64_t>(&bound)) return *block;
    const auto seconds = std::chrono::floor<std::chrono::seconds>(std::get<sim::UtcTime>(bound)).time_since_epoch();
    return static_cast<std::uint64_t>((seconds.count() - kGenesisSeconds) / 12);
  }

  spot::ExchangeRates rows_;
  std::chrono::milliseconds delay_{0};
  mutable std::mutex mutex_;
  mutable int failures_ = 0;
  mutable std::vector<std::pair<std::uint64_t, std::uint64_t>> asked_;
  mutable std::vector<std::pair<sim::UtcTime, sim::UtcTime>> asked_times_;
};

inline sim::UtcTime at_seconds(std::int64_t seconds) { return sim::UtcTime{std::chrono::seconds{seconds}}; }

// A row of a chain whose block `block` falls where simulated block `block` does.
inline market_data::UniswapV3PoolExchangeRateRowData rate(std::uint64_t block, double value) {
  return {at_seconds(kGenesisSeconds + 12 * static_cast<std::int64_t>(block)), block, value};
}

// A row of the chain: its real block and its time.
inline market_data::UniswapV3PoolExchangeRateRowData rate_at(std::uint64_t block, std::int64_t seconds, double value) {
  return {at_seconds(seconds), block, value};
}

// The clock of the real blocks `rate` makes: block 0 at the simulated genesis, each
// further block 12 s later, numbers as the chain's.
inline sim::SimulationTime real_blocks_from(std::uint64_t start_block) {
  return sim::SimulationTime{start_block, std::nullopt,
                             sim::TessarulBlockProvider{{sim::BlockInfo{0, at_seconds(kGenesisSeconds)}}}};
}

}  // namespace kvq::test
