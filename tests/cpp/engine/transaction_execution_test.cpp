// One request, all or nothing: a failing request leaves the address book, the wallets
// and the protocol states as they were (the whole shared state byte for byte), a
// successful one keeps its changes, and each outcome logs what it should.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/sim/address_book_codec.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/state/pool_protocol_state.hpp"

#include "engine/shared_state_fixture.hpp"
#include "engine/stub_protocol.hpp"
#include "uniswap_v3/empty_pool.hpp"
#include "wallet/log_capture.hpp"

namespace kvq::engine {
namespace {

using testing::add_protocol;
using testing::add_wallet;
using testing::ident;
using testing::symbol;

const sim::SimulationTime kSimulatedTime{0, std::nullopt, sim::SimulationBlockProvider{}};

// The captured lines of the engine's two targets (wallets log their own).
std::vector<std::string> engine_lines(kvq::testing::LogCapture& logs) {
  std::vector<std::string> out;
  for (auto& line : logs.take())
    if (line.find("simulator::simulator:") != std::string::npos ||
        line.find("simulator::shared_state:") != std::string::npos)
      out.push_back(std::move(line));
  return out;
}

using testing::id_of;

sim::TxRequest request_to(const char* protocol, const core::EthAddr& sender, sim::TxRequestPayloadPtr payload) {
  return sim::TxRequest(id_of(protocol), core::ArcStr("alice"), sender, 0.0, std::move(payload));
}

sim::TxRequestPayloadPtr nothing() {
  return std::make_unique<sim::GenericPayload>(ident("noop"), serial::Value::map());
}

// How a scripted request ends after its writes.
enum class Ending { Succeeds, Fails, Panics };

// Moves 10 USDC from the sender to "bob" in two dependent steps, adds a state under
// "fresh", replaces the state of "other", and then ends as scripted.
class ScriptedProtocol final : public testing::StubProtocol {
 public:
  ScriptedProtocol(core::EthAddr bob, Ending ending) : StubProtocol("scripted"), bob_(bob), ending_(ending) {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<ScriptedProtocol>(*this); }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx& state,
                            const sim::TxRequest& request) override {
    const auto usdc = symbol("USDC");
    const auto sender = sim::wallet_mut(state.address_book, request.sender);
    const auto bob = sim::wallet_mut(state.address_book, bob_);
    for (int step = 0; step < 2; ++step)
      wallet::set_value(*sender, usdc, sender->get().get_balance_of(usdc) - decimal::Decimal(5));
    wallet::set_value(*bob, usdc, bob->get().get_balance_of(usdc) + decimal::Decimal(10));
    state.protocol_states.insert(id_of("fresh"), std::make_unique<revertible::EmptyState>());
    state.protocol_states.insert(id_of("other"), std::make_unique<revertible::EmptyState>());
    if (ending_ == Ending::Panics) kvq::panic("a broken invariant");
    if (ending_ == Ending::Fails)
      return std::unexpected(sim::ErrorReport::msg("out of luck").context("while scripting"));
    return {};
  }
  std::string_view type_tag() const override { return "ScriptedProtocol"; }

 private:
  core::EthAddr bob_;
  Ending ending_;
};

struct Scripted {
  SharedState state = testing::empty_shared_state();
  core::EthAddr alice = add_wallet(state, "alice", {{"USDC", 100}});
  core::EthAddr bob = add_wallet(state, "bob", {{"USDC", 1}});
  const revertible::ProtocolState* other = nullptr;

  explicit Scripted(Ending ending) {
    add_protocol(state, std::make_unique<ScriptedProtocol>(bob, ending));
    state.protocol_states.insert_or_assign(id_of("other"), std::make_unique<revertible::EmptyState>());
    other = state.protocol_states.find(id_of("other"))->get();
  }
  decimal::Decimal usdc(const core::EthAddr& owner) const {
    return state.address_book.wallets.find(owner)->get_balance_of(symbol("USDC"));
  }
};

TEST(ExecuteTransaction, AFailingProtocolIsUndoneAndLoggedWithItsWholeChain) {
  auto& logs = kvq::testing::LogCapture::get();
  Scripted s(Ending::Fails);
  const std::string book_before = *serial::to_json(s.state.address_book);
  logs.take();

  const auto done = execute_transaction(s.state, request_to("scripted", s.alice, nothing()), {kSimulatedTime, 7});

  ASSERT_FALSE(done);
  const std::string context = fmt::format(
      "Transaction from {} @ scripted could not be executed. Reverting to the previous block.", s.alice.checksummed());
  EXPECT_EQ(done.error().to_string(), context);
  EXPECT_EQ(done.error().alternate(), context + ": while scripting: out of luck");
  const auto lines = engine_lines(logs);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find(" DEBUG simulator::simulator: Execute: TxRequest { protocol: Identifier(\"scripted\")"),
            std::string::npos);
  EXPECT_NE(lines[1].find(" ERROR simulator::shared_state: Error during transaction: " + context +
                          ": while scripting: out of luck"),
            std::string::npos);

