#include "kvq/spot/historical_fetcher.hpp"

#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"

namespace kvq::spot {

std::expected<ExchangeRates, sim::SimulatorError> TessarulExchangeRates::pool_exchange_rates(const core::EthAddr& pool,
                                                                                             std::uint64_t first,
                                                                                             std::uint64_t last) const {
  namespace md = market_data;
  const md::Asset contract{pool};
  const md::ExchangeRateRange range{md::BlockNumberOrTimestamp{first}, md::BlockNumberOrTimestamp{last}, std::nullopt,
                                    std::nullopt};
  auto rows = md::uniswap_v3_pool_exchange_rate_cached(source_, contract, range);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // A pool the data does not know has no series: an error, not an empty window.
  if (!*rows) return std::unexpected(sim::SimulatorError::generic("no pool for " + md::asset_text(contract)));
  return std::move(**rows);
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
