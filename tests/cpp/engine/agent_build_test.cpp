// Agents built from their configuration: the wallet created under the address of the
// name, timed events then continuous ones settled against the start, requests built
// by the protocol when it is registered and as generic payloads otherwise (built later
// by a protocol that cannot execute them), and the errors that end the build.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "engine/agent_fixture.hpp"
#include "kvq/engine/agents/agent_build.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/protocol.hpp"

namespace kvq::engine {
namespace {

// WETH with 18 decimals and USDC with 6 from market data; nothing else.
class TwoTokens final : public wallet::TokenInfoLookup {
 public:
  std::expected<void, std::string> runtime() override { return {}; }
  // An unknown symbol is a successful look-up with an empty result, not an error. The refusal of
  // the wallet token XYZ below depends on that difference.
  std::expected<std::optional<wallet::TokenInfoRow>, std::string> token_info(std::string_view symbol) override {
    if (symbol == "WETH") return wallet::TokenInfoRow{std::nullopt, 18};
    if (symbol == "USDC") return wallet::TokenInfoRow{std::nullopt, 6};
    return std::nullopt;
  }
};

// A protocol named `id` that builds its own requests (order 3): none for an empty
// payload or the action named "skip", an error for the one named "fail".
class OwnRequests final : public sim::Protocol {
 public:
  // The id is dereferenced unchecked, so it must be a valid identifier. Passing false makes the
  // protocol one that has to build its own requests in place of generic ones.
  explicit OwnRequests(std::string_view id, bool executes_generic = true)
      : id_(*core::IdentifierOrAddr::from_str(id)), executes_generic_(executes_generic) {}
  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<OwnRequests>(*this); }
  std::string debug_text() const override { return "OwnRequests"; }
  const core::IdentifierOrAddr& id() const override { return id_; }
  revertible::ProtocolStatePtr initial_state() const override { return std::make_unique<revertible::EmptyState>(); }
  sim::Result<std::optional<sim::TxRequest>> build_payload(const core::ArcStr& source, const core::EthAddr& sender,
                                                           const serial::Value& payload) const override {
    // Must come before the look-up of "name", whose result is dereferenced at once: an action
    // configured with neither name nor args arrives here as an empty payload.
    if (payload.size() == 0) return std::nullopt;
    const std::string_view name = payload.find("name")->as_text();
    if (name == "skip") return std::nullopt;
    if (name == "fail") return std::unexpected(sim::ErrorReport::msg("no such action"));
    // Order 3 and the payload id "own" mark a request as built here; the agent build gives its
    // generic requests order 0. The tests tell the two apart by the order.
    return sim::TxRequest(id_, source, sender, 3.0,
                          std::make_unique<sim::GenericPayload>(testing::id_of("own"), serial::Value::map()));
  }
  // build_pending_actions is tested against both answers: false has the protocol rebuild a waiting
  // request, true leaves it generic.
  bool executes_generic_payloads() const override { return executes_generic_; }
  // Succeeds without touching any state; these tests build requests and do not fire them.
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx&, const sim::TxRequest&) override {
    return {};
  }
  std::string_view type_tag() const override { return "OwnRequests"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

 private:
  core::IdentifierOrAddr id_;
  bool executes_generic_;
};

// The expectation reports bad YAML with its text, but the dereference follows regardless, so
// callers must pass a configuration that parses.
config::Agent configured(std::string_view yaml) {
  auto agent = serial::from_yaml<config::Agent>(yaml);
  EXPECT_TRUE(agent) << agent.error().text();
  return *agent;
}

// Block 40 of the simulated clock.
constexpr std::int64_t kBlock40 = 1'438'269'973 + 40 * 12;

// The clock starts at block 20, and "dex" is the one protocol known at the start. A context is
// made from these members, so the world should be kept alive while a build uses it.
struct AgentBuildWorld {
  sim::SimulationTime time{20, std::nullopt, sim::SimulationBlockProvider{}};
  sim::Protocols protocols;
  sim::AddressBook book;
  TwoTokens tokens;
  AgentBuildWorld() {
    protocols.insert_or_assign(*core::IdentifierOrAddr::from_str("dex"), std::make_unique<OwnRequests>("dex"));
  }
  AgentBuildContext context() { return {time, protocols, book, tokens, {}}; }
};

TEST(AgentBuild, MakesTheWalletEventsAndRequestsOfTheConfiguration) {
  AgentBuildWorld world;
  // The timestamp is spliced into the YAML from kBlock40, so the dated event has to be resolved to
  // a block by the clock.
  const config::Agent alice = configured(R"(
name: alice
wallet: {WETH: 2, USDC: 100}
strategy:
  timed_events:
    - {block_number: 10, name: too_early, actions: []}
    - timestamp: )" + std::to_string(kBlock40) +
                                         R"(
      name: dated
      actions:
        - {action_name: buy, protocol_id: pool, condition: 'pool.dex_spot > 1', name: swap, args: {amount: 1}}
        - {action_name: own, protocol_id: dex, name: swap, args: {}}
        - {action_name: skipped, protocol_id: dex}
  continuous_events:
    - {block_number: 5, name: every10, frequency: 10, actions: [{action_name: sell, protocol_id: pool, name: swap, args: {}}]}
)");
  // The last argument is the agent's place in the document, which refusals put before the path of
  // the faulty entry.
  auto built = build_agent(alice, world.context(), "agents[0]");
  ASSERT_TRUE(built) << built.error().alternate();
  const core::EthAddr address = sim::address_from_name("alice");
  EXPECT_EQ(built->wallet, address);
  // Tokens keep the order of the configuration, WETH before USDC, not the alphabetical one.
  EXPECT_EQ(built->tokens,
            (std::vector<core::TokenSymbol>{*core::TokenSymbol::create("WETH"), *core::TokenSymbol::create("USDC")}));
  const wallet::Wallet* wallet = world.book.wallets.find(address);
  ASSERT_NE(wallet, nullptr);
  // Balances are held in smallest units: 100 USDC with 6 decimals is 100 * 10^6.
  EXPECT_EQ(wallet->get_balance_of(*core::TokenSymbol::create("USDC")), decimal::Decimal(100'000'000));

