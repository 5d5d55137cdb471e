/*
 * Rebuilds a pool's state at the end of a block by chaining cached market data queries and then
 * computing from their rows. The pool's description gives the decimals, and so the power of ten
 * for liquidity; the block number gives slot0 and the block's time; that time in turn selects the
 * positions. Ticks and active liquidity both come from those positions. Steps hand back a value or
 * an error, and the first error met ends the load.
 */
#include "kvq/engine/replay/historical_pool_load.hpp"

#include <string>
#include <utility>

#include "kvq/engine/replay/historical_pool_state.hpp"
#include "kvq/market_data/engine_access/cached_call.hpp"

namespace kvq::engine {
namespace {

using market_data::BlockNumberOrTimestamp;
using market_data::TessarulDataSource;

std::expected<sim::UtcTime, sim::SimulatorError> block_timestamp_at(const TessarulDataSource& client,
                                                                    std::uint64_t block) {
  // Both ends of the interval are the same block, so the first row is the one asked for.
  auto rows = client.blocks_from_interval_cached(BlockNumberOrTimestamp{block}, BlockNumberOrTimestamp{block});
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::unexpected(sim::SimulatorError::tessarul("No block for this BlockNumber"));
  return rows->front().timestamp;
}

std::expected<market_data::UniswapV3PoolSlot0Data, sim::SimulatorError> slot0_at_block(const TessarulDataSource& client,
                                                                                       std::uint64_t block,
                                                                                       const core::EthAddr& pool) {
  auto row = client.uniswap_v3_pool_slot0_data_task(market_data::Asset{pool}, BlockNumberOrTimestamp{block});
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row)
    return std::unexpected(
        sim::SimulatorError::tessarul("No slot0 data found for block_number " + std::to_string(block)));
  return std::move(**row);
}

std::expected<wideint::U256, sim::SimulatorError> u256_of(const market_data::BigUint& value) {
  // Digits are taken as 32 bits each, lowest first, so eight of them fill 256 bits. The bound also
  // keeps i / 2 inside the four limbs below. No digits at all gives zero.
  if (value.digits.size() > 8)
    return std::unexpected(sim::SimulatorError::generic("Uint conversion error: value does not fit in 256 bits"));
  std::array<std::uint64_t, 4> limbs{};
  // Digit 5, for example, goes to limb 2, shifted up by 32. It is widened to 64 bits before the
  // shift, since a 32-bit value cannot be shifted by 32.
  for (std::size_t i = 0; i < value.digits.size(); ++i)
    limbs[i / 2] |= std::uint64_t{value.digits[i]} << (32 * (i % 2));
  return wideint::U256::from_limbs(limbs[0], limbs[1], limbs[2], limbs[3]);
}

std::expected<decimal::Decimal, sim::SimulatorError> fee_tier_of(const market_data::BigDecimal& fee_tier) {
  auto parsed = decimal::Decimal::from_str(fee_tier.to_string());
  if (!parsed) return std::unexpected(sim::SimulatorError::generic(parsed.error().to_string()));
  return *parsed;
}

}  // namespace

std::expected<uniswap_v3::HistoricalPoolData, sim::SimulatorError> load_historical_pool_data(
    market_data::BuildLookups& lookups, const market_data::StateRuntime& runtime, std::uint64_t block,
    const core::EthAddr& pool) {
  // The data source's operations (and the lookups' pool-information call) are
  // synchronous: each runs its cached call to the end on the thread that calls it.
  // Here that is a worker of `runtime`, handed the call by block_on or spawn, while
  // the calling thread waits; nothing else of the build runs meanwhile.
  auto source = lookups.source();
  if (!source) return std::unexpected(market_data::generic_error(source.error()));
  const TessarulDataSource& client = *source;
  const market_data::Asset asset{pool};
  auto info = lookups.pool_info(runtime, pool);
  if (!info) return std::unexpected(std::move(info.error()));
  if (!*info) return std::unexpected(sim::SimulatorError::pool_not_found(market_data::asset_text(asset)));
  const market_data::UniswapV3PoolInfo& description = **info;
  // Decimals of 6 and 18 give an exponent of 12; 6 and 9 give 7.
  const std::uint32_t exponent = liquidity_factor_exponent(description.token0_decimals, description.token1_decimals);

  // Both in flight at once; the block's failure is reported first when both fail.
  auto slot0_task = runtime.spawn([client, block, pool] { return slot0_at_block(client, block, pool); });
  auto time = runtime.block_on([client, block] { return block_timestamp_at(client, block); });
  // A failure here returns before slot0_task has been waited for. Both closures capture by value,
  // and capturing the reference `client` copies the data source itself, so the spawned call refers
  // to no local of this function.
  if (!time) return std::unexpected(std::move(time.error()));
  auto slot0 = slot0_task.wait();
  if (!slot0) return std::unexpected(std::move(slot0.error()));

  // The positions are selected by the block's time, not its number, so this query cannot join the
  // two above.
  auto positions = runtime.block_on([client, asset, at = BlockNumberOrTimestamp{*time}] {
    return client.uniswap_v3_pool_liquidity_positions_task(asset, at);
  });
  if (!positions) return std::unexpected(std::move(positions.error()));
  auto ticks = ticks_from_positions(*positions, exponent);
  if (!ticks) return std::unexpected(std::move(ticks.error()));
  // The rows and exponent must be the ones given to ticks_from_positions. Then, for positions
  // whose lower tick is below their upper one, the net liquidity of all ticks up to slot0's tick
  // adds up to exactly this active liquidity.
  const auto liquidity = active_liquidity_at_tick(slot0->tick, *positions, exponent);
  if (!liquidity) return std::unexpected(liquidity.error());
  const auto sqrt_price = u256_of(slot0->sqrt_price_ratio_x96);
  if (!sqrt_price) return std::unexpected(sqrt_price.error());
  auto fee_tier = fee_tier_of(description.fee_tier);
  if (!fee_tier) return std::unexpected(std::move(fee_tier.error()));

  return uniswap_v3::HistoricalPoolData{description.token0_symbol,
                                        description.token1_symbol,
                                        {description.token0_decimals, description.token1_decimals},
                                        *fee_tier,
                                        description.tick_spacing,
                                        *sqrt_price,
                                        slot0->tick,
                                        *liquidity,
                                        std::move(*ticks)};
}

}  // namespace kvq::engine
