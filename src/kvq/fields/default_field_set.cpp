/*
 * Computes the default set of values from a plan that is rebuilt when the inputs' shape changes.
 * `observe` asks `matches` whether the plan still fits and otherwise calls `plan`, which lays out
 * the fields and records which wallet places and token pairs they come from. It then prices the
 * held tokens once and appends numbers agent by agent, followed by the market spots. Numbers carry
 * no field of their own, so `observe` must append them in exactly the order in which `plan`
 * appended fields to the layout. Either step leaves the current wallets in `wallets_`.
 */
#include "kvq/fields/default_field_set.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "kvq/base/try.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/common_field.hpp"

namespace kvq::fields {

namespace {

const core::IdentifierOrAddr& all_scope() {
  static const core::IdentifierOrAddr key = *core::IdentifierOrAddr::from_str("all");
  return key;
}

const core::IdentifierOrAddr& common_scope() {
  static const core::IdentifierOrAddr key = *core::IdentifierOrAddr::from_str("common");
  return key;
}

SimulationField net_position_field(const core::ArcStr& agent) {
  // One field object serves every agent's net position, since the agent is named outside it;
  // comparing two such handles then ends at the pointer test.
  static const DynField field =
      DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(AgentAnyProtocolField::Kind::NetPosition));
  return AgentProtocolField{field, all_scope(), agent};
}

SimulationField holding_field(const core::ArcStr& agent, WhitelistIndex token) {
  return AgentProtocolField{DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings(token)),
                            all_scope(), agent};
}

SimulationField spot_field(TokenIdPair pair) {
  return ProtocolField{DynField::make<CommonField>(pair), common_scope()};
}

std::vector<core::TokenSymbol> copied(std::span<const core::TokenSymbol> symbols) {
  return {symbols.begin(), symbols.end()};
}

// The place of `token` in `list`, appended when it is not there yet.
template <class Priced>
std::size_t place_of(std::vector<Priced>& list, const core::TokenSymbol& token) {
  // A linear search that gives each token one place across all wallets. With wallets [A, B] and
  // [B, C], the list becomes A, B, C and the wallets' places are {0, 1} and {1, 2}.
  const auto found = std::ranges::find(list, token, &Priced::token);
  if (found != list.end()) return static_cast<std::size_t>(found - list.begin());
  list.push_back(Priced{token, {}});
  return list.size() - 1;
}

// A wallet's prices, planned: by holding, the place of its token's price.
class PlannedPrices final : public wallet::SpotPriceLookup {
 public:
  PlannedPrices(std::span<const std::optional<decimal::Decimal>> prices, std::span<const std::size_t> by_holding)
      : prices_(prices), by_holding_(by_holding) {}
  std::optional<decimal::Decimal> spot_price(const core::TokenSymbol& /*token*/, std::size_t place) const override {
    // Two steps lead from holding to price: with places {1, 2}, holding 0 reads `prices_[1]`. The
    // token is not checked, so this holds only for a wallet whose tokens and order are those
    // planned.
    return prices_[by_holding_[place]];
  }

 private:
  std::span<const std::optional<decimal::Decimal>> prices_;
  std::span<const std::size_t> by_holding_;
};

}  // namespace

// Amounts are not compared, as they change values but not the layout. A false return can leave
// `wallets_` partly filled, which `plan` clears before filling it again.
bool DefaultFieldSet::matches(std::span<const core::ArcStr> agents, const CoreObservationInputs& in) {
  if (!planned_ || !std::ranges::equal(in.agent.symbols(), agent_whitelist_) ||
      !std::ranges::equal(in.common.symbols(), common_whitelist_) ||
      !std::ranges::equal(in.spots.tokens(), oracle_tokens_) || agents.size() != agents_.size())
    return false;
  wallets_.clear();
  for (std::size_t i = 0; i < agents.size(); ++i) {
    const AgentShape& shape = agents_[i];
    if (agents[i] != shape.name) return false;
    const wallet::Wallet* wallet = in.wallets.wallet_of(shape.name.as_str(), i);
    if ((wallet != nullptr) != shape.has_wallet) return false;
    if (wallet != nullptr &&
        !std::ranges::equal(wallet->holdings, shape.holdings, {},
                            [](const auto& entry) -> const core::TokenSymbol& { return entry.first; }))
      return false;
    wallets_.push_back(wallet);
  }
  return true;
}

