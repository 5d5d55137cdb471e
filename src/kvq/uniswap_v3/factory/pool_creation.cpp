/*
 * Checks a pool's parameters and assembles its starting state from them. create_pool refuses bad
 * spacing, fee, price and time before it builds anything, then prepares the oracle observations,
 * the tick bitmap and the net liquidity per tick, and hands them all to the pool. The order
 * matters towards the end: the bitmap and the net map are read from the setup's ticks, which are
 * then moved into the state, and the id and tokens are moved last.
 */
#include "kvq/uniswap_v3/factory/pool_creation.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/state/oracle.hpp"
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"

namespace kvq::uniswap_v3 {
namespace {

// Fees are counted in millionths of the amount in.
constexpr std::uint32_t kFeeDenominator = 1'000'000;

// The floor rounds towards the past, so half a second before 1970 gives -1 and is refused, where
// truncation would give 0 and let it through. The last second accepted is 4 294 967 295.
std::expected<std::uint32_t, ErrorChain> unix_seconds_u32(sim::UtcTime t) {
  const auto seconds = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  if (seconds < 0 || seconds > std::numeric_limits<std::uint32_t>::max())
    return std::unexpected(
        ErrorChain(fmt::format("Start timestamp {} is outside the pool's 32-bit time range", sim::to_rfc3339(t))));
  return static_cast<std::uint32_t>(seconds);
}

// Bits set on a map of its own: the assembly's changes are not a request's to undo.
std::expected<TickBitmap, ErrorChain> bitmap_of(const std::map<std::int32_t, Tick>& ticks, wideint::I24 spacing) {
  TickBitmap bitmap;
  // The view needs a recorder to write through, so this log exists only for the loop and is
  // dropped on return; the bits themselves land in the bitmap's own map.
  revertible::RevertibleLog<revertible::change_t<BitmapWords>> log;
  const auto words = revertible::view_of(bitmap.map, log.recorder());
  for (const auto& [tick, entry] : ticks) {
    // A tick without gross liquidity stays in the pool's tick map but gets no bit.
    if (entry.liquidity_gross == 0) continue;
    // A flip toggles the bit, so it sets it only because the map holds each tick once; a second
    // flip of the same tick would clear it. With spacing 60, tick 120 is accepted and tick 90 is
    // an error.
    if (auto flipped = flip_tick(words, wideint::I24(tick), spacing); !flipped)
      return std::unexpected(ErrorChain(flipped.error().message()));
  }
  return bitmap;
}

}  // namespace

// A fee of the whole amount in or more leaves nothing to swap: every swap would fail.
std::expected<void, ErrorChain> check_pool_fee(std::uint32_t fee) {
  if (fee < kFeeDenominator) return {};
  return std::unexpected(ErrorChain(fmt::format(
      "Fee {} cannot be represented as a pool fee: it must stay below {} (a fee tier below 1)", fee, kFeeDenominator)));
}

std::expected<UniswapV3, ErrorChain> create_pool(PoolSetup setup) {
  // This comes first because the bitmap and the liquidity limit per tick both divide by the
  // spacing.
  if (setup.tick_spacing.value() == 0) return std::unexpected(ErrorChain("Tick spacing must not be 0"));
  if (auto fee = check_pool_fee(setup.fee); !fee) return std::unexpected(std::move(fee.error()));
  // The range is half open, as in v3: the minimum ratio is accepted and the maximum is refused.
  if (setup.sqrt_price_x96 < MIN_SQRT_RATIO || setup.sqrt_price_x96 >= MAX_SQRT_RATIO)
    return std::unexpected(ErrorChain(std::string(require::PRICE_OUT_OF_RANGE)));
  const auto time = unix_seconds_u32(setup.start_timestamp);
  if (!time) return std::unexpected(time.error());

  ObservationArray observations;
  // As in bitmap_of, a throwaway log: the first observation is written into the array, and its
  // record goes when this function returns.
  revertible::RevertibleLog<revertible::change_t<decltype(observations.map)>> slots_log;
  const auto [cardinality, cardinality_next] =
      initialize_observations(revertible::view_of(observations.map, slots_log.recorder()), *time);
  auto bitmap = bitmap_of(setup.ticks, setup.tick_spacing);
  if (!bitmap) return std::unexpected(std::move(bitmap.error()));

  // The collector gets its own copy of the net amounts, taken here because the state's initialiser
  // moves the ticks away before it reaches the collector.
  std::map<wideint::I24, wideint::i128> nets;
  for (const auto& [t, entry] : setup.ticks) nets.emplace(wideint::I24(t), entry.liquidity_net);
  // Slot0 is filled by position in the order of v3's slot0: price, tick, observation index 0, the
  // two cardinalities, protocol fee 0 and unlocked.
  UniswapV3State state{
      .liquidity = setup.liquidity,
      .ticks = {std::move(setup.ticks)},
      .tick_bitmap = std::move(*bitmap),
      .observations = std::move(observations),
      .slot0 = Slot0{setup.sqrt_price_x96, setup.tick, 0, cardinality, cardinality_next, 0, true},
      .metrics_collector = new_metrics_collector(CollectorStart{.id = core::ArcStr(setup.id.as_str()),
                                                                .tokens = setup.tokens,
                                                                .token_decimals = setup.token_decimals,
                                                                .fee = setup.fee,
                                                                .tick_spacing = setup.tick_spacing,
                                                                .tick = setup.tick,
                                                                .liquidity = setup.liquidity,
                                                                .sqrt_price_x96 = setup.sqrt_price_x96,
                                                                .ticks_liquidity_net = std::move(nets),
                                                                .block = setup.start_block}),
  };
  // Braced initialisers run left to right, and the id and tokens can be moved here because the
  // collector above was already given what it needs of them.
  return UniswapV3(PoolParams{std::move(setup.id), std::move(setup.tokens), setup.token_decimals, setup.fee,
                              setup.tick_spacing, tick_spacing_to_max_liquidity_per_tick(setup.tick_spacing),
                              std::move(state)});
}

}  // namespace kvq::uniswap_v3
