/*
 * Turns the column-wise GraphQL answer into rows and declares how those columns are read. Decoding
 * fills three separate lists, and only exchange_rate_rows checks that they line up, so they should
 * not be indexed together before that check.
 */
#include "kvq/market_data/queries/uniswap_v3_exchange_rate/exchange_rate_twin.hpp"
#include "kvq/base/try.hpp"

#include <bit>

#include "kvq/market_data/rows/column_lengths.hpp"
#include "kvq/market_data/rows/row_values.hpp"
#include "kvq/market_data/rows/unsigned_column.hpp"
#include "kvq/serial/record.hpp"

namespace kvq::market_data {

std::expected<std::vector<UniswapV3PoolExchangeRateRowData>, ErrorChain> exchange_rate_rows(
    GQlUniswapV3PoolExchangeRateTimeseries columns) {
  const auto n = equal_column_length("uniswapV3PoolExchangeRate", {{"timestamp", columns.timestamp.size()},
                                                                   {"blockNumber", columns.block_number.size()},
                                                                   {"exchangeRate", columns.exchange_rate.size()}});
  // From here on n is the length of all three columns, which is what makes indexing each of them
  // with the same i valid.
  if (!n) return std::unexpected(std::move(n.error()));
  // The NaN is built from its bits so that an absent rate has one fixed pattern. NaN is unequal to
  // itself, so rows with an absent rate never compare equal.
  constexpr double kAbsent = std::bit_cast<double>(std::uint64_t{0x7FF8000000000000});
  std::vector<UniswapV3PoolExchangeRateRowData> rows;
  rows.reserve(*n);
  for (std::size_t i = 0; i < *n; ++i) {
    // One negative block number fails the whole answer; the row is not skipped.
    const std::uint64_t block = KVQ_TRY(to_unsigned<std::uint64_t>(columns.block_number[i]));
    rows.push_back({columns.timestamp[i].value, block, columns.exchange_rate[i].value_or(kAbsent)});
  }
  return rows;
}

}  // namespace kvq::market_data

template <>
struct kvq::serial::Description<kvq::market_data::GQlUniswapV3PoolExchangeRateTimeseries> {
  using R = kvq::market_data::GQlUniswapV3PoolExchangeRateTimeseries;
  // Each column reserves room ahead for at most 1 MiB worth of its entries.
  template <class T, std::size_t Cap>
  using Column = kvq::market_data::CappedListCodec<T, Cap>;
  // The caps follow from 1,048,576 bytes divided by the entry size: 131,072 entries of 8 bytes,
  // 65,536 of 16, and 87,381 of 12. A change of an element type calls for a new cap.
  static constexpr auto value =
      record<R>("GQlUniswapV3PoolExchangeRateTimeseries",
                field("timestamp", &R::timestamp).with<Column<kvq::market_data::GraphQlTime, 87381>>(),
                field("blockNumber", &R::block_number).with<Column<std::int64_t, 131072>>(),
                field("exchangeRate", &R::exchange_rate).with<Column<std::optional<double>, 65536>>());
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::market_data::GQlUniswapV3PoolExchangeRateTimeseries)
