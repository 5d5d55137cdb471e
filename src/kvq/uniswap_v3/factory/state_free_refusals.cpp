#include "kvq/uniswap_v3/factory/state_free_refusals.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"
#include "kvq/uniswap_v3/actions/price_to_tick.hpp"
#include "kvq/uniswap_v3/math/tick_math.hpp"
#include "kvq/uniswap_v3/state/tick_bitmap.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"

namespace kvq::uniswap_v3 {
namespace {

using detail::key_of;
using sim::ActionFinding;

const PrefixTick* position_ticks(const RawUniswapV3Action& raw) {
  return std::visit(
      [](const auto& op) -> const PrefixTick* {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, RawMint> || std::is_same_v<Op, RawBurn>)
          return &op.tick;
        else
          return nullptr;
      },
      raw.op);
}

// A bound beyond the ticks the pool takes; the bounds not below one another are
// refused_range's (action_checks.hpp).
std::optional<ActionFinding> unusable_bound(const PrefixTick& tick) {
  const TickRange range{tick.tick_lower.value, tick.tick_upper.value};
  const std::optional<std::string_view> refused = range_refusal(range);
  if (!refused || *refused == require::TICK_LOWER_UPPER) return std::nullopt;
  const bool upper = *refused == require::TICK_UPPER_MAX;
  return ActionFinding{
      fmt::format("args.{}", upper ? key_of(&PrefixTick::tick_upper) : key_of(&PrefixTick::tick_lower)),
      fmt::format("expected a tick from {} to {}, the ticks the pool takes: {} is {} them", MIN_TICK.value(),
                  MAX_TICK.value(), upper ? range.upper.value() : range.lower.value(), upper ? "above" : "below"),
      std::string(*refused)};
}

// A tick of a mint of some liquidity off the spacing: the pool initialises both bounds
// of a range no liquidity holds yet, and no tick off the spacing ever holds any.
std::optional<ActionFinding> off_spacing(const RawMint& mint, wideint::I24 spacing) {
  if (mint.amount.value == 0) return std::nullopt;
  for (const auto& [key, tick] : {std::pair(key_of(&PrefixTick::tick_lower), mint.tick.tick_lower.value),
                                  std::pair(key_of(&PrefixTick::tick_upper), mint.tick.tick_upper.value)}) {
    const std::int32_t remainder = spacing_remainder(tick, spacing);
    if (remainder == 0) continue;
    return ActionFinding{fmt::format("args.{}", key), off_spacing_words(tick, spacing),
                         TickNotSpaced{remainder}.message()};
  }
  return std::nullopt;
}

// The limit as written: a price with the tick it becomes, or the square-root price.
struct WrittenLimit {
  std::string_view key;
  std::string shown;
};

WrittenLimit written_limit(const RawSwap& swap, const UserOrRaw& written, const PoolParams& params) {
  const auto* user = std::get_if<PyUniswapV3Action>(&written);
  const auto* as_user = user != nullptr ? std::get_if<Swap>(&user->op) : nullptr;
  const auto* price = as_user != nullptr && as_user->limit ? std::get_if<PriceLimit>(&*as_user->limit) : nullptr;
  const std::string sqrt = wideint::to_string(swap.sqrt_price_limit_x96->value.value());
  if (price == nullptr) return {key_of(&SqrtPriceLimit::sqrt_price_limit_x96), sqrt};
  const auto tick = price_to_tick(price->price_limit.value, params.token_decimals.first, params.token_decimals.second,
                                  params.tick_spacing.value());
  return {key_of(&PriceLimit::price_limit), fmt::format("{}, which becomes tick {} (square-root price {}),",
                                                        price->price_limit.value, tick ? tick->value() : 0, sqrt)};
}

std::optional<ActionFinding> unreachable_limit(const RawSwap& swap, const UserOrRaw& written,
                                               const PoolParams& params) {
  const wideint::I24 spacing = params.tick_spacing;
  if (!swap.sqrt_price_limit_x96) return std::nullopt;
  const auto refused = swap_limit_refusal_in_usable_range(swap.zero_for_one, swap.sqrt_price_limit_x96->value, spacing);
  if (!refused) return std::nullopt;
  const WrittenLimit limit = written_limit(swap, written, params);
  const TickRange usable = usable_ticks(spacing);
  const std::string message =
      swap.zero_for_one
          ? fmt::format(
                "expected a limit above the lowest price the pool takes, {} as a square-root price, since a "
                "swap of token0 for token1 lowers the price and stops above its limit: {} is not above it",
                wideint::to_string(MIN_SQRT_RATIO.value()), limit.shown)
          : fmt::format(
                "expected a limit above the pool's price, which the usable ticks keep from tick {} up, since a "
                "swap of token1 for token0 raises the price and stops below its limit: {} is not above it",
                usable.lower.value(), limit.shown);
  return ActionFinding{fmt::format("args.{}", limit.key), message, std::string(*refused)};
}

}  // namespace

std::optional<ActionFinding> refused_whatever_state(const RawUniswapV3Action& raw, const UserOrRaw& written,
                                                    const PoolParams& params) {
  if (const PrefixTick* tick = position_ticks(raw))
    if (auto unusable = unusable_bound(*tick)) return unusable;
  if (const auto* mint = std::get_if<RawMint>(&raw.op)) return off_spacing(*mint, params.tick_spacing);
  if (const auto* swap = std::get_if<RawSwap>(&raw.op)) return unreachable_limit(*swap, written, params);
  return std::nullopt;
}

ActionFinding one_tick_range(const PyUniswapV3Action& action, const PoolParams& params) {
  const auto* mint = std::get_if<Mint>(&action.op);
  const auto& prices = std::get<PriceRange>(mint != nullptr ? mint->tick : std::get<Burn>(action.op).tick);
  const auto tick = price_to_tick(prices.price_lower.value, params.token_decimals.first, params.token_decimals.second,
                                  params.tick_spacing.value());
  return ActionFinding{
      fmt::format("args.{}", key_of(&PriceRange::price_lower)),
      fmt::format("expected prices in two ticks of the pool's, whose spacing is {}: price_lower {} and price_upper {} "
                  "both become tick {}, a range of no width",
                  params.tick_spacing.value(), prices.price_lower.value, prices.price_upper.value,
                  tick ? tick->value() : 0),
      std::string(require::TICK_LOWER_UPPER)};
}

}  // namespace kvq::uniswap_v3
