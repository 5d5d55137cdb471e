#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"

#include <fmt/format.h>

#include <array>
#include <list>
#include <optional>
#include <utility>
#include <vector>

#include "kvq/decimal/decimal.hpp"
#include "kvq/sim/address_book.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/metrics/chosen_metrics_plan.hpp"
#include "kvq/uniswap_v3/metrics/pool_figures.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"
#include "kvq/uniswap_v3/metrics/position_metric_values.hpp"

namespace kvq::uniswap_v3 {

namespace {

using PoolKind = FieldUniswapV3::Kind;
using AgentKind = FieldAgentUniswapV3::Kind;
using Value = std::expected<double, MetricError>;

std::unexpected<MetricError> failure(sim::ErrorReport report) {
  return std::unexpected(MetricError{std::move(report)});
}

// Works out the values of one observation. The price, the holdings, the spots and the
// integrated variance are each found once, when first needed.
class Evaluator {
 public:
  Evaluator(const UniswapV3MetricsCollector& collector, ObservationContext& context)
      : c_(collector), ctx_(context), pool_(collector, context), price_(pool_.price()) {}

  Value value(const UniswapV3MetricKey& key) {
    const std::size_t at = ctx_.values.position_of(key);
    if (const double* known = ctx_.values.find_at(at)) return *known;
    Value computed = std::holds_alternative<FieldUniswapV3>(key) ? pool_value(std::get<FieldUniswapV3>(key))
                                                                 : agent_value(std::get<AgentMetricKey>(key));
    // Computing it may have kept inputs, never the key itself; a value kept stays.
    if (computed) ctx_.values.keep_at(at, *computed);
    return computed;
  }

  // An agent as the observation reads it: its address and its positions in the pool.
  struct Owner {
    core::ArcStr name;
    core::EthAddr address;
    const PositionMetricsByRange* positions;  // none: it holds no position
    const RangesByLabel* labels;              // none: no labelled position
    // The labels a newer label of the same range took over, in the labels' order: the
    // position is one on chain, so each of its labels reports its figures.
    std::vector<std::pair<TickRange, core::ArcStr>> older_labels;
  };

  // Each agent is looked up once per observation; the one asked for last is found
  // again without comparing names. `hint`: as for `agent_address`.
  std::expected<const Owner*, MetricError> owner(const core::ArcStr& agent, std::size_t hint = kNoHint) {
    if (last_ != nullptr && last_->name.same_block(agent)) return last_;
    for (const Owner& known : owners_)
      if (known.name == agent) return last_ = &known;
    const core::EthAddr* address = sim::agent_address(ctx_.address_book, agent.as_str(), hint);
    if (address == nullptr) return failure(sim::SimulatorError::unknown_agent(std::string(agent.as_str())));
    Owner& found = owners_.emplace_back(
        Owner{agent, *address, c_.positions.find(*address), c_.labeled_positions.find(*address), {}});
    if (found.labels != nullptr && found.positions != nullptr)
      for (const auto& [label, range] : *found.labels)
        if (const PositionMetrics* record = found.positions->find(range); record != nullptr && record->label != label)
          found.older_labels.emplace_back(range, label);
    return last_ = &found;
  }

 private:
  // A value already kept stays.
  void keep(const UniswapV3MetricKey& key, double v) { ctx_.values.keep_at(ctx_.values.position_of(key), v); }

  std::expected<std::size_t, MetricError> token_index(std::optional<fields::WhitelistIndex> token) const {
    return pool_.token_index(token);
  }
  Value spot(std::size_t token) { return pool_.spot(token); }
  Value in_numeraire(double x0, double x1) { return pool_.in_numeraire(x0, x1); }

  // A per-token value a value in the numeraire sums is kept under its own key.
  Value pool_value(const FieldUniswapV3& field) {
    return pool_.value(field, [this](PoolKind kind, std::uint64_t token) {
      return value(FieldUniswapV3(kind, fields::WhitelistIndex{token}));
    });
  }

  static std::expected<std::pair<TickRange, const PositionMetrics*>, MetricError> labeled_position(
      const Owner& owner, const core::ArcStr& label) {
    const TickRange* range = owner.labels != nullptr ? owner.labels->find(label) : nullptr;
    const PositionMetricsByRange* records = range != nullptr ? owner.positions : nullptr;
    const PositionMetrics* record = records != nullptr ? records->find(*range) : nullptr;
    if (record == nullptr)
      return std::unexpected(MetricError{sim::ErrorReport::msg(fmt::format("Unknown Position {}", label)), true});
    return std::pair{*range, record};
  }

