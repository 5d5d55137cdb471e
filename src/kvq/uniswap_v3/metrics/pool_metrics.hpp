#pragma once
// How the pool answers an observation from its metrics collector: the pool's own
// fields (price, liquidity, volumes, holdings, fees, value locked, tick) and each
// agent's fields over its positions, summed or for one labelled position. Every value
// computed during one observation, including those computed only as inputs of others,
// is kept once under its key and handed back; a value is never computed twice.
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/core/arc_str.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/fields/aggregation_field.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/fields/spot_prices.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/metrics/metric_key.hpp"

namespace kvq::uniswap_v3 {

class AllMetricsPlan;
class ChosenMetricsPlan;

// What one observation reads besides the collector, and the values it computed.
struct ObservationContext {
  sim::ClockReading clock;
  const sim::AddressBook& address_book;  // agent name -> address
  std::span<const core::ArcStr> agents;  // the agents of the field registry
  const fields::SpotPrices& spots;       // prices in the numeraire at the clock's block
  MetricValues values{};
  VarianceMemo* variance_memo = nullptr;     // the pool's, kept from one observation to the next
  MetricKeys* keys = nullptr;                // the pool's; none: each observation makes its fields
  AllMetricsPlan* plan = nullptr;            // the pool's; none: everything is observed through the keys
  ChosenMetricsPlan* chosen_plan = nullptr;  // the pool's; none: chosen fields are observed through the keys
};

// A failed value: a position label the agent does not have ("Unknown Position {}"),
// which an observation of chosen fields passes over, or any other failure.
struct MetricError {
  sim::ErrorReport report;
  bool unknown_position = false;
};

// The value under `key`, computed (and kept in `context.values`, with the inputs it
// computed on the way) unless already there. Errors are not kept.
std::expected<double, MetricError> field_value(const UniswapV3MetricsCollector& collector, ObservationContext& context,
                                               const UniswapV3MetricKey& key);

// The chosen fields that name this pool's metrics (others are passed over), or with
// `ObservationSelection::all()` every agent's fields and the pool's; every value
// computed on the way, under `pool_id`. The first failure ends the observation, but
// a chosen field naming a label its agent does not have is only left out.
sim::Result<fields::ObservedValues> observe(const UniswapV3MetricsCollector& collector,
                                            const core::IdentifierOrAddr& pool_id,
                                            const sim::ObservationSelection& selection, ObservationContext& context);

// The texts by which an agent's fees and net position in the pool count towards its
// totals over all protocols.
std::vector<std::string> metric_alias_texts(std::string_view pool_id);
// Those texts read against the registry; the first that does not read fails.
std::expected<std::vector<fields::AggregationFieldMapping>, ErrorChain> metric_aliases(
    std::string_view pool_id, const fields::SimulatorRegistry& registry);

}  // namespace kvq::uniswap_v3
