#include "kvq/engine/builder/document_actions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/base/function_ref.hpp"
#include "kvq/config/nearest_name.hpp"
#include "kvq/config/protocol_factory.hpp"
#include "kvq/engine/agents/agent_build.hpp"
#include "kvq/engine/builder/action_keys.hpp"
#include "kvq/engine/builder/common_warnings.hpp"
#include "kvq/engine/builder/uniswap_v3_factory.hpp"
#include "kvq/sim/action_judge.hpp"
#include "kvq/sim/address_book.hpp"

namespace kvq::engine {
namespace {

sim::ErrorReport unknown_protocol(const config::Action& action, std::string_view place,
                                  const sim::Protocols& protocols) {
  std::vector<std::string_view> ids;
  for (const auto& [id, protocol] : protocols) ids.push_back(id.as_str());
  std::ranges::sort(ids);
  const std::string_view written = action.protocol_id.as_str();
  const std::string choices = ids.empty() ? std::string("and the simulation has none")
                                          : config::choices_text(ids) + config::did_you_mean(written, ids);
  return sim::ErrorReport::msg(fmt::format("no protocol {} in the simulation", written))
      .context(fmt::format("{}.protocol_id: expected the id of a protocol of the simulation, {}", place, choices));
}

// The keys of an action's arguments that the action does not take.
std::vector<std::string_view> unknown_keys(const std::vector<std::string_view>& names, const serial::Value& args) {
  std::vector<std::string_view> unknown;
  for (std::size_t i = 0; i < args.member_count(); ++i) {
    const serial::Value& key = args.key(i);
    if (key.is_text() && std::ranges::find(names, key.as_text()) == names.end()) unknown.push_back(key.as_text());
  }
  return unknown;
}

// The first unknown key of an action that does not read, with the arguments the
// action takes and the nearest of them.
std::optional<std::string> unknown_argument(const sim::ActionJudge& judge, std::string_view action,
                                            const serial::Value& args, std::string_view place) {
  const std::vector<std::string_view> names = judge.action_arguments(action);
  const std::vector<std::string_view> unknown = unknown_keys(names, args);
  if (unknown.empty()) return std::nullopt;
  return fmt::format("{}.args.{}: expected an argument of {}, {}{}", place, config::shown_name(unknown.front()), action,
                     config::choices_text(names), config::did_you_mean(unknown.front(), names));
}

// A key beside the arguments of an action that reads is ignored: warned of, with the
// arguments the action takes and the nearest of them (`token_idd` leaves a mint
// without its label).
using ArgumentsOf = FunctionRef<std::vector<std::string_view>(std::string_view action)>;

void warn_of_ignored_keys(ArgumentsOf arguments_of, const serial::Value& payload, std::string_view place,
                          DocumentWarnings& warnings) {
  const serial::Value* name = payload.find("name");
  const serial::Value* args = payload.find("args");
  if (name == nullptr || !name->is_text() || args == nullptr || !args->is_map()) return;
  const std::vector<std::string_view> names = arguments_of(name->as_text());
  for (std::string_view key : unknown_keys(names, *args))
    warnings.add(fmt::format("{}.args.{}", place, config::shown_name(key)),
                 fmt::format("{} takes no argument of that name and ignores it: expected {}{}", name->as_text(),
                             config::choices_text(names), config::did_you_mean(key, names)));
}

// "place.field: message" ("place: message" for the action itself), the protocol's own
// text for the value after it when it has one.
sim::ErrorReport refusal(std::string_view place, const sim::ActionFinding& finding) {
  const std::string placed = finding.field.empty() ? fmt::format("{}: {}", place, finding.message)
                                                   : fmt::format("{}.{}: {}", place, finding.field, finding.message);
  if (finding.cause.empty()) return sim::ErrorReport::msg(placed);
  return sim::ErrorReport::msg(finding.cause).context(placed);
}

// Why an action with a name of the protocol's does not read: an argument the action
// does not take, a value not of its argument's kind, or a group of arguments with no
// complete form, each alone at its place (the reader's text, which names neither the
// field nor the form, would add only a dead end); else the reader's text after the
// arguments expected.
sim::ErrorReport unread_action(const sim::ActionJudge& judge, std::string_view action, const serial::Value& payload,
                               const sim::ActionJudgement& judgement, std::string_view place) {
  const serial::Value* args = payload.find("args");
  if (args != nullptr && args->is_map()) {
    if (auto unknown = unknown_argument(judge, action, *args, place)) return sim::ErrorReport::msg(*std::move(unknown));
    if (judgement.refusal)
      return sim::ErrorReport::msg(
          fmt::format("{}.{}: {}", place, judgement.refusal->field, judgement.refusal->message));
  }
  return sim::ErrorReport::msg(judgement.unread)
      .context(fmt::format("{}.args: expected the arguments of {}, a map of {}", place, action,
                           config::choices_text(judge.action_arguments(action))));
}

// An action that does not read, naming what of it does not: the map, the action's
// name (with the names there are and the nearest, alone), or an argument.
sim::ErrorReport unread_error(const sim::ActionJudge& judge, const serial::Value& payload,
                              const sim::ActionJudgement& judgement, std::string_view place) {
  const serial::Value* name = payload.is_map() ? payload.find("name") : nullptr;
  const std::vector<std::string_view> names = judge.action_names();
  if (name == nullptr || !name->is_text())
    return sim::ErrorReport::msg(judgement.unread)
        .context(fmt::format("{}: expected an action of the pool, a map of its name and args", place));
  if (std::ranges::find(names, name->as_text()) != names.end())
    return unread_action(judge, name->as_text(), payload, judgement, place);
  return sim::ErrorReport::msg(fmt::format("{}.name: expected the name of an action of the pool, {}{}", place,
                                           config::choices_text(names), config::did_you_mean(name->as_text(), names)));
}

// An action as its protocol judges it. One that does not read could only fail at
// every run, as could a value the protocol refuses whatever its state: each is refused
// here, naming its field, as an unknown protocol id is; what the protocol takes
// otherwise than written is a warning. The label of the position it opens, if any.
sim::Result<std::optional<core::ArcStr>> check_action(sim::ActionJudge& judge, const sim::DocumentAction& action,
                                                      DocumentWarnings& warnings) {
  sim::ActionJudgement judgement = judge.judge(action);
  if (!judgement.unread.empty()) return std::unexpected(unread_error(judge, action.payload, judgement, action.place));
  if (judgement.refusal) return std::unexpected(refusal(action.place, *judgement.refusal));
  for (sim::ActionFinding& finding : judgement.warnings)
    warnings.add(fmt::format("{}.{}", action.place, finding.field), std::move(finding.message));
  warn_of_ignored_keys([&](std::string_view name) { return judge.action_arguments(name); }, action.payload,
                       action.place, warnings);
  return std::move(judgement.opened_label);
}

// Each protocol's judge, made on its first action; none for a protocol that judges
// none.
class Judges {
 public:
  // The judge of `protocol`'s actions; null when it judges none.
  sim::ActionJudge* of(const core::IdentifierOrAddr& id, const sim::Protocol& protocol) {
    const auto [found, added] = judges_.try_emplace(std::string(id.as_str()));
    if (added) found->second = protocol.action_judge();
    return found->second.get();
  }

