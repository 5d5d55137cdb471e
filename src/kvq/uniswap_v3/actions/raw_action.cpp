/*
 * Renders a raw action as one line of text for debugging, in the style of a nested struct literal.
 * The visitor picks the layout by the variant's type, and tick_text supplies the tick pair where
 * the action has one.
 */
#include "kvq/uniswap_v3/actions/raw_action.hpp"

#include <fmt/format.h>

#include "kvq/uniswap_v3/actions/detail/action_debug.hpp"

namespace kvq::uniswap_v3 {

namespace {

// Doubled braces are how fmt writes a literal brace; the same holds for the formats below.
std::string tick_text(const PrefixTick& t) {
  return fmt::format("PrefixTick {{ tick_lower: {}, tick_upper: {} }}", t.tick_lower.value.value(),
                     t.tick_upper.value.value());
}

}  // namespace

std::string debug_text(const RawUniswapV3Action& action) {
  using detail::debug_of;
  // The last branch takes whatever is not a mint, burn or swap, so a new alternative would be
  // treated as a collect and needs its own branch before it.
  return std::visit(
      [](const auto& op) -> std::string {
        using Op = std::decay_t<decltype(op)>;
        // Formatted ahead of the branches, so each alternative must have a from member.
        const std::string from = debug_of(op.from);
        if constexpr (std::is_same_v<Op, RawMint>)
          return fmt::format("RawMint {{ from: {}, tick: {}, amount: {}, token_id: {} }}", from, tick_text(op.tick),
                             debug_of(op.amount), debug_of(op.token_id));
        else if constexpr (std::is_same_v<Op, RawBurn>)
          return fmt::format("RawBurn {{ from: {}, tick: {}, amount: {} }}", from, tick_text(op.tick),
                             debug_of(op.amount));
        else if constexpr (std::is_same_v<Op, RawSwap>)
          return fmt::format("RawSwap {{ from: {}, zero_for_one: {}, amount_specified: {}, sqrt_price_limit_x96: {} }}",
                             from, op.zero_for_one, wideint::to_string(op.amount_specified.value),
                             debug_of(op.sqrt_price_limit_x96));
        else
          return fmt::format(
              "RawCollect {{ from: {}, tick: {}, amount_requested: AmountRequested {{ amount_0_requested: {}, "
              "amount_1_requested: {} }} }}",
              from, tick_text(op.tick), debug_of(op.amount_requested.amount_0_requested),
              debug_of(op.amount_requested.amount_1_requested));
      },
      action.op);
}

}  // namespace kvq::uniswap_v3
