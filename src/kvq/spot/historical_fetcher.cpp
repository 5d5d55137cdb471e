/*
 * Fetches one pool's rates for a half-open window of blocks, and saves and restores the fetcher
 * that does so. `fetch` turns the window into two inclusive bounds, either block numbers or
 * instants, and passes them to the data source. `TessarulExchangeRates` answers from the cached
 * library query and passes on its failure. The record at the end names a codec of its own for the
 * data source, because that member is a shared pointer to an interface.
 */
#include "kvq/spot/historical_fetcher.hpp"

#include <chrono>

#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/sim/eth_addr_codec.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::spot {

std::expected<ExchangeRates, sim::SimulatorError> TessarulExchangeRates::pool_exchange_rates(const core::EthAddr& pool,
                                                                                             const Bound& first,
                                                                                             const Bound& last) const {
  namespace md = market_data;
  const md::Asset contract{pool};
  const md::ExchangeRateRange range{first, last, std::nullopt, std::nullopt};
  auto rows = md::uniswap_v3_pool_exchange_rate_cached(source_, contract, range);
  if (!rows) return std::unexpected(std::move(rows.error()));
  // A pool the data does not know has no series: an error, not an empty window.
  if (!*rows) return std::unexpected(sim::SimulatorError::generic("no pool for " + md::asset_text(contract)));
  // One star opens the expected and the other the optional inside it; both were tested above.
  return std::move(**rows);
}

std::expected<std::vector<HistoricalFetcher::Item>, sim::SimulatorError> HistoricalFetcher::fetch(
    std::uint64_t start, std::uint64_t end) const {
  // The source includes both of its bounds, so the window [100, 200) asks for blocks 100 to 199.
  // `end` must be above 0, or the unsigned subtraction wraps.
  if (!by_time) return data_source->pool_exchange_rates(pool_address, start, end - 1);
  // Built with its defaults, so the instants follow from the block number and not from a clock the
  // caller holds.
  const sim::SimulationTime simulated{};
  auto first = simulated.try_timestamp_at(start);
  if (!first) return std::unexpected(std::move(first.error()));
  auto after = simulated.try_timestamp_at(end);
  if (!after) return std::unexpected(std::move(after.error()));
  // If block `end` is dated 12:00:00, this window stops at 11:59:59 and the next one starts at
  // 12:00:00, so no row is fetched twice.
  return data_source->pool_exchange_rates(pool_address, *first, *after - std::chrono::seconds(1));
}

namespace {

// The process's market data behind the "TessarulDataSource" marker.
struct DataSourceCodec {
  static std::expected<std::shared_ptr<const ExchangeRateSource>, serial::Error> read(serial::Reader& r) {
    auto source = serial::Codec<market_data::TessarulDataSource>::read(r);
    if (!source) return std::unexpected(std::move(source.error()));
    // Wrapping the source here is what keeps `data_source` non-null in a fetcher that was read
    // back.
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
                field("pool_address", &T::pool_address), field("by_time", &T::by_time, Presence::Default));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::HistoricalFetcher)