 private:
  std::map<std::string, std::unique_ptr<sim::ActionJudge>> judges_;
};

// One action of an agent's events, with its document path.
struct ActionAt {
  const config::Action& action;
  std::string_view place;
  std::string_view agent;       // the agent's name
  const core::EthAddr& sender;  // the agent's address
};

using ActionVisit = FunctionRef<sim::Result<void>(const ActionAt&)>;

template <class Body>
sim::Result<void> visit_events(const std::vector<config::Event<Body>>& events, std::string_view events_place,
                               std::string_view agent, const core::EthAddr& sender, ActionVisit visit) {
  for (std::size_t e = 0; e < events.size(); ++e) {
    const std::vector<config::Action>& actions = events[e].body.actions;
    for (std::size_t a = 0; a < actions.size(); ++a) {
      const std::string place = fmt::format("{}[{}].actions[{}]", events_place, e, a);
      if (auto visited = visit(ActionAt{actions[a], place, agent, sender}); !visited) return visited;
    }
  }
  return {};
}

// Every action of the agents in document order; the first error ends the walk.
sim::Result<void> visit_actions(std::span<const config::Agent> agents, ActionVisit visit) {
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const config::Strategy& strategy = agents[i].strategy;
    const std::string_view agent = agents[i].name.as_str();
    const core::EthAddr sender = sim::address_from_name(agent);
    if (auto visited = visit_events(strategy.timed_events, fmt::format("agents[{}].strategy.timed_events", i), agent,
                                    sender, visit);
        !visited)
      return visited;
    if (auto visited = visit_events(strategy.continuous_events, fmt::format("agents[{}].strategy.continuous_events", i),
                                    agent, sender, visit);
        !visited)
      return visited;
  }
  return {};
}

// The trigger as the document writes it: its key, then its value.
std::pair<std::string_view, std::string> written_trigger(const config::EventTrigger& trigger) {
  if (const auto* block = std::get_if<sim::UIntAmount>(&trigger)) return {"block_number", fmt::to_string(block->value)};
  return {"timestamp", fmt::to_string(std::get<config::Timestamp>(trigger).seconds())};
}

std::int64_t truncated_unix_seconds(sim::UtcTime t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The end of the period a trigger lies beyond.
struct Outside {
  std::string_view side;  // "before the period's start"
  std::uint64_t block;    // that end of the period
  std::int64_t seconds;   // its timestamp
};

// What the warning says of such a trigger; a timestamp that lands in the period once
// read as milliseconds was written in them, and the text says so.
std::string outside_message(const config::EventTrigger& trigger, const Outside& outside, std::int64_t start_seconds,
                            std::optional<std::int64_t> end_seconds) {
  const auto [key, value] = written_trigger(trigger);
  std::string seconds_hint;
  if (const auto* timestamp = std::get_if<config::Timestamp>(&trigger)) {
    const std::int64_t as_seconds = timestamp->seconds() / 1000;
    if (as_seconds >= start_seconds && (!end_seconds || as_seconds <= *end_seconds))
      seconds_hint = fmt::format(" ({} is in milliseconds: {} seconds lies in the period)", value, as_seconds);
  }
  return fmt::format(
      "{} lies {} (block {}, timestamp {}), so the event never runs; expected an instant of the period: a timestamp "
      "in whole Unix seconds{}, or a block number written as block_number",
      value, outside.side, outside.block, outside.seconds, seconds_hint);
}

}  // namespace

void warn_timed_events_outside_period(std::span<const config::Agent> agents, const config::CommonConfig& common,
                                      const sim::SimulationTime& time, DocumentWarnings& warnings) {
  // Every event lies outside a period that holds no block, or block 0 alone since it
  // lies before the chain's first block; the warning on its end or start says so once.
  if (period_is_empty(time) || period_before_first_block(common, time)) return;
  const std::int64_t start_seconds = truncated_unix_seconds(time.start_timestamp());
  const std::optional<std::int64_t> end_seconds =
      time.stop_block ? std::optional(truncated_unix_seconds(time.timestamp_at(*time.stop_block))) : std::nullopt;
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const std::vector<config::TimedEvent>& events = agents[i].strategy.timed_events;
    for (std::size_t e = 0; e < events.size(); ++e) {
      const std::uint64_t block = trigger_block(events[e].trigger, time);
      std::optional<Outside> outside;
      if (block < time.start_block)
        outside = Outside{"before the period's start", time.start_block, start_seconds};
      else if (time.stop_block && block > *time.stop_block)
        outside = Outside{"after the period's end", *time.stop_block, *end_seconds};
      if (!outside) continue;
      warnings.add(
          fmt::format("agents[{}].strategy.timed_events[{}].{}", i, e, written_trigger(events[e].trigger).first),
          outside_message(events[e].trigger, *outside, start_seconds, end_seconds));
    }
  }
}

