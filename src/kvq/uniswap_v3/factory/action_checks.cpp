#include "kvq/uniswap_v3/factory/action_checks.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kvq/uniswap_v3/actions/detail/action_forms.hpp"
#include "kvq/uniswap_v3/types/range_check.hpp"

namespace kvq::uniswap_v3 {
namespace {

// What the pool makes of such a range: a mint or a burn checks it first; a collect
// looks the position up, and no position has such a range.
template <class Op>
std::string outcome() {
  if constexpr (std::is_same_v<Op, Collect> || std::is_same_v<Op, RawCollect>)
    return "and no position has such a range, so the collect takes nothing";
  else
    return fmt::format("and the pool refuses such a range with \"{}\"", require::TICK_LOWER_UPPER);
}

// The ticks the pool's range check refuses as not below one another (the bounds beyond
// the usable ticks are refused_whatever_state's, state_free_refusals.hpp).
std::optional<ActionFinding> swapped_ticks(const PrefixTick& tick, std::string_view outcome) {
  const TickRange range{tick.tick_lower.value, tick.tick_upper.value};
  if (range_refusal(range) != require::TICK_LOWER_UPPER) return std::nullopt;
  return ActionFinding{"args.tick_lower", fmt::format("expected a tick below tick_upper: {} is not below {}, {}",
                                                      range.lower.value(), range.upper.value(), outcome)};
}

std::optional<ActionFinding> swapped_range(const UserTickRange& range, std::string_view outcome) {
  if (const auto* tick = std::get_if<PrefixTick>(&range)) return swapped_ticks(*tick, outcome);
  const auto& prices = std::get<PriceRange>(range);
  // NaN is refused where the price becomes a tick, with its own message.
  if (!(prices.price_lower.value >= prices.price_upper.value)) return std::nullopt;
  return ActionFinding{"args.price_lower", fmt::format("expected a price below price_upper: {} is not below {}, {}",
                                                       prices.price_lower.value, prices.price_upper.value, outcome)};
}

// A share outside 0..1 as the pool takes it: the bound it is clamped to, and what
// is then done ("burns the whole position" at 1, "burns nothing" at 0); none for a
// share within.
struct Clamp {
  std::string_view bound;
  std::string_view outcome;
};
std::optional<Clamp> clamp_of(const sim::AmountRatio& share, std::string_view all, std::string_view none) {
  if (share.value > decimal::Decimal(1)) return Clamp{"1", all};
  if (share.value < decimal::Decimal(0)) return Clamp{"0", none};
  return std::nullopt;
}

// A collect's share of one token's owed amount, when outside 0..1.
std::optional<ActionFinding> clamped_owed_share(std::string_view key, const sim::AmountRatio& share,
                                                std::string_view token) {
  const auto clamp = clamp_of(share, "collects all of it", "collects none of it");
  if (!clamp) return std::nullopt;
  return ActionFinding{fmt::format("args.{}", key),
                       fmt::format("a share of the {} owed from 0 to 1 is expected; {} is taken as {} and {} (0.5 "
                                   "collects half)",
                                   token, share.value, clamp->bound, clamp->outcome)};
}

std::vector<ActionFinding> clamped_owed_shares(const Collect& collect) {
  std::vector<ActionFinding> found;
  const auto* ratios = std::get_if<CollectRatios>(&collect.amount);
  if (ratios == nullptr) return found;
  if (auto f = clamped_owed_share("amount_ratio_0", ratios->amount_ratio_0, "token0")) found.push_back(*std::move(f));
  if (auto f = clamped_owed_share("amount_ratio_1", ratios->amount_ratio_1, "token1")) found.push_back(*std::move(f));
  return found;
}

// The keys of a group's alternatives of one key each, in the order the reading tries
// them (a mint's desired amounts, of four keys, are no single amount).
template <class Group, std::size_t... I>
constexpr auto single_amount_keys(std::index_sequence<I...>) {
  std::array<std::string_view, sizeof...(I)> keys{};
  std::size_t n = 0;
  ((detail::kAlternative<std::variant_alternative_t<I, Group>>.names().size() == 1
        ? void(keys[n++] = detail::kAlternative<std::variant_alternative_t<I, Group>>.names()[0])
        : void()),
   ...);
  return std::pair(keys, n);
}
template <class Group>
constexpr auto kSingleAmounts = single_amount_keys<Group>(std::make_index_sequence<std::variant_size_v<Group>>{});

// "a, b, c or d".
template <std::size_t N>
std::string either_of(const std::array<std::string_view, N>& keys, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += i + 1 == n ? " or " : ", ";
    text += keys[i];
  }
  return text;
}

// Whether `value` reads as an amount of 0: written beside the amount used (`amount0: 10,
// amount1: 0`), it asks nothing the pool leaves undone.
bool reads_as_zero(const serial::Value& value) {
  const auto amount = serial::from_value<sim::Amount>(value);
  return amount && amount->value.is_zero();
}

// Each amount of `payload`'s "args" besides the one the action was read with (the
// reading keeps the first in the group's order) and other than 0: ignored, and the
// action of the one kept.
template <class Group>
std::vector<ActionFinding> ignored_amounts(std::string_view action, const Group& amount, const serial::Value& payload) {
  std::vector<ActionFinding> found;
  const serial::Value* args = payload.is_map() ? payload.find("args") : nullptr;
  if (args == nullptr || !args->is_map()) return found;
  const auto& [keys, n] = kSingleAmounts<Group>;
  const std::string_view kept =
      std::visit([](const auto& alt) { return detail::kAlternative<std::decay_t<decltype(alt)>>.names()[0]; }, amount);
  if (std::ranges::find(keys.begin(), keys.begin() + n, kept) == keys.begin() + n) return found;
  for (std::size_t i = 0; i < n; ++i) {
    const serial::Value* written = args->find(keys[i]);
    if (keys[i] == kept || written == nullptr || reads_as_zero(*written)) continue;
    found.push_back(ActionFinding{fmt::format("args.{}", keys[i]),
                                  fmt::format("a {} takes one amount, of {}; the {} is of {} and this one is ignored",
                                              action, either_of(keys, n), action, kept)});
  }
  return found;
}

}  // namespace

