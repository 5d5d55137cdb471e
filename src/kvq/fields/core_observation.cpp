#include "kvq/fields/core_observation.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/base/try.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/common_field.hpp"

namespace kvq::fields {

namespace {

using decimal::Decimal;
using sim::ErrorReport;

// The wallets' valuations ask for spots in the numeraire; a failed lookup is a
// token they leave out. Each token's spot is looked up and made a decimal once an
// observation, however many wallets hold it.
class NumeraireSpots final : public wallet::SpotPriceLookup {
 public:
  NumeraireSpots(const SpotPrices& spots, const sim::ClockReading& clock) : spots_(spots), clock_(clock) {}
  std::optional<Decimal> spot_price(const core::TokenSymbol& token) const override {
    for (const auto& [known, price] : known_)
      if (known == token) return price;
    auto spot = spots_.spot(token, spots_.numeraire(), clock_);
    return known_.emplace_back(token, spot ? std::optional(Decimal::from_f64(*spot)) : std::nullopt).second;
  }

 private:
  const SpotPrices& spots_;
  const sim::ClockReading& clock_;
  mutable std::vector<std::pair<core::TokenSymbol, std::optional<Decimal>>> known_;
};

sim::Result<const core::TokenSymbol*> symbol_at(const Whitelist& list, WhitelistIndex index) {
  auto symbol = list.symbol_at(index);
  if (!symbol) return std::unexpected(ErrorReport::msg(symbol.error().to_string()));
  return *symbol;
}

// A value as it is computed: a double (a spot, a balance) or a decimal sum.
using Figure = std::variant<double, Decimal>;

sim::Result<Figure> market_spot(const CommonField& spot, const CoreObservationInputs& in) {
  const auto* base = KVQ_TRY(symbol_at(in.common, spot.pair().base));
  const auto* quote = KVQ_TRY(symbol_at(in.common, spot.pair().quote));
  return Figure(KVQ_TRY(in.spots.spot(*base, *quote, in.clock)));
}

// None: no entry.
sim::Result<std::optional<Figure>> agent_figure(const AgentProtocolField& scoped, const AgentAnyProtocolField& figure,
                                                const CoreObservationInputs& in) {
  using Kind = AgentAnyProtocolField::Kind;
  const wallet::Wallet* wallet = in.wallets.wallet_of(scoped.agent.as_str());
  switch (figure.kind()) {
    case Kind::WalletHoldings: {
      const std::optional<WhitelistIndex> index = figure.token();
      if (wallet == nullptr || !index) return std::nullopt;
      const auto* token = KVQ_TRY(symbol_at(in.agent, *index));
      return Figure(wallet->balance_of_float(*token));
    }
    case Kind::NetPosition: {
      if (wallet == nullptr) return Figure(Decimal());
      auto value = wallet->holdings_value(Decimal(), in.numeraire_spots);
      if (!value) return std::unexpected(ErrorReport::msg(std::move(value.error())));
      return Figure(*value);
    }
    default: return std::nullopt;
  }
}

bool is_scope(const core::IdentifierOrAddr& key, std::string_view name) {
  return !key.is_address() && key.as_str() == name;
}

const core::IdentifierOrAddr& all_scope() {
  static const core::IdentifierOrAddr key = *core::IdentifierOrAddr::from_str("all");
  return key;
}

const core::IdentifierOrAddr& common_scope() {
  static const core::IdentifierOrAddr key = *core::IdentifierOrAddr::from_str("common");
  return key;
}

DynField net_position_field() {
  static const DynField field =
      DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(AgentAnyProtocolField::Kind::NetPosition));
  return field;
}

DynField holding_field(WhitelistIndex token) {
  return DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings(token));
}

DynField spot_field(TokenIdPair pair) { return DynField::make<CommonField>(pair); }

