// What an interrupt or a panic leaves owed in a run, and that none of it is lost or done
// twice: a request stopped inside (a panic after its protocol paid, an interrupt its
// user code raised) is undone and kept owed with the block's later requests; a signal
// between requests lets the block end and its output be made, which the host keeps
// owed; a native payload owed after a stopped request travels with it. Carried on,
// cloned, or saved and read back at the stop, every run ends as the undisturbed one,
// with the same outputs and the same state byte for byte.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/engine/run/simulator.hpp"
#include "kvq/engine/run/simulator_codec.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/request_order.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"

#include "engine/agent_fixture.hpp"
#include "engine/shared_state_fixture.hpp"
#include "uniswap_v3/empty_pool.hpp"

namespace kvq::engine::owed_work {
namespace {

using decimal::Decimal;

// What the host keeps when user code raises an interrupt or a signal comes: the
// installed check reports it until the host raises it (the test's catch).
bool interrupt_kept = false;

// What a payment runs into, once, at its `at`-th execution.
enum class Trouble {
  Panics,           // after paying: a broken invariant
  RaisesInterrupt,  // after paying: user code raised KeyboardInterrupt, the request failed
  SignalAfter,      // after paying: a signal came, the request succeeded
};
struct Armed {
  Trouble trouble;
  int calls_left;
};
std::optional<Armed> armed;

const core::IdentifierOrAddr kPayer = testing::id_of("payer");
const core::IdentifierOrAddr kPool = testing::id_of("pool");

// Pays bob 1 USDC from the request's sender.
class Payer final : public sim::Protocol {
 public:
  static constexpr std::string_view kTag = "PayerProtocol";

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<Payer>(*this); }
  std::string debug_text() const override { return "Payer"; }
  const core::IdentifierOrAddr& id() const override { return kPayer; }
  revertible::ProtocolStatePtr initial_state() const override { return std::make_unique<revertible::EmptyState>(); }
  sim::Result<std::optional<sim::TxRequest>> build_payload(const core::ArcStr&, const core::EthAddr&,
                                                           const serial::Value&) const override {
    return std::nullopt;
  }
  sim::Result<void> execute(const sim::ClockReading&, sim::SharedStateCtx& state,
                            const sim::TxRequest& request) override {
    const auto usdc = testing::symbol("USDC");
    const auto payer = sim::wallet_mut(state.address_book, request.sender);
    const auto bob = sim::wallet_mut(state.address_book, sim::address_from_name("bob"));
    wallet::set_value(*payer, usdc, payer->get().get_balance_of(usdc) - Decimal(1));
    wallet::set_value(*bob, usdc, bob->get().get_balance_of(usdc) + Decimal(1));
    if (!armed || --armed->calls_left > 0) return {};
    const Trouble trouble = armed->trouble;
    armed.reset();
    switch (trouble) {
      case Trouble::Panics: kvq::panic("a broken invariant");
      case Trouble::RaisesInterrupt:
        interrupt_kept = true;
        return std::unexpected(sim::ErrorReport::msg("KeyboardInterrupt"));
      case Trouble::SignalAfter: interrupt_kept = true; return {};
    }
    return {};
  }
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

  static std::expected<sim::ProtocolPtr, serial::Error> read_body(serial::Reader& body) {
    if (auto unit = serial::read_unit(body, "unit struct Payer"); !unit) return std::unexpected(unit.error());
    return std::make_unique<Payer>();
  }
};

// Every block: three payments from alice ("pay0" to "pay2"), or one payment and then,
// ordered after it, a mint on the native pool, as a back-test's replayed call comes
// after a request to a Python protocol.
class Payroll final : public sim::TxGenerator {
 public:
  static constexpr std::string_view kTag = "PayrollGenerator";