  // One position's figure, or, without a label, the sum over the owner's positions (0
  // for none), in their order. A labelled position's figure is kept under the key of
  // the same field with its label, and taken from there when already known.
  template <class PerPosition>
  Value position_sum(const AgentMetricKey& key, const Owner& owner, PerPosition per_position) {
    if (const auto& label = key.field.position()) {
      const auto found = labeled_position(owner, *label);
      if (!found) return std::unexpected(found.error());
      return per_position(found->first, *found->second);
    }
    const PositionMetricsByRange* records = owner.positions;
    double sum = 0.0;
    if (records == nullptr) return sum;
    for (const auto& [range, record] : *records) {
      if (!record.label) {
        const Value v = per_position(range, record);
        if (!v) return v;
        sum += *v;
        continue;
      }
      const auto labelled = [&](const core::ArcStr& label) -> UniswapV3MetricKey {
        return AgentMetricKey{key.agent, FieldAgentUniswapV3(key.field.kind(), key.field.token(), label)};
      };
      const std::size_t at = ctx_.values.position_of(labelled(*record.label));
      const double* known = ctx_.values.find_at(at);
      const Value v = known != nullptr ? Value(*known) : per_position(range, record);
      if (!v) return v;
      if (known == nullptr) ctx_.values.keep_at(at, *v);
      for_older_labels(owner, range, [&](const core::ArcStr& older) { keep(labelled(older), *v); });
      sum += *v;
    }
    return sum;
  }

  // Calls `visit` with each label of `range` that a newer one took over.
  template <class Visit>
  static void for_older_labels(const Owner& owner, const TickRange& range, Visit&& visit) {
    for (const auto& [older_range, older] : owner.older_labels)
      if (older_range == range) visit(older);
  }

  // A figure in token1: one position's as it is, the owner's sum in the numeraire.
  template <class PerPosition>
  Value token1_figure(const AgentMetricKey& key, const Owner& owner, PerPosition per_position) {
    const Value sum = position_sum(key, owner, per_position);
    if (!sum || key.field.position()) return sum;
    const Value s1 = spot(1);
    if (!s1) return s1;
    return *s1 * *sum;
  }

  Value fees(const AgentMetricKey& key, const Owner& owner) {
    const bool collected = key.field.kind() == AgentKind::FeesCollected;
    const auto amounts = [collected](const PositionMetrics& r) { return collected ? r.fees_collected : r.fees_owed; };
    const Pair<double>& unit = price_.token_unit;
    // Kept under the per-token keys of this field for `position`, unless already there.
    const auto keep_tokens = [&](const std::optional<core::ArcStr>& position, double y0, double y1) {
      keep(AgentMetricKey{key.agent, FieldAgentUniswapV3(key.field.kind(), fields::WhitelistIndex{0}, position)}, y0);
      keep(AgentMetricKey{key.agent, FieldAgentUniswapV3(key.field.kind(), fields::WhitelistIndex{1}, position)}, y1);
    };
    // Summed exactly; 256 bits hold any sum of 128-bit amounts a run can gather.
    Pair<wideint::U256> sum{};
    if (const auto& label = key.field.position()) {
      const auto found = labeled_position(owner, *label);
      if (!found) return std::unexpected(found.error());
      const Pair<wideint::u128> a = amounts(*found->second);
      sum = {wideint::U256::from_u128(a.first), wideint::U256::from_u128(a.second)};
    } else if (const PositionMetricsByRange* records = owner.positions) {
      for (const auto& [range, record] : *records) {
        const Pair<wideint::u128> a = amounts(record);
        sum.first = sum.first + wideint::U256::from_u128(a.first);
        sum.second = sum.second + wideint::U256::from_u128(a.second);
        if (!record.label) continue;
        const double token0 = limbs_to_f64(a.first) * unit[0];
        const double token1 = limbs_to_f64(a.second) * unit[1];
        keep_tokens(record.label, token0, token1);
        for_older_labels(owner, range, [&](const core::ArcStr& older) { keep_tokens(older, token0, token1); });
      }
    }
    const double y0 = limbs_to_f64(sum.first) * unit[0];
    const double y1 = limbs_to_f64(sum.second) * unit[1];
    if (key.field.token()) {
      const auto t = token_index(key.field.token());
      if (!t) return std::unexpected(t.error());
      return *t == 0 ? y0 : y1;
    }
    // Under the request's own position: a position's token values never stand in for
    // the agent's totals.
    keep_tokens(key.field.position(), y0, y1);
    return in_numeraire(y0, y1);
  }

