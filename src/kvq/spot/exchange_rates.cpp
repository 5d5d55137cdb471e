/*
 * Reads and writes a rate series as an array of three-element arrays. For each element
 * `read_fixed` hands the positions to `read_point_member`, which fills one row, and the row joins
 * the series only once it has been read whole. The writer emits block, time and rate in the order
 * the reader's switch expects, so the two must change together. Neither direction sorts the rows
 * or looks for repeated blocks.
 */
#include "kvq/spot/exchange_rates.hpp"

#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/market_data/rows/row_values.hpp"

namespace kvq::spot {
namespace {

using market_data::UniswapV3PoolExchangeRateRowData;
using serial::Reader;
using serial::Step;

constexpr std::string_view kPoint = "a tuple of size 3";

Step read_point_member(Reader& r, std::size_t i, UniswapV3PoolExchangeRateRowData& point) {
  switch (i) {
    case 0: point.block_number = KVQ_TRY(market_data::SaturatingBlockCodec::read(r)); break;
    case 1: point.timestamp = KVQ_TRY(market_data::TimestampCodec::read(r)); break;
    // Stands for position 2, the last one, since `read_fixed` is asked for exactly 3 members.
    default: point.exchange_rate = KVQ_TRY(serial::read_f64(r)); break;
  }
  return {};
}

}  // namespace

std::expected<ExchangeRates, serial::Error> ExchangeRatesCodec::read(Reader& r) {
  ExchangeRates rates;
  KVQ_TRY(serial::read_seq(r, "a sequence", [&](Reader& pr) -> Step {
    UniswapV3PoolExchangeRateRowData point;
    KVQ_TRY(serial::read_fixed(pr, kPoint, kPoint, 3,
                               [&](Reader& mr, std::size_t i) { return read_point_member(mr, i, point); }));
    rates.push_back(point);
    return {};
  }));
  return rates;
}

serial::Value ExchangeRatesCodec::write(const ExchangeRates& rates, const serial::WriteContext& w) {
  std::vector<serial::Value> points;
  points.reserve(rates.size());
  for (const auto& p : rates)
    points.push_back(
        serial::Value::array({serial::Value::uint(p.block_number), market_data::TimestampCodec::write(p.timestamp, w),
                              serial::Value::floating(p.exchange_rate)}));
  return serial::Value::array(std::move(points));
}

}  // namespace kvq::spot