  // Both transfers and the two dependent steps undone; the new state gone, the
  // replaced one back (the very object, not a copy).
  EXPECT_EQ(*serial::to_json(s.state.address_book), book_before);
  EXPECT_EQ(s.usdc(s.alice), decimal::Decimal(100));
  EXPECT_EQ(s.usdc(s.bob), decimal::Decimal(1));
  EXPECT_FALSE(s.state.protocol_states.contains(id_of("fresh")));
  EXPECT_EQ(s.state.protocol_states.find(id_of("other"))->get(), s.other);
}

// An interrupt reported by the host for as long as the test runs.
struct PendingInterrupt {
  PendingInterrupt() {
    install_interrupt_check([] { return true; });
  }
  ~PendingInterrupt() { install_interrupt_check(nullptr); }
  PendingInterrupt(const PendingInterrupt&) = delete;
  PendingInterrupt& operator=(const PendingInterrupt&) = delete;
};

// Whatever leaves a request by an exception leaves nothing of it behind and logs no
// error: a failure with an interrupt pending (thrown as Interrupted), and a panic after
// the request's writes. The caller's request is intact, to be executed again.
TEST(ExecuteTransaction, ARequestLeftByAnExceptionIsUndoneAndThrowsWithoutAnError) {
  struct Case {
    const char* name;
    Ending ending;
    bool interrupted;
  };
  const std::vector<Case> cases = {{"a failure under an interrupt", Ending::Fails, true},
                                   {"a panic after the writes", Ending::Panics, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto& logs = kvq::testing::LogCapture::get();
    Scripted s(c.ending);
    const std::string book_before = *serial::to_json(s.state.address_book);
    const sim::TxRequest request = request_to("scripted", s.alice, nothing());
    logs.take();
    if (c.interrupted) {
      const PendingInterrupt pending;
      EXPECT_THROW((void)execute_transaction(s.state, request, {kSimulatedTime, 7}), Interrupted);
    } else {
      EXPECT_THROW((void)execute_transaction(s.state, request, {kSimulatedTime, 7}), Panic);
    }
    EXPECT_EQ(*serial::to_json(s.state.address_book), book_before);
    EXPECT_FALSE(s.state.protocol_states.contains(id_of("fresh")));
    EXPECT_EQ(s.state.protocol_states.find(id_of("other"))->get(), s.other);
    for (const std::string& line : engine_lines(logs)) EXPECT_EQ(line.find(" ERROR "), std::string::npos) << line;
    EXPECT_EQ(request.sender, s.alice);
    ASSERT_NE(request.payload, nullptr);
    if (c.interrupted) {
      EXPECT_FALSE(execute_transaction(s.state, request, {kSimulatedTime, 7}));
    }
  }
}

TEST(ExecuteTransaction, ASuccessfulRequestKeepsItsChangesThroughALaterFailure) {
  Scripted s(Ending::Succeeds);
  ASSERT_TRUE(execute_transaction(s.state, request_to("scripted", s.alice, nothing()), {kSimulatedTime, 1}));
  EXPECT_EQ(s.usdc(s.alice), decimal::Decimal(90));
  EXPECT_EQ(s.usdc(s.bob), decimal::Decimal(11));
  EXPECT_TRUE(s.state.protocol_states.contains(id_of("fresh")));

  // A later failing request undoes only its own changes.
  add_protocol(s.state, std::make_unique<ScriptedProtocol>(s.bob, Ending::Fails));  // same id, now failing
  ASSERT_FALSE(execute_transaction(s.state, request_to("scripted", s.alice, nothing()), {kSimulatedTime, 2}));
  EXPECT_EQ(s.usdc(s.alice), decimal::Decimal(90));
  EXPECT_EQ(s.usdc(s.bob), decimal::Decimal(11));
  EXPECT_TRUE(s.state.protocol_states.contains(id_of("fresh")));
}

TEST(ExecuteTransaction, AnUnknownProtocolChangesNothingAndLogsOneError) {
  auto& logs = kvq::testing::LogCapture::get();
  Scripted s(Ending::Succeeds);
  const std::string book_before = *serial::to_json(s.state.address_book);
  logs.take();

  const auto done = execute_transaction(s.state, request_to("nowhere", s.alice, nothing()), {kSimulatedTime, 1});

  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().alternate(), "Transaction created by alice requested protocol nowhere that doesn't exist");
  const auto lines = engine_lines(logs);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" ERROR simulator::shared_state: Error during transaction: Transaction created by alice "
                          "requested protocol nowhere that doesn't exist"),
            std::string::npos);
  EXPECT_EQ(*serial::to_json(s.state.address_book), book_before);
}

