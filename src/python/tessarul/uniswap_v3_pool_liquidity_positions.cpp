// uniswap_v3_pool_liquidity_positions: a pool's open positions at an instant, as
// UniswapV3PoolTokenidsRowDataColumns.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "bind/declare.hpp"
#include "tessarul/columns.hpp"
#include "tessarul/conversions.hpp"
#include "tessarul/instant_conversion.hpp"
#include "tessarul/provider_call.hpp"
#include "tessarul/provider_methods.hpp"

namespace kvq::python {

// Ten parallel vectors with one entry per position at the same index. All but the two prices are
// taken from the row; those are worked out from its ticks.
struct PositionColumnsValue {
  // A position without a token id still takes a place here, as nullopt, so the later rows stay
  // aligned with the other columns.
  std::vector<std::optional<std::uint64_t>> token_id;
  std::vector<core::EthAddr> owner;
  std::vector<double> price_lower, price_upper;
  std::vector<std::int32_t> tick_lower, tick_upper;
  // Held as a BigDecimal rather than a double, so large amounts keep all their digits.
  std::vector<market_data::BigDecimal> lp_amount;
  std::vector<std::int64_t> initial_timestamp, latest_timestamp;
  std::vector<std::int32_t> nb_event;

  static constexpr auto columns = std::tuple{column("token_id", &PositionColumnsValue::token_id),
                                             column("owner", &PositionColumnsValue::owner),
                                             column("price_lower", &PositionColumnsValue::price_lower),
                                             column("price_upper", &PositionColumnsValue::price_upper),
                                             column("tick_lower", &PositionColumnsValue::tick_lower),
                                             column("tick_upper", &PositionColumnsValue::tick_upper),
                                             column("lp_amount", &PositionColumnsValue::lp_amount),
                                             column("initial_timestamp", &PositionColumnsValue::initial_timestamp),
                                             column("latest_timestamp", &PositionColumnsValue::latest_timestamp),
                                             column("nb_event", &PositionColumnsValue::nb_event)};
};

KVQ_COLUMN_CLASS(position_columns_class, "UniswapV3PoolTokenidsRowDataColumns", PositionColumnsValue)

namespace {

// A tick's raw price (token1 per token0, smallest units): a row carries no price,
// so the range's bounds are given by its ticks.
double tick_price(std::int32_t tick) { return std::pow(1.0001, tick); }

// Owns its rows so that the decimal amounts can be moved out. The ticks are read twice, once for
// the prices and once for their own columns.
PositionColumnsValue position_columns(std::vector<market_data::UniswapV3PoolTokenidsRowData> rows) {
  PositionColumnsValue c;
  for (auto& row : rows) {
    c.token_id.push_back(row.token_id);
    c.owner.push_back(row.owner);
    // Tick 0 gives 1.0, tick 6932 about 2.0 and tick -6932 about 0.5. The power grows with the
    // tick, so the lower tick gives the lower price. The tokens' decimals are not applied, so the
    // result differs from a price in whole tokens when the two tokens have different decimals.
    c.price_lower.push_back(tick_price(row.tick_lower));
    c.price_upper.push_back(tick_price(row.tick_upper));
    c.tick_lower.push_back(row.tick_lower);
    c.tick_upper.push_back(row.tick_upper);
    c.lp_amount.push_back(std::move(row.lp_amount));
    // Both times become integer Unix seconds, like the timestamp columns of the pool's calls and
    // exchange rates.
    c.initial_timestamp.push_back(unix_seconds(row.initial_timestamp));
    c.latest_timestamp.push_back(unix_seconds(row.latest_timestamp));
    c.nb_event.push_back(row.nb_event);
  }
  return c;
}

}  // namespace

py::Ref uniswap_v3_pool_liquidity_positions(const TessarulDataProviderValue& self, std::string_view contract,
                                            const Instant& timestamp) {
  constexpr std::string_view kMethod = "uniswap_v3_pool_liquidity_positions";
  market_data::Asset asset = contract_asset(kMethod, contract);
  // The query takes a block number or a time, but this method is given an instant, so the bound
  // built here is always a time. Making it before the lambda lets the capture hold the query's own
  // type.
  market_data::BlockNumberOrTimestamp at = timestamp.time;
  auto rows = run_query(self, kMethod, [asset, at](const market_data::TessarulDataSource& source) {
    return source.uniswap_v3_pool_liquidity_positions_task(asset, at);
  });
  // No open positions means ten empty columns; unlike uniswap_v3_pool_info, this method does not
  // raise not-found.
  return py::wrap(position_columns_class, position_columns(std::move(rows)));
}

}  // namespace kvq::python
