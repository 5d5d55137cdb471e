// An undo that cannot complete stops the run, with its first cause. A request counts
// itself in its protocol's state, pays bob 1 USDC, then records a change whose maker
// stops under the protocol-state log's lock, poisoning it. Both logs are undone all the
// same (the count and bob's payment), the maker's panic is what leaves, and the
// simulator refuses every later call with it rather than keeping the request owed on a
// state not known to be whole. A pool's writes a poisoned log refused to record are
// left without their undo, and stop the run the same way.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/uniswap_v3/state/pool_writer.hpp"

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

// Counts the request, pays bob 1 USDC from its sender, then records a change whose maker
// panics. With `catches`, the protocol catches that panic and fails the request.
class Counter final : public testing::StubProtocol {
 public:
  explicit Counter(bool catches) : StubProtocol("counter"), catches_(catches) {}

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
      if (!catches_) throw;
      return std::unexpected(sim::ErrorReport::msg(stopped.what()));
    }
    return {};
  }

 private:
  bool catches_;
};

sim::TxRequest counted_request() {
  return sim::TxRequest(id_of("counter"), core::ArcStr("count"), sim::address_from_name("alice"), 0.0,
                        std::make_unique<sim::GenericPayload>(testing::ident("count"), serial::Value::map()));
}

// One request to the counter at every block.
class Requester final : public sim::TxGenerator {
 public:
  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<Requester>(*this); }
  std::string debug_text() const override { return "Requester"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState&,
                                                       const ObserverOutputs&) override {
    std::vector<sim::TxRequest> requests;
    requests.push_back(counted_request());
    return sim::GeneratorBatch{std::move(requests), clock.block() + 1};
  }
  std::string_view type_tag() const override { return "RequesterGenerator"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

 private:
  core::Identifier id_ = testing::ident("requester");
};

// Blocks 10 to 12, each an observation block.
Simulator counting(bool catches) {
  Simulator s{.observe_all_interval = 1,
              .collect_all_observables = true,
              .time = {10, 12, sim::SimulationBlockProvider{}},
              .shared_state = testing::empty_shared_state(),
              .current_block = 10};
  testing::add_protocol(s.shared_state, std::make_unique<Counter>(catches));
  testing::add_wallet(s.shared_state, "alice", {{"USDC", 100}});
  testing::add_wallet(s.shared_state, "bob", {{"USDC", 0}});
  s.generators.push_back(std::make_unique<Requester>());
  return s;
}

int count(const SharedState& state) {
  return revertible::protocol_state_as<CountedState>(state.protocol_states, id_of("counter")).requests;
}

std::string bob_usdc(const SharedState& state) {
  const auto* bob = state.address_book.wallets.find(sim::address_from_name("bob"));
  return bob->get_balance_of(testing::symbol("USDC")).to_string();
}

// The text of the panic `call` throws; "<none>" when it throws none.
template <class Call>
std::string panic_of(Call&& call) {
  try {
    (void)call();
  } catch (const Panic& stopped) {
    return stopped.what();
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
  bool catches;
  std::string_view cause;  // what leaves, and what the simulator refuses with
};
const std::vector<Case> kCases = {
    {"the maker's panic leaves the protocol", false, kMakersMessage},
    // The request fails; the first exception is then the undo's own.
    {"the protocol catches it and fails the request", true, kPoisonedLog},
};

TEST(FailedUndo, BothLogsAreUndoneAndTheFirstExceptionLeavesAfterTheErrorIsLogged) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& logs = kvq::testing::LogCapture::get();
    Simulator s = counting(c.catches);
    logs.take();
    bool broken = false;
    EXPECT_EQ(panic_of([&] { return execute_transaction(s.shared_state, counted_request(), {s.time, 10}, &broken); }),
              c.cause);
    EXPECT_TRUE(broken);
    EXPECT_EQ(count(s.shared_state), 0);
    EXPECT_EQ(bob_usdc(s.shared_state), "0");
    std::vector<std::string> expected = {
        "Undoing a transaction could not complete, the state is not known to be whole: " + std::string(kPoisonedLog)};
    if (c.catches) {
      expected.push_back(
          "Error during transaction: Transaction from " + sim::address_from_name("alice").checksummed() +
          " @ counter could not be executed. Reverting to the previous block.: " + std::string(kMakersMessage));
    }
    EXPECT_EQ(undo_lines(logs), expected);
  }
}

TEST(FailedUndo, TheSimulatorRefusesEveryLaterCallWithTheFirstCause) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Simulator s = counting(c.catches);
    EXPECT_EQ(panic_of([&] { return s.next(); }), c.cause);
    EXPECT_EQ(count(s.shared_state), 0);
    EXPECT_EQ(bob_usdc(s.shared_state), "0");
    // The request is owed no more: run again on the state, it would count twice.
    EXPECT_FALSE(s.owed_requests);
    EXPECT_TRUE(s.mem_pool.tx.empty());
    for (int call = 0; call < 2; ++call) EXPECT_EQ(panic_of([&] { return s.next(); }), c.cause);
    EXPECT_EQ(panic_of([&] { return s.collect_metric_series(); }), c.cause);
    EXPECT_EQ(panic_of([&] { return clone(s); }), c.cause);
    EXPECT_EQ(panic_of([&] { return serial::to_json(s); }), c.cause);
    EXPECT_EQ(panic_of([&] {
                s.keep_step_owed(10);
                return 0;
              }),
              c.cause);
    EXPECT_EQ(count(s.shared_state), 0);
  }
}

// Poisons the protocol-state log (a record's maker stops, the protocol carries on),
// then writes the pool's liquidity through a pool writer and stops before committing:
// the writer's records, refused by the log, are lost.
class PoolPoisoner final : public testing::StubProtocol {
 public:
  PoolPoisoner() : StubProtocol("poisoner") {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<PoolPoisoner>(*this); }
  std::string_view type_tag() const override { return "PoolPoisonerProtocol"; }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx& state, const sim::TxRequest&) override {
    const revertible::ProtocolStateMut pool = revertible::protocol_state_mut(state.protocol_states, kPool);
    const auto stops = []() -> revertible::EmptyStateChange { kvq::panic(std::string(kMakersMessage)); };
    try {
      pool.record(revertible::MadeInPlace<revertible::EmptyStateChange, decltype(stops)>{stops});
    } catch (const Panic&) {  // NOLINT(bugprone-empty-catch): carrying on over a poisoned log is the fault shown
    }
    uniswap_v3::PoolWriter writer(pool);
    writer.set_liquidity(wideint::u128(12'345));
    kvq::panic("stopped before committing");
  }

  static inline const core::IdentifierOrAddr kPool = id_of("pool");
};

TEST(FailedUndo, APoolsWritesThatAPoisonedLogRefusedStopTheRun) {
  SharedState state = testing::empty_shared_state();
  const auto price_one = *wideint::U160::try_from(wideint::U256::pow2(96));
  testing::add_protocol(state, std::make_unique<uniswap_v3::UniswapV3>(
                                   uniswap_v3::testing::empty_pool(price_one, wideint::I24(60), 3000)));
  testing::add_protocol(state, std::make_unique<PoolPoisoner>());
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const sim::TxRequest request(id_of("poisoner"), core::ArcStr("poison"), sim::address_from_name("alice"), 0.0,
                               std::make_unique<sim::GenericPayload>(testing::ident("poison"), serial::Value::map()));
  bool broken = false;
  EXPECT_EQ(panic_of([&] { return execute_transaction(state, request, {time, 1}, &broken); }),
            "stopped before committing");
  EXPECT_TRUE(broken);
}

}  // namespace
}  // namespace kvq::engine
