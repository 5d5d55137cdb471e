/*
 * Checks the `args` map as the document wrote it, so each finding can name the key used there. An
 * entry passes from its key's prefix to a token index, then through the pool's conversion with
 * that token's decimals, and is reported only when the result is 0.
 */
#include "kvq/uniswap_v3/factory/amounts_below_one_unit.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/serial/codec.hpp"
#include "kvq/uniswap_v3/actions/amount_conversion.hpp"

namespace kvq::uniswap_v3 {
namespace {

// The token an argument is an amount of: `amount0…` of token0, `amount1…` of token1;
// none for any other argument (a liquidity `amount`, a price, a share).
std::optional<std::size_t> token_of_argument(std::string_view argument) {
  // `amount_ratio_0` matches neither prefix, so shares are left out. The index selects both the
  // token's decimals and its symbol.
  if (argument.starts_with("amount0")) return 0;
  if (argument.starts_with("amount1")) return 1;
  return std::nullopt;
}

}  // namespace

std::vector<sim::ActionFinding> amounts_below_one_unit(const serial::Value& payload, const PoolParams& params) {
  std::vector<sim::ActionFinding> found;
  const serial::Value* args = payload.is_map() ? payload.find("args") : nullptr;
  if (args == nullptr || !args->is_map()) return found;
  for (std::size_t i = 0; i < args->member_count(); ++i) {
    if (!args->key(i).is_text()) continue;
    const std::string_view argument = args->key(i).as_text();
    const auto token = token_of_argument(argument);
    if (!token) continue;
    const auto amount = serial::from_value<decimal::Decimal>(args->member(i));
    // A written 0 also converts to 0 units, so without this test it would be reported as too
    // small.
    if (!amount || amount->is_nan() || amount->is_zero() || amount->is_negative()) continue;
    const std::uint8_t decimals = params.token_decimals[*token];
    const auto units = amount_to_units(*amount, decimals);
    // With 6 decimals, 0.0000005 is half a unit and becomes 0; 0.0000015 becomes 1 and passes.
    if (!units || *units != 0) continue;
    found.push_back(sim::ActionFinding{
        fmt::format("args.{}", argument),
        fmt::format("expected an amount of at least one smallest unit of {} ({}, the token has {} decimals): {} is 0 "
                    "such units, so the pool takes it as 0",
                    params.token[*token].as_str(), decimals == 0 ? std::string("1") : fmt::format("1e-{}", decimals),
                    decimals, *amount)});
  }
  return found;
}

}  // namespace kvq::uniswap_v3
