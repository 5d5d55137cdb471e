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

// The bound of the prices a pool can hold that a refused limit lies beyond: the lowest
// price, which every limit must lie above; for a swap that lowers the price, the
// highest, which its limit must lie below; for one that raises it, MAX_SQRT_RATIO,
// which the pool takes as no limit.
struct LimitBound {
  bool above;  // the limit must lie above the bound
  std::string_view what;
  wideint::U160 value;
};

LimitBound broken_bound(const RawSwap& swap) {
  if (swap.sqrt_price_limit_x96->value <= MIN_SQRT_RATIO)
    return {true, "the lowest price the pool takes", MIN_SQRT_RATIO};
  if (swap.zero_for_one) return {false, "the highest price the pool takes", HIGHEST_POOL_PRICE};
  return {false, "the end of the prices the pool takes", MAX_SQRT_RATIO};
}

std::optional<ActionFinding> unreachable_limit(const RawSwap& swap, const UserOrRaw& written,
                                               const PoolParams& params) {
  if (!swap.sqrt_price_limit_x96) return std::nullopt;
  const auto refused = swap_limit_refusal_at_every_price(swap.zero_for_one, swap.sqrt_price_limit_x96->value);
  if (!refused) return std::nullopt;
  const WrittenLimit limit = written_limit(swap, written, params);
  const LimitBound bound = broken_bound(swap);
  const std::string_view side = bound.above ? "above" : "below";
  const std::string message = fmt::format(
      "expected a limit {} {}, {} as a square-root price, since a swap of {} the price and stops {} its limit: {} is "
      "not {} it",
      side, bound.what, wideint::to_string(bound.value.value()),
      swap.zero_for_one ? "token0 for token1 lowers" : "token1 for token0 raises",
      swap.zero_for_one ? "above" : "below", limit.shown, side);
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
