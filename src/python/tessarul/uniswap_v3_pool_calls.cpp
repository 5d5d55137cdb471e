// uniswap_v3_pool_calls: the calls made to a pool, as UniswapV3PoolCallsRowDataColumns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Parallel columns: entry i of every vector belongs to the same call, so all six must keep one
// length. A new column needs a vector here, an entry in `columns` and a push in
// pool_calls_columns; leaving out the push would put the columns out of step.
struct PoolCallsColumnsValue {
  std::vector<std::int64_t> timestamp;
  std::vector<std::uint64_t> block_number;
  std::vector<std::uint32_t> trace_index;
  std::vector<std::string> call_name;
  std::vector<core::EthAddr> from;
  std::vector<serial::Value> data;

  // The quoted text is given apart from the member pointer, so renaming a C++ member leaves the
  // column's name as it was.
  static constexpr auto columns = std::tuple{column("timestamp", &PoolCallsColumnsValue::timestamp),
                                             column("block_number", &PoolCallsColumnsValue::block_number),
                                             column("trace_index", &PoolCallsColumnsValue::trace_index),
                                             column("call_name", &PoolCallsColumnsValue::call_name),
                                             column("from", &PoolCallsColumnsValue::from),
                                             column("data", &PoolCallsColumnsValue::data)};
};

KVQ_COLUMN_CLASS(pool_calls_columns_class, "UniswapV3PoolCallsRowDataColumns", PoolCallsColumnsValue)

namespace {

// Takes the rows by value so that each call's name and decoded data can be moved into the columns
// instead of copied. The caller gives its rows up with std::move.
PoolCallsColumnsValue pool_calls_columns(std::vector<market_data::UniswapV3PoolCallsRowData> rows) {
  PoolCallsColumnsValue c;
  for (auto& row : rows) {
    c.timestamp.push_back(unix_seconds(row.timestamp));
    c.block_number.push_back(row.block_number);
    c.trace_index.push_back(row.trace_index);
    c.call_name.push_back(std::move(row.call_name));
    c.from.push_back(row.from);
    c.data.push_back(std::move(row.data));
  }
  return c;
}

}  // namespace

py::Ref uniswap_v3_pool_calls(const TessarulDataProviderValue& self, std::string_view contract,
                              const BlockNumberOrTimestampValue& begin,
                              const std::optional<BlockNumberOrTimestampValue>& end,
                              const std::optional<PagingCount>& limit, const std::optional<PagingCount>& offset) {
  constexpr std::string_view kMethod = "uniswap_v3_pool_calls";
  // Braced initialisers run from left to right, so the contract is converted before the limit and
  // the offset. The end starts absent because the optional holds a wrapper whose inner value must
  // be taken out first.
  market_data::PoolCallsArgs args{contract_asset(kMethod, contract), begin.value, std::nullopt, paging_value(limit),
                                  paging_value(offset)};
  if (end) args.end = end->value;
  // The query captures its own copy of the arguments and so does not lean on this frame's locals.
  auto rows = run_query(self, kMethod, [args](const market_data::TessarulDataSource& source) {
    return market_data::uniswap_v3_pool_calls_cached(source.config(), args);
  });
  // A query that answers no rows gives an object with six empty columns, not an error and not
  // None.
  return py::wrap(pool_calls_columns_class, pool_calls_columns(std::move(rows)));
}

}  // namespace kvq::python