void DefaultFieldSet::plan(std::span<const core::ArcStr> agents, const CoreObservationInputs& in) {
  agent_whitelist_ = copied(in.agent.symbols());
  common_whitelist_ = copied(in.common.symbols());
  oracle_tokens_ = copied(in.spots.tokens());
  agents_.clear();
  spots_.clear();
  priced_.clear();
  wallets_.clear();
  auto layout = std::make_shared<ObservedLayout>();
  for (std::size_t i = 0; i < agents.size(); ++i) {
    // The reference stays valid through this pass because `agents_` next grows at the start of the
    // following one. The new shape's valuation memo starts empty.
    AgentShape& shape = agents_.emplace_back(AgentShape{agents[i], false, {}, {}, {}, {}});
    layout->append(net_position_field(shape.name));
    const wallet::Wallet* wallet = in.wallets.wallet_of(shape.name.as_str(), i);
    wallets_.push_back(wallet);
    if (wallet == nullptr) continue;
    shape.has_wallet = true;
    for (const auto& [token, amount] : wallet->holdings) {
      if (const std::optional<WhitelistIndex> index = in.agent.index_of(token)) {
        // Taken before the token is added to `holdings`, so the size is this holding's own place.
        // Tokens outside the agent whitelist are skipped here but still recorded and priced below,
        // since they count in the net position.
        shape.shown.push_back(shape.holdings.size());
        layout->append(holding_field(shape.name, *index));
      }
      shape.holdings.push_back(token);
      shape.priced.push_back(place_of(priced_, token));
    }
  }
  std::vector<WhitelistIndex> kept;
  for (const core::TokenSymbol& token : oracle_tokens_)
    if (auto index = in.common.index_of(token)) kept.push_back(*index);
  // Three different tokens give six spots. With a repeat, as in kept positions 4, 7, 4, the pairs
  // come out as 4/7, 7/4, 4/4 and then three repeats, so three fields remain.
  for (std::size_t a = 0; a < kept.size(); ++a)
    for (std::size_t b = a + 1; b < kept.size(); ++b)
      for (TokenIdPair pair : {TokenIdPair{kept[a], kept[b]}, TokenIdPair{kept[b], kept[a]}}) {
        // An oracle listing a token twice repeats pairs: the field keeps its first
        // place, and its value is the same wherever it is computed.
        const SimulationField field = spot_field(pair);
        if (layout->position(field)) continue;
        layout->append(field);
        spots_.push_back(MarketSpot{common_whitelist_[pair.base.value], common_whitelist_[pair.quote.value], {}});
      }
  // An empty set still counts as planned: later observations of the same shape match it and return
  // early with no values.
  layout_ = layout->size() == 0 ? nullptr : std::move(layout);
  planned_ = true;
}

sim::Result<ObservedValues> DefaultFieldSet::observe(std::span<const core::ArcStr> agents,
                                                     const CoreObservationInputs& in) {
  if (!matches(agents, in)) plan(agents, in);
  if (!layout_) return ObservedValues();
  // Reading a spot changes nothing, so every held token's is looked up here, once, even
  // where an error ends the observation before a wallet holding it is valued.
  prices_.clear();
  // Filled in the order of `priced_`, because the places in each agent's `priced` index both
  // lists.
  for (PricedToken& priced : priced_) prices_.push_back(numeraire_spot(in.spots, priced.token, in.clock, priced.route));
  ObservedNumbers numbers;
  numbers.reserve(layout_->size());
  for (std::size_t i = 0; i < agents_.size(); ++i) {
    const wallet::Wallet* wallet = wallets_[i];
    AgentShape& shape = agents_[i];
    // Added for an agent without a wallet too, matching the field `plan` gave it. The temporary
    // price lookup only has to last for this call.
    numbers.push_back(KVQ_TRY(net_position(wallet, PlannedPrices(prices_, shape.priced), &shape.valued)));
    for (const std::size_t at : shape.shown) {
      // `wallet` is not null here: without one, `shown` is empty. The place is valid because
      // `matches` or `plan` has just gone through this wallet's holdings.
      const auto& [token, amount] = *(wallet->holdings.begin() + static_cast<std::ptrdiff_t>(at));
      numbers.push_back_f64(wallet->to_units(amount, token, at, &shape.valued));
    }
  }
  for (MarketSpot& spot : spots_)
    numbers.push_back_f64(KVQ_TRY(in.spots.routed_spot(spot.base, spot.quote, in.clock, spot.route)));
  // The layout is shared with the returned values, not moved out, so the next observation can use
  // it again.
  return ObservedValues(layout_, std::move(numbers));
}

}  // namespace kvq::fields
