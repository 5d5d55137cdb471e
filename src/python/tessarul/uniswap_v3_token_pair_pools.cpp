// uniswap_v3_token_pair_pools: the pools of a token pair, as
// UniswapV3TokenPairPoolsRowDataColumns.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"
#include "kvq/market_data/template/bound_query_text.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Thirteen parallel vectors, one entry per pool at the same index. They are declared in the order
// of `columns`, which makes it easy to check that none was left out. Addresses and times are held
// as text here, whereas the other column types in these methods keep addresses as EthAddr and
// times as Unix seconds.
struct PairPoolsColumnsValue {
  std::vector<std::string> pool_address, created_at, token0_address, token0_symbol;
  std::vector<std::uint8_t> token0_decimals;
  std::vector<std::string> token1_address, token1_symbol;
  std::vector<std::uint8_t> token1_decimals;
  // A type of its own, although it carries text, so that this column stays distinct from the plain
  // string columns.
  std::vector<DecimalText> fee_tier;
  std::vector<std::string> evaluated_at;
  std::vector<double> total_value_locked_usd, volume_usd, fees_usd;

  // Each entry ties a column's name to a vector. Both token0 and token1 have members of matching
  // types, so a mixed-up pointer would compile and put one token's values under the other's name.
  static constexpr auto columns =
      std::tuple{column("pool_address", &PairPoolsColumnsValue::pool_address),
                 column("created_at", &PairPoolsColumnsValue::created_at),
                 column("token0_address", &PairPoolsColumnsValue::token0_address),
                 column("token0_symbol", &PairPoolsColumnsValue::token0_symbol),
                 column("token0_decimals", &PairPoolsColumnsValue::token0_decimals),
                 column("token1_address", &PairPoolsColumnsValue::token1_address),
                 column("token1_symbol", &PairPoolsColumnsValue::token1_symbol),
                 column("token1_decimals", &PairPoolsColumnsValue::token1_decimals),
                 column("fee_tier", &PairPoolsColumnsValue::fee_tier),
                 column("evaluated_at", &PairPoolsColumnsValue::evaluated_at),
                 column("total_value_locked_usd", &PairPoolsColumnsValue::total_value_locked_usd),
                 column("volume_usd", &PairPoolsColumnsValue::volume_usd),
                 column("fees_usd", &PairPoolsColumnsValue::fees_usd)};
};

KVQ_COLUMN_CLASS(pair_pools_columns_class, "UniswapV3TokenPairPoolsRowDataColumns", PairPoolsColumnsValue)

namespace {

// Takes a const reference because the texts are made afresh from the row and the numbers are
// copied; the rows stay whole.
PairPoolsColumnsValue pair_pools_columns(const std::vector<market_data::UniswapV3TokenPairPoolsRowData>& rows) {
  PairPoolsColumnsValue c;
  for (const auto& row : rows) {
    c.pool_address.push_back(row.pool_address.to_string());
    // Written with the same function as evaluated_at below, so the two time columns share one text
    // form.
    c.created_at.push_back(market_data::time_query_text(row.created_at));
    c.token0_address.push_back(row.token0_address.to_string());
    // An absent symbol is pushed as an empty string. Skipping it would shift the later symbols
    // against their pools.
    c.token0_symbol.push_back(row.token0_symbol.value_or(""));
    c.token0_decimals.push_back(row.token0_decimals);
    c.token1_address.push_back(row.token1_address.to_string());
    c.token1_symbol.push_back(row.token1_symbol.value_or(""));
    c.token1_decimals.push_back(row.token1_decimals);
    // The braces build the column's DecimalText around the formatted fee tier.
    c.fee_tier.push_back({fee_tier_text(row.fee_tier)});
    c.evaluated_at.push_back(market_data::time_query_text(row.evaluated_at));
    c.total_value_locked_usd.push_back(row.total_value_locked_usd);
    c.volume_usd.push_back(row.volume_usd);
    c.fees_usd.push_back(row.fees_usd);
  }
  return c;
}

}  // namespace

// The second token may be left out. It then reaches the query as an absent descriptor rather than
// an empty text, and the query is made with the first token alone.
py::Ref uniswap_v3_token_pair_pools(const TessarulDataProviderValue& self, std::string_view token0,
                                    const std::optional<std::string>& token1) {
  // Both texts become descriptors before run_query is called, the first token before the second,
  // so the query handles only converted values.
  market_data::TokenDescriptor first = token_descriptor(token0);
  std::optional<market_data::TokenDescriptor> second;
  if (token1) second = token_descriptor(*token1);
  // Both descriptors are captured by value, including the absent state of the second.
  auto rows =
      run_query(self, "uniswap_v3_token_pair_pools", [first, second](const market_data::TessarulDataSource& source) {
        return market_data::uniswap_v3_token_pair_pools_cached(source.config(), first, second);
      });
  // With no matching pools the caller gets thirteen empty columns, not None and not an error.
  return py::wrap(pair_pools_columns_class, pair_pools_columns(rows));
}

}  // namespace kvq::python
