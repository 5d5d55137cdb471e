/*
 * Builds the texts from the inside out: the sealed parameters embed the text of the plain
 * parameters, which in turn embeds that of the registry. Lists are joined by adding a separator
 * only once some text has been collected, so an empty list leaves just its brackets.
 */
#include "kvq/engine/texts/parameters_debug.hpp"

#include <fmt/format.h>

#include "kvq/core/debug_text.hpp"
#include "kvq/sim/tx_request.hpp"

namespace kvq::engine {
namespace {

std::string function_debug(const lang::CustomFunction& function) {
  std::string args;
  for (const std::string& arg : function.args) args += (args.empty() ? "" : ", ") + core::debug_quote(arg);
  return fmt::format("CustomFunction {{ name: {}, args: [{}] }}", core::debug_quote(function.name), args);
}

}  // namespace

std::string debug_string(const lang::SealedParameters& parameters) {
  return fmt::format("SealedParameters {{ internal: {}, signature: {} }}", debug_string(parameters.internal()),
                     parameters.signature().value);
}

std::string debug_string(const lang::Parameters& parameters) {
  std::string functions;
  // The walk goes through functions_by_name, so the order in the text is the one that helper gives
  // and not the container's own.
  for (const auto* entry : lang::functions_by_name(parameters.custom_functions()))
    functions += fmt::format("{}{}: {}", functions.empty() ? "" : ", ", core::debug_quote(entry->first),
                             function_debug(entry->second));
  return fmt::format("Parameters {{ start_date: {}, custom_functions: {{{}}}, registry: {} }}",
                     sim::to_rfc3339(parameters.start_date()), functions, debug_string(parameters.registry()));
}

std::string debug_string(const fields::SimulatorRegistry& registry) {
  std::string agents;
  for (const core::ArcStr& agent : registry.agents())
    agents += (agents.empty() ? "" : ", ") + core::debug_quote(agent.as_str());
  std::string parsers;
  for (const auto& scope : registry.scopes())
    parsers +=
        fmt::format("{}{}: ProtocolRegistryEntry {{ agent: {}, protocol: {} }}", parsers.empty() ? "" : ", ",
                    sim::debug_string(scope.key), scope.entry.agent->debug_text(), scope.entry.protocol->debug_text());
  // A doubled brace is fmt's escape for a literal one, so {{{}}} is a placeholder inside printed
  // braces: agents "a" and "b" come out as {"a", "b"}.
  return fmt::format("SimulatorRegistry {{ base_parser: {}, agents: {{{}}}, parsers: {{{}}} }}",
                     registry.base_parser().debug_text(), agents, parsers);
}

}  // namespace kvq::engine
