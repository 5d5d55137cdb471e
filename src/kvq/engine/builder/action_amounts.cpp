/*
 * Checks the token amounts among an action's arguments by running them through the pool's own unit
 * conversion, and warns of a positive amount that comes out as 0 units. The argument's name picks
 * the token, and the token picks the decimals. It only adds warnings and never stops a build.
 */
#include "kvq/engine/builder/action_amounts.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>

#include "kvq/config/nearest_name.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/uniswap_v3/actions/amount_conversion.hpp"

namespace kvq::engine {
namespace {

// The token an argument is an amount of: `amount0…` of token0, `amount1…` of token1;
// none for any other argument (a liquidity `amount`, a price, a share).
std::optional<std::size_t> token_of_argument(std::string_view argument) {
  // The prefix decides, so amount0_in and amount0 both count as token0, while a plain amount
  // matches neither.
  if (argument.starts_with("amount0")) return 0;
  if (argument.starts_with("amount1")) return 1;
  return std::nullopt;
}

}  // namespace

void warn_of_amounts_below_one_unit(const config::Action& action, const uniswap_v3::UniswapV3& pool,
                                    std::string_view place, DocumentWarnings& warnings) {
  const serial::Value* args = action.payload.find("args");
  if (args == nullptr || !args->is_map()) return;
  const uniswap_v3::PoolParams& params = pool.params();
  for (std::size_t i = 0; i < args->member_count(); ++i) {
    if (!args->key(i).is_text()) continue;
    const std::string_view argument = args->key(i).as_text();
    const auto token = token_of_argument(argument);
    if (!token) continue;
    const auto amount = serial::from_value<decimal::Decimal>(args->member(i));
    // Values that do not read as a decimal, and those that are NaN, zero or negative, are passed
    // over: the warning concerns only amounts meant to be above 0.
    if (!amount || amount->is_nan() || amount->is_zero() || amount->is_negative()) continue;
    const std::uint8_t decimals = params.token_decimals[*token];
    // With 6 decimals, 0.0000005 is half a unit and becomes 0, which warns; 0.0000015 becomes 1
    // and does not. A failed conversion is passed over too.
    const auto units = uniswap_v3::amount_to_units(*amount, decimals);
    if (!units || *units != 0) continue;
    const std::string_view symbol = params.token[*token].as_str();
    warnings.add(
        fmt::format("{}.args.{}", place, argument),
        fmt::format("expected an amount of at least one smallest unit of {} ({}, the token has {} "
                    "decimals): {} is 0 such units, so the pool takes it as 0",
                    symbol, decimals == 0 ? std::string("1") : fmt::format("1e-{}", decimals), decimals, *amount));
  }
}

}  // namespace kvq::engine