std::optional<ActionFinding> refused_range(const UserOrRaw& action) {
  return std::visit(
      [](const auto& family) {
        return std::visit(
            [](const auto& op) -> std::optional<ActionFinding> {
              using Op = std::decay_t<decltype(op)>;
              if constexpr (std::is_same_v<Op, RawSwap> || std::is_same_v<Op, Swap> || std::is_same_v<Op, Collect> ||
                            std::is_same_v<Op, RawCollect>)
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
  const auto clamp =
      share != nullptr ? clamp_of(share->amount_ratio, "burns the whole position", "burns nothing") : std::nullopt;
  if (!clamp) return std::nullopt;
  return ActionFinding{"args.amount_ratio",
                       fmt::format("a share of the position from 0 to 1 is expected; {} is taken as {} and {} (0.5 "
                                   "burns half)",
                                   share->amount_ratio.value, clamp->bound, clamp->outcome)};
}

std::vector<ActionFinding> argument_warnings(const UserOrRaw& action, const serial::Value& payload) {
  if (auto share = clamped_share(action)) return {*std::move(share)};
  if (const auto* raw = std::get_if<RawUniswapV3Action>(&action)) {
    const auto* collect = std::get_if<RawCollect>(&raw->op);
    if (collect == nullptr) return {};
    if (auto swapped = swapped_ticks(collect->tick, outcome<RawCollect>())) return {*std::move(swapped)};
    return {};
  }
  const auto& user = std::get<PyUniswapV3Action>(action);
  if (const auto* collect = std::get_if<Collect>(&user.op)) {
    // Such a range the collect runs over, and takes nothing.
    std::vector<ActionFinding> found;
    if (auto swapped = swapped_range(collect->tick, outcome<Collect>())) found.push_back(*std::move(swapped));
    for (ActionFinding& share : clamped_owed_shares(*collect)) found.push_back(std::move(share));
    return found;
  }
  if (const auto* swap = std::get_if<Swap>(&user.op)) return ignored_amounts("swap", swap->amount, payload);
  if (const auto* mint = std::get_if<Mint>(&user.op)) return ignored_amounts("mint", mint->amount, payload);
  return {};
}

}  // namespace kvq::uniswap_v3
