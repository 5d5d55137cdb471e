/*
 * Renders the shared-state records and views as one-line debug texts. Small helpers print the
 * maps, the client, the token symbols and the oracle, and each public overload fits their results
 * into a template of its type's fields. The final state and both views thus print the same seven
 * fields and differ only in the type name, while the builder shows its oracle configuration and no
 * parameters. The failure records appear in none of them.
 */
#include "kvq/engine/state/shared_state_debug.hpp"

#include <fmt/format.h>

#include "kvq/engine/texts/parameters_debug.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/spot/spot_oracle_error.hpp"

namespace kvq::engine {
namespace {

// A state is shown by its type tag alone, not its contents: two entries give "{id1: tag1, id2:
// tag2}", and no entries give "{}".
std::string states_debug(const revertible::ProtocolStates& states) {
  std::string out;
  for (const auto& [id, state] : states)
    out += fmt::format("{}{}: {}", out.empty() ? "" : ", ", sim::debug_string(id), state->type_tag());
  return "{" + out + "}";
}

// Unlike the states above, each protocol prints its own full debug text.
std::string protocols_debug(const sim::Protocols& protocols) {
  std::string out;
  for (const auto& [id, protocol] : protocols)
    out += fmt::format("{}{}: {}", out.empty() ? "" : ", ", sim::debug_string(id), protocol->debug_text());
  return "{" + out + "}";
}

// Takes a pointer because the views hold one; the owning records turn their optional into a
// pointer, null when empty.
std::string client_debug(const market_data::TessarulDataSource* client) {
  if (client == nullptr) return "None";
  // Doubled braces are fmt's escape for a single printed brace. The masking of passwords and keys
  // rests on `market_data::debug_text`, as nothing here hides them.
  return fmt::format("Some(TessarulDataSource(TessarulConfig {{ connection_descriptor: {} }}))",
                     market_data::debug_text(client->config().connection_descriptor));
}

std::string symbols_debug(std::span<const core::TokenSymbol> symbols) {
  std::string out;
  // The parentheses matter: `+` binds tighter than `?:`, so without them the first symbol would be
  // lost.
  for (const core::TokenSymbol& symbol : symbols) out += (out.empty() ? "" : ", ") + spot::symbol_debug(symbol);
  return "[" + out + "]";
}

std::string oracle_debug(const spot::SpotOracle& oracle) {
  std::string sources;
  // Only the pairs are listed; the process behind each one is left out.
  for (const auto& [pair, process] : oracle.processes())
    sources += (sources.empty() ? "" : ", ") + spot::pair_debug(pair);
  return fmt::format("SpotOracle {{ numeraire: {}, execution_mode: {}, tokens: {}, sources: [{}] }}",
                     spot::symbol_debug(oracle.numeraire()),
                     oracle.execution_mode() == spot::ExecutionMode::Simulation ? "Simulation" : "Backtest",
                     symbols_debug(oracle.tokens()), sources);
}

// Here `sources` is a bare count, where the built oracle lists its pairs: three processes print as
// "sources: 3".
std::string oracle_builder_debug(const spot::SpotOracleBuilder& builder) {
  return fmt::format("SpotOracleBuilder {{ mandatory_tokens: {}, numeraire: {}, execution_mode: {}, sources: {} }}",
                     symbols_debug(builder.mandatory_tokens), spot::symbol_debug(builder.numeraire),
                     builder.execution_mode == spot::ExecutionMode::Simulation ? "Simulation" : "Backtest",
                     builder.processes.size());
}

}  // namespace

// A request's view lends the oracle as the spot prices it reads; the engine always lends
// its own oracle, a test may lend another source of prices.
std::string debug_string(const fields::SpotPrices& prices) {
  // The pointer form of the cast gives null for another kind of price source instead of throwing,
  // and the shorter text below is then used.
  if (const auto* oracle = dynamic_cast<const spot::SpotOracle*>(&prices)) return oracle_debug(*oracle);
  return fmt::format("SpotPrices {{ numeraire: {}, tokens: {} }}", spot::symbol_debug(prices.numeraire()),
                     symbols_debug(prices.tokens()));
}

std::string debug_string(const market_data::StateRuntime&) { return "StateRuntime(AsyncRuntime)"; }

std::string debug_string(const SharedState& state) {
  // `spot_oracle` has no overload of its own: it binds to the `SpotPrices` one, whose cast finds
  // the oracle again.
  return fmt::format(
      "SharedState {{ address_book: {}, protocol_states: {}, protocols: {}, runtime: {}, tessarul_client: {}, "
      "parameters: {}, spot_oracle: {} }}",
      sim::debug_string(state.address_book), states_debug(state.protocol_states), protocols_debug(state.protocols),
      debug_string(state.runtime), client_debug(state.tessarul_client ? &*state.tessarul_client : nullptr),
      debug_string(state.parameters), debug_string(state.spot_oracle));
}

std::string debug_string(const BuilderSharedState& state) {
  // The fields follow the builder's declaration order, so `runtime` comes second here.
  return fmt::format(
      "BuilderSharedState {{ address_book: {}, runtime: {}, protocol_states: {}, protocols: {}, "
      "spot_oracle_builder: {}, tessarul_client: {} }}",
      sim::debug_string(state.address_book), debug_string(state.runtime), states_debug(state.protocol_states),
      protocols_debug(state.protocols), oracle_builder_debug(state.spot_oracle_builder),
      client_debug(state.tessarul_client ? &*state.tessarul_client : nullptr));
}

std::string debug_string(const sim::SharedStateCtx& state) {
  // The address book and protocol states are wrapped in change-recording views, so `get()` fetches
  // what they wrap for printing. The context's place for a took-nothing reason is not shown.
  return fmt::format(
      "SharedStateCtx {{ address_book: {}, protocol_states: {}, protocols: {}, runtime: {}, tessarul_client: {}, "
      "parameters: {}, spot_oracle: {} }}",
      sim::debug_string(state.address_book.get()), states_debug(state.protocol_states.get()),
      protocols_debug(state.protocols), debug_string(state.runtime), client_debug(state.tessarul_client),
      debug_string(state.parameters), debug_string(state.spot_oracle));
}

std::string debug_string(const sim::SharedStateRef& state) {
  // This view holds the book and states directly and the client as a pointer, so nothing needs
  // unwrapping.
  return fmt::format(
      "SharedStateRef {{ address_book: {}, protocol_states: {}, protocols: {}, runtime: {}, tessarul_client: {}, "
      "parameters: {}, spot_oracle: {} }}",
      sim::debug_string(state.address_book), states_debug(state.protocol_states), protocols_debug(state.protocols),
      debug_string(state.runtime), client_debug(state.tessarul_client), debug_string(state.parameters),
      debug_string(state.spot_oracle));
}

}  // namespace kvq::engine
