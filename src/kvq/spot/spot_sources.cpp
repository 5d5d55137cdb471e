/*
 * Builds the oracle's price sources from the configured entries. build_sources walks the list, and
 * entry_source sends each entry to the builder for its kind; stochastic and historical entries
 * need market data, custom ones only their own lists. One LazyServices serves the whole walk, so
 * the runtime and the data configuration are fetched on first need and then reused. Pool
 * information goes through pools_of_named_pair, which turns a failed lookup into an error that
 * names the entry's field.
 */
#include "kvq/spot/spot_sources.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/spot/entry_process.hpp"

namespace kvq::spot {
namespace {

using market_data::HistoricalPoolInfo;

// The services, asked for at most once.
class LazyServices {
 public:
  // Keeps a reference, so the provider must outlive this object; build_sources holds both for the
  // length of its call.
  explicit LazyServices(const SpotServicesProvider& provider) : provider_(provider) {}

  std::expected<const SpotServices*, sim::SimulatorError> get() {
    // The outcome is stored whether it is a success or a failure, so a provider that failed is not
    // called again and later callers get a copy of the same error.
    if (!services_) services_.emplace(provider_());
    if (!*services_) return std::unexpected(services_->error());
    // Unwraps the optional and then the expected; the pointer leads into services_ and is valid
    // only as long as this object.
    return &**services_;
  }

