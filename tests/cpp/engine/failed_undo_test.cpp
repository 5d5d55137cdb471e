// An undo that cannot complete stops the run, with its first cause. A request counts
// itself in its protocol's state, pays bob 1 USDC, then records a change whose maker
// stops under the protocol-state log's lock, poisoning it. Both logs are undone all the
// same (the count and bob's payment), the first exception is what leaves, and the
// simulator refuses every later call with its own stop carrying that exception's text,
// rather than keep the request owed on a state not known to be whole. A pool's writes
// whose records the log refused are left without their undo, and stop the run the same
// way. A write whose record cannot be made is not made, and stops nothing.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/uniswap_v3/state/pool_state_change.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"
#include "kvq/wallet/wallet.hpp"

#include "core/alloc_counter.hpp"
#include "engine/shared_state_fixture.hpp"
#include "engine/stub_protocol.hpp"
#include "uniswap_v3/empty_pool.hpp"
#include "wallet/log_capture.hpp"

namespace kvq::engine {
namespace {

using testing::id_of;

constexpr std::string_view kMakersMessage = "the maker's own message";
constexpr std::string_view kPoisonedLog = "called `Result::unwrap()` on an `Err` value";

struct CountChange {
  static constexpr std::string_view kTypeName = "tests::CountChange";
  int before;
};

// How many requests the counter has run.
class CountedState final : public revertible::ProtocolState {
 public:
  int requests = 0;

  std::unique_ptr<revertible::ProtocolState> clone() const override { return std::make_unique<CountedState>(*this); }
  std::string_view type_tag() const override { return "CountedState"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }
  void revert(revertible::AnyChange change) override { requests = std::move(change).take<CountChange>().before; }
};

// What the counter does once the maker's panic reached it.
enum class AfterStop {
  kRethrows,
  kFailsRequest,
  kInterrupts,  // a Ctrl-C that came as the request stopped
};

// Counts the request, pays bob 1 USDC from its sender, then records a change whose maker
// panics, and goes on as `after` says.
class Counter final : public testing::StubProtocol {
 public:
  explicit Counter(AfterStop after) : StubProtocol("counter"), after_(after) {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<Counter>(*this); }
  revertible::ProtocolStatePtr initial_state() const override { return std::make_unique<CountedState>(); }
  std::string_view type_tag() const override { return "CounterProtocol"; }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx& state,
                            const sim::TxRequest& request) override {
    const revertible::ProtocolStateMut entry = revertible::protocol_state_mut(state.protocol_states, id());
    auto& counted = entry.state_as<CountedState>();
    entry.record(CountChange{counted.requests});
    ++counted.requests;
    const auto usdc = testing::symbol("USDC");
    const auto payer = sim::wallet_mut(state.address_book, request.sender);
    const auto bob = sim::wallet_mut(state.address_book, sim::address_from_name("bob"));
    wallet::set_value(*payer, usdc, payer->get().get_balance_of(usdc) - decimal::Decimal(1));
    wallet::set_value(*bob, usdc, bob->get().get_balance_of(usdc) + decimal::Decimal(1));
    const auto stops = []() -> CountChange { kvq::panic(std::string(kMakersMessage)); };
    try {
      entry.record(revertible::MadeInPlace<CountChange, decltype(stops)>{stops});
    } catch (const Panic& stopped) {
      if (after_ == AfterStop::kRethrows) throw;
      if (after_ == AfterStop::kInterrupts) throw Interrupted();
      return std::unexpected(sim::ErrorReport::msg(stopped.what()));
    }
    return {};
  }

