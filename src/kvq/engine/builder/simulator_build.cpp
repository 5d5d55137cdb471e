/*
 * Turns a prepared build into a ready simulator, as a fixed chain of stages in which each uses
 * what earlier ones left. Prices are checked first, then the build steps run and their protocols
 * are registered, actions are held to those protocols, parameters are registered and sealed, the
 * oracle is built, and the simulator is assembled. Condition readers are then initialised, and
 * observables are described to wire up the mapping and the aggregations. The first error ends the
 * build, while warnings gather in the prepared build's own collector along the way.
 */
#include "kvq/engine/builder/simulator_build.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <string>
#include <utility>

#include "kvq/config/nearest_name.hpp"
#include "kvq/engine/agents/agent_build.hpp"
#include "kvq/engine/builder/action_watch.hpp"
#include "kvq/engine/builder/condition_places.hpp"
#include "kvq/engine/builder/condition_warnings.hpp"
#include "kvq/engine/builder/document_actions.hpp"
#include "kvq/engine/builder/empty_condition_parts.hpp"
#include "kvq/engine/builder/first_block_trial.hpp"
#include "kvq/engine/builder/spot_start_warnings.hpp"
#include "kvq/engine/builder/unvalued_holdings.hpp"
#include "kvq/engine/texts/field_debug.hpp"
#include "kvq/engine/texts/lang_error_report.hpp"
#include "kvq/lang/collect_simulator_fields.hpp"
#include "kvq/sim/observable.hpp"
#include "kvq/sim/observable_consumer.hpp"
#include "kvq/sim/tx_request.hpp"
#include "kvq/spot/spot_oracle_builder.hpp"
#include "kvq/spot/spot_oracle_error.hpp"

namespace kvq::engine {
namespace {

// The doubled braces are fmt's escape and print as single ones.
std::string pattern_debug(const fields::AggregationField& f) {
  return fmt::format("AggregationField {{ protocol: {}, field: {}, all_agents: {} }}", sim::debug_string(f.protocol),
                     f.field->debug_text(), f.all_agents);
}

// Renders each item with the callable given; an empty vector gives "[]".
template <class T, class F>
std::string debug_list(const std::vector<T>& items, F&& each) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const T& item : items) texts.push_back(each(item));
  return fmt::format("[{}]", fmt::join(texts, ", "));
}

// Each observable's description, with the source that answers for it: protocols in
// the table's order, then generators in list order.
struct Described {
  // A generator is known here by its index in the simulator's list, so that list must keep its
  // order once descriptions are taken.
  ObservableSource source;
  fields::ObservableDescription description;
};

// The order of the result matters later: it is the order in which sources are listed under a scope
// and added to an aggregation. The first description that fails ends the collection.
sim::Result<std::vector<Described>> describe_all(Simulator& simulator) {
  const lang::Parameters& parameters = simulator.shared_state.parameters.internal();
  std::vector<Described> out;
  const auto take = [&](const sim::Observable* observable, ObservableSource source) -> sim::Result<void> {
    // Having no observable is not an error; such a protocol or generator just adds no description.
    if (observable == nullptr) return {};
    auto description = observable->describe(parameters);
    if (!description) return std::unexpected(std::move(description.error()));
    out.push_back({std::move(source), std::move(*description)});
    return {};
  };
  for (const auto& [id, protocol] : simulator.shared_state.protocols) {
    auto done = take(std::as_const(*protocol).as_observable(), ObservableSource{ObservableSource::Protocol{id}});
    if (!done) return std::unexpected(std::move(done.error()));
  }
  for (std::size_t i = 0; i < simulator.generators.size(); ++i) {
    auto done =
        take(std::as_const(*simulator.generators[i]).as_observable(), ObservableSource{ObservableSource::Generator{i}});
    if (!done) return std::unexpected(std::move(done.error()));
  }
  return out;
}