  Value same_position(const AgentMetricKey& key, AgentKind kind) {
    return value(AgentMetricKey{key.agent, FieldAgentUniswapV3(kind, std::nullopt, key.field.position())});
  }

  Value agent_value(const AgentMetricKey& key) {
    const auto found_owner = owner(key.agent);
    if (!found_owner) return std::unexpected(found_owner.error());
    const Owner* const owner = *found_owner;
    const PoolPrice& p = price_;
    switch (key.field.kind()) {
      case AgentKind::Liquidity:
      case AgentKind::LowerBoundPrice:
      case AgentKind::UpperBoundPrice: {
        // NOLINTNEXTLINE(bugprone-unchecked-optional-access): the constructor checked the required label
        const auto found = labeled_position(*owner, *key.field.position());
        if (!found) return std::unexpected(found.error());
        const PositionMetrics& r = *found->second;
        if (key.field.kind() == AgentKind::Liquidity) return limbs_to_f64(r.liquidity) * p.liquidity_scale;
        return key.field.kind() == AgentKind::LowerBoundPrice ? r.price_range.first : r.price_range.second;
      }
      case AgentKind::ActiveLiquidity:
        return position_sum(key, *owner, [&](const TickRange& range, const PositionMetrics& r) -> Value {
          return active_liquidity(r, range, c_.last_tick, p);
        });
      case AgentKind::TokenAmount: {
        const auto t = token_index(key.field.token());
        if (!t) return std::unexpected(t.error());
        return position_sum(key, *owner, [&](const TickRange&, const PositionMetrics& r) -> Value {
          return token_amount(r, *t == 1, p);
        });
      }
      case AgentKind::NetPosition:
        return token1_figure(key, *owner,
                             [&](const TickRange&, const PositionMetrics& r) -> Value { return net_position(r, p); });
      case AgentKind::StaticPtfValue:
        return token1_figure(key, *owner, [&](const TickRange&, const PositionMetrics& r) -> Value {
          return static_portfolio_value(r, p);
        });
      case AgentKind::AbsImpermanentLoss:
        return token1_figure(key, *owner, [&](const TickRange&, const PositionMetrics& r) -> Value {
          return abs_impermanent_loss(r, p);
        });
      case AgentKind::PercImpermanentLoss:
        return position_sum(key, *owner, [&](const TickRange&, const PositionMetrics& r) -> Value {
          if (r.liquidity == 0 || r.il_open_positions.empty()) return 0.0;
          const Value s1 = spot(1);
          if (!s1) return s1;
          return perc_impermanent_loss(r, p, *s1);
        });
      case AgentKind::PermanentLoss:
        return position_sum(key, *owner,
                            [](const TickRange&, const PositionMetrics& r) -> Value { return r.abs_pl_num; });
      case AgentKind::LossVersusRebalancing:
        return position_sum(key, *owner, [&](const TickRange&, const PositionMetrics& r) -> Value {
          if (!variance_) {
            variance_ = ctx_.variance_memo
                            ? integrated_variance(c_.lvr, ctx_.clock.time(), ctx_.clock.block(), *ctx_.variance_memo)
                            : integrated_variance(c_.lvr, ctx_.clock.time(), ctx_.clock.block());
          }
          return loss_versus_rebalancing(r, c_.lvr, *variance_);
        });
      case AgentKind::FeesNotCollected:
      case AgentKind::FeesCollected: return fees(key, *owner);
      case AgentKind::TotalFees: {
        const Value collected = same_position(key, AgentKind::FeesCollected);
        if (!collected) return collected;
        const Value owed = same_position(key, AgentKind::FeesNotCollected);
        if (!owed) return owed;
        return *collected + *owed;
      }
      case AgentKind::TotalFeesRelativeToLvr: {
        const Value total = same_position(key, AgentKind::TotalFees);
        if (!total) return total;
        const Value lvr = same_position(key, AgentKind::LossVersusRebalancing);
        if (!lvr) return lvr;
        if (*total == 0.0) return 0.0;
        const Value s1 = spot(1);
        if (!s1) return s1;
        return *total * 100.0 / (*s1 * *lvr);
      }
    }
    return 0.0;
  }