 private:
  AfterStop after_;
};

sim::TxRequest request_to(const std::string& protocol) {
  return sim::TxRequest(id_of(protocol.c_str()), core::ArcStr("call"), sim::address_from_name("alice"), 0.0,
                        std::make_unique<sim::GenericPayload>(testing::ident("call"), serial::Value::map()));
}

sim::TxRequest counted_request() { return request_to("counter"); }

// One request to a protocol at every block.
class Requester final : public sim::TxGenerator {
 public:
  explicit Requester(std::string protocol) : protocol_(std::move(protocol)) {}
  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<Requester>(*this); }
  std::string debug_text() const override { return "Requester"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState&,
                                                       const ObserverOutputs&) override {
    std::vector<sim::TxRequest> requests;
    requests.push_back(request_to(protocol_));
    return sim::GeneratorBatch{std::move(requests), clock.block() + 1};
  }
  std::string_view type_tag() const override { return "RequesterGenerator"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

 private:
  std::string protocol_;
  core::Identifier id_ = testing::ident("requester");
};

// Blocks 10 to 12, each an observation block; alice and bob hold USDC, and `protocol`
// gets a request at every block.
Simulator requesting(sim::ProtocolPtr protocol) {
  Simulator s{.observe_all_interval = 1,
              .collect_all_observables = true,
              .time = {10, 12, sim::SimulationBlockProvider{}},
              .shared_state = testing::empty_shared_state(),
              .current_block = 10};
  s.generators.push_back(std::make_unique<Requester>(std::string(protocol->id().as_str())));
  testing::add_protocol(s.shared_state, std::move(protocol));
  testing::add_wallet(s.shared_state, "alice", {{"USDC", 100}});
  testing::add_wallet(s.shared_state, "bob", {{"USDC", 0}});
  return s;
}

Simulator counting(AfterStop after) { return requesting(std::make_unique<Counter>(after)); }

int count(const SharedState& state) {
  return revertible::protocol_state_as<CountedState>(state.protocol_states, id_of("counter")).requests;
}

std::string bob_usdc(const SharedState& state) {
  const auto* bob = state.address_book.wallets.find(sim::address_from_name("bob"));
  return bob->get_balance_of(testing::symbol("USDC")).to_string();
}

// What `call` throws: "panic: " and its text, "interrupted", or "<none>".
template <class Call>
std::string outcome_of(Call&& call) {
  try {
    (void)call();
  } catch (const Interrupted&) {
    return "interrupted";
  } catch (const Panic& stopped) {
    return std::string("panic: ") + stopped.what();
  }
  return "<none>";
}

// The lines of the request's target among the captured ones, their text after it.
std::vector<std::string> undo_lines(kvq::testing::LogCapture& logs) {
  std::vector<std::string> out;
  for (const std::string& line : logs.take()) {
    const std::size_t at = line.find("simulator::shared_state: ");
    const std::size_t end = line.find_last_not_of('\n');
    if (at != std::string::npos) out.push_back(line.substr(at + 25, end + 1 - (at + 25)));
  }
  return out;
}

struct Case {
  const char* name;
  AfterStop after;
  std::string first;  // what leaves the call (`outcome_of`)
  std::string cause;  // its text, which the simulator refuses every later call with
};
const std::vector<Case> kCases = {
    {"the maker's panic leaves the protocol", AfterStop::kRethrows, "panic: " + std::string(kMakersMessage),
     std::string(kMakersMessage)},
    // The request fails; the first exception is then the undo's own.
    {"the protocol catches it and fails the request", AfterStop::kFailsRequest, "panic: " + std::string(kPoisonedLog),
     std::string(kPoisonedLog)},
    // The interrupt reaches the caller once, and only once: a later call is no interrupt.
    {"an interrupt comes with it", AfterStop::kInterrupts, "interrupted", "interrupted"},
};

std::string refusal(const Case& c) {
  return "panic: the simulator is broken: undoing a transaction could not complete (" + c.cause + ")";
}

TEST(FailedUndo, BothLogsAreUndoneAndTheFirstExceptionLeavesAfterTheErrorIsLogged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& logs = kvq::testing::LogCapture::get();
    Simulator s = counting(c.after);
    logs.take();
    bool broken = false;
    EXPECT_EQ(outcome_of([&] { return execute_transaction(s.shared_state, counted_request(), {s.time, 10}, &broken); }),
              c.first);
    EXPECT_TRUE(broken);
    EXPECT_EQ(count(s.shared_state), 0);
    EXPECT_EQ(bob_usdc(s.shared_state), "0");
    std::vector<std::string> expected = {
        "Undoing a transaction could not complete, the state is not known to be whole: " + std::string(kPoisonedLog)};
    if (c.after == AfterStop::kFailsRequest) {
      expected.push_back(
          "Error during transaction: Transaction from " + sim::address_from_name("alice").checksummed() +
          " @ counter could not be executed. Reverting to the previous block.: " + std::string(kMakersMessage));
    }
    EXPECT_EQ(undo_lines(logs), expected);
  }
}

TEST(FailedUndo, TheSimulatorRefusesEveryLaterCallWithItsOwnStopCarryingTheFirstCause) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Simulator s = counting(c.after);
    EXPECT_EQ(outcome_of([&] { return s.next(); }), c.first);
    EXPECT_EQ(count(s.shared_state), 0);
    EXPECT_EQ(bob_usdc(s.shared_state), "0");
    // The request is owed no more: run again on the state, it would count twice.
    EXPECT_FALSE(s.owed_requests);
    EXPECT_TRUE(s.mem_pool.tx.empty());
    for (int call = 0; call < 2; ++call) EXPECT_EQ(outcome_of([&] { return s.next(); }), refusal(c));
    EXPECT_EQ(outcome_of([&] { return s.collect_metric_series(); }), refusal(c));
    EXPECT_EQ(outcome_of([&] { return clone(s); }), refusal(c));
    EXPECT_EQ(outcome_of([&] { return serial::to_json(s); }), refusal(c));
    EXPECT_EQ(outcome_of([&] {
                s.keep_step_owed(10);
                return 0;
              }),
              refusal(c));
    EXPECT_EQ(count(s.shared_state), 0);
  }
}

