#pragma once
// The tokens the pool holds, from the net liquidity per initialised tick its metrics
// collector mirrors.
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/metrics/position_metric_values.hpp"

namespace kvq::uniswap_v3 {

// The square-root price at each initialised tick, in human units. The ticks change
// only with mints and burns while the price moves with every swap, so an observer
// keeps these from one observation to the next and works them out again only when the
// ticks (or the tokens' decimals) are no longer those they were worked out for.
class TickSqrtPrices {
 public:
  // Works the square-root prices out again for the ticks of `ticks`, in their order.
  void refresh(const std::map<wideint::I24, wideint::i128>& ticks, Pair<std::uint8_t> decimals);
  // The ticks they were last worked out for, with those prices, when that was for
  // `decimals`; empty otherwise. Whoever reads them checks the ticks.
  std::span<const wideint::I24> kept_ticks(Pair<std::uint8_t> decimals) const {
    return decimals == decimals_ ? std::span<const wideint::I24>(ticks_) : std::span<const wideint::I24>();
  }
  std::span<const double> kept_sqrt_prices() const { return sqrt_prices_; }

 private:
  Pair<std::uint8_t> decimals_{};
  std::vector<wideint::I24> ticks_;
  std::vector<double> sqrt_prices_;
};

// The pool's token amounts in human units from its net liquidity per tick: each
// stretch between two consecutive initialised ticks holds the liquidity summed up to
// its lower tick. No stretch (fewer than two ticks) holds nothing. `pool`: the
// collector's price, as `pool_price` gives it.
Pair<double> pool_holdings(const UniswapV3MetricsCollector& collector, const PoolPrice& pool,
                           TickSqrtPrices& sqrt_prices);

}  // namespace kvq::uniswap_v3
