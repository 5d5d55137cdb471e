#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
#include <tuple>

#include "kvq/sim/address_book.hpp"
#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/metrics/position_metric_values.hpp"

namespace kvq::uniswap_v3 {

namespace {

// A sum of 128-bit amounts, exact: its low 128 bits and the carries out of them. The
// evaluator sums in 256 bits; while nothing has carried, the 128-bit sum converts to the
// same double as those 256 bits, whose upper limbs are zero.
class ExactSum {
 public:
  void add(wideint::u128 amount) {
    low_ += amount;
    carries_ += low_ < amount ? 1 : 0;
  }

  double to_f64() const {
    if (carries_ == 0) return limbs_to_f64(low_);
    return limbs_to_f64(wideint::U256::from_limbs(static_cast<std::uint64_t>(low_),
                                                  static_cast<std::uint64_t>(low_ >> 64), carries_, 0));
  }

 private:
  wideint::u128 low_ = 0;
  std::uint64_t carries_ = 0;
};

// The figures of a position that its agent's fields sum, in the order the fields are
// written: scaled liquidity in range, token0 and token1 held, net position, absolute
// and percent impermanent loss, static portfolio value, absolute P&L and, after the
// fees, the loss versus rebalancing.
using Row = AllMetricsPlan::Row;
constexpr std::size_t kLvr = 8;
// The sums that are in token1 and written in the numeraire.
constexpr std::array<bool, std::tuple_size_v<Row>> kInToken1{false, false, false, true, true,
                                                             false, true,  false, false};

// One observation's values, written in the evaluator's order.
class Writer {
 public:
  Writer(const UniswapV3MetricsCollector& collector, const ObservationContext& context, const DecimalScales& scales,
         double spot0, double spot1, fields::ObservedNumbers sized, TickSqrtPrices& tick_sqrt_prices,
         std::vector<AllMetricsPlan::LabelledRow>& labelled)
      : c_(collector),
        ctx_(context),
        p_(pool_price(collector, scales)),
        s0_(spot0),
        s1_(spot1),
        tick_sqrt_prices_(tick_sqrt_prices),
        labelled_(labelled),
        out_(std::move(sized)) {}

  // An agent's values over its positions `records` (none: it holds none) and its
  // labelled positions `labels`; false when a label names no position. One pass over
  // the positions sums every field, keeping the labelled positions' figures, which
  // each field writes before its sum.
  // A position keeps a place per label: its own, then each older one a newer label of
  // its range took over, in the labels' order.
  bool agent(const PositionMetricsByRange* records, const RangesByLabel* labels) {
    older_.clear();
    if (labels != nullptr) {
      for (const auto& [label, range] : *labels) {
        const PositionMetrics* r = records != nullptr ? records->find(range) : nullptr;
        if (r == nullptr) return false;
        if (r->label != label) older_.push_back(r);
        put(limbs_to_f64(r->liquidity) * p_.liquidity_scale);
        put(r->price_range.first);
        put(r->price_range.second);
      }
    }
    Row sums{};
    Pair<ExactSum> collected{};
    Pair<ExactSum> owed{};
    labelled_.clear();
    if (records != nullptr) {
      for (const auto& [range, record] : *records) {
        const Row row = figures(record, range);
        for (std::size_t i = 0; i < row.size(); ++i) sums[i] += row[i];
        add(collected, record.fees_collected);
        add(owed, record.fees_owed);
        if (!record.label) continue;
        labelled_.push_back({row, &record});
        for (const PositionMetrics* older : older_)
          if (older == &record) labelled_.push_back({row, &record});
      }
    }
    for (std::size_t i = 0; i < kLvr; ++i) write_summed(i, sums[i]);
    const double collected_value = fees(collected, &PositionMetrics::fees_collected);
    const double owed_value = fees(owed, &PositionMetrics::fees_owed);
    const double total = collected_value + owed_value;
    put(total);
    write_summed(kLvr, sums[kLvr]);
    put(total == 0.0 ? 0.0 : total * 100.0 / (s1_ * sums[kLvr]));
    return true;
  }

