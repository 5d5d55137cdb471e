#include "kvq/uniswap_v3/factory/pool_factory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "kvq/uniswap_v3/factory/custom_pool.hpp"
#include "kvq/uniswap_v3/factory/pool_creation.hpp"

namespace kvq::uniswap_v3 {
namespace {

// The fee of the largest tier pools on the chain use, 1 %.
constexpr decimal::Decimal kLargestChainTier = decimal::Decimal::from_parts(1, 2, false);

std::expected<std::uint8_t, ErrorChain> decimals_of(const core::TokenSymbol& token, PoolFactoryInputs& inputs) {
  auto found = inputs.token_decimals(token);
  if (!found) return std::unexpected(std::move(found.error()));
  const std::optional<std::uint8_t>& decimals = *found;
  if (!decimals) return std::unexpected(ErrorChain(fmt::format("Token {} not found", token.as_str())));
  return *decimals;
}

// The on-chain fee of a tier the chain's pools use, written as the tier (500 for the
// 0.05 % pool): what the tier was meant to be; empty for any other value.
std::string chain_fee_meant(const decimal::Decimal& tier, const decimal::Decimal& hundred) {
  constexpr std::array<std::uint64_t, 4> kChainFees = {100, 500, 3'000, 10'000};
  if (std::ranges::find_if(kChainFees, [&](std::uint64_t fee) { return tier == decimal::Decimal::from_u64(fee); }) ==
      kChainFees.end())
    return {};
  const decimal::Decimal meant = tier / decimal::Decimal::from_u64(1'000'000);
  return fmt::format(": {} is the fee on chain of the {} % pool, in millionths (did you mean {}?)", tier,
                     (meant * hundred).normalized(), meant.normalized());
}

// A fee tier is a fraction of the traded amount; the on-chain fee (3000 for the 0.3 %
// pool) is the mistake this meets most, so the error shows both, and the range is the
// one the pool itself takes. A tier the pool takes but no pool on the chain has (above
// the 1 % tier, 0.3 written for 0.3 %) builds, with a warning.
std::expected<void, ErrorChain> check_fee_tier(const Pool<UniswapV3CustomState>& entry, std::string_view place,
                                               PoolFactoryInputs& inputs) {
  const decimal::Decimal& tier = entry.data.fee_tier.value;
  const auto fee = fee_from_tier(tier.to_f64());
  auto checked = fee ? check_pool_fee(*fee) : std::expected<void, ErrorChain>(std::unexpect, fee.error());
  const decimal::Decimal hundred(100);
  if (!checked) {
    const std::string meant = chain_fee_meant(tier, hundred);
    std::string placed = fmt::format("{}.fee_tier: expected {}{}", place, kFeeTierForm, meant);
    // The tier meant says what to write; the width the on-chain fee overflows says nothing more.
    if (!meant.empty()) return std::unexpected(ErrorChain(std::move(placed)));
    return std::unexpected(std::move(checked.error()).context(std::move(placed)));
  }
  if (tier > kLargestChainTier)
    inputs.warn(fmt::format("{}.fee_tier", place),
                fmt::format("expected the fee as a fraction of the traded amount, at most {} (the 1 % pool, the "
                            "largest tier pools on the chain use): {} is a fee of {} % of each trade (did you mean "
                            "{}?)",
                            kLargestChainTier, tier, (tier * hundred).normalized(), (tier / hundred).normalized()));
  return {};
}

// A pool that could not be set up because of its balance (one beyond the decimal
// range reads as NaN, one above `largest` overflows the liquidity): the error under
// the balance's field and the largest amount at the starting price.
ErrorChain balance_place(ErrorChain error, const UniswapV3CustomState& pool, std::string_view place, double largest) {
  const UniswapV3InitialBalance& balance = pool.initial_balance;
  const decimal::Decimal max_decimal = decimal::Decimal::from_parts(decimal::Decimal::kMaxMantissa, 0, false);
  largest = std::min(largest, max_decimal.to_f64());
  if (balance.amount.value.to_f64() <= largest) return error;
  return std::move(error).context(
      fmt::format("{}.initial_balance.amount: expected an amount of whole tokens, at most {:.3g} {} at the "
                  "starting price",
                  place, largest, balance.unit == BalanceUnit::Token0 ? pool.symbol_token0 : pool.symbol_token1));
}

std::expected<sim::ProtocolPtr, ErrorChain> custom_pool(const Pool<UniswapV3CustomState>& entry,
                                                        PoolFactoryInputs& inputs, std::string_view place) {
  if (auto fee = check_fee_tier(entry, place, inputs); !fee) return std::unexpected(std::move(fee.error()));
  const sim::SimulationTime& time = inputs.time();
  const auto d0 = decimals_of(entry.data.symbol_token0, inputs);
  if (!d0) return std::unexpected(d0.error());
  const auto d1 = decimals_of(entry.data.symbol_token1, inputs);
  if (!d1) return std::unexpected(d1.error());
  const auto price =
      inputs.starting_price(entry.data.symbol_token0, entry.data.symbol_token1, reference_block(time.start_block));
  if (!price) return std::unexpected(price.error());
  auto pool = build_custom_pool(entry, CustomPoolStart{{*d0, *d1}, *price, time.start_timestamp(), time.start_block});
  if (!pool)
    return std::unexpected(
        balance_place(std::move(pool.error()), entry.data, place,
                      largest_full_range_amount(entry.data.initial_balance.unit, *price, {*d0, *d1})));
  return std::make_unique<UniswapV3>(std::move(*pool));
}

std::expected<sim::ProtocolPtr, ErrorChain> historical_pool(const Pool<UniswapV3HistoricalState>& entry,
                                                            PoolFactoryInputs& inputs, std::string_view place) {
  const sim::SimulationTime& time = inputs.time();
  auto data = inputs.historical_pool(entry.data.address.addr, reference_block(time.start_block),
                                     fmt::format("{}.address", place));
  if (!data) return std::unexpected(std::move(data.error()));
  auto pool = build_historical_pool(entry.pool_name, *data, time.start_timestamp(), time.start_block);
  if (!pool) return std::unexpected(std::move(pool.error()));
  return std::make_unique<UniswapV3>(std::move(*pool));
}

// `entries_path`: the document path of the entries' list, "….pools".
std::expected<void, ErrorChain> add_historical_pools(const Pools<UniswapV3HistoricalState>& entries,
                                                     PoolFactoryInputs& inputs, bool with_generators,
                                                     std::string_view entries_path, BuiltPools& out) {
  for (std::size_t i = 0; i < entries.pools.size(); ++i) {
    const auto& entry = entries.pools[i];
    auto pool = historical_pool(entry, inputs, fmt::format("{}[{}]", entries_path, i));
    if (!pool) return std::unexpected(std::move(pool.error()));
    out.protocols.push_back(std::move(*pool));
    if (!with_generators) continue;
    auto generator = inputs.replay_generator(entry.pool_name, entry.data.address.addr);
    if (!generator) return std::unexpected(std::move(generator.error()));
    out.generators.push_back(std::move(*generator));
  }
  return {};
}

}  // namespace

std::expected<BuiltPools, ErrorChain> build_simulation_pools(const UniswapV3Protocol& entry, PoolFactoryInputs& inputs,
                                                             std::string_view entry_path) {
  BuiltPools out;
  const std::string_view dot = entry_path.empty() ? "" : ".";
  if (const auto& custom = entry.initial_state.custom_state) {
    for (std::size_t i = 0; i < custom->pools.size(); ++i) {
      const std::string place = fmt::format("{}{}initial_state.custom_state.pools[{}]", entry_path, dot, i);
      auto pool = custom_pool(custom->pools[i], inputs, place);
      if (!pool) return std::unexpected(std::move(pool.error()));
      out.protocols.push_back(std::move(*pool));
    }
  }
  if (const auto& historical = entry.initial_state.historical_state) {
    const std::string place = fmt::format("{}{}initial_state.historical_state.pools", entry_path, dot);
    if (auto added = add_historical_pools(*historical, inputs, false, place, out); !added)
      return std::unexpected(std::move(added.error()));
  }
  return out;
}

std::expected<BuiltPools, ErrorChain> build_backtest_pools(const Pools<UniswapV3HistoricalState>& entry,
                                                           PoolFactoryInputs& inputs, std::string_view entry_path) {
  BuiltPools out;
  const std::string place = fmt::format("{}{}pools", entry_path, entry_path.empty() ? "" : ".");
  if (auto added = add_historical_pools(entry, inputs, true, place, out); !added)
    return std::unexpected(std::move(added.error()));
  return out;
}

}  // namespace kvq::uniswap_v3