  explicit Payroll(bool mints) : mints_(mints) {}

  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<Payroll>(*this); }
  std::string debug_text() const override { return "Payroll"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading& clock, SharedState&,
                                                       const ObserverOutputs&) override {
    std::vector<sim::TxRequest> requests;
    for (int i = 0; i < (mints_ ? 1 : 3); ++i) requests.push_back(payment("pay" + std::to_string(i)));
    if (mints_) requests.push_back(mint());
    return sim::GeneratorBatch{std::move(requests), clock.block() + 1};
  }
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::boolean(mints_); }

  static std::expected<sim::TxGeneratorPtr, serial::Error> read_body(serial::Reader& body) {
    auto mints = serial::Codec<bool>::read(body);
    if (!mints) return std::unexpected(std::move(mints.error()));
    return std::make_unique<Payroll>(*mints);
  }

 private:
  static sim::TxRequest payment(const std::string& source) {
    return sim::TxRequest(kPayer, core::ArcStr(source), sim::address_from_name("alice"), 0.0,
                          std::make_unique<sim::GenericPayload>(testing::ident("pay"), serial::Value::map()));
  }
  static sim::TxRequest mint() {
    using wideint::I24;
    auto action = uniswap_v3::RawUniswapV3Action{
        uniswap_v3::RawMint{std::nullopt, uniswap_v3::PrefixTick{{I24(-60)}, {I24(60)}}, {1'000'000}, std::nullopt}};
    return sim::TxRequest(kPool, core::ArcStr("replayed mint"), sim::address_from_name("lp"), 1.0,
                          std::make_unique<uniswap_v3::RawActionPayload>(std::move(action)));
  }

  core::Identifier id_ = testing::ident("payroll");
  bool mints_;
};

// Whether the next call of the faulty generator fails.
bool faulty_fails = false;

// No requests; its call fails once when `faulty_fails` says so, as an agent's condition
// that cannot be evaluated or a Python generator raising fails the step.
class Faulty final : public sim::TxGenerator {
 public:
  static constexpr std::string_view kTag = "FaultyGenerator";

