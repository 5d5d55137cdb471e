#include "kvq/uniswap_v3/factory/action_checks.hpp"

#include <fmt/format.h>

#include <string_view>
#include <type_traits>
#include <variant>

namespace kvq::uniswap_v3 {
namespace {

// What the pool makes of such a range: a mint or a burn checks it first; a collect
// looks the position up, and no position has such a range.
template <class Op>
constexpr std::string_view outcome() {
  if constexpr (std::is_same_v<Op, Collect> || std::is_same_v<Op, RawCollect>)
    return "and no position has such a range, so the collect takes nothing";
  else
    return "and the pool refuses such a range with \"TLU\"";
}

std::optional<ActionFinding> swapped_ticks(const PrefixTick& tick, std::string_view outcome) {
  const auto lower = tick.tick_lower.value.value();
  const auto upper = tick.tick_upper.value.value();
  if (lower < upper) return std::nullopt;
  return ActionFinding{"args.tick_lower",
                       fmt::format("expected a tick below tick_upper: {} is not below {}, {}", lower, upper, outcome)};
}

std::optional<ActionFinding> swapped_range(const UserTickRange& range, std::string_view outcome) {
  if (const auto* tick = std::get_if<PrefixTick>(&range)) return swapped_ticks(*tick, outcome);
  const auto& prices = std::get<PriceRange>(range);
  // NaN is refused where the price becomes a tick, with its own message.
  if (!(prices.price_lower.value >= prices.price_upper.value)) return std::nullopt;
  return ActionFinding{"args.price_lower", fmt::format("expected a price below price_upper: {} is not below {}, {}",
                                                       prices.price_lower.value, prices.price_upper.value, outcome)};
}

}  // namespace

std::optional<ActionFinding> refused_range(const UserOrRaw& action) {
  return std::visit(
      [](const auto& family) {
        return std::visit(
            [](const auto& op) -> std::optional<ActionFinding> {
              using Op = std::decay_t<decltype(op)>;
              if constexpr (std::is_same_v<Op, RawSwap> || std::is_same_v<Op, Swap>)
                return std::nullopt;
              else if constexpr (std::is_same_v<decltype(op.tick), PrefixTick>)
                return swapped_ticks(op.tick, outcome<Op>());
              else
                return swapped_range(op.tick, outcome<Op>());
            },
            family.op);
      },
      action);
}

std::optional<ActionFinding> clamped_share(const UserOrRaw& action) {
  const auto* user = std::get_if<PyUniswapV3Action>(&action);
  const auto* burn = user != nullptr ? std::get_if<Burn>(&user->op) : nullptr;
  const auto* share = burn != nullptr ? std::get_if<PositionShare>(&burn->amount) : nullptr;
  if (share == nullptr || !(share->amount_ratio.value > decimal::Decimal::from_u64(1))) return std::nullopt;
  return ActionFinding{"args.amount_ratio",
                       fmt::format("a share of the position from 0 to 1 is expected; {} is taken as 1 and burns the "
                                   "whole position (0.5 burns half)",
                                   share->amount_ratio.value)};
}

}  // namespace kvq::uniswap_v3
