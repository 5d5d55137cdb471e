#include "kvq/spot/historical_fetcher.hpp"

#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::spot {

std::expected<ExchangeRates, sim::SimulatorError> TessarulExchangeRates::pool_exchange_rates(const core::EthAddr& pool,
                                                                                             std::uint64_t first,
                                                                                             std::uint64_t last) const {
  namespace md = market_data;
  const auto args = md::cached::uniswap_v3_pool_exchange_rate(
      md::Asset{pool}, md::BlockNumberOrTimestamp{first}, md::BlockNumberOrTimestamp{last}, std::nullopt, std::nullopt);
  // The live exchange-rate query is not part of the data library yet: recorded
  // answers are served, a live call fails.
  auto rows = md::cached_call<md::cached::UniswapV3PoolExchangeRateResult>(
      source_.config(), md::cached::kUniswapV3PoolExchangeRate, args,
      [](const md::ConnectionDescriptor&) -> std::expected<md::cached::UniswapV3PoolExchangeRateResult, ErrorChain> {
        return std::unexpected(ErrorChain("The live uniswap_v3_pool_exchange_rate query is not available"));
      });
  if (!rows) return std::unexpected(std::move(rows.error()));
  return rows->value_or(ExchangeRates{});
}

namespace {

// The process's market data behind the "TessarulDataSource" marker.
struct DataSourceCodec {
  static std::expected<std::shared_ptr<const ExchangeRateSource>, serial::Error> read(serial::Reader& r) {
    auto source = serial::Codec<market_data::TessarulDataSource>::read(r);
    if (!source) return std::unexpected(std::move(source.error()));
    return std::make_shared<const TessarulExchangeRates>(std::move(*source));
  }
  // The same marker whatever the source: only the process's market data is ever read back.
  static serial::Value write(const std::shared_ptr<const ExchangeRateSource>&, const serial::WriteContext&) {
    return serial::Value::text("TessarulDataSource");
  }
};

}  // namespace
}  // namespace kvq::spot

template <>
struct kvq::serial::Description<kvq::spot::HistoricalFetcher> {
  using T = kvq::spot::HistoricalFetcher;
  static constexpr auto value =
      record<T>("HistoricalFetcher", field("data_source", &T::data_source).with<kvq::spot::DataSourceCodec>(),
                field("pool_address", &T::pool_address));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::HistoricalFetcher)