sim::Result<void> check_document_actions(std::span<const config::Agent> agents, const sim::Protocols& protocols,
                                         DocumentWarnings& warnings, std::vector<LabelledPosition>& opened) {
  Judges judges;
  return visit_actions(agents, [&](const ActionAt& at) -> sim::Result<void> {
    const sim::ProtocolPtr* protocol = protocols.find(at.action.protocol_id);
    if (protocol == nullptr) return std::unexpected(unknown_protocol(at.action, at.place, protocols));
    sim::ActionJudge* judge = judges.of(at.action.protocol_id, **protocol);
    warn_of_keys_beside_action(at.action, judge, at.place, warnings);
    if (judge == nullptr) return {};
    auto label = check_action(*judge, sim::DocumentAction{at.action.payload, at.sender, at.place}, warnings);
    if (!label) return std::unexpected(std::move(label.error()));
    if (*label)
      opened.push_back(
          {std::string(at.agent), std::string(at.action.protocol_id.as_str()), std::string((*label)->as_str())});
    return {};
  });
}

void warn_of_unbuilt_actions(const config::ConfigVersion& config, DocumentWarnings& warnings) {
  const bool backtest = std::holds_alternative<config::BackTestEnv>(config.simulation_or_backtest_environment);
  const config::ProtocolEntries& entries =
      backtest ? std::get<config::BackTestEnv>(config.simulation_or_backtest_environment).protocols_to_replay
               : std::get<config::SimulationEnv>(config.simulation_or_backtest_environment).protocols_to_simulate;
  const serial::Value* pools = nullptr;
  for (const auto& [kind, entry] : entries)
    if (kind.as_str() == config::kNativePoolFactoryId) pools = &entry;
  const std::vector<std::string_view> pool_ids =
      pools == nullptr ? std::vector<std::string_view>{} : config::names_written_under(*pools, "pool_name");
  const std::unique_ptr<sim::ActionJudge> judge = unbuilt_pool_judge();
  (void)visit_actions(config.agents, [&](const ActionAt& at) -> sim::Result<void> {
    const bool on_pool = std::ranges::find(pool_ids, at.action.protocol_id.as_str()) != pool_ids.end();
    warn_of_keys_beside_action(at.action, on_pool ? judge.get() : nullptr, at.place, warnings);
    if (!on_pool) return {};
    const sim::ActionJudgement judgement = judge->judge(sim::DocumentAction{at.action.payload, at.sender, at.place});
    if (!judgement.unread.empty()) return {};
    for (const sim::ActionFinding& finding : judgement.warnings)
      warnings.add(fmt::format("{}.{}", at.place, finding.field), finding.message);
    warn_of_ignored_keys([&](std::string_view name) { return judge->action_arguments(name); }, at.action.payload,
                         at.place, warnings);
    return {};
  });
}

}  // namespace kvq::engine
