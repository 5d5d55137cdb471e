/*
 * Checks the text told about a failed action and the record of actions that never succeeded. The
 * helpers produce a request and a refused outcome; told_reason combines them with the address book
 * and the protocols into one line. ActionFailures is first given the actions to watch and what the
 * build warned of, then every firing, failed or run. Taking its result yields the watched actions
 * without a single success, which never_ran_text turns into sentences.
 */
#include "kvq/engine/state/action_failures.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/sim/generic_payload.hpp"
#include "kvq/uniswap_v3/math/error.hpp"
#include "kvq/uniswap_v3/math/pool_error.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"
#include "shared_state_fixture.hpp"
#include "uniswap_v3/empty_pool.hpp"

namespace kvq::engine {
namespace {

// Protocol and payload are the same for every request; the tests vary only the source, which ties
// a firing to its watched action, and the sender, which gives the agent's name.
sim::TxRequest request_of_source(const core::ArcStr& source, const core::EthAddr& sender) {
  return sim::TxRequest(testing::id_of("pool"), source, sender, 0.0,
                        std::make_unique<sim::GenericPayload>(testing::ident("swap"), serial::Value::map()));
}

// The added context makes the error chain two deep: entry 0 is this sentence, entry 1 the
// failure's own text. The expected reasons below are read from entry 1, so both places must change
// together.
FiringOutcome refused(sim::ErrorReport failure) {
  FiringOutcome outcome;
  outcome.ran = std::unexpected(std::move(failure).context("Transaction from … could not be executed."));
  return outcome;
}

// The amount is in the token's smallest units: 480000000000000000000 with 18 decimals is told as
// 480. The owner is the wallet that ran short and need not be the sender of the request.
FiringOutcome short_of(const core::EthAddr& owner, const char* token, const char* units, std::uint8_t decimals) {
  return refused(
      uniswap_v3::depleted_wallet(owner, testing::symbol(token), *decimal::Decimal::from_str(units), decimals));
}

// The reason is the protocol's own text whole, whatever it says; what is beside it comes
// from the failure's own token and amount, never from its words: a wallet that knows no
// token still gets its shortfall in whole tokens.
TEST(ToldReason, NamesTheAgentAndAWalletsShortfallInWholeTokensAfterTheWholeReason) {
  SharedState state = testing::empty_shared_state();
  const core::EthAddr bob = testing::add_wallet(state, "bob", {{"WETH", 0}});
  const core::EthAddr carol = testing::add_wallet(state, "carol", {});
  // An address without a wallet in the book, so no agent can be named and the reason stands alone.
  const core::EthAddr nobody = sim::address_from_name("nobody");
  // Nothing was refused here: ran keeps its default success, and the text alone makes the outcome
  // count as failed.
  FiringOutcome took_nothing;
  took_nothing.took_nothing = "burn of a range held by nobody";
  struct Case {
    FiringOutcome outcome;
    core::EthAddr sender;
    std::string beside;
  };
  std::vector<Case> cases;
  cases.push_back(
      {short_of(bob, "WETH", "480000000000000000000", 18), bob, " (the wallet of agent bob, 480 WETH short)"});
  // A few significant digits, as a person writes them, never an exponent.
  cases.push_back(
      {short_of(bob, "WETH", "399999999999999999273", 18), bob, " (the wallet of agent bob, 400 WETH short)"});
  // The smallest possible shortfall, 1 / 10^18, has to be written out in full.
  cases.push_back({short_of(bob, "WETH", "1", 18), bob, " (the wallet of agent bob, 0.000000000000000001 WETH short)"});
  // A fraction of a smallest unit is accepted: 1500.5 / 10^6 = 0.0015005.
  cases.push_back({short_of(bob, "USDC", "1500.5", 6), bob, " (the wallet of agent bob, 0.0015005 USDC short)"});
  cases.push_back({short_of(bob, "USDC", "79999900000.0", 6), bob, " (the wallet of agent bob, 79999.9 USDC short)"});
  // 123456789.123456 loses its fraction but none of its whole digits, while 79999.9 above keeps
  // its tenth.
  cases.push_back(
      {short_of(bob, "USDC", "123456789123456", 6), bob, " (the wallet of agent bob, 123456789 USDC short)"});
  // 999999.7 rounds up across a power of ten and must print as 1000000, with all its zeros.
  cases.push_back(
      {short_of(bob, "DAI", "999999700000000000000000", 18), bob, " (the wallet of agent bob, 1000000 DAI short)"});
  cases.push_back({short_of(carol, "USDC", "80000000000", 6), carol, " (the wallet of agent carol, 80000 USDC short)"});
  // The wallet short is the owner's, whoever sent the request; an amount not known.
  cases.push_back({short_of(carol, "USDC", "1000000000", 6), bob, " (the wallet of agent carol, 1000 USDC short)"});
  // A NaN amount cannot be turned into whole tokens, so the text names the token alone.
  cases.push_back({refused(uniswap_v3::depleted_wallet(bob, testing::symbol("WETH"), decimal::Decimal::nan(), 18)), bob,
                   " (the wallet of agent bob, short of WETH)"});
  // A failure that is not a wallet's shortfall names just the agent who sent the request.
  cases.push_back({refused(sim::ErrorReport::msg("SPL")), bob, " (agent bob)"});
  cases.push_back({std::move(took_nothing), bob, " (agent bob)"});
  cases.push_back({refused(sim::ErrorReport::msg("SPL")), nobody, ""});
  for (const Case& c : cases) {
    // Fatal, since the next line picks the reason by the way the outcome failed.
    ASSERT_TRUE(c.outcome.failed());
    // A run that took nothing has no error to read, so its reason comes from the outcome's own
    // text.
    const std::string reason = c.outcome.ran ? c.outcome.took_nothing : c.outcome.ran.error().chain()[1];
    EXPECT_EQ(
        told_reason(c.outcome, request_of_source(core::ArcStr("a"), c.sender), state.address_book, state.protocols),
        reason + c.beside);
  }
}

// Every require code of the pool, refused in the run or at the build, is told with the
// pool's words before it.
TEST(ToldReason, GivesThePoolsWordsBeforeEachOfItsCodes) {
  SharedState state = testing::empty_shared_state();
  // The pool takes its price as a square root scaled by 2^96, so 2^96 itself stands for a price of
  // one.
  const auto price_one = *wideint::U160::try_from(wideint::U256::pow2(96));
  // The pool has to be among the protocols handed to told_reason. The other tests register none
  // and expect the code "SPL" with no words before it.
  testing::add_protocol(state, std::make_unique<uniswap_v3::UniswapV3>(
                                   uniswap_v3::testing::empty_pool(price_one, wideint::I24(60), 3000)));
  const core::EthAddr bob = testing::add_wallet(state, "bob", {});
  namespace require = uniswap_v3::require;
  for (const std::string_view code :
       {require::TICK_OUT_OF_RANGE, require::PRICE_OUT_OF_RANGE, require::AMOUNT_SPECIFIED, require::LOCKED,
        require::SQRT_PRICE_LIMIT, require::TICK_LOWER_UPPER, require::TICK_LOWER_MIN, require::TICK_UPPER_MAX,
        require::LIQUIDITY_OVERFLOW, require::LIQUIDITY_SUB, require::LIQUIDITY_ADD}) {
    const std::optional<std::string> words = uniswap_v3::require_words(code);
    // Each code must have words of its own; the assertion also guards the dereference below.
    ASSERT_TRUE(words) << code;
    EXPECT_EQ(told_reason(refused(uniswap_v3::report(code)), request_of_source(core::ArcStr("a"), bob),
                          state.address_book, state.protocols),
              *words + ": " + std::string(code) + " (agent bob)");
  }
}

TEST(ActionFailures, TellsOnceEachWatchedActionThatFailedAtEveryFiringAndNoOtherOne) {
  SharedState state = testing::empty_shared_state();
  const core::EthAddr bob = testing::add_wallet(state, "bob", {});
  // Two actions of one name, told apart by their texts' own copies, and one that takes
  // nothing.
  const core::ArcStr failing("bob.sell.sell_weth");
  // Same text as the one above but a separate copy. If the record compared text, the success of
  // this action would also clear the failing one.
  const core::ArcStr running("bob.sell.sell_weth");
  const core::ArcStr idle("bob.sell.idle");
  ActionFailures failures;
  failures.watch(failing, "agents[0].strategy.timed_events[0].actions[0]", false);
  failures.watch(running, "agents[0].strategy.timed_events[1].actions[0]", false);
  failures.watch(idle, "agents[0].strategy.timed_events[1].actions[1]", false);
  // The build warned of two as refused at block 5; only one's first failure is that one.
  failures.warned_at_build({idle, failing}, 5);
  // The message is a bare code, so the expected sentences end in that code and the agent's name.
  const auto fail = [&](const core::ArcStr& source, std::uint64_t block, const char* code) {
    failures.failed(request_of_source(source, bob), block, refused(sim::ErrorReport::msg(code)), state.address_book,
                    state.protocols);
  };
  fail(failing, 5, "SPL");
  fail(running, 5, "SPL");
  // One success is enough to drop the action from the report, although it failed at block 5 before
  // and fails at block 6 after.
  failures.ran(request_of_source(running, bob));
  fail(running, 6, "SPL");
  // The second failure raises the count to 2, but the block and reason told remain those of the
  // first: block 5 and SPL, not LS.
  fail(failing, 7, "LS");
  // This source was never watched, so its failure must leave no entry.
  fail(core::ArcStr("a generator"), 7, "LS");
  FiringOutcome took_nothing;
  took_nothing.took_nothing = "burn of a range held by nobody";
  failures.failed(request_of_source(idle, bob), 7, took_nothing, state.address_book, state.protocols);

  const std::vector<ActionNeverRan> told = failures.take_never_ran();
  // Left are the failing action and the idle one, in the order they were watched.
  ASSERT_EQ(told.size(), 2U);
  EXPECT_EQ(never_ran_text(told[0]),
            "agents[0].strategy.timed_events[0].actions[0]: the action never ran: all 2 of its firings failed, the "
            "first at block 5, as the build warned: SPL (agent bob)");
  // The build's warning was for block 5 and this action first failed at block 7, so the sentence
  // must not claim that the build warned of it. A single firing also takes its own wording.
  EXPECT_EQ(never_ran_text(told[1]),
            "agents[0].strategy.timed_events[1].actions[1]: the action never ran: its one firing failed, at block 7: "
            "burn of a range held by nobody (agent bob)");
  // The action has already been reported, so a further failure must not bring it back.
  fail(failing, 8, "SPL");
  EXPECT_TRUE(failures.take_never_ran().empty());

  // The second field, when true, limits the claim to the time since the restore; the next two are
  // the number of failed firings and the block of the first.
  ActionNeverRan restored{"agent bob, event sell, action sell_weth", true, 1, 9, "SPL (agent bob)"};
  EXPECT_EQ(never_ran_text(restored),
            "agent bob, event sell, action sell_weth: since the simulator was restored, the action never ran: its one "
            "firing failed, at block 9: SPL (agent bob)");
}

}  // namespace
}  // namespace kvq::engine
