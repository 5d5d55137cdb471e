#include "kvq/engine/state/action_failures.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq/sim/generic_payload.hpp"
#include "shared_state_fixture.hpp"

namespace kvq::engine {
namespace {

// bob's wallet, knowing WETH (18 decimals) and USDC (6).
core::EthAddr bob_knowing_weth_and_usdc(SharedState& state) {
  const core::EthAddr bob = testing::add_wallet(state, "bob", {{"WETH", 0}});
  wallet::Wallet& wallet = *state.address_book.wallets.find(bob);
  wallet.tokens_metadata.insert_or_assign(
      testing::symbol("WETH"), wallet::TokenMetadata{core::ArcStr("Wrapped Ether"), testing::symbol("WETH"), 18});
  wallet.tokens_metadata.insert_or_assign(testing::symbol("USDC"),
                                          wallet::TokenMetadata{core::ArcStr("USD Coin"), testing::symbol("USDC"), 6});
  return bob;
}

std::string depleted_text(const core::EthAddr& owner, const char* token, const char* units) {
  return "Wallet " + owner.checksummed() + " (" + token + ") is depleted, needed " + units + " more !";
}

TEST(WithAgentBeside, NamesTheAgentAndAWalletsShortfallInWholeTokensAfterTheWholeReason) {
  SharedState state = testing::empty_shared_state();
  const core::EthAddr bob = bob_knowing_weth_and_usdc(state);
  const core::EthAddr carol = testing::add_wallet(state, "carol", {});  // knows no token: another wallet's decimals
  const core::EthAddr nobody = sim::address_from_name("nobody");
  struct Case {
    std::string reason;
    core::EthAddr sender;
    std::string beside;
  };
  const std::vector<Case> cases = {
      {depleted_text(bob, "WETH", "480000000000000000000"), bob, " (the wallet of agent bob, 480 WETH short)"},
      {depleted_text(bob, "WETH", "399999999999999999273"), bob,
       " (the wallet of agent bob, 399.999999999999999273 WETH short)"},
      {depleted_text(bob, "WETH", "1"), bob, " (the wallet of agent bob, 0.000000000000000001 WETH short)"},
      {depleted_text(bob, "USDC", "1000000000"), bob, " (the wallet of agent bob, 1000 USDC short)"},
      {depleted_text(bob, "USDC", "1500.5"), bob, " (the wallet of agent bob, 0.0015005 USDC short)"},
      {depleted_text(carol, "USDC", "1000000000"), carol, " (the wallet of agent carol, 1000 USDC short)"},
      // Another wallet's text, a token no wallet knows, an amount that is none: the agent alone.
      {depleted_text(carol, "USDC", "1000000000"), bob, " (agent bob)"},
      {depleted_text(bob, "DAI", "1000"), bob, " (agent bob)"},
      {depleted_text(bob, "WETH", "-5"), bob, " (agent bob)"},
      {"SPL", bob, " (agent bob)"},
      {"SPL", nobody, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_agent_beside(c.reason, c.sender, state.address_book), c.reason + c.beside) << c.reason;
}

sim::TxRequest request_of_source(const core::ArcStr& source, const core::EthAddr& sender) {
  return sim::TxRequest(testing::id_of("pool"), source, sender, 0.0,
                        std::make_unique<sim::GenericPayload>(testing::ident("swap"), serial::Value::map()));
}

TEST(ActionFailures, TellsOnceEachWatchedActionThatFailedAtEveryFiringAndNoOtherOne) {
  SharedState state = testing::empty_shared_state();
  const core::EthAddr bob = bob_knowing_weth_and_usdc(state);
  // Two actions of one name, told apart by their texts' own copies, and one that takes nothing.
  const core::ArcStr failing("bob.sell.sell_weth");
  const core::ArcStr running("bob.sell.sell_weth");
  const core::ArcStr idle("bob.sell.idle");
  ActionFailures failures;
  failures.watch(failing, "agents[0].strategy.timed_events[0].actions[0]", false);
  failures.watch(running, "agents[0].strategy.timed_events[1].actions[0]", false);
  failures.watch(idle, "agents[0].strategy.timed_events[1].actions[1]", false);
  failures.failed(request_of_source(failing, bob), 5,
                  sim::ErrorReport::msg("SPL").context("Transaction from bob could not be executed."),
                  state.address_book);
  failures.failed(request_of_source(running, bob), 5, sim::ErrorReport::msg("SPL"), state.address_book);
  failures.ran(request_of_source(running, bob));
  failures.failed(request_of_source(running, bob), 6, sim::ErrorReport::msg("SPL"), state.address_book);
  failures.failed(request_of_source(failing, bob), 7, sim::ErrorReport::msg("LS"), state.address_book);
  failures.failed(request_of_source(core::ArcStr("a generator"), bob), 7, sim::ErrorReport::msg("LS"),
                  state.address_book);
  failures.took_nothing(request_of_source(idle, bob), 7, "burn of a range held by nobody", state.address_book);

  const std::vector<ActionNeverRan> told = failures.take_never_ran();
  ASSERT_EQ(told.size(), 2U);
  EXPECT_EQ(never_ran_text(told[0]),
            "agents[0].strategy.timed_events[0].actions[0]: the action never ran: all 2 of its firings failed, the "
            "first at block 5: SPL (agent bob)");
  EXPECT_EQ(never_ran_text(told[1]),
            "agents[0].strategy.timed_events[1].actions[1]: the action never ran: its one firing failed, at block 7: "
            "burn of a range held by nobody (agent bob)");
  failures.failed(request_of_source(failing, bob), 8, sim::ErrorReport::msg("SPL"), state.address_book);
  EXPECT_TRUE(failures.take_never_ran().empty());

  ActionNeverRan restored{"agent bob, event sell, action sell_weth", true, 1, 9, "SPL (agent bob)"};
  EXPECT_EQ(never_ran_text(restored),
            "agent bob, event sell, action sell_weth: since the simulator was restored, the action never ran: its one "
            "firing failed, at block 9: SPL (agent bob)");
}

}  // namespace
}  // namespace kvq::engine