  // The start at block 20 drops the timed event of block 10. The continuous one, due from block 5
  // every 10, moves on through 15 to 25, its first block past the start. Timed events stay ahead
  // of continuous ones, even with 40 before 25.
  EXPECT_EQ(testing::schedule(built->events),
            (std::vector<std::pair<std::string, std::uint64_t>>{{"dated", 40}, {"every10", 25}}));
  const AgentEvent& dated = built->events[0];
  EXPECT_FALSE(dated.repeat);
  EXPECT_EQ(built->events[1].repeat, 10U);
  ASSERT_EQ(dated.actions.size(), 2U);  // the protocol built nothing for "skipped"
  const sim::TxRequest& generic = dated.actions[0].request;
  // A source is agent, event and action name joined by dots; the failure texts and watches refer
  // to an action by it.
  EXPECT_EQ(generic.source.as_str(), "alice.dated.buy");
  EXPECT_EQ(generic.protocol.as_str(), "pool");
  EXPECT_EQ(generic.sender, address);
  EXPECT_EQ(generic.order, 0.0);
  // The action's name becomes the payload's id and only args go into its body; action_name and
  // protocol_id are not part of it.
  EXPECT_EQ(generic.payload->debug_text(),
            sim::GenericPayload(testing::id_of("swap"), *serial::read_json(R"({"amount":1})")).debug_text());
  // Fatal, as the next line reads through both pointers. The condition is kept as the text that
  // was written.
  ASSERT_TRUE(dated.actions[0].condition && dated.actions[0].condition->raw());
  EXPECT_EQ(dated.actions[0].condition->raw()->text.as_str(), "pool.dex_spot > 1");
  // The source is handed to the protocol, so a request it builds itself is named in the same way
  // as a generic one.
  EXPECT_EQ(dated.actions[1].request.source.as_str(), "alice.dated.own");
  EXPECT_EQ(dated.actions[1].request.order, 3.0);  // as the protocol built it
  EXPECT_FALSE(dated.actions[1].condition);
}