  void pool() {
    put(p_.price);
    put(limbs_to_f64(c_.last_liquidity) * p_.liquidity_scale);
    pair_in_numeraire(c_.total_volume);
    pair_in_numeraire(pool_holdings(c_, p_, tick_sqrt_prices_));
    pair_in_numeraire(c_.total_fee);
    put(static_cast<double>(c_.last_tick.value()));
  }

  // The values, when they filled every place; none otherwise.
  std::optional<fields::ObservedNumbers> finish() && {
    if (written_ != out_.size()) return std::nullopt;
    return std::move(out_);
  }

 private:
  // Written over the place's value in turn; past the last place, only counted.
  void put(double v) {
    if (written_ < out_.size()) out_.set_f64(written_, v);
    ++written_;
  }

  double in_numeraire(double x0, double x1) const { return x0 * s0_ + x1 * s1_; }

  void pair_in_numeraire(const Pair<double>& x) {
    put(x[0]);
    put(x[1]);
    put(in_numeraire(x[0], x[1]));
  }

  Row figures(const PositionMetrics& record, const TickRange& range) {
    const PositionFigures f = position_figures(record, range, c_.last_tick, p_, s1_);
    return {f.active_liquidity,       f.token_amounts[0],     f.token_amounts[1],
            f.net_position,           f.abs_impermanent_loss, f.perc_impermanent_loss,
            f.static_portfolio_value, record.abs_pl_num,      loss_versus_rebalancing(record, c_.lvr, variance())};
  }

  // The pool's integrated variance up to the observed block, worked out at the first
  // position that needs it.
  double variance() {
    if (!variance_) {
      variance_ = ctx_.variance_memo
                      ? integrated_variance(c_.lvr, ctx_.clock.time(), ctx_.clock.block(), *ctx_.variance_memo)
                      : integrated_variance(c_.lvr, ctx_.clock.time(), ctx_.clock.block());
    }
    return *variance_;
  }

  static void add(Pair<ExactSum>& sum, const Pair<wideint::u128>& amounts) {
    sum.first.add(amounts.first);
    sum.second.add(amounts.second);
  }

  // Figure `i` of each labelled position, then its sum over all positions.
  void write_summed(std::size_t i, double sum) {
    for (const AllMetricsPlan::LabelledRow& l : labelled_) put(l.row[i]);
    put(kInToken1[i] ? s1_ * sum : sum);
  }