// A pattern's fields: the protocol's field, or that agent field of every agent the
// registry knows.
std::vector<fields::SimulationField> expand(const fields::AggregationField& pattern,
                                            const fields::SimulatorRegistry& registry) {
  // With agents alice and bob known, a pattern for all agents gives two fields, alice's then
  // bob's; with no agents it gives an empty list. Two such patterns expanded against one registry
  // therefore line up index by index, which the pairing in `build_aggregations` relies on.
  if (!pattern.all_agents) return {fields::ProtocolField{pattern.field, pattern.protocol}};
  std::vector<fields::SimulationField> out;
  out.reserve(registry.agents().size());
  for (const core::ArcStr& agent : registry.agents())
    out.emplace_back(fields::AgentProtocolField{pattern.field, pattern.protocol, agent});
  return out;
}

// Appends to a target that must already have a list in the table. Sources are added as they come,
// without a look for repeats, so two outputs naming the same source and target list it twice.
sim::Result<void> add_sources(Aggregations& aggregations, const fields::SimulationField& target,
                              std::span<const fields::SimulationField> sources) {
  // The lookup may give null, and the check's success is what permits the dereference below.
  auto found = check_aggregation_target(aggregations.find(target), target);
  if (!found) return std::unexpected(std::move(found.error()));
  auto& list = *aggregations.find(target);
  list.insert(list.end(), sources.begin(), sources.end());
  return {};
}

// Works in two passes. The first gives each declared target an empty list, the second fills the
// lists from the outputs. Merged into one, an output could meet a target that a later observable
// has yet to declare, and a late declaration would wipe sources already added.
sim::Result<Aggregations> build_aggregations(const std::vector<Described>& described,
                                             const fields::SimulatorRegistry& registry) {
  Aggregations aggregations;
  for (const Described& d : described) {
    for (const fields::AggregationField& target : d.description.aggregation_targets) {
      // An observable may declare targets only on protocols among its own ids; anything else ends
      // the build with the whole description in the error.
      if (std::ranges::find(d.description.protocol_ids, target.protocol) == d.description.protocol_ids.end())
        return std::unexpected(sim::ErrorReport::msg(fmt::format(
            "{} is invalid, aggregation targets must be owned by the observable", debug_string(d.description))));
      // A target declared twice still ends with one empty list, as nothing has been added in this
      // pass.
      for (fields::SimulationField& field : expand(target, registry))
        aggregations.insert_or_assign(std::move(field), {});
    }
  }
  for (const Described& d : described) {
    for (const fields::AggregationFieldMapping& output : d.description.aggregation_outputs) {
      const auto sources = expand(output.from, registry);
      const auto targets = expand(output.to, registry);
      // Many to one: with alice and bob as sources and a protocol field as target, that one list
      // receives both. A single source with a single target also lands here. With no agents the
      // source list is empty, yet the target is still checked.
      if (targets.size() == 1) {
        if (auto done = add_sources(aggregations, targets.front(), sources); !done)
          return std::unexpected(done.error());
      } else if (sources.size() != 1) {
        // Agent to agent: alice's source goes to alice's target, bob's to bob's. Both sides come
        // from patterns over all agents here, so their sizes are equal, and zero agents means no
        // pairs.
        for (std::size_t k = 0; k < std::min(sources.size(), targets.size()); ++k)
          if (auto done = add_sources(aggregations, targets[k], std::span(&sources[k], 1)); !done)
            return std::unexpected(done.error());
      } else {
        // One to many: a protocol's single field is added to the list of each agent's target.
        for (const fields::SimulationField& target : targets)
          if (auto done = add_sources(aggregations, target, sources); !done) return std::unexpected(done.error());
      }
    }
  }
  return aggregations;
}

// Inverts the descriptions: from a protocol id to the sources that answer for it. Several
// observables may share an id, and their sources then stand in the order they were described.
ObservableMapping build_mapping(const std::vector<Described>& described) {
  ObservableMapping mapping;
  for (const Described& d : described) {
    for (const core::IdentifierOrAddr& scope : d.description.protocol_ids) {
      std::vector<ObservableSource>* sources = mapping.find(scope);
      if (sources == nullptr) {
        mapping.insert_or_assign(scope, {});
        // Looked up again because the pointer from the first lookup is null for a new scope.
        sources = mapping.find(scope);
      }
      sources->push_back(d.source);
    }
  }
  return mapping;
}

