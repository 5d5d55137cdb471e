/*
 * Turns configured agents into runnable ones in up to two passes. In the first,
 * build_core_observables calls build_agent for each configuration, which checks and registers the
 * wallet, then goes through build_event and build_action down to single requests. An action whose
 * protocol is not yet registered gets its raw payload wrapped, and build_pending_actions replaces
 * that request in the second pass. Errors travel up as unexpected results, and the document path
 * passed down as `place` lets some of them say where they arose.
 */
#include "kvq/engine/agents/agent_build.hpp"

#include <fmt/format.h>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/config/nearest_name.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/payload_context.hpp"
#include "kvq/sim/protocol.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/sim/utc_time.hpp"

namespace kvq::engine {

namespace {

// A configured instant on the clock's scale; instants the clock cannot hold are
// taken at its nearest end.
sim::UtcTime clock_instant(const config::Timestamp& t) {
  // The bounds are whole seconds whose nanosecond count still fits 64 signed bits: kMax is
  // 9223372036. Division truncates toward zero, so the lower quotient is -9223372036, and the
  // added 1 makes kMin -9223372035, one second inside the limit.
  constexpr std::int64_t kNanos = 1'000'000'000;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min() / kNanos + 1;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max() / kNanos;
  const std::int64_t seconds = std::clamp(t.seconds(), kMin, kMax);
  return sim::UtcTime{std::chrono::seconds(seconds)};
}

// What an action is built from besides its configuration.
struct ActionContext {
  // All three are borrowed from build_agent's arguments and locals, so a context must not outlive
  // that call.
  const AgentBuildContext& build;
  const core::Identifier& agent;
  const core::EthAddr& sender;
};

// The action, or none when its protocol builds no request for it.
// `place`: the action's document path.
sim::Result<std::optional<AgentAction>> build_action(const config::Action& action, const core::ArcStr& event,
                                                     const ActionContext& context, std::string_view place) {
  // Agent, event and action names joined by dots, such as "alice.rebalance.swap". Both branches
  // below pass it on, and the second pass reuses it from the request.
  const core::ArcStr source(
      fmt::format("{}.{}.{}", context.agent.as_str(), event.as_str(), action.action_name.as_str()));
  // The condition is only wrapped in its raw form here. Agent::initialize later initialises it
  // against the parameters.
  std::optional<lang::Condition> condition;
  if (action.condition) condition.emplace(lang::RawCondition{*action.condition});

  if (const sim::ProtocolPtr* protocol = context.build.protocols.find(action.protocol_id)) {
    auto request = (*protocol)->build_payload(source, context.sender, action.payload);
    if (!request) return std::unexpected(std::move(request.error()));
    std::optional<sim::TxRequest> built = std::move(*request);
    // No request is not an error: the action is left out together with its condition, and
    // build_event goes on with the next one.
    if (!built) return std::nullopt;
    return AgentAction{action.action_name, std::move(condition), std::move(*built)};
  }
  // With no registered protocol to interpret it, the payload is only read into generic form. The
  // request keeps the protocol id, by which build_pending_actions finds the protocol later.
  auto payload = sim::read_agent_payload(action.payload, place);
  if (!payload) return std::unexpected(std::move(payload.error()));
  sim::TxRequest request(action.protocol_id, source, context.sender, 0.0,
                         std::make_unique<sim::GenericPayload>(std::move(*payload)));
  return AgentAction{action.action_name, std::move(condition), std::move(request)};
}

// Serves timed and continuous events alike, the caller supplying `repeat`. An event whose actions
// were all left out is still returned and scheduled. The index in the path is the configured one,
// so it stays right after an action has been left out.
template <class Body>
sim::Result<AgentEvent> build_event(const config::Event<Body>& event, std::optional<std::uint64_t> repeat,
                                    const ActionContext& context, std::string_view place) {
  AgentEvent built{event.body.name, trigger_block(event.trigger, context.build.time), repeat, {}, {}};
  for (std::size_t i = 0; i < event.body.actions.size(); ++i) {
    const config::Action& action = event.body.actions[i];
    auto made = build_action(action, event.body.name, context, fmt::format("{}.actions[{}]", place, i));
    if (!made) return std::unexpected(std::move(made.error()));
    std::optional<AgentAction> kept = std::move(*made);
    if (kept) built.actions.push_back(std::move(*kept));
  }
  return built;
}

// A token market data does not know is most often a slip of its spelling: its place
// in the document, then the tokens the document spells elsewhere and the one meant.
sim::ErrorReport token_error(const wallet::TokenMetadataError& error, const AgentBuildContext& context,
                             std::string_view place) {
  std::vector<std::string> chain{error.to_string()};
  if (const auto* e = std::get_if<wallet::TokenMetadataError::RuntimeUnavailable>(&error.error))
    chain.push_back(e->cause);
  // Copied before the chain is moved into the report on the next line.
  std::string debug = chain.front();
  sim::ErrorReport report(sim::ForeignError{std::move(chain), std::move(debug)});
  const auto* unknown = std::get_if<wallet::TokenMetadataError::UnknownSymbol>(&error.error);
  if (unknown == nullptr) return report;
  std::vector<std::string_view> others;
  // The unknown symbol itself is skipped, since it would be its own closest match. So is a name
  // that shown_name would alter, because the message could not show it as the document writes it.
  for (const std::string_view token : context.document_tokens)
    if (token != unknown->symbol && config::shown_name(token) == token) others.push_back(token);
  const std::string named = others.empty() ? std::string()
                                           : fmt::format("; the document names {}{}", config::choices_text(others),
                                                         config::did_you_mean(unknown->symbol, others));
  return std::move(report).context(
      fmt::format("{}.wallet.{}: expected a token symbol that market data knows, written as it writes it{}", place,
                  config::shown_name(unknown->symbol), named));
}

}  // namespace

// A block number is taken as it stands, even one before the start block; prepare_schedule deals
// with those afterwards.
std::uint64_t trigger_block(const config::EventTrigger& trigger, const sim::SimulationTime& time) {
  if (const auto* block = std::get_if<sim::UIntAmount>(&trigger)) return block->value;
  return time.block_at_or_first(clock_instant(std::get<config::Timestamp>(trigger)));
}

sim::Result<Agent> build_agent(const config::Agent& config, const AgentBuildContext& context, std::string_view place) {
  auto name = core::Identifier::create(config.name.as_str());
  if (!name) return std::unexpected(sim::SimulatorError::unvalidated_field(std::move(name.error())));

  // An amount that does not fit a decimal (1e30) reads as absent: it would start the
  // agent with no balance of the token, so it is refused like an overflow below,
  // showing the amount as it was written.
  for (const auto& [token, amount] : config.wallet) {
    if (!amount.is_nan()) continue;
    // The text kept for an unreadable amount is preferred, as the parsed value no longer shows
    // what was written.
    const std::string* written = config.wallet.unreadable.find(token);
    return std::unexpected(sim::ErrorReport::msg(fmt::format(
        "Wallet of agent {}: the amount {} of {} is not a decimal number (NaN, or beyond the decimal range of ±{})",
        config.name.as_str(), written != nullptr ? *written : amount.to_string(), token,
        decimal::Decimal::from_parts(decimal::Decimal::kMaxMantissa, 0, false).to_string())));
  }
  auto metadata = wallet::fetch_tokens_metadata(config.wallet, context.tokens);
  if (!metadata) return std::unexpected(token_error(metadata.error(), context, place));
  wallet::Wallet wallet = wallet::Wallet::create(config.wallet, std::move(*metadata), {}, *name);
  // An amount can fit as written and still overflow once scaled: 1e12 of a token with 18 decimals
  // is 1e30 smallest units.
  if (const core::TokenSymbol* token = wallet.overflowed_holding(config.wallet)) {
    return std::unexpected(
        sim::ErrorReport::msg(fmt::format("Wallet of agent {}: {} {} exceeds the decimal range in smallest units",
                                          config.name.as_str(), config.wallet.find(*token)->to_string(), *token)));
  }
  // The wallet's checks all come before this step, so a refused wallet never reaches the address
  // book. The address returned becomes the sender of each of the agent's requests.
  auto address = sim::create_wallet(context.address_book, *name, std::move(wallet));
  if (!address) return std::unexpected(sim::ErrorReport::msg(address.error().to_string()));

  std::vector<core::TokenSymbol> tokens;
  tokens.reserve(config.wallet.size());
  for (const auto& [token, amount] : config.wallet) tokens.push_back(token);

  const ActionContext actions{context, *name, *address};
  std::vector<AgentEvent> events;
  const config::Strategy& strategy = config.strategy;
  events.reserve(strategy.timed_events.size() + strategy.continuous_events.size());
  // Timed events go in before continuous ones, and the stable sort in prepare_schedule keeps that
  // order between events with the same block and name.
  for (std::size_t i = 0; i < strategy.timed_events.size(); ++i) {
    const config::TimedEvent& event = strategy.timed_events[i];
    auto built = build_event(event, std::nullopt, actions, fmt::format("{}.strategy.timed_events[{}]", place, i));
    if (!built) return std::unexpected(std::move(built.error()));
    events.push_back(std::move(*built));
  }
  for (std::size_t i = 0; i < strategy.continuous_events.size(); ++i) {
    const config::ContinuousEvent& event = strategy.continuous_events[i];
    auto built = build_event(event, event.body.frequency.value, actions,
                             fmt::format("{}.strategy.continuous_events[{}]", place, i));
    if (!built) return std::unexpected(std::move(built.error()));
    events.push_back(std::move(*built));
  }
  // The Agent constructor does not sort, so this must come first. With start block 100, a
  // continuous event triggered at 10 with frequency 25 moves on by 4 periods to 110, while a timed
  // one at 10 is dropped.
  prepare_schedule(events, context.time.start_block);
  return Agent(std::move(*name), *address, std::move(tokens), std::move(events));
}

sim::Result<CoreObservables> build_core_observables(std::span<const config::Agent> configs,
                                                    const AgentBuildContext& context) {
  std::vector<Agent> agents;
  agents.reserve(configs.size());
  for (std::size_t i = 0; i < configs.size(); ++i) {
    auto agent = build_agent(configs[i], context, fmt::format("agents[{}]", i));
    if (!agent) return std::unexpected(std::move(agent.error()));
    agents.push_back(std::move(*agent));
  }
  return CoreObservables(std::move(agents));
}

// Has to run before Agent::initialize, which gathers each event's expected_data from the actions
// it then holds; fields of an action left out here would otherwise remain. Events keep their
// places even when emptied, so the schedule order holds. An error leaves the agents partly
// rebuilt, so they are not to be used after it.
sim::Result<void> build_pending_actions(CoreObservables& agents, const sim::Protocols& protocols) {
  for (Agent& agent : agents.agents) {
    for (AgentEvent& event : agent.events) {
      std::vector<AgentAction> kept;
      kept.reserve(event.actions.size());
      for (AgentAction& action : event.actions) {
        const auto* generic = action.request.payload->as<sim::GenericPayload>();
        const sim::ProtocolPtr* protocol = protocols.find(action.request.protocol);
        // A request passes through unchanged when it was already built by its protocol, when its
        // protocol is still unregistered, or when that protocol executes generic payloads itself.
        if (generic != nullptr && protocol != nullptr && !(*protocol)->executes_generic_payloads()) {
          auto request =
              (*protocol)->build_payload(action.request.source, action.request.sender, *generic->json_value());
          if (!request) return std::unexpected(std::move(request.error()));
          std::optional<sim::TxRequest> built = std::move(*request);
          if (!built) continue;
          // Only the request is replaced; the action's name and condition stay.
          action.request = std::move(*built);
        }
        kept.push_back(std::move(action));
      }
      event.actions = std::move(kept);
    }
  }
  return {};
}

}  // namespace kvq::engine
