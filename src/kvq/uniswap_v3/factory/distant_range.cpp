/*
 * Warns about a mint whose price range lies far from the pool's starting price. distant_range
 * takes both range prices and the starting price as doubles, and side_of decides whether the range
 * is far above, far below or neither. The same test against the inverted price decides whether the
 * message adds a hint about swapped units.
 */
#include "kvq/uniswap_v3/factory/distant_range.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <variant>

#include "kvq/uniswap_v3/collector/metrics_collector.hpp"

namespace kvq::uniswap_v3 {
namespace {

constexpr double kFarFactor = 10.0;

// Where both of a range's prices lie against `price`: 1 above, -1 below, 0 otherwise.
int side_of(double lower, double upper, double price) {
  // Both ends must be far, so at price 2000 a range of 21000 to 25000 gives 1, but 15000 to 25000
  // gives 0.
  if (lower > price * kFarFactor && upper > price * kFarFactor) return 1;
  if (lower * kFarFactor < price && upper * kFarFactor < price) return -1;
  return 0;
}

}  // namespace

std::optional<sim::ActionFinding> distant_range(const PyUniswapV3Action& action, const PoolParams& params) {
  const auto* mint = std::get_if<Mint>(&action.op);
  const auto* prices = mint != nullptr ? std::get_if<PriceRange>(&mint->tick) : nullptr;
  if (prices == nullptr) return std::nullopt;
  const double start = adjusted_price(params.initial_state.slot0.sqrt_price_x96, params.token_decimals.first,
                                      params.token_decimals.second);
  const double lower = prices->price_lower.value.to_f64();
  const double upper = prices->price_upper.value.to_f64();
  // Guards the division and the comparisons below; NaN fails these tests as well, so such input
  // yields no finding.
  if (!(start > 0.0) || !std::isfinite(start) || !(lower > 0.0) || !std::isfinite(upper)) return std::nullopt;
  const int side = side_of(lower, upper, start);
  if (side == 0) return std::nullopt;
  const std::string_view token0 = params.token.first.as_str();
  const std::string_view token1 = params.token.second.as_str();
  const double inverted = 1.0 / start;
  // With a start of 2000 and a range of 0.0004 to 0.0006, the range is far below 2000 but close to
  // 1 ÷ 2000 = 0.0005, so the hint is added.
  const std::string inverse =
      side_of(lower, upper, inverted) == 0
          ? fmt::format(" (the starting price inverted is {:.6g}: are the prices written as {} per {}?)", inverted,
                        token0, token1)
          : std::string();
  return sim::ActionFinding{
      "args.price_lower",
      fmt::format("expected a range near the pool's starting price, {:.6g} {} per {}: price_lower {} and price_upper "
                  "{} both lie more than a factor of {} {} it, so the position starts out of range, holding only {}, "
                  "and earns no fee until the price reaches it{}",
                  start, token1, token0, prices->price_lower.value, prices->price_upper.value, kFarFactor,
                  side > 0 ? "above" : "below", side > 0 ? token0 : token1, inverse)};
}

}  // namespace kvq::uniswap_v3