// The oracle's check of the mandatory tokens, made before any protocol is built (a
// pool's starting price asks the oracle), with the token's place in the document
// and where its price should come from.
sim::Result<void> check_mandatory_tokens_priced(const spot::SpotOracleBuilder& oracle) {
  const auto missing = spot::first_unpriced_mandatory_token(oracle);
  if (!missing) return {};
  // The value found is an index into the mandatory tokens, so it serves both to fetch the token
  // and to name its place in the document. Only the first token without a price is told.
  const core::TokenSymbol& token = oracle.mandatory_tokens[*missing];
  return std::unexpected(
      sim::ErrorReport(spot::SpotOracleError::missing_mandatory_token(token).to_simulator_error())
          .context(
              fmt::format("common.mandatory_tokens[{}]: expected the numeraire {} or a token priced by an entry "
                          "of spot.spot_list (a pair such as {}/{}); {}",
                          *missing, oracle.numeraire, token, oracle.numeraire,
                          oracle.processes.empty() ? "the document prices no token" : "no entry's pair holds it")));
}

// Every price is counted in the numeraire, so it must be a token of the pairs when
// there are any; otherwise it stands apart from them and the oracle's graph is not
// one tree. Checked with the mandatory tokens, naming the field and the tokens there are.
sim::Result<void> check_numeraire_priced(const spot::SpotOracleBuilder& oracle) {
  // Filled completely before any view is taken: `tokens` below borrows its text from these
  // symbols, so adding to them later could leave the views dangling.
  std::vector<core::TokenSymbol> symbols;
  for (const spot::SpotProcess& process : oracle.processes) {
    spot::PairKey pair = process.pair();
    symbols.push_back(std::move(pair.base));
    symbols.push_back(std::move(pair.quote));
  }
  const std::string_view numeraire = oracle.numeraire.as_str();
  // Without any pairs there is nothing to hold the numeraire to, so the check passes.
  if (symbols.empty() || std::ranges::find(symbols, oracle.numeraire) != symbols.end()) return {};
  std::vector<std::string_view> tokens;  // those an error may show, each once
  for (const core::TokenSymbol& symbol : symbols)
    if (config::shown_name(symbol.as_str()) == symbol.as_str()) tokens.push_back(symbol.as_str());
  // Sorting comes first because `unique` drops only neighbouring repeats. The pairs WETH/USDC and
  // WBTC/USDC give WETH, USDC, WBTC, USDC, sorted USDC, USDC, WBTC, WETH, and three names remain
  // after the erase.
  std::ranges::sort(tokens);
  const auto repeats = std::ranges::unique(tokens);
  tokens.erase(repeats.begin(), repeats.end());
  return std::unexpected(
      sim::ErrorReport(spot::SpotOracleError::bad_graph().to_simulator_error())
          .context(fmt::format("common.numeraire: expected a token of the pairs of spot.spot_list, in which every "
                               "price is counted: {}{}",
                               config::choices_text(tokens), config::did_you_mean(numeraire, tokens))));
}

// Two entries of one market (a pair, or the pair and its reverse) make two prices of
// it: the later entry's place, with the earlier one's and both pairs as written.
sim::Result<void> check_processes_distinct(const spot::SpotOracleBuilder& oracle) {
  const auto repeated = spot::first_repeated_process(oracle.processes);
  if (!repeated) return {};
  const spot::PairKey later = oracle.processes[repeated->later].pair();
  const spot::PairKey earlier = oracle.processes[repeated->earlier].pair();
  // The oracle's own text as it reads without a place.
  const spot::SpotOracleError error =
      spot::SpotOracleError::duplicate_processes(spot::find_duplicate_processes(oracle.processes));
  return std::unexpected(sim::ErrorReport::msg(error.to_string())
                             .context(fmt::format("spot.spot_list[{}].name: expected a pair no other entry prices; "
                                                  "{}/{} is the market of spot.spot_list[{}], {}/{} (a pair and its "
                                                  "reverse are one market)",
                                                  repeated->later, later.base, later.quote, repeated->earlier,
                                                  earlier.base, earlier.quote)));
}

