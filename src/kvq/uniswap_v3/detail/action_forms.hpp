/*
 * Ties each argument alternative to its keys and member pointers at compile time, so generic code
 * can visit its fields without naming them. `for_each_field` picks the `AltFields` specialisation
 * from its argument's type and walks the key array and the member tuple in step. `FormName` is a
 * separate look-up, by the type of the whole group. Both primary templates are declared without a
 * body, so using a type that has no specialisation fails to compile.
 */
#pragma once
// The flattened argument groups of the user-level actions, each alternative
// described once by its keys and members: the reader, the writer, the debug text and
// the schema all walk these descriptions.
#include <array>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "kvq/uniswap_v3/user_action.hpp"

namespace kvq::uniswap_v3::detail {

// Keys in written order, the members they fill, and the alternative's name.
template <class Alt>
struct AltFields;

template <>
struct AltFields<PrefixTick> {
  static constexpr std::string_view label = "Tick";
  // Position is the only link between a key and its member: names[0] goes with the first pointer
  // in `members`, names[1] with the second. Reordering one list alone still compiles and swaps the
  // two bounds.
  static constexpr std::array<std::string_view, 2> names{"tick_lower", "tick_upper"};
  static constexpr auto members = std::make_tuple(&PrefixTick::tick_lower, &PrefixTick::tick_upper);
};

template <>
struct AltFields<PriceRange> {
  static constexpr std::string_view label = "Price";
  static constexpr std::array<std::string_view, 2> names{"price_lower", "price_upper"};
  static constexpr auto members = std::make_tuple(&PriceRange::price_lower, &PriceRange::price_upper);
};

template <>
struct AltFields<LiquidityAmount> {
  static constexpr std::string_view label = "Amount";
  // The array size is written by hand. Too many keys for it fail to compile, but too few leave
  // empty keys at the end, so change the size together with the list.
  static constexpr std::array<std::string_view, 1> names{"amount"};
  static constexpr auto members = std::make_tuple(&LiquidityAmount::amount);
};

template <>
struct AltFields<Token0Amount> {
  static constexpr std::string_view label = "Amount0";
  // This key also appears in `CollectAmounts`, so a key identifies an alternative only within its
  // own group.
  static constexpr std::array<std::string_view, 1> names{"amount0"};
  static constexpr auto members = std::make_tuple(&Token0Amount::amount0);
};

template <>
struct AltFields<Token1Amount> {
  static constexpr std::string_view label = "Amount1";
  static constexpr std::array<std::string_view, 1> names{"amount1"};
  static constexpr auto members = std::make_tuple(&Token1Amount::amount1);
};

template <>
struct AltFields<DesiredAmounts> {
  static constexpr std::string_view label = "AmountDesired";
  // Both desired amounts come before both minimums, not token by token, and `members` has to
  // follow the same order.
  static constexpr std::array<std::string_view, 4> names{"amount0_desired", "amount1_desired", "amount0_min",
                                                         "amount1_min"};
  static constexpr auto members = std::make_tuple(&DesiredAmounts::amount0_desired, &DesiredAmounts::amount1_desired,
                                                  &DesiredAmounts::amount0_min, &DesiredAmounts::amount1_min);
};

template <>
struct AltFields<PositionShare> {
  // The label differs from the C++ type name, here and in most of the alternatives, so renaming a
  // type does not change it.
  static constexpr std::string_view label = "AmountRatio";
  static constexpr std::array<std::string_view, 1> names{"amount_ratio"};
  static constexpr auto members = std::make_tuple(&PositionShare::amount_ratio);
};

template <>
struct AltFields<Amount0In> {
  static constexpr std::string_view label = "Amount0In";
  static constexpr std::array<std::string_view, 1> names{"amount0_in"};
  static constexpr auto members = std::make_tuple(&Amount0In::amount0_in);
};

template <>
struct AltFields<Amount1In> {
  static constexpr std::string_view label = "Amount1In";
  static constexpr std::array<std::string_view, 1> names{"amount1_in"};
  static constexpr auto members = std::make_tuple(&Amount1In::amount1_in);
};

template <>
struct AltFields<Amount0Out> {
  static constexpr std::string_view label = "Amount0Out";
  static constexpr std::array<std::string_view, 1> names{"amount0_out"};
  static constexpr auto members = std::make_tuple(&Amount0Out::amount0_out);
};

template <>
struct AltFields<Amount1Out> {
  static constexpr std::string_view label = "Amount1Out";
  static constexpr std::array<std::string_view, 1> names{"amount1_out"};
  static constexpr auto members = std::make_tuple(&Amount1Out::amount1_out);
};

template <>
struct AltFields<CollectAmounts> {
  static constexpr std::string_view label = "Normal";
  // Two keys here against one in `Token0Amount` and `Token1Amount`, which use the same spellings
  // singly.
  static constexpr std::array<std::string_view, 2> names{"amount0", "amount1"};
  static constexpr auto members = std::make_tuple(&CollectAmounts::amount0, &CollectAmounts::amount1);
};

template <>
struct AltFields<CollectRatios> {
  static constexpr std::string_view label = "Ratio";
  // These keys put an underscore before the token index, unlike `amount0` and `amount1` above, and
  // the spelling has to match exactly wherever they are compared.
  static constexpr std::array<std::string_view, 2> names{"amount_ratio_0", "amount_ratio_1"};
  static constexpr auto members = std::make_tuple(&CollectRatios::amount_ratio_0, &CollectRatios::amount_ratio_1);
};

template <>
struct AltFields<PriceLimit> {
  static constexpr std::string_view label = "PriceLimit";
  static constexpr std::array<std::string_view, 1> names{"price_limit"};
  static constexpr auto members = std::make_tuple(&PriceLimit::price_limit);
};

template <>
struct AltFields<SqrtPriceLimit> {
  static constexpr std::string_view label = "SqrtPriceLimitX96";
  // The key carries the x96 suffix although the member's type name does not; it sets this limit
  // apart from the plain `price_limit`.
  static constexpr std::array<std::string_view, 1> names{"sqrt_price_limit_x96"};
  static constexpr auto members = std::make_tuple(&SqrtPriceLimit::sqrt_price_limit_x96);
};

// The name a group's error and schema carry.
template <class Form>
struct FormName;
template <>
struct FormName<TickRange> {
  // The text is independent of the C++ type name, so it stays the same if `TickRange` is renamed.
  static constexpr std::string_view value = "PyUniswapV3Ticks";
};
template <>
struct FormName<MintAmount> {
  static constexpr std::string_view value = "PyUniswapV3MintAmount";
};
template <>
struct FormName<BurnAmount> {
  static constexpr std::string_view value = "PyUniswapV3BurnAmount";
};
template <>
struct FormName<SwapAmount> {
  static constexpr std::string_view value = "PyUniswapV3SwapAmount";
};
template <>
struct FormName<CollectAmount> {
  static constexpr std::string_view value = "PyUniswapV3CollectAmount";
};

// Calls f(name, member) for each key of the alternative, in order (members mutable
// when the alternative is).
template <class AltRef, class F>
void for_each_field(AltRef&& alt, F&& f) {
  using Alt = std::remove_cvref_t<AltRef>;
  // References and const are stripped from `Alt` first, so const and mutable alternatives share
  // one specialisation.
  constexpr auto& names = AltFields<Alt>::names;
  std::apply(
      [&](auto... member) {
        // The comma fold runs strictly left to right, so `i++` advances in step with the members:
        // for `DesiredAmounts`, f gets names[0] with `amount0_desired` and finally names[3] with
        // `amount1_min`. What f returns is dropped, so a caller that can fail has to keep its
        // error in f's own state, and later fields are still visited. `alt` is a named variable
        // here, so f gets an lvalue even when a temporary was passed, and must not keep a
        // reference to it beyond the call.
        std::size_t i = 0;
        (f(names[i++], alt.*member), ...);
      },
      AltFields<Alt>::members);
}

}  // namespace kvq::uniswap_v3::detail
