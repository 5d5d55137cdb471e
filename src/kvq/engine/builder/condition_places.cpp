/*
 * Tries the document's conditions again, one by one, against the run's sealed parameters to find
 * the place of one that fails, since the incoming error carries no path. The walk stops at the
 * first failure. That condition's own error picks the wording of what was expected, while the
 * incoming report is kept and gains path and wording as context.
 */
#include "kvq/engine/builder/condition_places.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/lang/condition.hpp"
#include "kvq/lang/metric_functions.hpp"

namespace kvq::engine {
namespace {

struct UnreadCondition {
  std::string place;
  lang::LangError error;
};

// The first action of `events` whose condition does not initialize.
template <class Event>
std::optional<UnreadCondition> first_unread_condition(const std::vector<Event>& events, std::string_view place,
                                                      const lang::SealedParameters& parameters) {
  // Indices count from 0 in document order, so the third action of the first event under
  // `agents[1].strategy.timed_events` gives
  // `agents[1].strategy.timed_events[0].actions[2].condition`.
  for (std::size_t e = 0; e < events.size(); ++e) {
    const auto& actions = events[e].body.actions;
    for (std::size_t a = 0; a < actions.size(); ++a) {
      if (!actions[a].condition) continue;
      // A throwaway condition: only whether it initializes, and with which error, matters here.
      lang::Condition condition(lang::RawCondition{*actions[a].condition});
      if (auto done = condition.init(parameters); !done)
        return UnreadCondition{fmt::format("{}[{}].actions[{}].condition", place, e, a), std::move(done.error())};
    }
  }
  return std::nullopt;
}

// The window's function a written name most likely means: the one it begins
// (`sharpe` of `sharpe_ratio`), else the nearest.
std::optional<std::string_view> meant_function(std::string_view written, std::span<const std::string_view> names) {
  // The size test comes before the indexing and keeps it in range. `sharpe` matches `sharpe_ratio`
  // because index 6 holds `_`; `sharp` finds `e` at index 5 and is left to the nearest-name
  // search.
  const auto begun = std::ranges::find_if(names, [&](std::string_view name) {
    return !written.empty() && name.size() > written.size() && name.starts_with(written) && name[written.size()] == '_';
  });
  if (begun != names.end()) return *begun;
  return config::nearest_name(written, names);
}

// What the condition was expected to hold: a window's function of the table when it
// named another (with the one meant), otherwise metrics of what the run has.
std::string expected_form(const lang::LangError& error, const sim::Protocols& protocols) {
  if (const auto* unknown = error.get<lang::UnknownMetricFunction>()) {
    const std::vector<std::string_view> names = lang::metric_function_names();
    const std::optional<std::string_view> meant = meant_function(unknown->name, names);
    return fmt::format("expected a window's function, {}{}", config::choices_text(names),
                       meant ? fmt::format(" (did you mean `{}`?)", *meant) : "");
  }
  std::vector<std::string_view> ids;
  for (const auto& [id, protocol] : protocols) ids.push_back(id.as_str());
  // Sorted so that the message does not depend on the order in which the protocols are iterated.
  std::ranges::sort(ids);
  return fmt::format("expected a condition on metrics of the simulation's protocols ({}), its agents or common",
                     config::choices_text(ids));
}

}  // namespace

sim::ErrorReport with_condition_place(sim::ErrorReport error, const config::ConfigVersion& document,
                                      const lang::SealedParameters& parameters, const sim::Protocols& protocols) {
  std::optional<UnreadCondition> place;
  for (std::size_t i = 0; i < document.agents.size() && !place; ++i) {
    const config::Strategy& strategy = document.agents[i].strategy;
    place =
        first_unread_condition(strategy.timed_events, fmt::format("agents[{}].strategy.timed_events", i), parameters);
    // Timed events come first within an agent; without this test, the search of the continuous
    // events would overwrite a place already found.
    if (!place)
      place = first_unread_condition(strategy.continuous_events,
                                     fmt::format("agents[{}].strategy.continuous_events", i), parameters);
  }
  if (!place) return error;
  return std::move(error).context(fmt::format("{}: {}", place->place, expected_form(place->error, protocols)));
}

}  // namespace kvq::engine