// The pool swaps through two ranges, crossing the inner range's lower tick, and only
// then finds that the trader cannot pay: the whole shared state, serialised, is
// byte for byte what it was.
TEST(ExecuteTransaction, APoolSwapOutOfFundsAfterATickCrossLeavesTheSharedStateByteIdentical) {
  using wideint::I24;
  using wideint::I256;
  const auto price_one = *wideint::U160::try_from(wideint::U256::pow2(96));
  const auto run = [&](std::int64_t trader_usdc) {
    SharedState state = testing::empty_shared_state();
    testing::price_weth_at_one_usdc(state);
    add_protocol(state,
                 std::make_unique<uniswap_v3::UniswapV3>(uniswap_v3::testing::empty_pool(price_one, I24(60), 3000)));
    const auto lp = add_wallet(state, "lp", {{"USDC", 1'000'000'000'000}, {"WETH", 1'000'000'000'000}});
    const auto trader = add_wallet(state, "trader", {{"USDC", trader_usdc}});
    const auto raw = [](uniswap_v3::RawUniswapV3Action action) {
      return std::make_unique<uniswap_v3::RawActionPayload>(std::move(action));
    };
    const auto mint = [&](std::int32_t lower, std::int32_t upper, wideint::u128 liquidity) {
      return raw({uniswap_v3::RawMint{
          std::nullopt, uniswap_v3::PrefixTick{{I24(lower)}, {I24(upper)}}, {liquidity}, std::nullopt}});
    };
    EXPECT_TRUE(execute_transaction(state, request_to("pool", lp, mint(-60, 60, 10'000'000'000)), {kSimulatedTime, 1}));
    EXPECT_TRUE(
        execute_transaction(state, request_to("pool", lp, mint(-600, 600, 10'000'000'000)), {kSimulatedTime, 1}));
    const std::string before = testing::to_json(state);
    auto swap = raw({uniswap_v3::RawSwap{std::nullopt, true, {I256::from_i128(100'000'000)}, std::nullopt}});
    auto done = execute_transaction(state, request_to("pool", trader, std::move(swap)), {kSimulatedTime, 2});
    const auto& pool =
        revertible::protocol_state_as<uniswap_v3::UniswapV3ProtocolState>(state.protocol_states, id_of("pool"));
    return std::tuple(std::move(done), before, testing::to_json(state), pool.state().slot0.tick, trader);
  };

  // Funded, the swap ends below the inner range: it crosses tick -60.
  const auto [paid, paid_before, paid_after, paid_tick, paid_trader] = run(100'000'000);
  ASSERT_TRUE(paid);
  EXPECT_LT(paid_tick, I24(-60));
  EXPECT_NE(paid_after, paid_before);

  const auto [unpaid, before, after, tick, trader] = run(99'999'999);
  ASSERT_FALSE(unpaid);
  EXPECT_EQ(unpaid.error().alternate(),
            fmt::format("Transaction from {0} @ pool could not be executed. Reverting to the previous block.: "
                        "Wallet {0} (USDC) is depleted, needed 1 more !",
                        trader.checksummed()));
  EXPECT_EQ(after, before);
  EXPECT_EQ(tick, I24(0));
}

}  // namespace
}  // namespace kvq::engine
