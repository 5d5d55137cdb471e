#include "kvq/uniswap_v3/operations/collector_updates.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <boost/container/container_fwd.hpp>

#include "kvq/base/force_inline.hpp"
#include "kvq/base/try.hpp"

#include "kvq/uniswap_v3/collector/collector_math.hpp"
#include "kvq/uniswap_v3/collector/fees_calculator.hpp"
#include "kvq/uniswap_v3/collector/il_tranches.hpp"
#include "kvq/uniswap_v3/collector/lvr.hpp"
#include "kvq/uniswap_v3/math/full_math.hpp"
#include "kvq/uniswap_v3/math/liquidity_math.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/state/detail/nearby_find.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"

namespace kvq::uniswap_v3 {

using wideint::i128;
using wideint::I24;
using wideint::u128;
using wideint::U256;
using C = UniswapV3MetricsCollector;

namespace {

using CollectorView = decltype(std::declval<PoolWriter&>().collector());

std::string range_debug(const TickRange& range) {
  return fmt::format("TickRange {{ lower: {}, upper: {} }}", range.lower.value(), range.upper.value());
}

// The factors the tokens' decimals fix, worked out once for every value the pool's
// 8-bit decimals can take, from the same functions, instead of at every update: each
// depends only on the decimals' sum, their difference or one of them. A request has no
// observer to keep a pool's `DecimalScales` for it, so the tables serve every pool.
// Made as the library loads, so that reading them asks no guard.
class DecimalFactors {
 public:
  static const DecimalFactors& get() { return kAll; }
  double liquidity_scale(const Pair<std::uint8_t>& decimals) const {
    return liquidity_scales_[std::size_t{decimals[0]} + decimals[1]];
  }
  double sqrt_price_shift(const Pair<std::uint8_t>& decimals) const {
    return sqrt_price_shifts_[static_cast<std::size_t>(kMax + decimals[0] - decimals[1])];
  }
  // 10^−decimals: one smallest unit in whole tokens.
  double unit(std::uint8_t decimals) const { return units_[decimals]; }

 private:
  static constexpr int kMax = 255;

  DecimalFactors() {
    for (int sum = 0; sum <= 2 * kMax; ++sum) {
      const int first = std::min(sum, kMax);
      liquidity_scales_[static_cast<std::size_t>(sum)] =
          uniswap_v3::liquidity_scale(static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(sum - first));
    }
    for (int difference = -kMax; difference <= kMax; ++difference)
      sqrt_price_shifts_[static_cast<std::size_t>(kMax + difference)] = sqrt_price_decimal_shift(
          static_cast<std::uint8_t>(std::max(difference, 0)), static_cast<std::uint8_t>(std::max(-difference, 0)));
    for (int decimals = 0; decimals <= kMax; ++decimals)
      units_[static_cast<std::size_t>(decimals)] = powi(10.0, -decimals);
  }

  std::array<double, 2 * kMax + 1> liquidity_scales_{};
  std::array<double, 2 * kMax + 1> sqrt_price_shifts_{};
  std::array<double, kMax + 1> units_{};

