// all_token_info: every known token, as AllTokenColumns.
#include <cstdint>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"
#include "tessarul/token_info.hpp"

namespace kvq::python {

// Parallel columns: index i in all five vectors describes the same token, so their lengths must
// stay equal.
struct AllTokenColumnsValue {
  std::vector<std::string> address, name, symbol;
  std::vector<std::uint8_t> decimals;
  std::vector<bool> verified;

  // A vector added above needs its entry here too, and a push in all_token_columns.
  static constexpr auto columns =
      std::tuple{column("address", &AllTokenColumnsValue::address), column("name", &AllTokenColumnsValue::name),
                 column("symbol", &AllTokenColumnsValue::symbol), column("decimals", &AllTokenColumnsValue::decimals),
                 column("verified", &AllTokenColumnsValue::verified)};
};

KVQ_COLUMN_CLASS(all_token_columns_class, "AllTokenColumns", AllTokenColumnsValue)

namespace {

// Turns rows into columns, keeping their order. Each row pushes one item onto every vector: two
// rows give five vectors of length two, no rows five empty ones.
AllTokenColumnsValue all_token_columns(const std::vector<market_data::TokenInfo>& rows) {
  AllTokenColumnsValue c;
  for (const auto& row : rows) {
    TokenInfoRecord r = token_info_record(row);
    // The record is a local of this pass, so its strings can be moved out rather than copied.
    c.address.push_back(std::move(r.address));
    c.name.push_back(std::move(r.name));
    c.symbol.push_back(std::move(r.symbol));
    c.decimals.push_back(r.decimals);
    c.verified.push_back(r.verified);
  }
  return c;
}

}  // namespace

// The chain name is only checked: the query below always asks for Ethereum, so supporting another
// chain means changing both places.
py::Ref all_token_info(const TessarulDataProviderValue& self, std::string_view blockchain) {
  require_ethereum("all_token_info", blockchain);
  auto rows = run_query(self, "all_token_info", [](const market_data::TessarulDataSource& source) {
    return market_data::all_token_info_cached(source, market_data::Blockchain::Ethereum);
  });
  return py::wrap(all_token_columns_class, all_token_columns(rows));
}

}  // namespace kvq::python