// Moves the elements over in order; the source vector keeps its length but its elements are spent.
template <class T>
void append(std::vector<T>& to, std::vector<T>&& from) {
  std::ranges::move(from, std::back_inserter(to));
}

}  // namespace

// Supplies the text for the ownership error in `build_aggregations`, listing ids, targets and
// outputs in that order.
std::string debug_string(const fields::ObservableDescription& description) {
  const auto id = [](const core::IdentifierOrAddr& x) { return sim::debug_string(x); };
  const auto target = [](const fields::AggregationField& x) { return pattern_debug(x); };
  const auto output = [](const fields::AggregationFieldMapping& x) {
    return fmt::format("AggregationFieldMapping {{ from: {}, to: {} }}", pattern_debug(x.from), pattern_debug(x.to));
  };
  return fmt::format("ObservableDescription {{ protocol_ids: {}, aggregation_targets: {}, aggregation_outputs: {} }}",
                     debug_list(description.protocol_ids, id), debug_list(description.aggregation_targets, target),
                     debug_list(description.aggregation_outputs, output));
}

// Takes the prepared build by value and empties it piece by piece. When a document is present the
// warnings pointer must be set too, as it is dereferenced without a check.
sim::Result<Simulator> from_builder(PreparedBuild prepared) {
  BuilderSharedState& world = prepared.shared_state;
  // Before the actions are held to the protocols, a refusal still gives their warnings.
  const auto refused_before_actions = [&](sim::ErrorReport error) -> sim::Result<Simulator> {
    if (prepared.document) warn_of_unbuilt_actions(*prepared.document, *prepared.warnings);
    return std::unexpected(std::move(error));
  };
  if (auto priced = check_mandatory_tokens_priced(world.spot_oracle_builder); !priced)
    return refused_before_actions(std::move(priced.error()));
  if (auto priced = check_numeraire_priced(world.spot_oracle_builder); !priced)
    return refused_before_actions(std::move(priced.error()));
  if (auto distinct = check_processes_distinct(world.spot_oracle_builder); !distinct)
    return refused_before_actions(std::move(distinct.error()));
  std::vector<sim::TxGeneratorPtr> generators;
  // A plain pointer kept beside the owner. The object sits on the heap, so the pointer stays valid
  // when the generator list grows or is moved into the simulator.
  CoreObservables* agents = nullptr;
  if (prepared.agents) {
    // The agents go in ahead of the steps' generators, so when present they hold index 0.
    auto owned = std::make_unique<CoreObservables>(std::move(*prepared.agents));
    agents = owned.get();
    generators.push_back(std::move(owned));
  }
  std::vector<sim::ProtocolPtr> protocols;
  // Steps run in list order and share one world, so a step sees what earlier ones changed in it.
  // What they return is gathered in that same order.
  for (BuildStep& step : prepared.steps) {
    auto built = step(prepared.time, world);
    if (!built) return refused_before_actions(std::move(built.error()));
    append(protocols, std::move(built->protocols));
    append(generators, std::move(built->generators));
  }
  // Registration waits until all steps have succeeded; the checks and loops below read the
  // protocols from the world's table, not from this vector, which is spent here.
  if (auto registered = register_protocols(world, std::move(protocols)); !registered)
    return refused_before_actions(std::move(registered.error()));
  // Filled by the action check just below and handed on much later, once the conditions are
  // initialised, to find those that read a position no action opens.
  std::vector<LabelledPosition> opened_positions;  // by the document's actions, as their protocols read them
  if (prepared.document) {
    if (auto checked =
            check_document_actions(prepared.document->agents, world.protocols, *prepared.warnings, opened_positions);
        !checked)
      return std::unexpected(std::move(checked.error()));
    warn_of_spot_starts_far_from_pools(*prepared.document, world.protocols, *prepared.warnings);
  }
  // Guarded by the agents rather than the document, since a build may have agents without one. It
  // needs the protocols registered above.
  if (agents != nullptr)
    if (auto built = build_pending_actions(*agents, world.protocols); !built)
      return std::unexpected(std::move(built.error()));

  // Open for registration until it is sealed during assembly, so protocols, generators and the
  // oracle's tokens must all be entered before then.
  lang::Parameters parameters(prepared.time.start_timestamp());
  for (auto& [id, protocol] : world.protocols) {
    if (sim::Observable* observable = protocol->as_observable())
      if (auto done = observable->register_parameters(parameters); !done) return std::unexpected(done.error());
  }
  for (sim::TxGeneratorPtr& generator : generators) {
    if (sim::Observable* observable = generator->as_observable())
      if (auto done = observable->register_parameters(parameters); !done) return std::unexpected(done.error());
  }

  // The oracle's tokens are those whose prices fields of the reserved scopes may name.
  auto oracle = std::move(world.spot_oracle_builder).build();
  if (!oracle) return std::unexpected(oracle.error().to_simulator_error());
  // Runs while the oracle is still a local; assembly moves it into the shared state.
  if (prepared.document) warn_unvalued_holdings(*prepared.document, *oracle, *prepared.warnings);
  std::vector<std::string_view> tokens;
  for (const core::TokenSymbol& token : oracle->tokens()) tokens.push_back(token.as_str());
  if (auto installed = parameters.install_tokens(tokens); !installed)
    return std::unexpected(lang_error_report(installed.error()));
  // Spends the locals and the prepared time, so code below must read the simulator's own members:
  // `simulator.time`, not `prepared.time`. The document and the warnings stay in the prepared
  // build and are still used.
  Simulator simulator{
      .observe_all_interval = prepared.observe_all_interval,
      .collect_all_observables = prepared.collect_all_observables,
      .time = std::move(prepared.time),
      .generators = std::move(generators),
      .shared_state = into_shared_state(std::move(world), std::move(parameters).seal(), std::move(*oracle))};
  simulator.current_block = simulator.time.start_block;

  // Consumers are initialised against the sealed parameters in their final home. An error from one
  // gains the place of its condition when there is a document to search, and is passed on as it is
  // otherwise.
  for (sim::TxGeneratorPtr& generator : simulator.generators) {
    if (sim::ObservableConsumer* consumer = generator->as_observable_consumer())
      if (auto done = consumer->initialize(simulator.shared_state.parameters); !done)
        return std::unexpected(prepared.document ? with_condition_place(std::move(done.error()), *prepared.document,
                                                                        simulator.shared_state.parameters,
                                                                        simulator.shared_state.protocols)
                                                 : std::move(done.error()));
  }
  if (prepared.document) {
    // The conditions' own collections, as they were initialised above, have logged what
    // they met; walking them again to judge them logs nothing more.
    const lang::UnloggedWalks unlogged;
    warn_conditions_on_unvalued_metrics(prepared.document->agents, simulator.shared_state.parameters,
                                        *prepared.warnings);
    // The positions are moved in, as nothing after this needs them.
    if (agents != nullptr)
      warn_conditions_on_unopened_positions(prepared.document->agents, std::move(opened_positions), *agents, simulator,
                                            *prepared.warnings);
    warn_of_empty_condition_parts(prepared.document->agents, simulator.shared_state.parameters, simulator.time,
                                  *prepared.warnings);
  }

  // Described only now, when the generator list is final, so the indices recorded as sources match
  // it. The mapping and the aggregations are both made from this one list.
  auto described = describe_all(simulator);
  if (!described) return std::unexpected(std::move(described.error()));
  simulator.observable_mapping = build_mapping(*described);
  auto aggregations = build_aggregations(*described, simulator.shared_state.parameters.registry());
  if (!aggregations) return std::unexpected(std::move(aggregations.error()));
  simulator.aggregations = std::move(*aggregations);
  // The trial runs due actions on a clone of the shared state, so it needs the registered
  // protocols, the oracle and the built actions from the stages above. Both calls touch the
  // simulator's record of action failures, the trial by noting which actions the build has warned
  // of.
  if (prepared.document && agents != nullptr) {
    warn_of_first_block_refusals(*prepared.document, *agents, simulator, *prepared.warnings);
    watch_document_actions(*prepared.document, *agents, simulator.shared_state.action_failures);
  }
  return simulator;
}

}  // namespace kvq::engine
