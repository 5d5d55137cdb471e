// compound_v2_market_calls: the calls made to a set of markets, as
// CompoundV2MarketCallsRowDataColumns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/cache/compound_v2_cached.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/wideint/uint256.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Seven parallel arrays, one per Python column. The member types decide the type text of
// describe(): value is optional and reads Sequence[Optional[str]], while data is plain text and
// reads Sequence[str].
struct MarketCallsColumnsValue {
  std::vector<std::int64_t> timestamp;
  std::vector<std::uint64_t> block_number;
  std::vector<std::uint32_t> trace_index;
  std::vector<std::string> market_address;
  std::vector<std::optional<std::string>> value;
  std::vector<std::string> call_name, data;

  // This tuple, not the order of the members, sets the column order. timestamp comes first, so
  // row_count takes the number of rows from it.
  static constexpr auto columns = std::tuple{column("timestamp", &MarketCallsColumnsValue::timestamp),
                                             column("block_number", &MarketCallsColumnsValue::block_number),
                                             column("trace_index", &MarketCallsColumnsValue::trace_index),
                                             column("market_address", &MarketCallsColumnsValue::market_address),
                                             column("value", &MarketCallsColumnsValue::value),
                                             column("call_name", &MarketCallsColumnsValue::call_name),
                                             column("data", &MarketCallsColumnsValue::data)};
};

KVQ_COLUMN_CLASS(market_calls_columns_class, "CompoundV2MarketCallsRowDataColumns", MarketCallsColumnsValue)

namespace {

// Compact JSON with sorted members; the empty text when it cannot be written.
std::string compact_json(const serial::Value& data) { return serial::write_json(data).value_or(std::string()); }

}  // namespace

py::Ref compound_v2_market_calls(const TessarulDataProviderValue& self, const std::vector<std::string>& markets,
                                 const BlockNumberOrTimestampValue& begin,
                                 const std::optional<BlockNumberOrTimestampValue>& end,
                                 const std::optional<PagingCount>& limit, const std::optional<PagingCount>& offset) {
  constexpr std::string_view kMethod = "compound_v2_market_calls";
  std::vector<market_data::Asset> assets;
  assets.reserve(markets.size());
  // The markets are converted in the order given, and one that contract_asset refuses stops the
  // call before a query is made. An empty list passes through as an empty set of assets.
  for (const std::string& market : markets) assets.push_back(contract_asset(kMethod, market));
  // Stays default-constructed when the caller gives no end.
  market_data::cached::Bound end_bound;
  if (end) end_bound = end->value;
  // The closure owns what it uses: the asset list is moved in, the bounds are copied, and
  // paging_value turns the optional counts into plain values on the caller's side. Nothing refers
  // back to the arguments, which may be gone if an interrupt releases the caller first.
  auto rows = run_query(self, kMethod,
                        [assets = std::move(assets), begin = begin.value, end_bound, limit = paging_value(limit),
                         offset = paging_value(offset)](const market_data::TessarulDataSource& source) {
                          return market_data::compound_v2_market_calls_cached(source.config(), assets, begin, end_bound,
                                                                              limit, offset);
                        });
  MarketCallsColumnsValue c;
  // Each pass must push exactly once to all seven arrays. Skipping a push for an absent value
  // would shift that column's later entries onto the wrong rows.
  for (auto& row : rows) {
    c.timestamp.push_back(unix_seconds(row.timestamp));
    c.block_number.push_back(row.block_number);
    c.trace_index.push_back(row.trace_index);
    c.market_address.push_back(row.market_address.to_string());
    // An absent value is pushed as nullopt to keep its place in the column. A present one is held
    // as text, since a 256-bit number does not fit the native integer columns.
    c.value.push_back(row.value ? std::optional(wideint::to_string(*row.value)) : std::nullopt);
    // The name is moved out of the row, so the row must not be read for it afterwards.
    c.call_name.push_back(std::move(row.call_name));
    // JSON that cannot be written still adds an entry, the empty text, so the lengths stay equal
    // and the rest of the answer survives.
    c.data.push_back(compact_json(row.data));
  }
  // Moves the filled arrays into the new Python object, which avoids a second copy of a large
  // answer.
  return py::wrap(market_calls_columns_class, std::move(c));
}

}  // namespace kvq::python
