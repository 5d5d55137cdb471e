/*
 * Produces a complete observation as a flat run of numbers whose meaning comes only from their
 * position in a stored layout. `make` records the shape of agents, owners and labels, then proves
 * the plan by running it once against known values. `run` checks that shape again while a `Writer`
 * appends each agent's numbers and finally the pool's. The order of the writes is therefore part
 * of the contract: adding, dropping or moving one shifts the meaning of those after it. A mismatch
 * along the way yields none, and partly written numbers are dropped.
 */
#include "kvq/uniswap_v3/pool_metrics_plan.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <span>

#include "kvq/uniswap_v3/collector_math.hpp"
#include "kvq/uniswap_v3/lvr.hpp"
#include "kvq/uniswap_v3/position_metric_values.hpp"

namespace kvq::uniswap_v3 {

namespace {

// A sum of 128-bit amounts, exact: its low 128 bits and the carries out of them. The
// evaluator sums in 256 bits; while nothing has carried, the 128-bit sum converts to the
// same double as those 256 bits, whose upper limbs are zero.
class ExactSum {
 public:
  void add(wideint::u128 amount) {
    low_ += amount;
    // Unsigned addition wraps, so the sum is below the addend exactly when a carry left the low
    // part: 2^128 - 1 plus 2 leaves 1, which is less than 2.
    carries_ += low_ < amount ? 1 : 0;
  }

  double to_f64() const {
    if (carries_ == 0) return limbs_to_f64(low_);
    // The carries form the third limb, where each one weighs 2^128.
    return limbs_to_f64(wideint::U256::from_limbs(static_cast<std::uint64_t>(low_),
                                                  static_cast<std::uint64_t>(low_ >> 64), carries_, 0));
  }

 private:
  wideint::u128 low_ = 0;
  std::uint64_t carries_ = 0;
};

// One observation's values, written in the evaluator's order.
class Writer {
 public:
  Writer(const UniswapV3MetricsCollector& collector, const ObservationContext& context, double spot0, double spot1,
         std::size_t expected, TickSqrtPrices& tick_sqrt_prices)
      : c_(collector),
        ctx_(context),
        p_(pool_price(collector)),
        s0_(spot0),
        s1_(spot1),
        tick_sqrt_prices_(tick_sqrt_prices) {
    out_.reserve(expected);
  }

  // An agent's values over its positions `records` (none: it holds none) and its
  // labelled positions `labels`; false when a label names no position.
  bool agent(const PositionMetricsByRange* records, const RangesByLabel* labels) {
    if (labels != nullptr) {
      for (const auto& [label, range] : *labels) {
        const PositionMetrics* r = records != nullptr ? records->find(range) : nullptr;
        // Numbers may already have been written by now, so the caller has to abandon the writer.
        if (r == nullptr) return false;
        put(limbs_to_f64(r->liquidity) * p_.liquidity_scale);
        put(r->price_range.first);
        put(r->price_range.second);
      }
    }
    // The argument runs before the outer `put`, so the labelled positions' figures land ahead of
    // the total.
    put(summed(records, [&](const TickRange& range, const PositionMetrics& r) {
      return active_liquidity(r, range, c_.last_tick, p_);
    }));
    put(summed(records, [&](const TickRange&, const PositionMetrics& r) { return token_amount(r, false, p_); }));
    put(summed(records, [&](const TickRange&, const PositionMetrics& r) { return token_amount(r, true, p_); }));
    // Only the total is multiplied by the spot; the labelled figures written inside `summed` stay
    // in token1.
    put(s1_ * summed(records, [&](const TickRange&, const PositionMetrics& r) { return net_position(r, p_); }));
    put(s1_ * summed(records, [&](const TickRange&, const PositionMetrics& r) { return abs_impermanent_loss(r, p_); }));
    // The total adds up the positions' percentages without weighting them by size.
    put(summed(records, [&](const TickRange&, const PositionMetrics& r) {
      if (r.liquidity == 0 || r.il_open_positions.empty()) return 0.0;
      return perc_impermanent_loss(r, p_, s1_);
    }));
    put(s1_ *
        summed(records, [&](const TickRange&, const PositionMetrics& r) { return static_portfolio_value(r, p_); }));
    put(summed(records, [](const TickRange&, const PositionMetrics& r) { return r.abs_pl_num; }));
    // Both calls write numbers, so they stay separate statements: the operands of a single `+`
    // could be evaluated in either order.
    const double collected = fees(records, true);
    const double owed = fees(records, false);
    const double total = collected + owed;
    put(total);
    const double lvr = summed(records, [&](const TickRange&, const PositionMetrics& r) {
      // The variance is the same for each position, so the first one computes it and later agents
      // reuse it. An observation without positions never asks for it.
      if (!variance_) {
        variance_ = ctx_.variance_memo
                        ? integrated_variance(c_.lvr, ctx_.clock.time(), ctx_.clock.block(), *ctx_.variance_memo)
                        : integrated_variance(c_.lvr, ctx_.clock.time(), ctx_.clock.block());
      }
      return loss_versus_rebalancing(r, c_.lvr, *variance_);
    });
    put(lvr);
    // Fees as a percentage of the loss: fees of 50 against a loss of 100 at spot 2 give 25. Zero
    // fees give 0 outright, which avoids 0/0 when the loss is zero too.
    put(total == 0.0 ? 0.0 : total * 100.0 / (s1_ * lvr));
    return true;
  }