  std::unique_ptr<sim::TxGenerator> clone() const override { return std::make_unique<Faulty>(*this); }
  std::string debug_text() const override { return "Faulty"; }
  const core::Identifier& id() const override { return id_; }
  sim::Result<std::optional<sim::GeneratorBatch>> next(const sim::ClockReading&, SharedState&,
                                                       const ObserverOutputs&) override {
    if (std::exchange(faulty_fails, false)) return std::unexpected(sim::ErrorReport::msg("a condition failed"));
    return std::nullopt;
  }
  std::string_view type_tag() const override { return kTag; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

  static std::expected<sim::TxGeneratorPtr, serial::Error> read_body(serial::Reader& body) {
    if (auto unit = serial::read_unit(body, "unit struct Faulty"); !unit) return std::unexpected(unit.error());
    return std::make_unique<Faulty>();
  }

 private:
  core::Identifier id_ = testing::ident("faulty");
};

// Registered at program load, before any read seals the registries.
const bool kRegistered = [] {
  return sim::protocol_registry().add(Payer::kTag, &Payer::read_body).has_value() &&
         sim::tx_generator_registry().add(Payroll::kTag, &Payroll::read_body).has_value() &&
         sim::tx_generator_registry().add(Faulty::kTag, &Faulty::read_body).has_value();
}();

class InstalledInterruptCheck {
 public:
  InstalledInterruptCheck() {
    interrupt_kept = false;
    armed.reset();
    install_interrupt_check([] { return interrupt_kept; });
  }
  ~InstalledInterruptCheck() {
    install_interrupt_check(nullptr);
    armed.reset();
  }
  InstalledInterruptCheck(const InstalledInterruptCheck&) = delete;
  InstalledInterruptCheck& operator=(const InstalledInterruptCheck&) = delete;
};

// Blocks 10 and 11, each an observation block: alice pays bob, and with `mints` an lp
// mints on the pool after alice's payment.
Simulator payroll(bool mints) {
  Simulator s{.observe_all_interval = 1,
              .collect_all_observables = true,
              .time = {10, 11, sim::SimulationBlockProvider{}},
              .shared_state = testing::empty_shared_state(),
              .current_block = 10};
  testing::add_protocol(s.shared_state, std::make_unique<Payer>());
  testing::add_wallet(s.shared_state, "alice", {{"USDC", 100}});
  testing::add_wallet(s.shared_state, "bob", {{"USDC", 0}});
  if (mints) {
    const auto price_one = *wideint::U160::try_from(wideint::U256::pow2(96));
    testing::price_weth_at_one_usdc(s.shared_state);
    testing::add_protocol(s.shared_state, std::make_unique<uniswap_v3::UniswapV3>(
                                              uniswap_v3::testing::empty_pool(price_one, wideint::I24(60), 3000)));
    testing::add_wallet(s.shared_state, "lp", {{"USDC", 1'000'000'000}, {"WETH", 1'000'000'000}});
  }
  s.generators.push_back(std::make_unique<Payroll>(mints));
  return s;
}

std::string json(const Simulator& s) { return *serial::to_json(s); }

std::string bob_usdc(const Simulator& s) {
  const auto* bob = s.shared_state.address_book.wallets.find(sim::address_from_name("bob"));
  return bob->get_balance_of(testing::symbol("USDC")).to_string();
}

// How a run goes on after an exception ended a call.
enum class Resume { CarriedOn, Cloned, SavedAndRead };

Simulator resumed(Simulator s, Resume resume) {
  switch (resume) {
    case Resume::CarriedOn: return s;
    case Resume::Cloned: return clone(s);
    case Resume::SavedAndRead: {
      auto read = serial::from_json<Simulator>(json(s));
      EXPECT_TRUE(read) << read.error().text();
      return read ? std::move(*read) : std::move(s);
    }
  }
  return s;
}

// What the simulator holds when an exception first ended a call.
struct AtStop {
  std::string bob_usdc;
  std::vector<std::string> owed_sources;
  std::optional<std::uint64_t> owed_requests;
  std::optional<std::uint64_t> owed_output;
  bool operator==(const AtStop&) const = default;
};

void PrintTo(const AtStop& at, std::ostream* out) {
  const auto block = [](const std::optional<std::uint64_t>& b) { return b ? std::to_string(*b) : "none"; };
  *out << "bob " << at.bob_usdc << " USDC, owed [" << fmt::format("{}", fmt::join(at.owed_sources, ", "))
       << "], owed requests " << block(at.owed_requests) << ", owed output " << block(at.owed_output);
}

struct Outcome {
  std::vector<std::uint64_t> outputs;  // the blocks of the steps handed over
  int stops = 0;                       // calls an exception ended
  std::optional<AtStop> at_stop;
  std::string end;  // the saved simulator at the end
};

// Iterates `s` to its end as the binding does: a step made while an interrupt came is
// kept owed and the interrupt raised in its place. A call ended by an interrupt or a
// panic is caught, and the run goes on as `resume` says.
Outcome run(Simulator s, Resume resume = Resume::CarriedOn) {
  Outcome out;
  for (int calls = 0; calls < 20; ++calls) {
    try {
      auto step = s.next();
      if (!step) {
        ADD_FAILURE() << step.error().alternate();
        break;
      }
      if (!*step) break;
      if (interrupt_pending()) {
        s.keep_step_owed((*step)->block);
        throw Interrupted();
      }
      out.outputs.push_back((*step)->block);
    } catch (const std::exception& stopped) {
      EXPECT_TRUE(dynamic_cast<const Interrupted*>(&stopped) || dynamic_cast<const Panic*>(&stopped)) << stopped.what();
      interrupt_kept = false;  // raised by the host
      if (++out.stops == 1)
        out.at_stop = AtStop{bob_usdc(s), testing::sources(s.mem_pool.tx), s.owed_requests, s.owed_output};
      s = resumed(std::move(s), resume);
    }
  }
  out.end = json(s);
  return out;
}

TEST(OwedWork, AStoppedRunGoesOnAsTheUndisturbedOne) {
  ASSERT_TRUE(kRegistered);
  const InstalledInterruptCheck check;
  struct Case {
    const char* name;
    bool mints;
    Trouble trouble;
    int at;
    AtStop at_stop;
  };
  using Sources = std::vector<std::string>;
  const std::vector<Case> cases = {
      // Bob has been paid by the first request alone: the second one's payment is
      // undone, and it is owed again with the third.
      {"a panic after paying, in the block's second request",
       false,
       Trouble::Panics,
       2,
       {"1", Sources{"pay1", "pay2"}, 10, std::nullopt}},
      {"an interrupt raised in the second request",
       false,
       Trouble::RaisesInterrupt,
       2,
       {"1", Sources{"pay1", "pay2"}, 10, std::nullopt}},
      {"an interrupt raised in the block's last request",
       false,
       Trouble::RaisesInterrupt,
       3,
       {"2", Sources{"pay2"}, 10, std::nullopt}},
      {"a panic in the next block's first request",
       false,
       Trouble::Panics,
       4,
       {"3", Sources{"pay0", "pay1", "pay2"}, 11, std::nullopt}},
      // The block ends and its output is made; the host keeps that output owed.
      {"a signal between the second and third requests",
       false,
       Trouble::SignalAfter,
       2,
       {"3", Sources{}, std::nullopt, 10}},
      {"a signal in the run's last request", false, Trouble::SignalAfter, 6, {"6", Sources{}, std::nullopt, 11}},
      // The pool's mint is owed behind the stopped payment, its payload native.
      {"an interrupt raised in a request before a native one",
       true,
       Trouble::RaisesInterrupt,
       1,
       {"0", Sources{"pay0", "replayed mint"}, 10, std::nullopt}},
      {"a panic in a request before a native one",
       true,
       Trouble::Panics,
       2,
       {"1", Sources{"pay0", "replayed mint"}, 11, std::nullopt}},
  };
  for (const bool mints : {false, true}) {
    const Outcome undisturbed = run(payroll(mints));
    ASSERT_EQ(undisturbed.outputs, (std::vector<std::uint64_t>{10, 11}));
    ASSERT_EQ(undisturbed.stops, 0);
    for (const Case& c : cases) {
      if (c.mints != mints) continue;
      for (const Resume resume : {Resume::CarriedOn, Resume::Cloned, Resume::SavedAndRead}) {
        SCOPED_TRACE(std::string(c.name) + ", resumed " + std::to_string(static_cast<int>(resume)));
        armed = Armed{c.trouble, c.at};
        const Outcome stopped = run(payroll(mints), resume);
        EXPECT_EQ(stopped.stops, 1);
        ASSERT_TRUE(stopped.at_stop);
        EXPECT_EQ(*stopped.at_stop, c.at_stop);
        EXPECT_EQ(stopped.outputs, undisturbed.outputs);
        EXPECT_EQ(stopped.end, undisturbed.end);
      }
    }
  }
}

// The fault a caller who catches a panic meets when the stopped request's payment stays:
// three requests pay bob three USDC, not four.
TEST(OwedWork, ARequestStoppedByAPanicIsOwedOnAStateWithoutItsWrites) {
  const InstalledInterruptCheck check;
  Simulator s = payroll(false);
  s.time.stop_block = 10;
  armed = Armed{Trouble::Panics, 2};
  EXPECT_THROW((void)s.next(), Panic);
  EXPECT_EQ(bob_usdc(s), "1");
  EXPECT_EQ(s.owed_requests, 10u);
  const std::string saved = json(s);
  auto step = s.next();
  ASSERT_TRUE(step && *step);
  EXPECT_EQ((*step)->block, 10u);
  EXPECT_EQ(bob_usdc(s), "3");
  // Saved at the stop, the owed request reads back on the same clean state.
  auto read = serial::from_json<Simulator>(saved);
  ASSERT_TRUE(read) << read.error().text();
  ASSERT_TRUE(read->next());
  EXPECT_EQ(bob_usdc(*read), "3");
}

// A step that failed before its requests ran (a generator's error) left, in earlier
// releases, the other generators' requests of its block in the mem pool, owed by none,
// and had them take the requests back: the next step emptied the pool and processed
// the block again. A save made there, the pool as those releases wrote it, reads back
// and runs as the undisturbed run, no request run twice.
TEST(OwedWork, AnEarlierSaveAfterAFailedStepRunsAsTheUndisturbedOne) {
  ASSERT_TRUE(kRegistered);
  const InstalledInterruptCheck check;
  const auto with_faulty = [] {
    Simulator s = payroll(false);
    s.generators.push_back(std::make_unique<Faulty>());
    return s;
  };
  const Outcome undisturbed = run(with_faulty());

  Simulator s = with_faulty();
  faulty_fails = true;
  ASSERT_FALSE(s.next());
  ASSERT_EQ(s.current_block, 10u);
  // The pool as the earlier release filled it: the block's requests of every generator
  // that gave some, in execution order.
  auto batch = Payroll(false).next(sim::ClockReading(s.time, 10), s.shared_state, s.outputs);
  ASSERT_TRUE(batch && *batch);
  std::vector<std::vector<sim::TxRequest>> batches;
  batches.push_back(std::move((*batch)->requests));
  s.mem_pool.tx = sim::order_requests(batches);
  const std::string saved = json(s);
  ASSERT_NE(saved.find(R"("owed_requests":null)"), std::string::npos);

  auto read = serial::from_json<Simulator>(saved);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_TRUE(read->mem_pool.tx.empty());
  const Outcome resumed = run(std::move(*read));
  EXPECT_EQ(resumed.outputs, undisturbed.outputs);
  EXPECT_EQ(resumed.end, undisturbed.end);
}

}  // namespace
}  // namespace kvq::engine::owed_work
