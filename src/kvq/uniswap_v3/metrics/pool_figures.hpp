#pragma once
// The pool's own figures in one observation: its price, its tokens' spots in the
// numeraire and the tokens it holds, each worked out once, when first needed, and
// the value of each of the pool's own fields from them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"
#include "kvq/uniswap_v3/metrics/pool_holdings.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"
#include "kvq/uniswap_v3/metrics/position_metric_values.hpp"

namespace kvq::uniswap_v3 {

using MetricValue = std::expected<double, MetricError>;

class PoolFigures {
 public:
  // Reads `context` (and, with one, its plan's kept scales and tick prices) while it lives.
  PoolFigures(const UniswapV3MetricsCollector& collector, const ObservationContext& context);
  PoolFigures(const PoolFigures&) = delete;
  PoolFigures& operator=(const PoolFigures&) = delete;

  const PoolPrice& price() const noexcept { return price_; }
  // The token's spot in the numeraire at the clock's block.
  MetricValue spot(std::size_t token);
  // x0 × spot0 + x1 × spot1, spot0 asked for first.
  MetricValue in_numeraire(double x0, double x1);
  // 0 or 1 for a token of the pool, an error naming its tokens otherwise.
  std::expected<std::size_t, MetricError> token_index(std::optional<fields::WhitelistIndex> token) const;

  // The value of one of the pool's fields. A field in the numeraire sums the same
  // field per token, which `part(kind, token)` gives.
  template <class Part>
  MetricValue value(const FieldUniswapV3& field, Part part);
  // The same, each part worked out here.
  MetricValue value(const FieldUniswapV3& field) {
    return value(field, [this](FieldUniswapV3::Kind kind, std::uint64_t token) {
      return value(FieldUniswapV3(kind, fields::WhitelistIndex{token}));
    });
  }

 private:
  MetricValue pair_in_numeraire(FieldUniswapV3::Kind kind, auto& part) {
    const MetricValue x0 = part(kind, 0);
    if (!x0) return x0;
    const MetricValue x1 = part(kind, 1);
    if (!x1) return x1;
    return in_numeraire(*x0, *x1);
  }

  const UniswapV3MetricsCollector& c_;
  const ObservationContext& ctx_;
  PoolPrice price_;
  std::array<std::optional<double>, 2> spots_{};
  std::optional<Pair<double>> holdings_;
  TickSqrtPrices own_tick_sqrt_prices_;  // for a pool without a plan, which keeps them otherwise
  TickSqrtPrices& tick_sqrt_prices_;
};

template <class Part>
MetricValue PoolFigures::value(const FieldUniswapV3& field, Part part) {
  using Kind = FieldUniswapV3::Kind;
  switch (field.kind()) {
    case Kind::DexSpot: return price_.price;
    case Kind::Liquidity: return limbs_to_f64(c_.last_liquidity) * price_.liquidity_scale;
    case Kind::CurrentTick: return static_cast<double>(c_.last_tick.value());
    case Kind::TotalVolumeNumeraire: return pair_in_numeraire(Kind::TotalVolume, part);
    case Kind::TotalValueLocked: return pair_in_numeraire(Kind::TotalHoldings, part);
    case Kind::TotalVolume: {
      const auto t = token_index(field.token());
      if (!t) return std::unexpected(t.error());
      return c_.total_volume[*t];
    }
    case Kind::TotalHoldings: {
      const auto t = token_index(field.token());
      if (!t) return std::unexpected(t.error());
      if (!holdings_) holdings_ = pool_holdings(c_, price_, tick_sqrt_prices_);
      return (*holdings_)[*t];
    }
    case Kind::TotalFees: {
      if (!field.token()) return pair_in_numeraire(Kind::TotalFees, part);
      const auto t = token_index(field.token());
      if (!t) return std::unexpected(t.error());
      return c_.total_fee[*t];
    }
  }
  return 0.0;
}

}  // namespace kvq::uniswap_v3