  static const DecimalFactors kAll;
};

const DecimalFactors DecimalFactors::kAll;

double pool_price(const wideint::U160& sqrt_price_x96, const C& collector) {
  return adjusted_price(sqrt_price_x96, DecimalFactors::get().sqrt_price_shift(collector.token_decimals));
}

BlockDurationMemo* block_duration_memo(const PoolWriter& state) {
  VarianceMemo* memo = state.variance_memo();
  return memo != nullptr ? &memo->duration : nullptr;
}

// Writes one field of a record when its value changes.
template <auto M, class View, class T>
void update_field(const View& record, const T& value) {
  if (record.get().*M != value) record.template set_field<M>(value);
}

// Advances every position's LVR with the pool's state before this request's price
// update; a position whose range holds `tick` counts its liquidity as active. Only the
// records whose LVR changes are written. A pool without positions has nothing to
// advance, and skips the variance sum of the step. `visit(owner_at, owner, range,
// record, active)` then sees each record (`owner_at`: its owner's place among the
// owners; `active`: its new active liquidity, not 0 exactly when the range holds `tick`
// and the record liquidity), in the same pass: the update moves neither liquidity nor
// ranges.
template <class Visit>
void update_positions_lvr(PoolWriter& state, const ProtocolLvr& pool, const sim::ClockReading& clock, I24 tick,
                          Visit&& visit) {
  const C& collector = state.get().metrics_collector;
  if (collector.positions.empty()) return;
  const double scale = DecimalFactors::get().liquidity_scale(collector.token_decimals);
  const LvrStep step = lvr_step(pool, clock, state.variance_memo());
  state.visit_records([&](std::size_t owner_at, std::size_t range_at, const core::EthAddr& owner,
                          const TickRange& range, PoolWriter::Lent<PositionMetrics> record) {
    // Liquidity below 2^128 scaled by at least 10^−255 stays above the smallest normal.
    const double active = range.contains(tick) ? limbs_to_f64(record->liquidity) * scale : 0.0;
    PositionLvr lvr = record->lvr;
    update_position_lvr(lvr, step, active);
    if (lvr != record->lvr) state.set_record_lvr(owner_at, range_at, record, lvr);
    visit(owner_at, owner, range, record, active);
  });
}

// Advances the positions' LVR, then takes `price` into the pool's average. The pool's
// state is written only when a bit of it changes: a second update in the same block at
// the same price leaves it as it was.
void update_lvr(PoolWriter& state, const sim::ClockReading& clock, double price) {
  const auto view = state.collector();
  const ProtocolLvr& before = view.get().lvr;
  ProtocolLvr lvr = before;
  update_positions_lvr(
      state, lvr, clock, view.get().last_tick,
      [](std::size_t, const core::EthAddr&, const TickRange&, PoolWriter::Lent<PositionMetrics>, double) {});
  update_ewma_volatility(lvr, clock, price, block_duration_memo(state));
  if (!same_bits(lvr, before)) view.set_field<&C::lvr>(lvr);
}

// Adds `change` to the net liquidity at `tick` (modulo 2^128), an absent entry counting
// as 0; an entry whose tick the pool no longer has initialised (`pool_tick`: the pool's
// record of it, or none) goes, so that a fee replayed over the mirror steps at the same
// ticks as the pool's swap. Values that stay the same are not written again: a change
// of 0 writes only where the mirror has not followed the pool.
void add_tick_net(const CollectorView& view, I24 tick, const Tick* pool_tick, i128 change) {
  auto nets = view.field<&C::ticks_liquidity_net>();
  if (pool_tick == nullptr || !pool_tick->initialized) {
    nets.remove(tick);
    return;
  }
  const i128* found = nets.find(tick);
  const i128 before = found != nullptr ? *found : 0;
  const auto after = static_cast<i128>(static_cast<u128>(before) + static_cast<u128>(change));
  if (found == nullptr || after != before) nets.insert(tick, after);
}

// The fees owed after those earned since the record's last update, at its liquidity
// before the change.
sim::Result<Pair<u128>> fees_owed_now(const PositionMetrics& record, const Position& position) {
  Pair<u128> owed = record.fees_owed;
  for (std::size_t i = 0; i < 2; ++i) {
    const U256 growth = position.fee_growth_inside_last_x128[i] - record.fee_growth_inside_last_x128[i];
    const U256 fee = mul_div_q128(growth, record.liquidity);
    if (!fee.fits_u128()) return std::unexpected(value_out_of_range("fee owed", wideint::to_string(fee)));
    owed[i] += fee.low128();
  }
  return owed;
}

// The same, given what the pool position earned in the same update (`earned`): a
// record in step with it earned the same product. Inline, as every refresh asks it.
KVQ_FORCE_INLINE inline sim::Result<Pair<u128>> fees_owed_now(const PositionMetrics& record, const Position& position,
                                                              const EarnedFees& earned) {
  if (!earned.in_step) [[unlikely]]
    return fees_owed_now(record, position);
  return Pair<u128>{record.fees_owed.first + earned.owed.first, record.fees_owed.second + earned.owed.second};
}

// The numeraire's price of token1, or NaN without spot prices. Inline, as every swap
// asks it once: out of line, its result comes back through memory.
KVQ_FORCE_INLINE inline sim::Result<double> numeraire_spot(const C& collector, const sim::ClockReading& clock,
                                                           const fields::SpotPrices* spots) {
  if (spots == nullptr) return std::numeric_limits<double>::quiet_NaN();
  auto spot = spots->spot(collector.tokens[1], spots->numeraire(), clock);
  if (!spot)
    return std::unexpected(std::move(spot.error()).context("numeraire price must be provided if sender is provided"));
  return *spot;
}

// Applies a tranche update to the record's list, one recorded change per tranche.
template <class View>
void apply_tranches(const View& record, const TrancheUpdate& update) {
  auto tranches = record.template field<&PositionMetrics::il_open_positions>();
  for (std::size_t i = 0; i < update.taken; ++i) tranches.remove(tranches.size() - 1);
  if (update.newest_left)
    tranches.at(tranches.size() - 1).template set_field<&ImpermanentLossOpenPosition::liquidity>(*update.newest_left);
  if (update.added) tranches.push(*update.added);
}

// The owner's record of the range after the change (`found`: as it stands, or none),
// created when it has none: fees earned, the pool position's checkpoints and tokens
// owed, the liquidity and the tranches. The numeraire's price of token1 (`spots`) is
// asked after the fees and liquidity.
sim::Result<void> update_record(PoolWriter& state, const core::EthAddr& owner, const TickRange& range,
                                PoolWriter::Lent<PositionMetrics> found, const Position& position, i128 delta,
                                double price, const sim::ClockReading& clock, const fields::SpotPrices* spots) {
  const auto view = state.collector();
  const C& collector = view.get();
  const auto [d0, d1] = collector.token_decimals;
  const PositionMetrics fresh = found ? PositionMetrics{}
                                      : new_position_metrics(clock.time().timestamp_at(clock.block()),
                                                             collector.last_sqrt_price_x96, range, d0, d1);
  const PositionMetrics& before = found ? *found : fresh;
  const Pair<u128> fees_owed = KVQ_TRY(fees_owed_now(before, position));
  const u128 liquidity = KVQ_TRY(add_delta(before.liquidity, delta));
  const double spot = KVQ_TRY(numeraire_spot(collector, clock, spots));
  const TrancheUpdate tranches = KVQ_TRY(update_il_open_positions(before, delta, d0, d1, price, spot));

  PoolWriter::Lent<PositionMetrics> stored = found;
  if (!stored) {
    auto positions = view.field<&C::positions>();
    if (positions.find(owner) == nullptr) positions.insert(owner, PositionMetricsByRange{});
    positions.entry(owner).insert(range, fresh);
    stored = state.find_record(owner, range);
  }
  state.set_record_accounts(owner, range, stored,
                            RecordAccounts{fees_owed, position.fee_growth_inside_last_x128, position.tokens_owed,
                                           liquidity, tranches.abs_pl_num});
  if (tranches.taken > 0 || tranches.newest_left || tranches.added)
    apply_tranches(view.field<&C::positions>().entry(owner).entry(range), tranches);
  return {};
}

sim::Result<void> register_label(PoolWriter& state, const core::EthAddr& owner, const core::ArcStr& label,
                                 const TickRange& range) {
  if (!state.find_record(owner, range))
    return std::unexpected(sim::ErrorReport::msg(
        fmt::format("position {} cannot be registered on inexistent position ()", label.as_str())));
  const auto view = state.collector();
  view.field<&C::positions>().entry(owner).entry(range).set_field<&PositionMetrics::label>(label);
  auto labels = view.field<&C::labeled_positions>();
  if (labels.find(owner) == nullptr) labels.insert(owner, RangesByLabel{});
  auto owned = labels.entry(owner);
  const TickRange* before = owned.find(label);
  const std::optional<TickRange> previous = before != nullptr ? std::optional(*before) : std::nullopt;
  owned.insert(label, range);
  if (previous && *previous != range)
    return std::unexpected(
        sim::ErrorReport::msg(fmt::format("position {} already exists and is not identical: is {}, was {}",
                                          label.as_str(), range_debug(range), range_debug(*previous))));
  return {};
}

}  // namespace

sim::Result<void> record_swap(PoolWriter& state, const SwapReport& swap, const sim::ClockReading& clock,
                              TouchedPositions& touched) {
  const C& collector = state.get().metrics_collector;
  const U256 fee =
      swap.fee
          ? *swap.fee
          : KVQ_TRY(compute_swap_fees(collector, swap.zero_for_one, swap.amount_specified, swap.sqrt_price_limit_x96));
  const std::size_t in = swap.zero_for_one ? 0 : 1;
  const wideint::I256& amount = in == 0 ? swap.amount0 : swap.amount1;
  if (amount.is_negative()) return std::unexpected(sim::ErrorReport::msg("Initial amount must be positive"));

  // A position is touched when it holds liquidity on a range that meets the ticks the
  // swap passed.
  const I24 lo = std::min(collector.last_tick, swap.tick);
  const I24 hi = std::max(collector.last_tick, swap.tick);
  // Room, at once, for a record of each position's LVR and one of the swap's figures:
  // grown a write at a time, the request's records would move at every doubling.
  std::size_t records = 0;
  for (const auto& entry : collector.positions) records += entry.second.size();
  state.expect_writes(records + 1);
  // The touched positions gathered in the LVR pass. The list is given room once, at the
  // first one, for every position not yet seen, and none for a swap that stays clear of
  // every position (most of them). The positions' LVR advances with the tick the swap
  // ends at, as the mirror then holds it.
  std::size_t unseen = records;
  update_positions_lvr(
      state, collector.lvr, clock, swap.tick,
      [&touched, &unseen, lo, hi](std::size_t owner_at, const core::EthAddr& owner, const TickRange& range,
                                  PoolWriter::Lent<PositionMetrics> record, double active) {
        // Active liquidity: in range at the end, with liquidity, so touched.
        if (active != 0.0 || (record->liquidity != 0 && range.lower <= hi && range.upper >= lo)) {
          if (touched.empty()) touched.reserve(unseen);
          touched.push_back({&owner, &range, record, owner_at});
        }
        --unseen;
      });
  // And for at most two writes of each refresh: its position and its owner's record
  // (one where the record mirrors the position).
  if (!touched.empty()) state.expect_writes(2 * touched.size());

  // The totals, the mirror and the LVR state, changed in place under one record.
  const double unit = DecimalFactors::get().unit(collector.token_decimals[in]);
  UniswapV3MetricsCollector& after = state.change_swap_metrics();
  after.total_volume[in] += limbs_to_f64(amount.bits() - fee) * unit;
  after.total_fee[in] += limbs_to_f64(fee) * unit;
  after.last_tick = swap.tick;
  after.last_liquidity = swap.liquidity;
  after.last_sqrt_price_x96 = swap.sqrt_price_x96;
  update_ewma_volatility(after.lvr, clock, pool_price(swap.sqrt_price_x96, after), block_duration_memo(state));
  return {};
}

namespace {

// The mirror's nets at the range's two ticks and its in-range liquidity, after a
// change of `delta`.
sim::Result<void> mirror_change(const CollectorView& view, const PoolWriter& state, const TickRange& range,
                                i128 delta) {
  add_tick_net(view, range.lower, state.find_tick(range.lower.value()), delta);
  add_tick_net(view, range.upper, state.find_tick(range.upper.value()),
               static_cast<i128>(0 - static_cast<u128>(delta)));
  const C& collector = view.get();
  if (delta != 0 && range.contains(collector.last_tick))
    view.set_field<&C::last_liquidity>(KVQ_TRY(add_delta(collector.last_liquidity, delta)));
  return {};
}

// A position change up to the LVR update: the mirror's nets and liquidity, the owner's
// record. Returns the pool's decimal-adjusted price.
sim::Result<double> change_position(PoolWriter& state, const PositionChangeReport& change,
                                    const sim::ClockReading& clock, const fields::SpotPrices* spots) {
  const auto view = state.collector();
  const C& collector = view.get();
  const auto magnitude = static_cast<i128>(change.liquidity);
  const i128 delta = change.direction == PositionDirection::Mint ? magnitude : static_cast<i128>(0 - change.liquidity);
  KVQ_TRY(mirror_change(view, state, change.range, delta));
  const double price = pool_price(collector.last_sqrt_price_x96, collector);
  if (const std::optional<core::EthAddr>& owner = change.owner; owner && change.position != nullptr)
    KVQ_TRY(update_record(state, *owner, change.range, state.find_record(*owner, change.range), *change.position, delta,
                          price, clock, spots));
  return price;
}

}  // namespace

sim::Result<void> record_position_change(PoolWriter& state, const PositionChangeReport& change,
                                         const sim::ClockReading& clock, const fields::SpotPrices* spots) {
  const double price = KVQ_TRY(change_position(state, change, clock, spots));
  update_lvr(state, clock, price);
  if (change.owner && change.label) return register_label(state, *change.owner, *change.label, change.range);
  return {};
}

SwapRefresh::SwapRefresh(PoolWriter& state, const sim::ClockReading& clock, const fields::SpotPrices* spots)
    : state_(state),
      clock_(clock),
      spots_(spots),
      lower_at_(state.get().metrics_collector.ticks_liquidity_net.end()),
      upper_at_(lower_at_) {}

void SwapRefresh::realign_net(I24 tick, const Tick* pool_tick) {
  // An entry that goes takes any place found there with it.
  if (pool_tick == nullptr || !pool_tick->initialized)
    lower_at_ = upper_at_ = state_.get().metrics_collector.ticks_liquidity_net.end();
  add_tick_net(state_.collector(), tick, pool_tick, 0);
}

sim::Result<void> SwapRefresh::ask_first_spot() {
  spot_ = KVQ_TRY(numeraire_spot(state_.get().metrics_collector, clock_, spots_));
  return {};
}

sim::Result<void> SwapRefresh::record(const PositionRef& touched, const Position& position, const RangeTicks& ticks,
                                      const EarnedFees& earned) {
  const TickRange& range = *touched.range;
  align_nets(range, ticks);
  const PositionMetrics& record = *touched.record;
  const Pair<u128> fees_owed = KVQ_TRY(fees_owed_now(record, position, earned));
  KVQ_TRY(ask_spot());
  // A change of 0 moves neither the liquidity nor a tranche, so the record keeps both
  // and the losses it has realised: only the fees and the position's figures can move.
  if (record.fees_owed == fees_owed && record.fee_growth_inside_last_x128 == position.fee_growth_inside_last_x128 &&
      record.tokens_owed == position.tokens_owed)
    return {};
  PositionMetrics& target = state_.change_record_accounts(*touched.owner, range, touched.record);
  target.fees_owed = fees_owed;
  target.fee_growth_inside_last_x128 = position.fee_growth_inside_last_x128;
  target.tokens_owed = position.tokens_owed;
  return {};
}

sim::Result<void> record_collect(PoolWriter& state, const CollectReport& collect) {
  const PoolWriter::Lent<PositionMetrics> found = state.find_record(collect.owner, collect.range);
  if (!found) return {};
  Pair<u128> tokens_owed = found->tokens_owed;
  Pair<u128> fees_owed = found->fees_owed;
  Pair<u128> fees_collected = found->fees_collected;
  Pair<u128> tokens_collected = found->tokens_collected;
  const Pair<u128> paid{collect.amount0, collect.amount1};
  for (std::size_t i = 0; i < 2; ++i) {
    const u128 collected = std::min(paid[i], tokens_owed[i]);
    tokens_owed[i] -= collected;
    const u128 fees_left = std::min(fees_owed[i], tokens_owed[i]);
    const u128 fee_part = fees_owed[i] - fees_left;
    fees_owed[i] = fees_left;
    fees_collected[i] += fee_part;
    tokens_collected[i] += collected - fee_part;
  }
  const auto record = state.collector().field<&C::positions>().entry(collect.owner).entry(collect.range);
  update_field<&PositionMetrics::tokens_owed>(record, tokens_owed);
  update_field<&PositionMetrics::fees_owed>(record, fees_owed);
  update_field<&PositionMetrics::fees_collected>(record, fees_collected);
  update_field<&PositionMetrics::tokens_collected>(record, tokens_collected);
  return {};
}

}  // namespace kvq::uniswap_v3