  // Fees collected or owed (`amounts`): each labelled position's per token, then the
  // exact sums per token, then their value in the numeraire, which is returned.
  double fees(const Pair<ExactSum>& sum, Pair<wideint::u128> PositionMetrics::* amounts) {
    const Pair<double>& unit = p_.token_unit;
    for (const AllMetricsPlan::LabelledRow& l : labelled_) {
      const Pair<wideint::u128>& a = l.record->*amounts;
      put(limbs_to_f64(a.first) * unit[0]);
      put(limbs_to_f64(a.second) * unit[1]);
    }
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
  std::vector<AllMetricsPlan::LabelledRow>& labelled_;  // the agent's labelled positions, in their order
  std::vector<const PositionMetrics*> older_;           // per label a newer one took over, its position
  fields::ObservedNumbers out_;                         // as many places as the layout has
  std::size_t written_ = 0;
};

// The token's spot in the numeraire at the clock's block.
std::optional<double> spot(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
                           std::size_t token) {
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
  return std::ranges::equal(map, owners, {}, [](const auto& entry) -> const core::EthAddr& { return entry.first; });
}

// The entry at `at` of a map whose owners are the plan's; none for none.
template <class Map>
const typename Map::mapped_type* entry_at(const Map& map, std::optional<std::size_t> at) {
  return at ? &(map.begin() + static_cast<std::ptrdiff_t>(*at))->second : nullptr;
}

}  // namespace

bool same_bits(const fields::ObservedNumbers& a, const fields::ObservedNumbers& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<std::uint64_t>(a.f64(i)) != std::bit_cast<std::uint64_t>(b.f64(i))) return false;
  return true;
}

std::optional<fields::ObservedValues> AllMetricsPlan::run(const UniswapV3MetricsCollector& collector,
                                                          const ObservationContext& context) {
  if (!layout_ || context.agents.size() != agents_.size()) return std::nullopt;
  if (!same_owners(collector.positions, position_owners_) || !same_owners(collector.labeled_positions, label_owners_))
    return std::nullopt;
  const std::optional<double> spot0 = spot(collector, context, 0);
  const std::optional<double> spot1 = spot(collector, context, 1);
  if (!spot0 || !spot1) return std::nullopt;
  Writer writer(collector, context, scales(collector.token_decimals), *spot0, *spot1, sized_, tick_sqrt_prices_,
                labelled_);
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    const AgentShape& shape = agents_[i];
    if (context.agents[i] != shape.name) return std::nullopt;
    // The book names each agent once: the entry under the agent's name is its address.
    const auto& book = context.address_book.agent_addrs;
    if (shape.book_at >= book.size()) return std::nullopt;
    const auto& [book_name, address] = *(book.begin() + static_cast<std::ptrdiff_t>(shape.book_at));
    if (book_name != shape.book_name || address != shape.address) return std::nullopt;
    const PositionMetricsByRange* records = entry_at(collector.positions, shape.records_at);
    const RangesByLabel* labels = entry_at(collector.labeled_positions, shape.labels_at);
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
  std::optional<fields::ObservedNumbers> numbers = std::move(writer).finish();
  if (!numbers) return std::nullopt;
  return fields::ObservedValues(layout_, std::move(*numbers));
}

const DecimalScales& AllMetricsPlan::scales(Pair<std::uint8_t> decimals) {
  if (!scales_ || scales_->decimals != decimals) scales_ = decimal_scales(decimals);
  return *scales_;
}

void AllMetricsPlan::forget_shape() {
  agents_.clear();
  position_owners_.clear();
  label_owners_.clear();
  layout_ = nullptr;
  sized_ = {};
}

void AllMetricsPlan::make(const UniswapV3MetricsCollector& collector, const ObservationContext& context,
                          const fields::ObservedValues& answered) {
  forget_shape();
  std::vector<AgentShape> agents;
  agents.reserve(context.agents.size());
  for (std::size_t i = 0; i < context.agents.size(); ++i) {
    const core::ArcStr& name = context.agents[i];
    const core::EthAddr* address = sim::agent_address(context.address_book, name.as_str(), i);
    if (address == nullptr) return;
    const auto& book = context.address_book.agent_addrs;
    const auto entry = std::ranges::find_if(book, [&](const auto& e) { return &e.second == address; });
    AgentShape shape{name,
                     entry->first,
                     static_cast<std::size_t>(entry - book.begin()),
                     *address,
                     collector.positions.position(*address),
                     collector.labeled_positions.position(*address),
                     {},
                     {}};
    if (const RangesByLabel* labels = entry_at(collector.labeled_positions, shape.labels_at))
      for (const auto& [label, range] : *labels) shape.labels.push_back(label);
    if (const PositionMetricsByRange* records = entry_at(collector.positions, shape.records_at))
      for (const auto& [range, record] : *records) shape.records.push_back(record.label);
    agents.push_back(std::move(shape));
  }
  agents_ = std::move(agents);
  position_owners_ = owners_of(collector.positions);
  label_owners_ = owners_of(collector.labeled_positions);
  layout_ = answered.layout();
  sized_ = answered.numbers();
  const std::optional<fields::ObservedValues> planned = run(collector, context);
  if (!planned || !same_bits(planned->numbers(), answered.numbers())) forget_shape();
}

}  // namespace kvq::uniswap_v3
