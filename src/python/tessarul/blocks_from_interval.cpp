// blocks_from_interval: the blocks between two bounds, as BlockInfoColumns.
#include <cstdint>
#include <optional>
#include <vector>

#include "bind/declare.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Row i of the answer is entry i of both vectors, so they must stay equally long.
struct BlockInfoColumnsValue {
  std::vector<std::uint64_t> number;
  std::vector<std::int64_t> timestamp;

  static constexpr auto columns = std::tuple{column("number", &BlockInfoColumnsValue::number),
                                             column("timestamp", &BlockInfoColumnsValue::timestamp)};
};

KVQ_COLUMN_CLASS(block_info_columns_class, "BlockInfoColumns", BlockInfoColumnsValue)

namespace {

// Each row adds one entry to each vector, which keeps the lengths equal; row_count reads only the
// first column and relies on that.
BlockInfoColumnsValue block_info_columns(const std::vector<market_data::BlockInfo>& rows) {
  BlockInfoColumnsValue c;
  for (const auto& row : rows) {
    c.number.push_back(row.number);
    c.timestamp.push_back(unix_seconds(row.timestamp));
  }
  return c;
}

}  // namespace

py::Ref blocks_from_interval(const TessarulDataProviderValue& self, std::string_view blockchain,
                             const BlockNumberOrTimestampValue& begin,
                             const std::optional<BlockNumberOrTimestampValue>& end) {
  // Checked first, so an unsupported chain is refused before a query starts.
  require_ethereum("blocks_from_interval", blockchain);
  // With no end given, the bound keeps its default-constructed value and is passed on as such.
  market_data::cached::Bound end_bound;
  if (end) end_bound = end->value;
  // The bounds are captured by value because an interrupt can release the caller while the task
  // still runs, and references into its arguments would then dangle.
  auto rows = run_query(self, "blocks_from_interval",
                        [begin = begin.value, end_bound](const market_data::TessarulDataSource& source) {
                          return source.blocks_from_interval_cached(begin, end_bound);
                        });
  return py::wrap(block_info_columns_class, block_info_columns(rows));
}

}  // namespace kvq::python
