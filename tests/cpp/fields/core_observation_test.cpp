/*
 * Checks how observe_core_fields values agent and market fields, using a fake oracle and fake
 * wallets in place of real ones. The fixture builds a registry with three agents and four
 * whitelisted tokens, runs an observation and flattens the result to text, one line per field, or
 * to "!" and the error. The fakes also log their lookups, so tests can check how often prices and
 * wallets are asked for as well as the values. Further tests keep a CoreFieldMemo across
 * observations and compare its answers with those made without one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/common_field.hpp"
#include "kvq/fields/core_observation.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/reserved_scopes.hpp"

namespace {

using namespace kvq::fields;
using kvq::core::TokenSymbol;
using kvq::decimal::Decimal;
using kvq::wallet::Wallet;

// Dereferences without a check, so the text must be a valid symbol.
TokenSymbol sym(std::string_view text) { return *TokenSymbol::create(text); }

// An oracle with fixed spots; a pair it does not list cannot be priced.
class FakeSpots final : public SpotPrices {
 public:
  // Spots are keyed by directed pair: WETH/USDC does not imply USDC/WETH, which needs an entry of
  // its own.
  FakeSpots(const std::vector<std::string_view>& tokens, std::map<std::string, double> spots)
      : spots_(std::move(spots)) {
    for (auto t : tokens) tokens_.push_back(sym(t));
  }
  std::span<const TokenSymbol> tokens() const override { return tokens_; }
  const TokenSymbol& numeraire() const override { return numeraire_; }
  mutable std::map<std::string, int> asked;  // lookups by pair
  kvq::sim::Result<double> spot(const TokenSymbol& base, const TokenSymbol& quote,
                                const kvq::sim::ClockReading&) const override {
    const std::string pair = std::string(base.as_str()) + "/" + std::string(quote.as_str());
    // Counted before the outcome is known, so pairs of equal tokens and pairs without a price
    // appear in the log too.
    ++asked[pair];
    // A token is worth 1 in itself without an entry, which is how USDC holdings are valued in the
    // USDC numeraire.
    if (base == quote) return 1.0;
    auto it = spots_.find(pair);
    // A pair that is not listed is an error, which is different from a listed spot of NaN.
    if (it == spots_.end())
      return std::unexpected(kvq::sim::ErrorReport::msg(fmt::format("no spot for {}/{}", base, quote)));
    return it->second;
  }

 private:
  std::vector<TokenSymbol> tokens_;
  TokenSymbol numeraire_ = sym("USDC");
  std::map<std::string, double> spots_;
};

class FakeWallets final : public AgentWallets {
 public:
  // Holdings in smallest units; a token with decimals < 0 has no metadata.
  void add(std::string_view agent, const std::vector<std::tuple<std::string_view, std::string_view, int>>& holdings) {
    Wallet w = Wallet::create({}, {}, {}, *kvq::core::Identifier::create(agent));
    for (const auto& [token, amount, decimals] : holdings) {
      // The holding is stored whether or not metadata follows, so a test can have a token whose
      // decimals are unknown. An amount of 1500000000000000000 with 18 decimals means 1.5 tokens.
      w.holdings.insert_or_assign(sym(token), *Decimal::from_str(amount));
      if (decimals >= 0)
        w.tokens_metadata.insert_or_assign(
            sym(token), kvq::wallet::TokenMetadata{kvq::core::ArcStr(token), sym(token), std::uint8_t(decimals)});
    }
    // Adding an agent again replaces its wallet whole; holdings from an earlier call are not
    // merged in.
    wallets_.insert_or_assign(std::string(agent), std::move(w));
  }
  mutable std::vector<std::pair<std::string, std::size_t>> asked;  // agent and hint of each lookup
  // The hint is logged but plays no part in the search, so a wrong one shows up in the log rather
  // than in the values. Null means that the agent has no wallet, which differs from bob's empty
  // one.
  const Wallet* wallet_of(std::string_view agent, std::size_t hint) const override {
    asked.emplace_back(agent, hint);
    auto it = wallets_.find(std::string(agent));
    return it == wallets_.end() ? nullptr : &it->second;
  }

 private:
  std::map<std::string, Wallet> wallets_;
};

struct Observation : ::testing::Test {
  Observation() {
    // The order of registration fixes the places alice 0, bob 1 and carol 2, which the wallet
    // lookup test expects as hints.
    for (auto agent : {"alice", "bob", "carol"}) EXPECT_TRUE(registry.add_agent(agent));
    const std::string_view tokens[] = {"WETH", "USDC", "DAI", "NAN"};
    // Positions follow this order, from WETH at 0 to NAN at 3. NAN is an ordinary symbol whose
    // spots are not a number. BTC is known to the oracle but left out here, and DAI is listed here
    // but has no spot.
    EXPECT_TRUE(extend_whitelists(registry, tokens));
    // alice: WETH and USDC priced, XYZ neither whitelisted nor priced nor described
    wallets.add("alice", {{"WETH", "1500000000000000000", 18}, {"USDC", "100000000", 6}, {"XYZ", "5", -1}});
    wallets.add("bob", {});  // carol has no wallet
  }

  // Every observed value by canonical text, in order; or "!" and the error.
  std::string observe(const kvq::sim::ObservationSelection& selection, CoreFieldMemo* memo = nullptr) {
    return observe_in(registry, selection, memo);
  }
  std::string observe_in(const SimulatorRegistry& in, const kvq::sim::ObservationSelection& selection,
                         CoreFieldMemo* memo = nullptr) {
    auto values = observe_core_fields(in, selection, clock, spots, wallets, memo);
    if (!values) return "!" + values.error().to_string();
    std::string out;
    // Names must be rendered by the registry that was observed, because a field holds token
    // positions, which mean other tokens under another whitelist.
    for (const auto& [field, value] : *values) out += *in.field_name(field) + "=" + value.to_string() + "\n";
    return out;
  }
  std::string observe_one(const SimulationField& field) {
    FieldSet only;
    only.insert(field);
    return observe(kvq::sim::ObservationSelection::only(only));
  }
  // Dereferences both steps unchecked, so it is meant for names that this registry accepts.
  SimulationField parse(std::string_view text) { return *registry.parse(*kvq::core::parse_composed_identifier(text)); }

  SimulatorRegistry registry = registry_with_reserved_scopes();
  FakeSpots spots{{"WETH", "BTC", "USDC"},
                  {{"WETH/USDC", 2000.0}, {"USDC/WETH", 0.0005}, {"NAN/USDC", NAN}, {"USDC/NAN", NAN}}};
  FakeWallets wallets;
  // Must be declared before clock, whose initialiser uses it.
  kvq::sim::SimulationTime time;
  kvq::sim::ClockReading clock{time, 7};
};

// The wallets of alice, bob and carol show three cases: bob's empty wallet and carol's missing one
// both give a net position of 0 and no holding lines, while alice's XYZ gets no holding line
// because it is not whitelisted.
TEST_F(Observation, DefaultSetInItsOrder) {
  const std::string expected =
      "alice.all.net_position=3100.0\n"  // 1.5 × 2000 + 100; XYZ left out
      "alice.all.wallet_holdings:{token=\"WETH\"}=1.5\n"
      "alice.all.wallet_holdings:{token=\"USDC\"}=100\n"
      "bob.all.net_position=0\n"
      "carol.all.net_position=0\n"
      // BTC is not in the common whitelist
      "common.market_spot:{pair=\"WETH/USDC\"}=2000\n"
      "common.market_spot:{pair=\"USDC/WETH\"}=0.0005\n";
  EXPECT_EQ(observe(kvq::sim::ObservationSelection::all()), expected);
  // An oracle listing a token twice pairs it with itself, but repeats no field.
  spots = FakeSpots({"WETH", "BTC", "USDC", "WETH"}, {{"WETH/USDC", 2000.0}, {"USDC/WETH", 0.0005}});
  // The pairs come from positions in the oracle's list, so the second WETH meets the first and
  // adds WETH/WETH, priced at 1. Its pairs with USDC repeat existing fields and add no lines.
  EXPECT_EQ(observe(kvq::sim::ObservationSelection::all()), expected + "common.market_spot:{pair=\"WETH/WETH\"}=1\n");
}

// Fields kept from earlier observations answer the later ones, also of a registry
// whose agents stand at other positions.
TEST_F(Observation, KeptFieldsAnswerAsFreshlyMadeOnes) {
  const auto all = kvq::sim::ObservationSelection::all();
  CoreFieldMemo memo;
  // Made without a memo, this is the reference. The first call with the memo fills it and the
  // second can answer from what was kept.
  const std::string fresh = observe(all);
  EXPECT_EQ(observe(all, &memo), fresh);
  EXPECT_EQ(observe(all, &memo), fresh);

  SimulatorRegistry other = registry_with_reserved_scopes();
  // Here alice stands at 1 instead of 0, and the two tokens swap positions as well. Kept fields
  // reused by position alone would name the wrong agent or token.
  for (auto agent : {"carol", "alice", "erin"}) ASSERT_TRUE(other.add_agent(agent));
  const std::string_view tokens[] = {"USDC", "WETH"};
  ASSERT_TRUE(extend_whitelists(other, tokens));
  const std::string other_fresh = observe_in(other, all);
  EXPECT_EQ(observe_in(other, all, &memo), other_fresh);
  // Returning to the first registry shows that the observation of the other one left nothing stale
  // behind.
  EXPECT_EQ(observe(all, &memo), fresh);

  // The wallets, the whitelists and the oracle changing between observations, one
  // change after the other.
  const std::string_view unlisted[] = {"XYZ"};
  const std::string_view priced[] = {"BTC"};
  // The changes add up, as each step works on the state left by the one before. Bob's amount going
  // from 1 to 2 keeps his set of tokens the same, so a memo that watched the tokens alone must
  // still give the new amount.
  const std::vector<std::pair<std::string_view, std::function<void()>>> changes = {
      {"bob's wallet gains a token", [&] { wallets.add("bob", {{"WETH", "1", 18}}); }},
      {"bob's holding changes", [&] { wallets.add("bob", {{"WETH", "2", 18}}); }},
      {"alice's tokens in another order",
       [&] {
         wallets.add("alice", {{"USDC", "100000000", 6}, {"XYZ", "5", -1}, {"WETH", "1500000000000000000", 18}});
       }},
      {"carol gets a wallet", [&] { wallets.add("carol", {{"DAI", "3", 0}}); }},
      {"alice's unlisted token joins the whitelists", [&] { ASSERT_TRUE(extend_whitelists(registry, unlisted)); }},
      {"an oracle token joins the whitelists", [&] { ASSERT_TRUE(extend_whitelists(registry, priced)); }},
  };
  for (const auto& [change, make] : changes) {
    make();
    // Errors are turned into text as well, so the comparison also holds for a step in which both
    // observations are refused.
    EXPECT_EQ(observe(all, &memo), observe(all)) << change;
  }
}

// However many fields an agent has, its wallet is looked up once an observation, at
// the agent's place in the registry.
TEST_F(Observation, EachWalletIsLookedUpOnceAtItsAgentsPlace) {
  CoreFieldMemo memo;
  for (int round = 0; round < 2; ++round) {
    // The log grows with each lookup, so it is emptied to count one round alone. The first round
    // starts with an empty memo and the second with a filled one.
    wallets.asked.clear();
    (void)observe(kvq::sim::ObservationSelection::all(), &memo);
    // Carol is asked for although she has no wallet. Alice has three fields in the default set and
    // still appears once.
    EXPECT_EQ(wallets.asked, (std::vector<std::pair<std::string, std::size_t>>{{"alice", 0}, {"bob", 1}, {"carol", 2}}))
        << "round " << round;
  }
}

// Wallets holding the same token are valued at one lookup of its spot; the market
// spot of the same pair is a field of its own.
TEST_F(Observation, EachSpotInTheNumeraireIsLookedUpOnceAnObservation) {
  wallets.add("bob", {{"WETH", "1", 18}});
  wallets.add("carol", {{"WETH", "2", 18}, {"USDC", "3", 6}});
  (void)observe(kvq::sim::ObservationSelection::all());
  // WETH/USDC counts 2: one lookup values the holdings of alice, bob and carol together, the other
  // answers the market spot. USDC/WETH is a market spot alone, USDC/USDC serves the valuation, and
  // XYZ/USDC is asked once although it has no price.
  EXPECT_EQ(spots.asked,
            (std::map<std::string, int>{{"USDC/USDC", 1}, {"USDC/WETH", 1}, {"WETH/USDC", 2}, {"XYZ/USDC", 1}}));
}

TEST_F(Observation, RequestedFields) {
  const DynField far_token = DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings({99}));
  // An empty text means the observation succeeded but gave no value for the field. A whitelisted
  // token that alice does not hold gives 0, whereas carol, without a wallet, gives nothing. A
  // missing market price is an error, while a price of NaN passes through as a value.
  const std::vector<std::pair<SimulationField, std::string>> cases = {
      {parse(R"(alice.all.wallet_holdings:{token="DAI"})"), "alice.all.wallet_holdings:{token=\"DAI\"}=0\n"},
      {parse(R"(common.market_spot:{pair="NAN/USDC"})"), "common.market_spot:{pair=\"NAN/USDC\"}=NaN\n"},
      {parse(R"(common.market_spot:{pair="DAI/USDC"})"), "!no spot for DAI/USDC"},
      // answered elsewhere, or not at all
      {parse("alice.all.total_holding"), ""},
      {parse("alice.all.pnl"), ""},
      {parse("alice.all.total_fees"), ""},
      {parse("current_time"), ""},
      {parse(R"(carol.all.wallet_holdings:{token="WETH"})"), ""},
      // positions no parser made: refused, never read past the list
      {ProtocolField{DynField::make<CommonField>(TokenIdPair{{0}, {99}}),
                     *kvq::core::IdentifierOrAddr::from_str("common")},
       "!Token position 99 is outside the whitelist of 4 tokens"},
      {AgentProtocolField{far_token, *kvq::core::IdentifierOrAddr::from_str("all"), kvq::core::ArcStr("alice")},
       "!Token position 99 is outside the whitelist of 4 tokens"},
  };
  for (const auto& [field, expected] : cases) EXPECT_EQ(observe_one(field), expected) << field.field()->debug_text();
}

TEST_F(Observation, NetPosition) {
  // The second row is 2500000 / 10^6 = 2.5 USDC plus 1 WETH at 2000, so 2002.5. The price is
  // settled before the metadata matters: DAI has neither and is skipped, while WETH has a price
  // and so must have decimals. A NaN term makes the sum NaN but does not stop the later tokens
  // from being checked.
  const std::vector<std::pair<std::vector<std::tuple<std::string_view, std::string_view, int>>, std::string>> cases = {
      {{}, "0"},
      {{{"USDC", "2500000", 6}, {"WETH", "1000000000000000000", 18}}, "2002.5"},
      // an unpriced token adds nothing, even without metadata
      {{{"USDC", "1", 0}, {"DAI", "5", -1}}, "1"},
      // a priced token without metadata fails, also after an absent term
      {{{"NAN", "1", 0}, {"WETH", "1", -1}},
       "!Token WETH metadata not initialized in agent dave wallet [cf issue #555]"},
      {{{"NAN", "1", 0}, {"USDC", "1", 0}}, "NaN"},
  };
  for (const auto& [holdings, expected] : cases) {
    // Replaces dave's wallet, so no holdings carry over from the case before.
    wallets.add("dave", holdings);
    // dave is not among the registered agents, so the field is built directly instead of parsed;
    // his wallet is still found by name.
    const SimulationField field = AgentProtocolField{
        DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(AgentAnyProtocolField::Kind::NetPosition)),
        *kvq::core::IdentifierOrAddr::from_str("all"), kvq::core::ArcStr("dave")};
    const std::string text = observe_one(field);
    // The name has no options, so the first equals sign ends it and the rest is the value. observe
    // ends each line with a newline, which is added to the expected value but not to an error.
    EXPECT_EQ(text.starts_with("!") ? text : text.substr(text.find('=') + 1),
              expected.starts_with("!") ? expected : expected + "\n");
  }
}

// With no agents and no oracle tokens there is nothing to value, yet the missing parsers are still
// refused. The agent parser is reported first, and the common one once "all" has been added.
TEST(ObservationChecks, BothSharedParsersMustExist) {
  struct NoWallets final : AgentWallets {
    const Wallet* wallet_of(std::string_view, std::size_t) const override { return nullptr; }
  } wallets;
  FakeSpots spots({}, {});
  kvq::sim::SimulationTime time;
  SimulatorRegistry bare(std::make_unique<GlobalFieldParser>());
  auto none = observe_core_fields(bare, kvq::sim::ObservationSelection::all(), {time, 0}, spots, wallets);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "AgentAnyProtocolField can only exist if AgentAnyProtocolFieldParser exists");
  ASSERT_TRUE(
      bare.add_protocol("all", std::make_unique<EmptyFieldParser>(), std::make_unique<AgentAnyProtocolFieldParser>()));
  auto half = observe_core_fields(bare, kvq::sim::ObservationSelection::all(), {time, 0}, spots, wallets);
  ASSERT_FALSE(half);
  EXPECT_EQ(half.error().to_string(), "CommonField can only exist if CommonFieldParser exists");
}

// A memo kept across observations answers as the registry stands at each one, while
// it gains the parsers one after the other.
TEST(ObservationChecks, AKeptMemoFollowsTheParsersTheRegistryGains) {
  struct NoWallets final : AgentWallets {
    const Wallet* wallet_of(std::string_view, std::size_t) const override { return nullptr; }
  } wallets;
  FakeSpots spots({}, {});
  kvq::sim::SimulationTime time;
  SimulatorRegistry registry(std::make_unique<GlobalFieldParser>());
  CoreFieldMemo memo;
  // Captures by reference, so each call sees the registry as it stands then and passes the same
  // memo. An error from one call must not be kept and returned after the missing parser has been
  // added.
  const auto observed = [&] {
    auto values =
        observe_core_fields(registry, kvq::sim::ObservationSelection::all(), {time, 0}, spots, wallets, &memo);
    return values ? std::string("observed") : values.error().to_string();
  };
  EXPECT_EQ(observed(), "AgentAnyProtocolField can only exist if AgentAnyProtocolFieldParser exists");
  ASSERT_TRUE(registry.add_protocol("all", std::make_unique<EmptyFieldParser>(),
                                    std::make_unique<AgentAnyProtocolFieldParser>()));
  EXPECT_EQ(observed(), "CommonField can only exist if CommonFieldParser exists");
  // The agent slot is null: common needs a protocol parser alone for the observation to succeed.
  ASSERT_TRUE(registry.add_protocol("common", std::make_unique<CommonFieldParser>(), nullptr));
  EXPECT_EQ(observed(), "observed");
}

}  // namespace