TEST(AgentBuild, RefusalsEndTheBuild) {
  // The first case names a protocol that is not registered, so a generic payload is needed and
  // missing args are refused. The "skipped" action above lacks them too, but its protocol is
  // registered and decides for itself. The messages are compared whole, including the amount as it
  // was written, not as it was parsed.
  const struct {
    const char* yaml;
    const char* message;
  } cases[] = {
      {"name: alice\nstrategy: {timed_events: [{block_number: 30, name: e, actions: "
       "[{action_name: a, protocol_id: pool, name: swap}]}]}",
       "agents[0].strategy.timed_events[0].actions[0].args: expected the action's arguments, a map"},
      {"name: alice\nwallet: {XYZ: 1}",
       "agents[0].wallet.XYZ: expected a token symbol that market data knows, written as it writes it"},
      // 10^20 WETH is 10^38 wei, past the decimal's range: refused, never an absent balance.
      {"name: alice\nwallet: {WETH: 100000000000000000000}",
       "Wallet of agent alice: 100000000000000000000 WETH exceeds the decimal range in smallest units"},
      // 10^30 does not fit a decimal at all: it reads as absent, and is refused as well,
      // with the amount as it was written.
      {"name: alice\nwallet: {WETH: 1e30}",
       "Wallet of agent alice: the amount 1e30 of WETH is not a decimal number (NaN, or beyond the decimal range of "
       "±79228162514264337593543950335)"},
      {"name: alice\nwallet: {USDC: 2, WETH: -2.5e35}",
       "Wallet of agent alice: the amount -2.5e35 of WETH is not a decimal number (NaN, or beyond the decimal range "
       "of ±79228162514264337593543950335)"},
      {"name: alice\nwallet: {WETH: 1000000000000000000000000000000}",
       "Wallet of agent alice: the amount 1000000000000000000000000000000 of WETH is not a decimal number (NaN, or "
       "beyond the decimal range of "
       "±79228162514264337593543950335)"},
      {R"({"name": "alice", "wallet": {"WETH": 1, "USDC": "nan"}})",
       "Wallet of agent alice: the amount nan of USDC is not a decimal number (NaN, or beyond the decimal range of "
       "±79228162514264337593543950335)"},
  };
  for (const auto& c : cases) {
    // A fresh world for each case: they all use the name alice, and a wallet left in the address
    // book by one case could change the outcome of the next.
    AgentBuildWorld world;
    auto built = build_agent(configured(c.yaml), world.context(), "agents[0]");
    ASSERT_FALSE(built) << c.yaml;
    EXPECT_EQ(built.error().to_string(), c.message);
  }
  // Two names of one address: the second agent is refused, not merged.
  AgentBuildWorld world;
  // The names share their first 32 characters and differ only in the 33rd, which leaves both
  // agents with the same address.
  std::vector<config::Agent> twins{configured("name: " + std::string(32, 'a') + "x"),
                                   configured("name: " + std::string(32, 'a') + "y")};
  auto built = build_core_observables(twins, world.context());
  ASSERT_FALSE(built);
  EXPECT_TRUE(built.error().to_string().starts_with("Agents ")) << built.error().to_string();
}

TEST(AgentBuild, ActionsWaitingForAProtocolThatCannotExecuteGenericPayloadsAreBuiltByIt) {
  AgentBuildWorld world;
  // With no protocol registered, every action below becomes a generic request, even the one that
  // "py" will later decline to build.
  world.protocols = {};  // the agents come first
  auto built = build_core_observables(std::vector{configured(R"(
name: alice
strategy:
  timed_events:
    - block_number: 30
      name: e
      actions:
        - {action_name: late, protocol_id: py, name: swap, args: {}}
        - {action_name: dropped, protocol_id: py, name: skip, args: {}}
        - {action_name: native, protocol_id: pool, name: swap, args: {}}
        - {action_name: unknown, protocol_id: nowhere, name: swap, args: {}}
)")},
                                      world.context());
  ASSERT_TRUE(built) << built.error().alternate();
  // Three situations for a waiting action: "py" cannot execute generic payloads, "pool" can, and
  // "nowhere" is not registered even now.
  sim::Protocols later;
  later.insert_or_assign(*core::IdentifierOrAddr::from_str("py"), std::make_unique<OwnRequests>("py", false));
  later.insert_or_assign(*core::IdentifierOrAddr::from_str("pool"), std::make_unique<OwnRequests>("pool"));
  ASSERT_TRUE(build_pending_actions(*built, later));

  const std::vector<AgentAction>& actions = built->agents[0].events[0].actions;
  // Dropping an action closes the gap, so index 1 is "native" and index 2 is "unknown".
  ASSERT_EQ(actions.size(), 3U);  // the protocol built nothing for "dropped"
  EXPECT_EQ(actions[0].name.as_str(), "late");
  EXPECT_EQ(actions[0].request.order, 3.0);  // as the protocol built it
  // The rebuilt request must keep the source of the generic one it replaces, or later reports
  // would lose track of the action.
  EXPECT_EQ(actions[0].request.source.as_str(), "alice.e.late");
  for (std::size_t i : {1U, 2U}) {  // a protocol that reads generic payloads, or none at all: kept generic
    EXPECT_EQ(actions[i].request.order, 0.0);
    EXPECT_NE(actions[i].request.payload->as<sim::GenericPayload>(), nullptr);
  }

  // The agent is called bob because alice is already in this world's address book. The world still
  // has no protocols, so this build succeeds and the error can only appear once the pending
  // actions are built.
  auto failing = build_core_observables(
      std::vector{configured("name: bob\nstrategy: {timed_events: [{block_number: 30, name: e, actions: "
                             "[{action_name: a, protocol_id: py, name: fail, args: {}}]}]}")},
      world.context());
  ASSERT_TRUE(failing);
  auto refused = build_pending_actions(*failing, later);
  ASSERT_FALSE(refused);
  // The protocol's own message arrives as its first text, without a document path before it.
  EXPECT_EQ(refused.error().to_string(), "no such action");
}

}  // namespace
}  // namespace kvq::engine
