// uniswap_v3_pool_exchange_rate: a pool's exchange-rate series, as
// UniswapV3PoolExchangeRateRowDataColumns.
#include <cstdint>
#include <optional>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// One series in three parallel vectors: index i gives the time, the block and the rate of one row.
// exchange_rate_columns pushes to all three on every pass, which keeps their lengths equal.
struct ExchangeRateColumnsValue {
  std::vector<std::int64_t> timestamp;
  std::vector<std::uint64_t> block_number;
  std::vector<double> exchange_rate;

  static constexpr auto columns = std::tuple{column("timestamp", &ExchangeRateColumnsValue::timestamp),
                                             column("block_number", &ExchangeRateColumnsValue::block_number),
                                             column("exchange_rate", &ExchangeRateColumnsValue::exchange_rate)};
};

KVQ_COLUMN_CLASS(exchange_rate_columns_class, "UniswapV3PoolExchangeRateRowDataColumns", ExchangeRateColumnsValue)

namespace {

// Reads the rows through a const reference: each value is a number or becomes one, so there is
// nothing worth moving out.
ExchangeRateColumnsValue exchange_rate_columns(const std::vector<market_data::UniswapV3PoolExchangeRateRowData>& rows) {
  ExchangeRateColumnsValue c;
  for (const auto& row : rows) {
    c.timestamp.push_back(unix_seconds(row.timestamp));
    c.block_number.push_back(row.block_number);
    c.exchange_rate.push_back(row.exchange_rate);
  }
  return c;
}

}  // namespace

py::Ref uniswap_v3_pool_exchange_rate(const TessarulDataProviderValue& self, std::string_view contract,
                                      const BlockNumberOrTimestampValue& begin,
                                      const std::optional<BlockNumberOrTimestampValue>& end,
                                      const std::optional<PagingCount>& limit,
                                      const std::optional<PagingCount>& offset) {
  constexpr std::string_view kMethod = "uniswap_v3_pool_exchange_rate";
  market_data::Asset asset = contract_asset(kMethod, contract);
  // The range is complete except for its end, which stays absent unless the caller gave one; an
  // absent end reaches the query as nullopt and not as some default block or time.
  market_data::ExchangeRateRange range{begin.value, std::nullopt, paging_value(limit), paging_value(offset)};
  if (end) range.end = end->value;
  // Asset and range are captured by value, so the query works on copies.
  auto rows = run_query(self, kMethod, [asset, range](const market_data::TessarulDataSource& source) {
    return market_data::uniswap_v3_pool_exchange_rate_cached(source, asset, range);
  });
  // A missing result and an empty one differ: the first raises not-found, the second passes on and
  // gives three empty columns. The next statement dereferences `rows`, so this call must leave the
  // function.
  if (!rows) raise_not_found(kMethod);
  return py::wrap(exchange_rate_columns_class, exchange_rate_columns(*rows));
}

}  // namespace kvq::python
