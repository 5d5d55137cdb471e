/*
 * Turns a parsed configuration into the parts a simulator is built from: the clock, the agents,
 * the shared state and a deferred step that builds the protocols. The clock comes first, because
 * the agents, the spot sources and the default observation interval need it. The agents come next,
 * as they are built against the address book that then moves into the shared state, whose runtime
 * the spot sources need in turn. Market data goes through one shared set of lookups, and warnings
 * gather in one shared list, which is filled even when the clock fails.
 */
#include "kvq/engine/builder/build_preparation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/engine/agents/agent_build.hpp"
#include "kvq/engine/builder/build_step_context.hpp"
#include "kvq/engine/builder/common_warnings.hpp"
#include "kvq/engine/builder/document_actions.hpp"
#include "kvq/engine/builder/factory_warnings.hpp"
#include "kvq/engine/builder/spot_warnings.hpp"
#include "kvq/engine/builder/token_decimals_warnings.hpp"
#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/tessarul_block_source.hpp"
#include "kvq/market_data/engine_access/wallet_token_lookup.hpp"
#include "kvq/sim/simulation_period.hpp"
#include "kvq/spot/spot_sources.hpp"

namespace kvq::engine {
namespace {

// Block times are unsigned 32-bit seconds: a period outside them (one given in
// milliseconds, say) would run on blocks dated decades away.
constexpr std::int64_t kFirstInstantPastClock = std::int64_t{1} << 32;
// Block numbers from here on read as Unix timestamps (2001-09-09 onwards): no chain has
// come near that many blocks.
constexpr std::uint64_t kFirstTimestampLikeBlock = 1'000'000'000;

// Accepts 0 up to and including 4294967295, the last second that fits in 32 bits. A time in
// milliseconds such as 1700000000000 is refused.
sim::Result<void> check_clock_range(std::string_view name, const config::Timestamp& value) {
  const std::int64_t seconds = value.seconds();
  if (seconds >= 0 && seconds < kFirstInstantPastClock) return {};
  return std::unexpected(sim::ErrorReport::msg(
      fmt::format("{} {} is outside the clock's range: timestamps are whole seconds from 0 (1970-01-01T00:00:00Z) "
                  "up to {} (2106-02-07T06:28:16Z) excluded",
                  name, seconds, kFirstInstantPastClock)));
}

// Block spans are checked for order in a back-test only; in a simulation an end before the start
// passes through. Timestamp spans are checked against the clock's range but not for order.
sim::Result<sim::SimulationPeriod> period_of(const config::ConfigVersion& config) {
  const bool backtest = std::holds_alternative<config::BackTestEnv>(config.simulation_or_backtest_environment);
  if (const auto* span = std::get_if<config::BlockNumberSpan>(&config.common.form)) {
    // A back-test replays the chain's blocks forwards: a period that ends before it
    // starts could only fail on the market-data query for its blocks.
    // A start that reads as a timestamp is the bound written wrong, not the end.
    const auto start = span->block_number_start.value;
    const auto end = span->block_number_end.value;
    // Has to come before the general check, whose condition holds here too. A start of 1700000000
    // with an end of 18000000 is blamed on the start; a start of 200 with an end of 100 falls
    // through to the next check and is blamed on the end.
    if (backtest && end < start && start >= kFirstTimestampLikeBlock)
      return std::unexpected(sim::ErrorReport::msg(
          fmt::format("common.block_number_start: expected a block at or before block_number_end {}, not a "
                      "timestamp: {} is after it",
                      end, start)));
    if (backtest && end < start)
      return std::unexpected(sim::ErrorReport::msg(fmt::format(
          "common.block_number_end: expected a block at or after block_number_start {}: {} is before it", start, end)));
    return sim::SimulationPeriod{sim::BlockRange{span->block_number_start.value, span->block_number_end.value},
                                 backtest};
  }
  const auto& span = std::get<config::TimestampSpan>(config.common.form);
  if (auto start = check_clock_range("timestamp_start", span.timestamp_start); !start)
    return std::unexpected(std::move(start.error()));
  if (auto end = check_clock_range("timestamp_end", span.timestamp_end); !end)
    return std::unexpected(std::move(end.error()));
  return sim::SimulationPeriod{
      sim::TimestampRange{sim::UtcTime(span.timestamp_start.value), sim::UtcTime(span.timestamp_end.value)}, backtest};
}

// The clock over the document's period.
sim::Result<sim::SimulationTime> time_of(const config::ConfigVersion& config, sim::BlockSource& blocks) {
  auto period = period_of(config);
  if (!period) return std::unexpected(std::move(period.error()));
  return sim::from_period(*period, blocks);
}

// The oracle as the common section configures it: a back-test's oracle follows the
// recorded history, a simulation's its processes.
spot::SpotOracleBuilder oracle_configuration(const config::ConfigVersion& config) {
  // The processes stay empty here, because building them needs the runtime of the shared state
  // that this configuration goes into; prepare fills them in afterwards.
  const config::CommonConfigParams& common = config.common.params();
  const bool backtest = std::holds_alternative<config::BackTestEnv>(config.simulation_or_backtest_environment);
  return spot::SpotOracleBuilder{
      .mandatory_tokens = common.mandatory_tokens,
      .processes = {},
      .numeraire = common.numeraire,
      .execution_mode = backtest ? spot::ExecutionMode::Backtest : spot::ExecutionMode::Simulation};
}

// The spot section's sources (none without one), reading market data through the
// build's lookups.
sim::Result<std::vector<spot::SpotProcess>> spot_sources(const config::ConfigVersion& config,
                                                         const sim::SimulationTime& time,
                                                         const market_data::StateRuntime& runtime,
                                                         const std::shared_ptr<market_data::BuildLookups>& lookups) {
  if (!config.spot) return std::vector<spot::SpotProcess>{};
  // The data source is asked for only when build_sources calls this provider, so its failure
  // surfaces there. The lambda captures by reference and must not be kept beyond this call.
  const spot::SpotServicesProvider services = [&]() -> std::expected<spot::SpotServices, sim::SimulatorError> {
    auto data = lookups->source();
    if (!data) return std::unexpected(market_data::generic_error(data.error()));
    return spot::SpotServices{.runtime = runtime, .data = *std::move(data), .lookups = lookups};
  };
  return spot::build_sources(config.spot->spot_list, time, services);
}

// The token symbols the document spells outside the wallets, each once, in byte order:
// what an unknown wallet token is offered instead.
std::vector<std::string_view> document_tokens(const config::ConfigVersion& config) {
  // The result holds views into the configuration's own texts, so the configuration has to outlive
  // it.
  const config::CommonConfigParams& common = config.common.params();
  std::vector<std::string_view> tokens{common.numeraire.as_str()};
  for (const core::TokenSymbol& token : common.mandatory_tokens) tokens.push_back(token.as_str());
  if (const auto* simulation = std::get_if<config::SimulationEnv>(&config.simulation_or_backtest_environment))
    for (const auto& [token, detail] : simulation->tokens_info) tokens.emplace_back(token);
  else
    for (const auto& [token, address] :
         std::get<config::BackTestEnv>(config.simulation_or_backtest_environment).token_addresses)
      tokens.push_back(token.as_str());
  if (config.spot)
    for (const spot::Spot& entry : config.spot->spot_list) {
      tokens.push_back(entry.name.base().as_str());
      tokens.push_back(entry.name.quote().as_str());
    }
  // Sorting comes first because unique drops only neighbouring repeats: WETH, USDC, WETH becomes
  // USDC, WETH, WETH and then USDC, WETH.
  std::ranges::sort(tokens);
  const auto repeats = std::ranges::unique(tokens);
  tokens.erase(repeats.begin(), repeats.end());
  return tokens;
}

}  // namespace

// Aims at about a hundred observations over the run: blocks 1000 to 26000 give 25000 / 100 = 250,
// and a run of 99 blocks gives 1. With no stop block the interval is 100. The distance is taken
// from the larger block to the smaller, as an unsigned subtraction the other way would wrap round
// to a huge number.
std::uint64_t default_observation_interval(const sim::SimulationTime& time) {
  if (!time.stop_block) return 100;
  const std::uint64_t span =
      *time.stop_block > time.start_block ? *time.stop_block - time.start_block : time.start_block - *time.stop_block;
  // A run under 100 blocks still observes: an interval of 0 would mean none at all.
  return std::max<std::uint64_t>(span / 100, 1);
}

sim::Result<PreparedBuild> prepare(const config::ConfigVersion& config, BuilderInputs inputs) {
  // Shared ownership matters here: the default block source and the protocol step below both hold
  // the lookups, and the step runs after this function has returned.
  const auto lookups = std::make_shared<market_data::BuildLookups>(std::move(inputs.market_data));
  if (!inputs.warnings) inputs.warnings = std::make_shared<DocumentWarnings>();
  // The source is handed a function rather than the data itself, so making it does not yet ask the
  // lookups for anything.
  if (!inputs.blocks)
    inputs.blocks = std::make_shared<market_data::TessarulBlockSource>([lookups] { return lookups->source(); });
  auto time = time_of(config, *inputs.blocks);
  if (!time) {
    // These warnings need no clock, so a caller who passed in a warnings list still gets them
    // beside the error.
    warn_of_document(config, inputs.factories, *inputs.warnings);
    return std::unexpected(std::move(time.error()));
  }
  warn_common_settings(config, *time, *inputs.warnings);
  warn_of_document(config, inputs.factories, *inputs.warnings);
  if (!inputs.tokens) inputs.tokens = std::make_shared<market_data::MarketTokenInfoLookup>(lookups);
  warn_of_unused_decimals(config, *inputs.tokens, *inputs.warnings);

  // Lent to the agents' build and moved into the shared state only after it, so the two steps
  // cannot change places.
  sim::AddressBook address_book;
  std::optional<CoreObservables> agents;
  // With no agents in the document the optional stays empty, and no core generator is made.
  if (!config.agents.empty()) {
    // The protocols are built by a later step, so the agents' build is given an empty set.
    const sim::Protocols none;
    const std::vector<std::string_view> tokens = document_tokens(config);
    auto built =
        build_core_observables(config.agents, AgentBuildContext{*time, none, address_book, *inputs.tokens, tokens});
    if (!built) return std::unexpected(std::move(built.error()));
    agents = std::move(*built);
    warn_timed_events_outside_period(config.agents, config.common, *time, *inputs.warnings);
  }
  auto shared_state = make_builder_shared_state(std::move(address_book), oracle_configuration(config), lookups.get());
  if (!shared_state) return std::unexpected(std::move(shared_state.error()));
  auto sources = spot_sources(config, *time, shared_state->runtime, lookups);
  if (!sources) return std::unexpected(std::move(sources.error()));
  shared_state->spot_oracle_builder.processes = std::move(*sources);

  const config::CommonConfigParams& common = config.common.params();
  // A value from the document is taken as written; the default applies only when there is none.
  const std::uint64_t interval =
      common.block_step_metrics ? common.block_step_metrics->value : default_observation_interval(*time);
  // The clock is moved out here, so whatever reads it, the interval included, has to come before.
  PreparedBuild prepared{.time = std::move(*time),
                         .agents = std::move(agents),
                         .shared_state = std::move(*shared_state),
                         .observe_all_interval = interval,
                         .collect_all_observables = common.collect_all_observables.value_or(true)};
  prepared.warnings = std::move(inputs.warnings);
  // The step below runs later, so it gets its own copy of the configuration and does not depend on
  // the caller's.
  prepared.document = std::make_shared<const config::ConfigVersion>(config);
  // The factories are moved into the step, which is why the warnings that read them come earlier.
  // The warnings list is shared with the prepared build, so what the step adds shows up there.
  prepared.steps.emplace_back([document = prepared.document, factories = std::move(inputs.factories), lookups,
                               warnings = prepared.warnings](const sim::SimulationTime& t, BuilderSharedState& state) {
    config::FactoryIndex index;
    // The index holds plain pointers, kept valid by the shared pointers captured in the step. Of
    // two factories with the same id the later one wins.
    for (const auto& factory : factories) index.insert_or_assign(std::string(factory->id().as_str()), factory.get());
    return build_protocols(*document, index, t, state, *lookups, *warnings);
  });
  return prepared;
}

// Reads only the document and the factories, which lets prepare call it whether or not the clock
// could be made.
void warn_of_document(const config::ConfigVersion& config,
                      std::span<const std::shared_ptr<const config::ProtocolFactory>> factories,
                      DocumentWarnings& warnings) {
  warn_skipped_spot_keys(config, warnings);
  warn_of_noise_reaching_zero(config, warnings);
  warn_of_volatility_in_percent(config, warnings);
  warn_of_factories(config, factories, warnings);
}

sim::Result<BuildStepOutput> build_protocols(const config::ConfigVersion& config, const config::FactoryIndex& factories,
                                             const sim::SimulationTime& time, BuilderSharedState& state,
                                             market_data::BuildLookups& lookups, DocumentWarnings& warnings) {
  // The context borrows its arguments for the length of this call, and the factories reach the
  // shared state under construction through it.
  BuildStepContext context(time, state, lookups, warnings);
  auto built = config::build_protocols_from_config(config, factories, context);
  if (!built) return std::unexpected(sim::ErrorReport::foreign(built.error()));
  return std::move(*built);
}

// Stops at the first id already taken, whether it was in the state before or came earlier in the
// same list. Protocols registered until then stay in the state, so after an error it is partly
// filled.
sim::Result<void> register_protocols(BuilderSharedState& state, std::vector<sim::ProtocolPtr> protocols) {
  for (sim::ProtocolPtr& protocol : protocols) {
    const core::IdentifierOrAddr id = protocol->id();
    if (state.protocols.contains(id))
      return std::unexpected(sim::ErrorReport::msg(fmt::format("Protocol {} already exists", id.as_str())));
    // The initial state has to be taken before the next line moves the protocol away. Both maps
    // get the same id, so a registered protocol has its state beside it.
    state.protocol_states.insert_or_assign(id, protocol->initial_state());
    state.protocols.insert_or_assign(id, std::move(protocol));
  }
  return {};
}

}  // namespace kvq::engine