  // Twelve numbers, whatever the agents hold; each pair contributes three.
  void pool() {
    put(p_.price);
    put(limbs_to_f64(c_.last_liquidity) * p_.liquidity_scale);
    pair_in_numeraire(c_.total_volume);
    pair_in_numeraire(pool_holdings(c_, p_, tick_sqrt_prices_));
    pair_in_numeraire(c_.total_fee);
    put(static_cast<double>(c_.last_tick.value()));
  }

  // Moves the buffer out, so the writer is spent afterwards; the `&&` makes callers say so with
  // `std::move`.
  fields::ObservedNumbers finish() && { return std::move(out_); }

 private:
  void put(double v) { out_.push_back_f64(v); }

  double in_numeraire(double x0, double x1) const { return x0 * s0_ + x1 * s1_; }

  void pair_in_numeraire(const Pair<double>& x) {
    put(x[0]);
    put(x[1]);
    put(in_numeraire(x[0], x[1]));
  }

  // The sum over the positions in their order, each labelled position's figure
  // written before it.
  template <class PerPosition>
  double summed(const PositionMetricsByRange* records, PerPosition per_position) {
    // An agent without positions still yields 0 for the caller to write, keeping the count of
    // numbers steady.
    double sum = 0.0;
    if (records == nullptr) return sum;
    for (const auto& [range, record] : *records) {
      const double v = per_position(range, record);
      if (record.label) put(v);
      sum += v;
    }
    return sum;
  }

  // Fees collected or owed: each labelled position's per token, then the exact sums
  // per token, then their value in the numeraire, which is returned.
  double fees(const PositionMetricsByRange* records, bool collected) {
    const Pair<double>& unit = p_.token_unit;
    // Summing the integers first means rounding happens at the conversion, not at every addition.
    Pair<ExactSum> sum{};
    if (records != nullptr) {
      for (const auto& [range, record] : *records) {
        const Pair<wideint::u128> a = collected ? record.fees_collected : record.fees_owed;
        sum.first.add(a.first);
        sum.second.add(a.second);
        if (record.label) {
          put(limbs_to_f64(a.first) * unit[0]);
          put(limbs_to_f64(a.second) * unit[1]);
        }
      }
    }
    // Reached without records as well, so three numbers follow even for an agent with no
    // positions.
    const double y0 = sum.first.to_f64() * unit[0];
    const double y1 = sum.second.to_f64() * unit[1];
    put(y0);
    put(y1);
    const double v = in_numeraire(y0, y1);
    put(v);
    return v;
  }

  const UniswapV3MetricsCollector& c_;
  const ObservationContext& ctx_;
  PoolPrice p_;
  double s0_;
  double s1_;
  std::optional<double> variance_;
  TickSqrtPrices& tick_sqrt_prices_;
  fields::ObservedNumbers out_;
};

// The token's spot in the numeraire at the clock's block.
std::optional<double> spot(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
                           std::size_t token) {
  // The cause of a failed lookup is dropped, as `run` only needs to know that it has no spot.
  auto got = context.spots.spot(collector.tokens[token], context.spots.numeraire(), context.clock);
  if (!got) return std::nullopt;
  return *got;
}

template <class Map>
std::vector<core::EthAddr> owners_of(const Map& map) {
  std::vector<core::EthAddr> owners;
  owners.reserve(map.size());
  for (const auto& [owner, entry] : map) owners.push_back(owner);
  return owners;
}

template <class Map>
bool same_owners(const Map& map, const std::vector<core::EthAddr>& owners) {
  // Order matters as well as membership, because the plan remembers entries by index.
  return std::ranges::equal(map, owners, {}, [](const auto& entry) -> const core::EthAddr& { return entry.first; });
}

// The entry at `at` of a map whose owners are the plan's; none for none.
template <class Map>
const typename Map::mapped_type* entry_at(const Map& map, std::optional<std::size_t> at) {
  // The index is not checked here: it holds only once `same_owners` has accepted the map.
  return at ? &(map.begin() + static_cast<std::ptrdiff_t>(*at))->second : nullptr;
}

// Comparing bits lets a NaN match an identical NaN, which `==` would refuse, and tells 0.0 from
// -0.0.
bool same_numbers(const fields::ObservedNumbers& a, const fields::ObservedNumbers& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a.f64(i)) != std::bit_cast<std::uint64_t>(b.f64(i))) return false;
  return true;
}

}  // namespace