// Fills the protocol-state log's own room with four records of its own state, writes
// the pool's liquidity through a pool writer, and stops before committing: the writer
// commits on its way out, and memory runs out as the log makes room for its records.
class PoolStopper final : public testing::StubProtocol {
 public:
  PoolStopper() : StubProtocol("stopper") {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<PoolStopper>(*this); }
  std::string_view type_tag() const override { return "PoolStopperProtocol"; }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx& state, const sim::TxRequest&) override {
    const revertible::ProtocolStateMut own = revertible::protocol_state_mut(state.protocol_states, id());
    for (int i = 0; i < 4; ++i) own.record(revertible::EmptyStateChange{});
    uniswap_v3::PoolWriter writer(revertible::protocol_state_mut(state.protocol_states, kPool));
    writer.set_liquidity(wideint::u128(12'345));
    // Gone before the writer: the next allocation, the log's room as the writer commits, fails.
    const RunsOutOnRelease runs_out{failing};
    kvq::panic("stopped before committing");
  }

  static inline const core::IdentifierOrAddr kPool = id_of("pool");
  static inline std::optional<kvq::test::FailingAllocation> failing;

 private:
  struct RunsOutOnRelease {
    std::optional<kvq::test::FailingAllocation>& failing;
    ~RunsOutOnRelease() { failing.emplace(1); }
  };
};

wideint::u128 pool_liquidity(const SharedState& state) {
  return revertible::protocol_state_as<uniswap_v3::UniswapV3ProtocolState>(state.protocol_states, PoolStopper::kPool)
      .state()
      .liquidity;
}

TEST(FailedUndo, APoolsWritesWhoseRecordsTheLogRefusedStopTheRun) {
  SharedState state = testing::empty_shared_state();
  const auto price_one = *wideint::U160::try_from(wideint::U256::pow2(96));
  testing::add_protocol(state, std::make_unique<uniswap_v3::UniswapV3>(
                                   uniswap_v3::testing::empty_pool(price_one, wideint::I24(60), 3000)));
  testing::add_protocol(state, std::make_unique<PoolStopper>());
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  bool broken = false;
  EXPECT_EQ(outcome_of([&] { return execute_transaction(state, request_to("stopper"), {time, 1}, &broken); }),
            "panic: stopped before committing");
  EXPECT_TRUE(PoolStopper::failing && PoolStopper::failing->failed());
  PoolStopper::failing.reset();
  // The writer's records never reached the log, which they poisoned: the liquidity
  // stays written, so the state is not whole, and the run stops.
  EXPECT_EQ(pool_liquidity(state), wideint::u128(12'345));
  EXPECT_TRUE(broken);
}

// Replaces bob's wallet through the address book as memory runs out: the room for the
// wallet it replaces, a record's boxed value, cannot be made. With `catches`, the
// protocol fails the request; otherwise the failure leaves it.
class WalletReplacer final : public testing::StubProtocol {
 public:
  explicit WalletReplacer(bool catches) : StubProtocol("replacer"), catches_(catches) {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<WalletReplacer>(*this); }
  std::string_view type_tag() const override { return "WalletReplacerProtocol"; }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx& state, const sim::TxRequest&) override {
    const core::EthAddr bob = sim::address_from_name("bob");
    wallet::Wallet replacement = *state.address_book.get().wallets.find(bob);
    replacement.holdings.insert_or_assign(testing::symbol("USDC"), decimal::Decimal(1000));
    const auto wallets = state.address_book.field<&sim::AddressBook::wallets>();
    try {
      const kvq::test::FailingAllocation failing(1);
      wallets.insert(bob, std::move(replacement));
    } catch (const std::bad_alloc& failed) {
      if (!catches_) throw;
      return std::unexpected(sim::ErrorReport::msg(failed.what()));
    }
    return {};
  }

 private:
  bool catches_;
};

TEST(FailedUndo, AWriteWhoseRecordCannotBeMadeLeavesNothingWrittenAndNothingOwedOnTopOfIt) {
  for (const bool catches : {true, false}) {
    SCOPED_TRACE(catches ? "the request fails" : "the failure leaves the request");
    Simulator s = requesting(std::make_unique<WalletReplacer>(catches));
    const wallet::Wallet bobs = *s.shared_state.address_book.wallets.find(sim::address_from_name("bob"));
    if (catches) {
      // Failed and dropped: the block goes on and is observed.
      const auto step = s.next();
      ASSERT_TRUE(step && *step);
      EXPECT_EQ((*step)->block, 10U);
      EXPECT_FALSE(s.owed_requests);
    } else {
      // Undone and owed, to be run again at the next call on the state before it.
      EXPECT_THROW((void)s.next(), std::bad_alloc);
      EXPECT_EQ(s.owed_requests, 10U);
      EXPECT_EQ(s.mem_pool.tx.size(), 1U);
    }
    EXPECT_EQ(bob_usdc(s.shared_state), "0");
    EXPECT_TRUE(*s.shared_state.address_book.wallets.find(sim::address_from_name("bob")) == bobs);
    EXPECT_FALSE(s.broken_by);
  }
}

}  // namespace
}  // namespace kvq::engine
