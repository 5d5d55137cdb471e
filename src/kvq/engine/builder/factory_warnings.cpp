/*
 * Tallies the ids of the factories handed to the builder and holds them against the entry keys of
 * whichever environment the document has. The tally drives two rounds of warnings: ids added more
 * than once, placed at that id's entry, then ids without an entry, placed at the list of entries.
 */
#include "kvq/engine/builder/factory_warnings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/config/nearest_name.hpp"

namespace kvq::engine {
namespace {

// Returns a reference into `config`, not a copy. A document with neither environment alternative
// would make `std::get` throw.
const config::ProtocolEntries& environment_entries(const config::ConfigVersion& config) {
  if (const auto* backtest = std::get_if<config::BackTestEnv>(&config.simulation_or_backtest_environment))
    return backtest->protocols_to_replay;
  return std::get<config::SimulationEnv>(config.simulation_or_backtest_environment).protocols_to_simulate;
}

}  // namespace

void warn_of_factories(const config::ConfigVersion& config,
                       std::span<const std::shared_ptr<const config::ProtocolFactory>> factories,
                       DocumentWarnings& warnings) {
  const bool backtest = std::holds_alternative<config::BackTestEnv>(config.simulation_or_backtest_environment);
  std::vector<std::string_view> keys;
  for (const auto& [kind, entry] : environment_entries(config)) keys.push_back(kind.as_str());
  // Each id once, in the order first added, with how many factories have it.
  std::vector<std::pair<std::string_view, std::size_t>> ids;
  for (const auto& factory : factories) {
    const std::string_view id = factory->id().as_str();
    // A linear search keeps the order of first adding, which a map would lose: ids a, b, a become
    // (a, 2), (b, 1).
    const auto seen = std::ranges::find(ids, id, &std::pair<std::string_view, std::size_t>::first);
    if (seen == ids.end())
      ids.emplace_back(id, 1);
    else
      ++seen->second;
  }
  for (const auto& [id, count] : ids)
    if (count > 1)
      warnings.add(config::entry_path(backtest, id),
                   fmt::format("expected one factory of each id: {} factories added have the id {}, and only the "
                               "one added last builds its entries",
                               count, config::shown_name(id)));
  std::string entries_path = config::entry_path(backtest, "");
  entries_path.pop_back();  // the "." before the empty id
  for (const auto& [id, count] : ids) {
    // The native pool's id is passed over in this round alone, so its repeats are still told
    // above. An id both repeated and unnamed gets one warning from each round.
    if (id == config::kNativePoolFactoryId || std::ranges::find(keys, id) != keys.end()) continue;
    warnings.add(entries_path,
                 fmt::format("no entry names the factory {} added to the builder, so it builds nothing: expected an "
                             "entry under its id{}",
                             config::shown_name(id), config::did_you_mean(id, keys)));
  }
}

}  // namespace kvq::engine
