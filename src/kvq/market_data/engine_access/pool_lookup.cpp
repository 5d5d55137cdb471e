/*
 * Turns two token symbols and two address texts into a map describing the pair's pool with the
 * largest value locked. The addresses are parsed first, then the pair's pools are fetched,
 * filtered and ranked, and only the chosen pool's information is asked for. Each step returns its
 * own error at once, so a bad address costs no query.
 */
#include "kvq/market_data/engine_access/pool_lookup.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "kvq/market_data/rows/prefixed_address.hpp"

namespace kvq::market_data {
namespace {

// A number of the result map: a non-finite one as the integer 0.
serial::Value finite_or_zero(double x) {
  return std::isfinite(x) ? serial::Value::floating(x) : serial::Value::uint(0);
}

// Goes through the decimal's text and accepts it only when the whole text was consumed; trailing
// characters or a value outside the range of a double give none.
std::optional<double> to_f64(const BigDecimal& d) {
  const std::string text = d.to_string();
  double x = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return x;
}

}  // namespace

std::expected<serial::Value, sim::SimulatorError> get_pool_info(const TessarulConfig& config, std::string_view token0,
                                                                std::string_view token1,
                                                                std::string_view token0_address,
                                                                std::string_view token1_address) {
  const auto address0 = parse_prefixed_address(token0_address);
  if (!address0)
    return std::unexpected(sim::SimulatorError::generic(fmt::format("Invalid token0 address: {}", token0_address)));
  const auto address1 = parse_prefixed_address(token1_address);
  if (!address1)
    return std::unexpected(sim::SimulatorError::generic(fmt::format("Invalid token1 address: {}", token1_address)));

  const auto rows = uniswap_v3_token_pair_pools_cached(config, *address0, TokenDescriptor{*address1});
  if (!rows) return std::unexpected(rows.error());
  // No rows at all is told apart from rows of which none matches, which fails further down with
  // its own text.
  if (rows->empty()) return std::unexpected(sim::SimulatorError::generic("No pools found for the given token pair"));

  const auto matches = [&](const UniswapV3TokenPairPoolsRowData& r) {
    // A row without a symbol never matches, even when its addresses do.
    const auto is = [](const std::optional<std::string>& symbol, std::string_view want) {
      return symbol && *symbol == want;
    };
    const bool direct = r.token0_address == *address0 && r.token1_address == *address1 && is(r.token0_symbol, token0) &&
                        is(r.token1_symbol, token1);
    // Addresses and symbols are crossed together, so a row with swapped addresses but symbols in
    // the requested order is rejected.
    const bool swapped = r.token0_address == *address1 && r.token1_address == *address0 &&
                         is(r.token0_symbol, token1) && is(r.token1_symbol, token0);
    return direct || swapped;
  };
  const auto* chosen = max_tvl_pool(*rows, matches);
  if (chosen == nullptr)
    return std::unexpected(sim::SimulatorError::generic("No valid pools found for the given token pair"));

  const auto info = uniswap_v3_pool_info_cached(config, Asset{chosen->pool_address});
  if (!info) return std::unexpected(info.error());
  const PoolInfoAnswer& pool = *info;
  // Two layers are checked: the call can fail, and a successful call can still answer that there
  // is no information for the pool.
  if (!pool)
    return std::unexpected(sim::SimulatorError::generic(
        fmt::format("Failed to get pool info for address: {}", chosen->pool_address.to_string())));
  const auto fee_tier = to_f64(pool->fee_tier);
  if (!fee_tier) return std::unexpected(sim::SimulatorError::generic("Failed to cast fee_tier as a f64: None"));

  auto result = serial::Value::object();
  // The symbols stay in the caller's order even when the chosen pool holds the tokens the other
  // way round.
  result.insert("spot", serial::Value::array({serial::Value::text(token0), serial::Value::text(token1)}));
  result.insert("pool_address", serial::Value::text(chosen->pool_address.to_string()));
  // Percent to fraction: a tier of 0.05 becomes about 0.0005.
  result.insert("fee_tier", finite_or_zero(*fee_tier * 0.01));
  result.insert("TVL", finite_or_zero(chosen->total_value_locked_usd));
  result.insert("protocol_name", serial::Value::text("amm_uniswap_v3"));
  result.insert("calibration_param", serial::Value::text("max_tvl"));
  return result;
}

}  // namespace kvq::market_data
