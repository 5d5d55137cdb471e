/*
 * Builds a historical price source and answers lookups from the rows it has collected so far.
 * `start` opens the cache and takes in the first window; later windows arrive through `extend`,
 * which has to be called as the simulation advances. `value_at` only searches the rows already
 * held and fetches nothing. Both of its searches rely on `rates` being ascending by block.
 */
#include "kvq/spot/historical_spot_oracle.hpp"

#include <algorithm>
#include <variant>

#include "kvq/market_data/engine_access/extend_points.hpp"
#include "kvq/market_data/engine_access/handle_codecs.hpp"
#include "kvq/market_data/engine_access/spot_values.hpp"
#include "kvq/serial/record.hpp"
#include "kvq/spot/pool_description.hpp"

namespace kvq::spot {

std::expected<HistoricalSpotOracle, sim::SimulatorError> HistoricalSpotOracle::start(
    market_data::HistoricalPoolInfo info, std::shared_ptr<const ExchangeRateSource> rates_source,
    const sim::SimulationTime& time, market_data::StateRuntime runtime) {
  // A start block of 500 gives 499. Block 0 is kept as it is, because the unsigned subtraction
  // would wrap.
  const std::uint64_t first_block = time.start_block == 0 ? 0 : time.start_block - 1;
  // The choice is stored in the fetcher, where `fetch` and `value_at` both read it, so rows are
  // requested and searched by the same measure.
  const bool by_time = std::holds_alternative<sim::SimulationBlockProvider>(time.block_provider);
  // Copies the pool address out of `info` before `info` is moved into the source below.
  auto fetcher =
      std::make_shared<const HistoricalFetcher>(HistoricalFetcher{std::move(rates_source), info.pool_address, by_time});
  // Braced initialisers run from left to right, so the cache is started with `runtime` before the
  // last member moves it away.
  HistoricalSpotOracle source{
      RateCache::start(std::move(fetcher), kChunkSize, kMaxCache, false, first_block, time.stop_block, runtime),
      {},
      std::move(info),
      std::move(runtime)};
  // The first window starts at `first_block`, so an update there waits for it.
  if (auto first = source.extend(time, first_block); !first) return std::unexpected(std::move(first.error()));
  return source;
}

std::expected<double, SpotOracleError> HistoricalSpotOracle::value_at(const sim::SimulationTime& time,
                                                                      std::uint64_t block) const {
  // Past this check there is at least one row, which the dereferences below need.
  if (rates.empty()) return std::unexpected(SpotOracleError::no_data_source(info.base, info.quote));
  // The chain dates its blocks in increasing order, so rows in block order are in
  // time order too.
  if (cache.gen && cache.gen->by_time) return market_data::sample_rate(rates, time.timestamp_at(block));
  // With rows at blocks 10, 20 and 30, block 25 finds 30 and steps back to 20, block 20 also gives
  // the row at 20, and block 5 finds the first row and uses it.
  const auto after = std::ranges::upper_bound(rates, block, {}, &ExchangeRates::value_type::block_number);
  return after == rates.begin() ? after->exchange_rate : std::prev(after)->exchange_rate;
}

std::expected<void, sim::SimulatorError> HistoricalSpotOracle::extend(const sim::SimulationTime& time,
                                                                      std::uint64_t block) {
  auto window = cache.update(time.stop_block, block, runtime);
  if (!window) return std::unexpected(std::move(window.error()));
  // An empty optional brings no rows, and lookups go on with those already held.
  if (auto& items = *window) market_data::extend_points(rates, std::move(*items));
  return {};
}

}  // namespace kvq::spot

template <>
struct kvq::serial::Description<kvq::spot::HistoricalSpotOracle> {
  using T = kvq::spot::HistoricalSpotOracle;
  static constexpr auto value = record<T>("HistoricalSpotOracle", field("cache", &T::cache),
                                          field("rates", &T::rates).with<kvq::spot::ExchangeRatesCodec>(),
                                          field("info", &T::info), field("runtime", &T::runtime));
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::spot::HistoricalSpotOracle)
