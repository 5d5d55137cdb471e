#pragma once
// Observing every field of the pool, without keys: while the agents, their positions
// and the labels they carry keep the shape they had when the plan was made, each value
// is computed straight from the collector and written to its place in the layout that
// shape gives, in the order, and with the floating-point operations, of the evaluator.
// Any other shape, or any failure, is left to the evaluator.
#include <array>
#include <optional>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/metrics/pool_holdings.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"
#include "kvq/uniswap_v3/metrics/position_metric_values.hpp"

namespace kvq::uniswap_v3 {

// Whether two observations hold the same values, read as doubles, to the bit.
bool same_bits(const fields::ObservedNumbers& a, const fields::ObservedNumbers& b);

class AllMetricsPlan {
 public:
  // The values of observing everything, when the collector still has the plan's
  // shape and every value computes; none otherwise. What it works out from the ticks
  // alone is kept for the next run.
  std::optional<fields::ObservedValues> run(const UniswapV3MetricsCollector& collector,
                                            const ObservationContext& context);
  // Made for the collector's present shape from `answered`, the evaluator's observation
  // of everything on the same state; kept only when running it gives the same values
  // in the same number, to the bit. Otherwise the plan stays empty and runs nothing.
  void make(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
            const fields::ObservedValues& answered);
  // What the tokens' `decimals` make of the pool's figures: worked out when they first
  // appear and kept, for the plan's runs and any other observation of the pool.
  const DecimalScales& scales(Pair<std::uint8_t> decimals);
  // The square-root prices at the pool's ticks, kept likewise for every observation.
  TickSqrtPrices& tick_sqrt_prices() { return tick_sqrt_prices_; }

  // The figures of one position that its agent's fields sum, and for a labelled
  // position, those figures kept while the rest are summed: each field writes them
  // before its sum.
  using Row = std::array<double, 9>;
  struct LabelledRow {
    Row row;
    const PositionMetrics* record;
  };

 private:
  // Runs nothing until made again; what it keeps from the ticks and the decimals stays,
  // as those check themselves.
  void forget_shape();

  // One agent's shape: whose values, where its entries stand in the collector's maps,
  // and which of its values carry a label.
  struct AgentShape {
    core::ArcStr name;
    core::Identifier book_name;  // the agent's name as the address book keeps it
    std::size_t book_at;         // where that stands in the book
    core::EthAddr address;
    std::optional<std::size_t> records_at;             // in the collector's positions; none: it holds none
    std::optional<std::size_t> labels_at;              // in its labelled positions; none: no label
    std::vector<core::ArcStr> labels;                  // as the agent's labels list them
    std::vector<std::optional<core::ArcStr>> records;  // each position's label, in the positions' order
  };

  std::vector<AgentShape> agents_;
  // The owners of the collector's positions and of its labels, in the maps' order.
  // While they stand as they did, each agent's entries are where the shape found
  // them: they are read by position, without hashing an address.
  std::vector<core::EthAddr> position_owners_;
  std::vector<core::EthAddr> label_owners_;
  fields::LayoutPtr layout_;         // none: no plan
  fields::ObservedNumbers sized_;    // as many values as the layout, each run's copy written over
  TickSqrtPrices tick_sqrt_prices_;  // from the observations before, for the pool's holdings
  std::optional<DecimalScales> scales_;
  std::vector<LabelledRow> labelled_;  // one agent's at a time, kept to spare an allocation a run
};

}  // namespace kvq::uniswap_v3
