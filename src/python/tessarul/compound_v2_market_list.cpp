// compound_v2_market_list: every Compound v2 market, as
// CompoundV2MarketListRowDataColumns.
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/cache/compound_v2_cached.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Four text arrays of equal length; entry i of each belongs to the same market.
struct MarketListColumnsValue {
  std::vector<std::string> symbol, underlying_symbol, market_address, underlying_address;

  static constexpr auto columns = std::tuple{column("symbol", &MarketListColumnsValue::symbol),
                                             column("underlying_symbol", &MarketListColumnsValue::underlying_symbol),
                                             column("market_address", &MarketListColumnsValue::market_address),
                                             column("underlying_address", &MarketListColumnsValue::underlying_address)};
};

KVQ_COLUMN_CLASS(market_list_columns_class, "CompoundV2MarketListRowDataColumns", MarketListColumnsValue)

py::Ref compound_v2_market_list(const TessarulDataProviderValue& self) {
  // Captures nothing: the method has no arguments, so the source's configuration is all the task
  // needs.
  auto rows = run_query(self, "compound_v2_market_list", [](const market_data::TessarulDataSource& source) {
    return market_data::compound_v2_market_list_cached(source.config());
  });
  MarketListColumnsValue c;
  for (const auto& row : rows) {
    // The column is typed Sequence[str], with no place for None, so a missing symbol becomes the
    // empty text. Python cannot tell it from a symbol recorded as empty.
    c.symbol.push_back(row.symbol.value_or(""));
    c.underlying_symbol.push_back(row.underlying_symbol.value_or(""));
    // Addresses are turned into text here, row by row, so the column holds strings and not address
    // objects.
    c.market_address.push_back(row.market_address.to_string());
    c.underlying_address.push_back(row.underlying_address.to_string());
  }
  // The arrays change owner without a copy; freeing them later follows the column class's own rule
  // for large answers.
  return py::wrap(market_list_columns_class, std::move(c));
}

}  // namespace kvq::python
