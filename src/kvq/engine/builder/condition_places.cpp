#include "kvq/engine/builder/condition_places.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/lang/condition.hpp"

namespace kvq::engine {
namespace {

// The place of the first action of `events` whose condition does not initialize.
template <class Event>
std::optional<std::string> first_unread_condition(const std::vector<Event>& events, std::string_view place,
                                                  const lang::SealedParameters& parameters) {
  for (std::size_t e = 0; e < events.size(); ++e) {
    const auto& actions = events[e].body.actions;
    for (std::size_t a = 0; a < actions.size(); ++a) {
      if (!actions[a].condition) continue;
      lang::Condition condition(lang::RawCondition{*actions[a].condition});
      if (!condition.init(parameters)) return fmt::format("{}[{}].actions[{}].condition", place, e, a);
    }
  }
  return std::nullopt;
}

}  // namespace

sim::ErrorReport with_condition_place(sim::ErrorReport error, const config::ConfigVersion& document,
                                      const lang::SealedParameters& parameters, const sim::Protocols& protocols) {
  std::optional<std::string> place;
  for (std::size_t i = 0; i < document.agents.size() && !place; ++i) {
    const config::Strategy& strategy = document.agents[i].strategy;
    place =
        first_unread_condition(strategy.timed_events, fmt::format("agents[{}].strategy.timed_events", i), parameters);
    if (!place)
      place = first_unread_condition(strategy.continuous_events,
                                     fmt::format("agents[{}].strategy.continuous_events", i), parameters);
  }
  if (!place) return error;
  std::vector<std::string_view> ids;
  for (const auto& [id, protocol] : protocols) ids.push_back(id.as_str());
  std::ranges::sort(ids);
  return std::move(error).context(
      fmt::format("{}: expected a condition on metrics of the simulation's protocols ({}), its agents or common",
                  *place, config::choices_text(ids)));
}

}  // namespace kvq::engine
