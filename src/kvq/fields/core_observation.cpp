/*
 * Answers a selection of fields, or the default set, from the oracle and the agents' wallets at
 * one clock reading. `observe_core_fields` first finds the two parsers, whose whitelists turn
 * stored positions back into symbols, and bundles them with the other inputs. The default set is
 * then left to its plan, while chosen fields go one by one through `observe_field`, which picks
 * the computation by the field's type and scope. Both paths write into state held by the memo, so
 * observations sharing one have to run one after another.
 */
#include "kvq/fields/core_observation.hpp"

#include <cstddef>
#include <cstring>
#include <optional>
#include <utility>
#include <variant>

#include "kvq/base/try.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/common_field.hpp"

namespace kvq::fields {

namespace {

using decimal::Decimal;
using sim::ErrorReport;

// Chosen fields name their agent, not its place: the wallets are searched.
constexpr std::size_t kNoHint = static_cast<std::size_t>(-1);

sim::Result<const core::TokenSymbol*> symbol_at(const Whitelist& list, WhitelistIndex index) {
  auto symbol = list.symbol_at(index);
  if (!symbol) return std::unexpected(ErrorReport::msg(symbol.error().to_string()));
  return *symbol;
}

// A value as it is computed: a double (a spot, a balance) or a decimal sum.
using Figure = std::variant<double, Decimal>;

// The base is resolved before the quote, so when both positions lie outside the whitelist the
// base's error is the one reported.
sim::Result<Figure> market_spot(const CommonField& spot, const CoreObservationInputs& in, SpotRoute& route) {
  const auto* base = KVQ_TRY(symbol_at(in.common, spot.pair().base));
  const auto* quote = KVQ_TRY(symbol_at(in.common, spot.pair().quote));
  return Figure(KVQ_TRY(in.spots.routed_spot(*base, *quote, in.clock, route)));
}

// None: no entry.
sim::Result<std::optional<Figure>> agent_figure(const AgentProtocolField& scoped, const AgentAnyProtocolField& figure,
                                                const CoreObservationInputs& in) {
  using Kind = AgentAnyProtocolField::Kind;
  const wallet::Wallet* wallet = in.wallets.wallet_of(scoped.agent.as_str(), kNoHint);
  switch (figure.kind()) {
    case Kind::WalletHoldings: {
      const std::optional<WhitelistIndex> index = figure.token();
      if (wallet == nullptr || !index) return std::nullopt;
      const auto* token = KVQ_TRY(symbol_at(in.agent, *index));
      return Figure(wallet->balance_of_float(*token));
    }
    // Unlike a holding, this has an entry even without a wallet, since `net_position` then gives
    // 0. No memo is passed, so the wallet's kept figures are not used here.
    case Kind::NetPosition: return Figure(KVQ_TRY(net_position(wallet, in.numeraire_spots)));
    default: return std::nullopt;
  }
}

// A scope's name, compared as bytes of a length known here: no library call for a test
// made at every observation of every field.
template <std::size_t N>
bool is_scope(const core::IdentifierOrAddr& key, const char (&name)[N]) {
  if (key.is_address()) return false;
  const std::string_view text = key.as_str();
  // `N` counts the literal's closing zero: for "common" it is 7, so six bytes are compared, and
  // only once the lengths agree, which keeps `memcmp` inside `text`.
  return text.size() == N - 1 && std::memcmp(text.data(), name, N - 1) == 0;
}

}  // namespace

sim::Result<bool> observe_field(const SimulationField& field, const CoreObservationInputs& in,
                                ObservedValuesBuilder& out, SpotRoute& route) {
  // Stays empty for a field of another family or scope; that ends in false, not in an error, and
  // nothing is written to `out`.
  std::optional<Figure> value;
  if (const auto* scoped = std::get_if<ProtocolField>(&field.value())) {
    const auto* spot = scoped->field->as<CommonField>();
    if (spot != nullptr && is_scope(scoped->protocol, "common")) value = KVQ_TRY(market_spot(*spot, in, route));
  } else if (const auto* agent = std::get_if<AgentProtocolField>(&field.value())) {
    const auto* figure = agent->field->as<AgentAnyProtocolField>();
    if (figure != nullptr && is_scope(agent->protocol, "all")) value = KVQ_TRY(agent_figure(*agent, *figure, in));
  }
  if (!value) return false;
  if (const double* computed = std::get_if<double>(&*value))
    out.insert_f64(field, *computed);
  else
    out.insert(field, std::get<Decimal>(*value));
  return true;
}

sim::Result<ObservedValues> observe_core_fields(const SimulatorRegistry& registry,
                                                const sim::ObservationSelection& selection,
                                                const sim::ClockReading& clock, const SpotPrices& spots,
                                                const AgentWallets& wallets, CoreFieldMemo* memo) {
  // Made only for a caller that keeps nothing: a memo holds the default set's plan.
  std::optional<CoreFieldMemo> unkept;
  // `unkept` is declared outside this expression because `kept` may refer into it until the
  // function returns.
  CoreFieldMemo& kept = memo != nullptr ? *memo : unkept.emplace();
  const auto [agent_parser, common_parser] = kept.parsers().find(registry);
  if (agent_parser == nullptr)
    return std::unexpected(
        ErrorReport::msg("AgentAnyProtocolField can only exist if AgentAnyProtocolFieldParser exists"));
  if (common_parser == nullptr)
    return std::unexpected(ErrorReport::msg("CommonField can only exist if CommonFieldParser exists"));
  // Construction empties the memo's list, so a price from an earlier clock reading cannot reach
  // this observation.
  const NumeraireSpots numeraire_spots(spots, clock, kept.numeraire_spots());
  const CoreObservationInputs in{common_parser->whitelist, agent_parser->whitelist, spots, clock, wallets,
                                 numeraire_spots};

  if (selection.is_all()) return kept.default_set().observe(registry.agents(), in);
  const FieldSet& fields = selection.fields();
  ObservedValuesBuilder values(kept.chosen_layout(), fields.size());
  std::vector<SpotRoute>& routes = kept.chosen_routes();
  // The routes grow but never shrink: after ten fields, a selection of three uses the first three
  // and leaves seven in place. The resize has to come before `begin()`, as it may move the
  // elements.
  if (routes.size() < fields.size()) routes.resize(fields.size());
  auto route = routes.begin();
  // The route advances for an unanswered field too, which keeps each route tied to a place in the
  // selection. The returned bool is dropped because such a field just has no entry.
  for (const SimulationField& field : fields) KVQ_TRY(observe_field(field, in, values, *route++));
  return std::move(values).finish();
}

}  // namespace kvq::fields
