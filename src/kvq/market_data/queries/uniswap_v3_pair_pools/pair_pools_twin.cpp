/*
 * Describes the column-wise pair-pools answer to the serial layer, pairing each GraphQL key with
 * its list and a codec that bounds how much memory is reserved ahead.
 */
#include "kvq/market_data/queries/uniswap_v3_pair_pools/pair_pools_twin.hpp"

#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3TokenPairPools> {
  using R = kvq::market_data::GQlUniswapV3TokenPairPools;
  // Each column reserves room ahead for at most 1 MiB worth of its entries.
  template <class T, std::size_t Cap>
  using Column = kvq::market_data::CappedListCodec<T, Cap>;
  // Each cap is 1 MiB (1048576 bytes) divided by an entry size and rounded down: 1048576 / 24
  // gives 43690 for text, / 12 gives 87381 for times, / 16 gives 65536 for optional doubles, and /
  // 1 gives 1048576 for the one-byte decimals. If an element type changes, its cap has to be
  // worked out again. The keys must stay equal to the fields selected in kPairPoolsGraphQl.
  static constexpr auto value =
      record<R>("GQlUniswapV3TokenPairPools", field("poolAddress", &R::pool_address).with<Column<std::string, 43690>>(),
                field("createdAt", &R::created_at).with<Column<kvq::market_data::GraphQlTime, 87381>>(),
                field("token0Address", &R::token0_address).with<Column<std::string, 43690>>(),
                field("token0Symbol", &R::token0_symbol).with<Column<std::optional<std::string>, 43690>>(),
                field("token0Decimals", &R::token0_decimals).with<Column<std::uint8_t, 1048576>>(),
                field("token1Address", &R::token1_address).with<Column<std::string, 43690>>(),
                field("token1Symbol", &R::token1_symbol).with<Column<std::optional<std::string>, 43690>>(),
                field("token1Decimals", &R::token1_decimals).with<Column<std::uint8_t, 1048576>>(),
                field("feeTier", &R::fee_tier).with<Column<std::optional<double>, 65536>>(),
                field("evaluatedAt", &R::evaluated_at).with<Column<kvq::market_data::GraphQlTime, 87381>>(),
                field("totalValueLockedUsd", &R::total_value_locked_usd).with<Column<std::optional<double>, 65536>>(),
                field("volumeUsd", &R::volume_usd).with<Column<std::optional<double>, 65536>>(),
                field("feesUsd", &R::fees_usd).with<Column<std::optional<double>, 65536>>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3TokenPairPools)