std::optional<fields::ObservedValues> AllMetricsPlan::run(const UniswapV3MetricsCollector& collector,
                                                          const ObservationContext& context) {
  // An empty plan has no layout and stops here.
  if (!layout_ || context.agents.size() != agents_.size()) return std::nullopt;
  // Has to precede the `entry_at` calls below, whose stored indexes mean nothing for another set
  // of owners.
  if (!same_owners(collector.positions, position_owners_) || !same_owners(collector.labeled_positions, label_owners_))
    return std::nullopt;
  const std::optional<double> spot0 = spot(collector, context, 0);
  const std::optional<double> spot1 = spot(collector, context, 1);
  if (!spot0 || !spot1) return std::nullopt;
  Writer writer(collector, context, *spot0, *spot1, layout_->size(), tick_sqrt_prices_);
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    const AgentShape& shape = agents_[i];
    if (context.agents[i] != shape.name) return std::nullopt;
    // The address is looked up again, since the same name may now resolve to another one.
    const core::EthAddr* address = agent_address(context.address_book, shape.name, i);
    if (address == nullptr || *address != shape.address) return std::nullopt;
    const PositionMetricsByRange* records = entry_at(collector.positions, shape.records_at);
    const RangesByLabel* labels = entry_at(collector.labeled_positions, shape.labels_at);
    // Equal sizes are established first, so `at` cannot run past the shape's vectors in the loops
    // below.
    if ((labels != nullptr ? labels->size() : 0) != shape.labels.size()) return std::nullopt;
    if ((records != nullptr ? records->size() : 0) != shape.records.size()) return std::nullopt;
    std::size_t at = 0;
    if (labels != nullptr)
      for (const auto& [label, range] : *labels)
        if (label != shape.labels[at++]) return std::nullopt;
    at = 0;
    if (records != nullptr)
      for (const auto& [range, record] : *records)
        if (record.label != shape.records[at++]) return std::nullopt;
    if (!writer.agent(records, labels)) return std::nullopt;
  }
  writer.pool();
  fields::ObservedNumbers numbers = std::move(writer).finish();
  // Last guard before pairing numbers with the layout, which are matched by position alone.
  if (numbers.size() != layout_->size()) return std::nullopt;
  return fields::ObservedValues(layout_, std::move(numbers));
}

void AllMetricsPlan::make(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
                          const fields::ObservedValues& answered) {
  *this = {};
  // Filled locally, so an early return for an agent without an address leaves the plan empty
  // rather than half built.
  std::vector<AgentShape> agents;
  agents.reserve(context.agents.size());
  for (std::size_t i = 0; i < context.agents.size(); ++i) {
    const core::ArcStr& name = context.agents[i];
    const core::EthAddr* address = agent_address(context.address_book, name, i);
    if (address == nullptr) return;
    // Stores where the agent's entries sit in the two maps; an agent missing from a map has no
    // index there, and `entry_at` turns that into null.
    AgentShape shape{
        name, *address, collector.positions.position(*address), collector.labeled_positions.position(*address), {}, {}};
    if (const RangesByLabel* labels = entry_at(collector.labeled_positions, shape.labels_at))
      for (const auto& [label, range] : *labels) shape.labels.push_back(label);
    if (const PositionMetricsByRange* records = entry_at(collector.positions, shape.records_at))
      for (const auto& [range, record] : *records) shape.records.push_back(record.label);
    agents.push_back(std::move(shape));
  }
  agents_ = std::move(agents);
  position_owners_ = owners_of(collector.positions);
  label_owners_ = owners_of(collector.labeled_positions);
  // Has to be set before the trial run below, which refuses a plan without a layout.
  layout_ = answered.layout();
  const std::optional<fields::ObservedValues> planned = run(collector, context);
  // A failed or differing trial clears everything, layout included, so later runs return none at
  // once.
  if (!planned || !same_numbers(planned->numbers(), answered.numbers())) *this = {};
}

}  // namespace kvq::uniswap_v3