 private:
  const SpotServicesProvider& provider_;
  std::optional<std::expected<SpotServices, sim::SimulatorError>> services_;
};

bool pair_pools_not_found(const SpotServices& services, const core::TokenSymbolPair& pair,
                          const sim::SimulatorError& error) {
  // The error is judged against the configuration that the lookup used: the services' own data
  // without shared lookups, otherwise the source behind the lookups. If that source cannot be had,
  // the answer is false and the pair is not blamed.
  if (!services.lookups) return market_data::pair_pools_not_found(services.data.config(), pair, error);
  auto source = services.lookups->source();
  return source && market_data::pair_pools_not_found(source->config(), pair, error);
}

// A pair's pools are asked for in the order its name gives; a recorded cache answers
// only the calls it recorded, so the reverse of a recorded pair misses though it
// prices the same market. Only a pair whose pools were not found gets that hint, the
// entry's field and the pair's form in front; a service or a cache that failed says
// so first, and the entry's field after it, for the pair is not at fault.
sim::Result<market_data::HistoricalPoolInfo> pools_of_named_pair(const Spot& entry, std::string_view place,
                                                                 const SpotServices& services) {
  auto info = pool_info_of_pair(services, entry.name);
  if (info) return std::move(*info);
  // This branch makes a new report from the error's text with the field at the end; the one below
  // keeps the error itself and adds the hint as context.
  if (!pair_pools_not_found(services, entry.name, info.error()))
    return std::unexpected(sim::ErrorReport::msg(fmt::format("{}; while reading the pools of {} for {}.name",
                                                             sim::ErrorReport(std::move(info.error())).alternate(),
                                                             entry.name.to_string(), place)));
  return std::unexpected(
      sim::ErrorReport(std::move(info.error()))
          .context(fmt::format("{}.name: expected a token pair BASE/QUOTE (the price of one BASE "
                               "in QUOTE) whose pools market data can give; those of {} could "
                               "not be read, and its reverse {}/{} prices the same market (a "
                               "recorded cache answers only the pairs it recorded)",
                               place, entry.name.to_string(), entry.name.quote(), entry.name.base())));
}

sim::Result<SpotProcess> stochastic_source(const Spot& entry, std::string_view place, const EntryProcess& numbers,
                                           const sim::SimulationTime& time, LazyServices& services) {
  // The process is dated one block before the start, so that a first step at the start block
  // covers the time between the two: start block 100 gives 99. Block 0 stays 0, because the
  // unsigned subtraction would wrap to a huge number.
  const std::uint64_t first_block = time.start_block == 0 ? 0 : time.start_block - 1;
  // Built before this entry asks for the services, so bad process numbers are reported without
  // waiting for market data.
  auto process = build_process(numbers.kind, entry.name, numbers.params, unix_seconds_at(time, first_block));
  if (!process) return std::unexpected(sim::ErrorReport::msg(process.error().to_string()));
  auto ready = services.get();
  if (!ready) return std::unexpected(std::move(ready.error()));
  auto info = pools_of_named_pair(entry, place, **ready);
  if (!info) return std::unexpected(std::move(info.error()));
  // The pool information only describes the source here; the pair it prices comes from the
  // process, which was built with the entry's name.
  return SpotProcess{StochasticSpotOracle{SpotPoolInfo{std::move(*info)}, (*ready)->runtime, std::move(*process),
                                          NormalProcess::standard()}};
}

sim::Result<SpotProcess> historical_source(const Spot& entry, std::string_view place, const sim::SimulationTime& time,
                                           LazyServices& services) {
  auto ready = services.get();
  if (!ready) return std::unexpected(std::move(ready.error()));
  auto info = pools_of_named_pair(entry, place, **ready);
  if (!info) return std::unexpected(std::move(info.error()));
  // The exchange rates get the services' data as a const lvalue, so the shared services stay
  // intact for the entries that follow.
  auto source = HistoricalSpotOracle::start(
      std::move(*info), std::make_shared<const TessarulExchangeRates>((*ready)->data), time, (*ready)->runtime);
  if (!source) return std::unexpected(std::move(source.error()));
  return SpotProcess{std::move(*source)};
}

// `place`: the entry's document path.
sim::Result<SpotProcess> entry_source(const Spot& entry, std::string_view place, const sim::SimulationTime& time,
                                      LazyServices& services) {
  // Returns without touching the services, so a list of custom entries alone never calls the
  // provider.
  if (const auto* custom = std::get_if<CustomSpot>(&entry.source)) {
    auto path = build_custom_source(entry.name, *custom);
    if (!path) return std::unexpected(path.error().to_simulator_error());
    return SpotProcess{std::move(*path)};
  }
  // Must be split off before entry_process: the optional it yields is dereferenced below without a
  // check.
  if (entry.kind() == Spot::Kind::Historical) return historical_source(entry, place, time, services);
  auto numbers = entry_process(entry);
  if (!numbers) return std::unexpected(sim::ErrorReport::msg(numbers.error().to_string()));
  // NOLINTNEXTLINE(bugprone-unchecked-optional-access): every other kind is stochastic
  return stochastic_source(entry, place, **numbers, time, services);
}

}  // namespace

std::expected<SpotServices, sim::SimulatorError> process_spot_services() {
  auto runtime = market_data::simulator_runtime();
  if (!runtime) return std::unexpected(market_data::generic_error(runtime.error()));
  auto data = market_data::TessarulDataSource::from_process();
  if (!data) return std::unexpected(market_data::generic_error(data.error()));
  // `lookups` keeps its null default, so pool_info_of_pair will ask through the data's own
  // configuration.
  return SpotServices{std::move(*runtime), std::move(*data)};
}

std::expected<HistoricalPoolInfo, sim::SimulatorError> pool_info_of_pair(const SpotServices& services,
                                                                         const core::TokenSymbolPair& pair) {
  // The captures are copies, so the work run on the runtime holds no reference to the caller's
  // services or pair.
  return services.runtime.block_on([lookups = services.lookups, data = services.data, pair] {
    return lookups ? market_data::cached_pool_info_and_pair_pools(*lookups, pair)
                   : market_data::cached_pool_info_and_pair_pools(data.config(), pair);
  });
}

std::expected<CustomSpotOracle, SpotOracleError> build_custom_source(const core::TokenSymbolPair& pair,
                                                                     const CustomSpot& custom) {
  // The loop below indexes the timestamps by the path's length, so unequal lists have to be turned
  // away first.
  if (custom.timestamps.size() != custom.path.size())
    return std::unexpected(SpotOracleError::timestamp_lengths(custom.timestamps.size(), custom.path.size()));
  CustomSpotOracle source{pair, {}};
  source.spots_data.reserve(custom.path.size());
  for (std::size_t i = 0; i < custom.path.size(); ++i)
    source.spots_data.emplace_back(custom.timestamps[i].seconds(), custom.path[i].to_f64());
  // interpolate_custom_spot searches by time and needs this order: times 200, 100 with values 3.0,
  // 1.0 become (100, 1.0), (200, 3.0). Stability matters for points on the same second: the first
  // listed is the value at that second, the last listed is where the line to the next point
  // starts.
  std::ranges::stable_sort(source.spots_data, {}, &std::pair<std::int64_t, double>::first);
  return source;
}

sim::Result<std::vector<SpotProcess>> build_sources(std::span<const Spot> entries, const sim::SimulationTime& time,
                                                    const SpotServicesProvider& services) {
  LazyServices lazy(services);
  std::vector<SpotProcess> sources;
  sources.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The index counts from 0, as in the document path: the third entry is reported as
    // spot.spot_list[2].
    auto source = entry_source(entries[i], fmt::format("spot.spot_list[{}]", i), time, lazy);
    if (!source) return std::unexpected(std::move(source.error()));
    sources.push_back(std::move(*source));
  }
  return sources;
}

}  // namespace kvq::spot
