#pragma once
// The flattened argument groups of the user-level actions, each alternative
// described once by its keys and members: the reader, the writer, the debug text and
// the schema all walk these descriptions. And the keys of the raw actions' arguments.
#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kvq/uniswap_v3/actions/user_action.hpp"

namespace kvq::uniswap_v3::detail {

// A key of an alternative and the member it fills.
template <class Alt, class M>
struct Key {
  std::string_view name;
  M Alt::* member;
};
template <class Alt, class M>
constexpr Key<Alt, M> key(std::string_view name, M Alt::* member) {
  return {name, member};
}

// An alternative's name and its keys in written order.
template <class Alt, class... M>
struct Alternative {
  std::string_view label;
  std::tuple<Key<Alt, M>...> keys;
  constexpr std::array<std::string_view, sizeof...(M)> names() const {
    return std::apply([](const auto&... k) { return std::array<std::string_view, sizeof...(M)>{k.name...}; }, keys);
  }
};
template <class Alt, class... M>
constexpr Alternative<Alt, M...> alternative(std::string_view label, Key<Alt, M>... keys) {
  return {label, {keys...}};
}

template <class Alt>
inline constexpr int kAlternative = 0;  // every alternative has its own below
template <>
inline constexpr auto kAlternative<PrefixTick> =
    alternative("Tick", key("tick_lower", &PrefixTick::tick_lower), key("tick_upper", &PrefixTick::tick_upper));
template <>
inline constexpr auto kAlternative<PriceRange> =
    alternative("Price", key("price_lower", &PriceRange::price_lower), key("price_upper", &PriceRange::price_upper));
template <>
inline constexpr auto kAlternative<LiquidityAmount> = alternative("Amount", key("amount", &LiquidityAmount::amount));
template <>
inline constexpr auto kAlternative<Token0Amount> = alternative("Amount0", key("amount0", &Token0Amount::amount0));
template <>
inline constexpr auto kAlternative<Token1Amount> = alternative("Amount1", key("amount1", &Token1Amount::amount1));
template <>
inline constexpr auto kAlternative<DesiredAmounts> =
    alternative("AmountDesired", key("amount0_desired", &DesiredAmounts::amount0_desired),
                key("amount1_desired", &DesiredAmounts::amount1_desired),
                key("amount0_min", &DesiredAmounts::amount0_min), key("amount1_min", &DesiredAmounts::amount1_min));
template <>
inline constexpr auto kAlternative<PositionShare> =
    alternative("AmountRatio", key("amount_ratio", &PositionShare::amount_ratio));
template <>
inline constexpr auto kAlternative<Amount0In> = alternative("Amount0In", key("amount0_in", &Amount0In::amount0_in));
template <>
inline constexpr auto kAlternative<Amount1In> = alternative("Amount1In", key("amount1_in", &Amount1In::amount1_in));
template <>
inline constexpr auto kAlternative<Amount0Out> =
    alternative("Amount0Out", key("amount0_out", &Amount0Out::amount0_out));
template <>
inline constexpr auto kAlternative<Amount1Out> =
    alternative("Amount1Out", key("amount1_out", &Amount1Out::amount1_out));
template <>
inline constexpr auto kAlternative<CollectAmounts> =
    alternative("Normal", key("amount0", &CollectAmounts::amount0), key("amount1", &CollectAmounts::amount1));
template <>
inline constexpr auto kAlternative<CollectRatios> =
    alternative("Ratio", key("amount_ratio_0", &CollectRatios::amount_ratio_0),
                key("amount_ratio_1", &CollectRatios::amount_ratio_1));
template <>
inline constexpr auto kAlternative<PriceLimit> =
    alternative("PriceLimit", key("price_limit", &PriceLimit::price_limit));
template <>
inline constexpr auto kAlternative<SqrtPriceLimit> =
    alternative("SqrtPriceLimitX96", key("sqrt_price_limit_x96", &SqrtPriceLimit::sqrt_price_limit_x96));

// The name a group's error and schema carry.
template <class Form>
inline constexpr std::string_view kFormName = {};
template <>
inline constexpr std::string_view kFormName<UserTickRange> = "PyUniswapV3Ticks";
template <>
inline constexpr std::string_view kFormName<MintAmount> = "PyUniswapV3MintAmount";
template <>
inline constexpr std::string_view kFormName<BurnAmount> = "PyUniswapV3BurnAmount";
template <>
inline constexpr std::string_view kFormName<SwapAmount> = "PyUniswapV3SwapAmount";
template <>
inline constexpr std::string_view kFormName<CollectAmount> = "PyUniswapV3CollectAmount";

// The raw actions' tick pair, a collect's requested amounts, and a swap's arguments.
inline constexpr std::array<std::string_view, 2> kRawTickNames = {"tick_lower", "tick_upper"};
inline constexpr std::array<std::string_view, 2> kRawRequestedNames = {"amount_0_requested", "amount_1_requested"};
inline constexpr std::array<std::string_view, 4> kRawSwapNames = {"from", "zero_for_one", "amount_specified",
                                                                  "sqrt_price_limit_x96"};

// Calls f(name, member) for each key of the alternative, in order (members mutable
// when the alternative is).
template <class AltRef, class F>
void for_each_field(AltRef&& alt, F&& f) {
  using Alt = std::remove_cvref_t<AltRef>;
  std::apply([&](const auto&... k) { (f(k.name, alt.*(k.member)), ...); }, kAlternative<Alt>.keys);
}

// The key that fills `member` of its alternative: key_of(&PriceRange::price_lower) is
// "price_lower".
template <class Alt, class M>
constexpr std::string_view key_of(M Alt::* member) {
  std::string_view found;
  std::apply(
      [&](const auto&... k) {
        const auto match = [&](const auto& candidate) {
          if constexpr (std::is_same_v<decltype(candidate.member), M Alt::*>)
            if (candidate.member == member) found = candidate.name;
        };
        (match(k), ...);
      },
      kAlternative<Alt>.keys);
  return found;
}

}  // namespace kvq::uniswap_v3::detail