  const UniswapV3MetricsCollector& c_;
  ObservationContext& ctx_;
  PoolFigures pool_;
  const PoolPrice& price_;
  std::optional<double> variance_;
  static constexpr std::size_t kNoHint = static_cast<std::size_t>(-1);
  std::list<Owner> owners_;  // stays where it is as it grows, and takes no memory while empty
  const Owner* last_ = nullptr;
};

// What observing every field computes, per agent and then for the pool.
sim::Result<void> observe_all(Evaluator& evaluator, ObservationContext& context) {
  const auto run = [&](const UniswapV3MetricKey& key) -> sim::Result<void> {
    auto v = evaluator.value(key);
    if (!v) return std::unexpected(std::move(v.error().report));
    return {};
  };
  constexpr std::array kLabelled{AgentKind::Liquidity, AgentKind::LowerBoundPrice, AgentKind::UpperBoundPrice};
  constexpr std::array kSummed{
      AgentKind::ActiveLiquidity, AgentKind::TokenAmount,        AgentKind::TokenAmount,
      AgentKind::NetPosition,     AgentKind::AbsImpermanentLoss, AgentKind::PercImpermanentLoss,
      AgentKind::StaticPtfValue,  AgentKind::PermanentLoss,      AgentKind::TotalFeesRelativeToLvr};
  for (std::size_t position = 0; position < context.agents.size(); ++position) {
    const core::ArcStr& agent = context.agents[position];
    const auto owner = evaluator.owner(agent, position);
    if (!owner) return std::unexpected(owner.error().report);
    if (const RangesByLabel* labels = (*owner)->labels) {
      for (const auto& [label, range] : *labels)
        for (AgentKind kind : kLabelled)
          if (auto done = run(AgentMetricKey{agent, FieldAgentUniswapV3(kind, std::nullopt, label)}); !done)
            return done;
    }
    std::uint64_t token = 0;
    for (AgentKind kind : kSummed) {
      std::optional<fields::WhitelistIndex> t;
      if (kind == AgentKind::TokenAmount) t = fields::WhitelistIndex{token++};
      if (auto done = run(AgentMetricKey{agent, FieldAgentUniswapV3(kind, t, std::nullopt)}); !done) return done;
    }
  }
  for (PoolKind kind : {PoolKind::DexSpot, PoolKind::Liquidity, PoolKind::TotalVolumeNumeraire,
                        PoolKind::TotalValueLocked, PoolKind::TotalFees, PoolKind::CurrentTick})
    if (auto done = run(FieldUniswapV3(kind)); !done) return done;
  return {};
}

// The key a chosen field names, when it is one of the pool's.
std::optional<UniswapV3MetricKey> key_of(const fields::SimulationField& field) {
  if (const auto* pool = std::get_if<fields::ProtocolField>(&field.value())) {
    if (const auto* f = pool->field->as<FieldUniswapV3>()) return UniswapV3MetricKey{*f};
  } else if (const auto* agent = std::get_if<fields::AgentProtocolField>(&field.value())) {
    if (const auto* f = agent->field->as<FieldAgentUniswapV3>())
      return UniswapV3MetricKey{AgentMetricKey{agent->agent, *f}};
  }
  return std::nullopt;
}

fields::SimulationField field_of(const UniswapV3MetricKey& key, const core::IdentifierOrAddr& pool_id) {
  if (const auto* pool = std::get_if<FieldUniswapV3>(&key))
    return fields::ProtocolField{fields::DynField::make<FieldUniswapV3>(*pool), pool_id};
  const auto& agent = std::get<AgentMetricKey>(key);
  return fields::AgentProtocolField{fields::DynField::make<FieldAgentUniswapV3>(agent.field), pool_id, agent.agent};
}

// The values under the pool's fields; with the pool's keys, fields made once each and
// laid out as in its last observation of the same kind.
fields::ObservedValues hand_back(MetricValues& values, const core::IdentifierOrAddr& pool_id, bool pools_keys,
                                 bool everything) {
  MetricKeys& keys = values.keys();
  if (!pools_keys) {
    fields::ObservedValues out;
    out.reserve(values.size());
    for (const std::size_t at : values.order()) out.insert_f64(field_of(keys.key(at), pool_id), values.value_at(at));
    return out;
  }
  MetricKeys::Layout& kept = keys.layout(everything);
  if (kept.fields && kept.fields->size() == kept.order.size() && kept.order == values.order()) {
    // The keys of the last observation of this kind, in its order: the values go
    // to its layout by position.
    fields::ObservedNumbers numbers;
    numbers.reserve(values.size());
    for (const std::size_t at : values.order()) numbers.push_back_f64(values.value_at(at));
    return fields::ObservedValues(kept.fields, std::move(numbers));
  }
  fields::ObservedValuesBuilder out(kept.fields, values.size());
  for (const std::size_t at : values.order())
    out.insert_f64(keys.field(at, [&] { return field_of(keys.key(at), pool_id); }), values.value_at(at));
  fields::ObservedValues made = std::move(out).finish();
  kept.order = values.order();
  return made;
}

// The fields of the values kept, in their order: the pool's own, for a choice of
// only the pool's fields.
std::vector<FieldUniswapV3> own_fields(MetricValues& values) {
  const MetricKeys& keys = values.keys();
  std::vector<FieldUniswapV3> fields;
  fields.reserve(values.size());
  for (const std::size_t at : values.order()) fields.push_back(std::get<FieldUniswapV3>(keys.key(at)));
  return fields;
}

}  // namespace

std::expected<double, MetricError> field_value(const UniswapV3MetricsCollector& collector, ObservationContext& context,
                                               const UniswapV3MetricKey& key) {
  return Evaluator(collector, context).value(key);
}

sim::Result<fields::ObservedValues> observe(const UniswapV3MetricsCollector& collector,
                                            const core::IdentifierOrAddr& pool_id,
                                            const sim::ObservationSelection& selection, ObservationContext& context) {
  const bool everything = selection.is_all();
  if (everything && context.plan != nullptr) {
    if (std::optional<fields::ObservedValues> planned = context.plan->run(collector, context))
      return std::move(*planned);
  }
  if (!everything && context.chosen_plan != nullptr) {
    if (std::optional<fields::ObservedValues> planned =
            context.chosen_plan->run(collector, context, selection.fields()))
      return std::move(*planned);
  }
  if (context.keys != nullptr) {
    context.values = MetricValues(*context.keys);
    context.values.follow(context.keys->layout(selection.is_all()));
  }
  Evaluator evaluator(collector, context);
  sim::Result<void> done;
  // A choice with an agent's field is not planned: that field may be left out now (a
  // label the agent does not have yet) and answered later.
  bool agent_chosen = false;
  if (selection.is_all()) {
    done = observe_all(evaluator, context);
  } else {
    for (const fields::SimulationField& field : selection.fields()) {
      const auto key = key_of(field);
      if (!key) continue;
      agent_chosen = agent_chosen || std::holds_alternative<AgentMetricKey>(*key);
      auto v = evaluator.value(*key);
      if (!v && !v.error().unknown_position) {
        done = std::unexpected(std::move(v.error().report));
        break;
      }
    }
  }
  context.values.close();
  if (!done) return std::unexpected(std::move(done.error()));
  fields::ObservedValues answered = hand_back(context.values, pool_id, context.keys != nullptr, everything);
  if (everything && context.plan != nullptr) context.plan->make(collector, context, answered);
  if (!everything && context.chosen_plan != nullptr && context.keys != nullptr && !agent_chosen)
    context.chosen_plan->make(collector, context, selection.fields(), own_fields(context.values), answered);
  return answered;
}

std::vector<std::string> metric_alias_texts(std::string_view pool_id) {
  return {fmt::format("*.{}.total_fees -> *.all.total_fees", pool_id),
          fmt::format("*.{}.net_position -> *.all.total_holding", pool_id)};
}

std::expected<std::vector<fields::AggregationFieldMapping>, ErrorChain> metric_aliases(
    std::string_view pool_id, const fields::SimulatorRegistry& registry) {
  return fields::read_aggregation_field_mappings(metric_alias_texts(pool_id), registry);
}

}  // namespace kvq::uniswap_v3
