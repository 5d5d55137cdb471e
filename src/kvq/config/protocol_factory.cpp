/*
 * Turns the protocol entries of a configuration into protocols and transaction generators. For
 * each entry the factory is looked up by the entry's key, the common section and the entry are
 * checked against that factory's schemas, and the factory then builds from the checked values. The
 * first failure ends the whole run of entries and discards the outputs gathered so far. The
 * protocol ids named by agents' actions are collected beforehand, so that a refused entry can be
 * explained with names the document really uses.
 */
#include "kvq/config/protocol_factory.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::config {

std::string entry_path(bool is_backtest, std::string_view kind) {
  return fmt::format(
      "{}.{}",
      is_backtest ? "backtest_environment.protocols_to_replay" : "simulation_environment.protocols_to_simulate", kind);
}

namespace {

// The kind's place in the document, what it should have named and the factory
// meant when the key is a slip, in front of the fixed text.
ErrorChain unknown_kind(std::string_view kind, bool is_backtest, const FactoryIndex& factories) {
  // `FactoryIndex` is unordered, so the ids are sorted to keep the message the same from run to
  // run and to settle ties between equally near ids alphabetically.
  std::vector<std::string_view> ids;
  ids.reserve(factories.size());
  for (const auto& [id, factory] : factories) ids.emplace_back(id);
  std::ranges::sort(ids);
  const std::string added =
      ids.empty() ? std::string("and none was added") : fmt::format("{}{}", choices_text(ids), did_you_mean(kind, ids));
  return ErrorChain(fmt::format("Expected protocol kind {} which does not exist", kind))
      .context(fmt::format("{}: expected the id of a protocol factory added to the builder, {}",
                           entry_path(is_backtest, kind), added));
}

// The protocol ids the agents' actions name, each once, in document order.
std::vector<std::string_view> addressed_protocols(const std::vector<Agent>& agents) {
  // The views point into the agents' actions, so `agents` must outlive the result. For each agent
  // the timed events come before the continuous ones.
  std::vector<std::string_view> ids;
  const auto add = [&](const auto& events) {
    for (const auto& event : events)
      for (const Action& action : event.body.actions)
        if (std::ranges::find(ids, action.protocol_id.as_str()) == ids.end())
          ids.push_back(action.protocol_id.as_str());
  };
  for (const Agent& agent : agents) {
    add(agent.strategy.timed_events);
    add(agent.strategy.continuous_events);
  }
  return ids;
}

}  // namespace

std::expected<FactoryOutput, ErrorChain> check_config(const ProtocolFactory& factory, FactoryContext& context,
                                                      serial::Value common, bool is_backtest,
                                                      const serial::Value& entry,
                                                      std::span<const std::string_view> addressed) {
  // `entry` is copied into the check rather than moved, because `refused_field` needs it again if
  // the check fails.
  auto checked = check_protocol_config(factory.id().as_str(), std::move(common), factory.common_schema(), entry,
                                       is_backtest ? factory.backtest_schema() : factory.simulation_schema());
  if (!checked) {
    // The factory is asked for a place after any failed check, including one of the common
    // section; when it names none, the error goes back as it is.
    if (auto place =
            factory.refused_field(entry, is_backtest, entry_path(is_backtest, factory.id().as_str()), addressed))
      return std::unexpected(std::move(checked.error()).context(std::move(*place)));
    return std::unexpected(std::move(checked.error()));
  }
  return factory.build(context, std::move(checked->common), is_backtest, std::move(checked->entry));
}

std::expected<FactoryOutput, ErrorChain> build_protocols_from_config(const ConfigVersion& config,
                                                                     const FactoryIndex& factories,
                                                                     FactoryContext& context) {
  // Written once for all entries; each `check_config` call receives its own copy, so one factory's
  // build cannot alter what the next one sees.
  const serial::Value common = serial::write_value(config.common, serial::WriteContext{});
  const bool is_backtest = std::holds_alternative<BackTestEnv>(config.simulation_or_backtest_environment);
  const ProtocolEntries& entries =
      is_backtest ? std::get<BackTestEnv>(config.simulation_or_backtest_environment).protocols_to_replay
                  : std::get<SimulationEnv>(config.simulation_or_backtest_environment).protocols_to_simulate;
  const std::vector<std::string_view> addressed = addressed_protocols(config.agents);
  FactoryOutput out;
  for (const auto& [kind, entry] : entries) {
    // The index is keyed by `std::string`, so the key's text is converted for the lookup.
    const auto factory = factories.find(std::string(kind.as_str()));
    if (factory == factories.end()) return std::unexpected(unknown_kind(kind.as_str(), is_backtest, factories));
    auto built = check_config(*factory->second, context, common, is_backtest, entry, addressed);
    if (!built) return std::unexpected(std::move(built.error()));
    // Appending after each build keeps the outputs in entry order, with protocols and generators
    // in separate lists.
    std::move(built->protocols.begin(), built->protocols.end(), std::back_inserter(out.protocols));
    std::move(built->generators.begin(), built->generators.end(), std::back_inserter(out.generators));
  }
  return out;
}

}  // namespace kvq::config