// The default field set, in its order, taken from `memo`.
std::vector<SimulationField> default_fields(const SimulatorRegistry& registry, const CoreObservationInputs& in,
                                            CoreFieldMemo& memo) {
  std::vector<SimulationField> fields;
  std::size_t position = 0;
  for (const core::ArcStr& agent : registry.agents()) {
    fields.push_back(memo.net_position(position, agent));
    if (const wallet::Wallet* wallet = in.wallets.wallet_of(agent.as_str())) {
      for (const auto& holding : wallet->holdings)
        if (const std::optional<WhitelistIndex> token = in.agent.index_of(holding.first))
          fields.push_back(memo.holding(position, agent, *token));
    }
    ++position;
  }
  std::vector<WhitelistIndex> kept;
  for (const core::TokenSymbol& token : in.spots.tokens())
    if (auto index = in.common.index_of(token)) kept.push_back(*index);
  for (std::size_t a = 0; a < kept.size(); ++a)
    for (std::size_t b = a + 1; b < kept.size(); ++b)
      for (TokenIdPair pair : {TokenIdPair{kept[a], kept[b]}, TokenIdPair{kept[b], kept[a]}})
        fields.push_back(memo.market_spot(pair));
  return fields;
}

}  // namespace

sim::Result<bool> observe_field(const SimulationField& field, const CoreObservationInputs& in,
                                ObservedValuesBuilder& out) {
  std::optional<Figure> value;
  if (const auto* scoped = std::get_if<ProtocolField>(&field.value())) {
    const auto* spot = scoped->field->as<CommonField>();
    if (spot != nullptr && is_scope(scoped->protocol, "common")) value = KVQ_TRY(market_spot(*spot, in));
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

CoreFieldMemo::AgentFields& CoreFieldMemo::agent_at(std::size_t position, const core::ArcStr& agent) {
  if (position < agents_.size() && agents_[position].agent == agent) return agents_[position];
  // Another registry's agents: what was kept from this position on is theirs.
  agents_.resize(std::min(position, agents_.size()));
  while (agents_.size() < position) agents_.push_back({});
  return agents_.emplace_back(AgentFields{agent, std::nullopt, {}});
}

const SimulationField& CoreFieldMemo::net_position(std::size_t position, const core::ArcStr& agent) {
  AgentFields& kept = agent_at(position, agent);
  if (!kept.net_position) kept.net_position = AgentProtocolField{net_position_field(), all_scope(), agent};
  return *kept.net_position;
}

const SimulationField& CoreFieldMemo::holding(std::size_t position, const core::ArcStr& agent, WhitelistIndex token) {
  AgentFields& kept = agent_at(position, agent);
  if (kept.holdings.size() <= token.value) kept.holdings.resize(token.value + 1);
  std::optional<SimulationField>& field = kept.holdings[token.value];
  if (!field) field = AgentProtocolField{holding_field(token), all_scope(), agent};
  return *field;
}

const SimulationField& CoreFieldMemo::market_spot(TokenIdPair pair) {
  for (const auto& [kept, field] : spots_)
    if (kept == pair) return field;
  return spots_.emplace_back(pair, ProtocolField{spot_field(pair), common_scope()}).second;
}

sim::Result<ObservedValues> observe_core_fields(const SimulatorRegistry& registry,
                                                const sim::ObservationSelection& selection,
                                                const sim::ClockReading& clock, const SpotPrices& spots,
                                                const AgentWallets& wallets, CoreFieldMemo* memo) {
  const auto* agent_parser = registry.find_parser<AgentAnyProtocolFieldParser>();
  if (agent_parser == nullptr)
    return std::unexpected(
        ErrorReport::msg("AgentAnyProtocolField can only exist if AgentAnyProtocolFieldParser exists"));
  const auto* common_parser = registry.find_parser<CommonFieldParser>();
  if (common_parser == nullptr)
    return std::unexpected(ErrorReport::msg("CommonField can only exist if CommonFieldParser exists"));
  const NumeraireSpots numeraire_spots(spots, clock);
  const CoreObservationInputs in{common_parser->whitelist, agent_parser->whitelist, spots, clock, wallets,
                                 numeraire_spots};

  CoreFieldMemo unkept;
  CoreFieldMemo& kept = memo != nullptr ? *memo : unkept;
  if (selection.is_all()) {
    const std::vector<SimulationField> fields = default_fields(registry, in, kept);
    ObservedValuesBuilder values(kept.layout(true), fields.size());
    for (const SimulationField& field : fields) KVQ_TRY(observe_field(field, in, values));
    return std::move(values).finish();
  }
  ObservedValuesBuilder values(kept.layout(false), selection.fields().size());
  for (const SimulationField& field : selection.fields()) KVQ_TRY(observe_field(field, in, values));
  return std::move(values).finish();
}

}  // namespace kvq::fields
