// The engine holds protocols and generators only through their interfaces: a type
// registered under its tag comes back from a document as itself, copies are deep,
// and the optional views stay absent unless a type offers them.
#include <gtest/gtest.h>

#include "kvq/revertible/empty_state.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/sim/generic_payload.hpp"
#include "kvq/sim/observable_consumer.hpp"
#include "kvq/sim/protocol.hpp"
#include "kvq/sim/shared_state_views.hpp"
#include "kvq/sim/tx_generator.hpp"

#include "shared_state_stand_ins.hpp"

// The other types the interfaces are handed, which this test program does not link.
namespace kvq::fields {
// An empty class is enough here: the generator test creates one and passes it by reference. A
// program may hold just one definition of a class, so this one must not be combined with another.
class FieldSet {};
}  // namespace kvq::fields
namespace kvq::engine {
class SharedState {};
class ObserverOutputs {};
}  // namespace kvq::engine

namespace kvq::sim {
namespace {

// The one protocol id used in these tests. The protocol, its requests and its entry in the states
// map have to agree on it, because execute looks the state up by id.
core::IdentifierOrAddr pool_id() { return *core::IdentifierOrAddr::from_str("pool"); }

// The sender is a default address and the payload has no arguments; what the tests vary is the
// order, whose sign decides whether CountingProtocol executes.
TxRequest request_to(const core::IdentifierOrAddr& protocol, double order) {
  return TxRequest(protocol, core::ArcStr("alice"), core::EthAddr{}, order,
                   std::make_unique<GenericPayload>(*core::Identifier::create("swap"), serial::Value::map()));
}

// A protocol that counts the requests it executes and refuses negative orders.
class CountingProtocol final : public Protocol {
 public:
  // Used both for writing, through type_tag, and as the registry key for reading, so the two
  // cannot drift apart.
  static constexpr std::string_view kTag = "CountingProtocol";

  explicit CountingProtocol(std::uint64_t executed) : executed_(executed) {}

  // The copy constructor copies the counter by value, so later executions of one object do not
  // show in the other.
  std::unique_ptr<Protocol> clone() const override { return std::make_unique<CountingProtocol>(*this); }
  std::string debug_text() const override { return fmt::format("CountingProtocol {{ executed: {} }}", executed_); }
  const core::IdentifierOrAddr& id() const override { return id_; }
  revertible::ProtocolStatePtr initial_state() const override { return std::make_unique<revertible::EmptyState>(); }
  Result<std::optional<TxRequest>> build_payload(const core::ArcStr& source, const core::EthAddr& sender,
                                                 const serial::Value& payload) const override {
    // A payload that is no map yields a successful but empty result, which is distinct from an
    // error.
    if (!payload.is_map()) return std::optional<TxRequest>();
    return TxRequest(id_, source, sender, 0.0,
                     std::make_unique<GenericPayload>(*core::Identifier::create("count"), serial::Value::map()));
  }
  // The order is checked before anything is touched, so a refused request leaves the counter and
  // the log as they were. One that runs adds one change record and one to the counter.
  Result<void> execute(const ClockReading&, SharedStateCtx& state, const TxRequest& request) override {
    if (request.order < 0) return std::unexpected(ErrorReport::msg("negative order"));
    // EmptyState has nothing to change, but the record still makes the execution visible in the
    // log. The state must have been entered under this id beforehand.
    state.protocol_state_mut(id_).record(revertible::EmptyStateChange{});
    ++executed_;
    return {};
  }
  std::string_view type_tag() const override { return kTag; }
  // The body is the bare counter. The id is left out because each instance sets it to pool itself.
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::uint(executed_); }

  // The inverse of write_body: it reads the number and passes a read error on to the caller.
  static std::expected<ProtocolPtr, serial::Error> read_body(serial::Reader& body) {
    auto executed = serial::Codec<std::uint64_t>::read(body);
    if (!executed) return std::unexpected(std::move(executed.error()));
    return std::make_unique<CountingProtocol>(*executed);
  }

  std::uint64_t executed() const { return executed_; }

 private:
  core::IdentifierOrAddr id_ = pool_id();
  std::uint64_t executed_;
};

// A generator that asks for one request per block and wants every block; as a
// consumer it wants the block after next.
class EveryBlock final : public TxGenerator, public ObservableConsumer {
 public:
  static constexpr std::string_view kTag = "EveryBlock";

  std::unique_ptr<TxGenerator> clone() const override { return std::make_unique<EveryBlock>(*this); }
  std::string debug_text() const override { return "EveryBlock"; }
  const core::Identifier& id() const override { return id_; }
  // The generator is its own consumer, so the pointer lives as long as the generator and must not
  // be deleted separately.
  const ObservableConsumer* as_observable_consumer() const override { return this; }
  ObservableConsumer* as_observable_consumer() override { return this; }
  Result<void> initialize(const lang::SealedParameters&) override { return {}; }
  Result<NextBlock> required_observables(const lang::SealedParameters&, const ClockReading& clock,
                                         fields::FieldSet&) override {
    // At block 12 this asks for block 14, while next asks for 13, so a test can tell the two
    // wishes apart.
    return clock.block() + 2;
  }
  Result<std::optional<GeneratorBatch>> next(const ClockReading& clock, engine::SharedState&,
                                             const engine::ObserverOutputs&) override {
    GeneratorBatch batch;
    batch.requests.push_back(request_to(pool_id(), 1.0));
    batch.next_block = clock.block() + 1;
    // Converts to a successful result holding a filled optional.
    return batch;
  }
  std::string_view type_tag() const override { return kTag; }
  // There is no state to keep, so the body is null and read_body just checks for that before
  // making a new object.
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::null(); }

  static std::expected<TxGeneratorPtr, serial::Error> read_body(serial::Reader& body) {
    if (auto unit = serial::read_unit(body, "unit struct EveryBlock"); !unit) return std::unexpected(unit.error());
    return std::make_unique<EveryBlock>();
  }

 private:
  core::Identifier id_ = *core::Identifier::create("every_block");
};

class Interfaces : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static makes the registration run once per process, even when gtest repeats the suite; a
    // tag is thus not added twice.
    static const bool registered = [] {
      return protocol_registry().add(CountingProtocol::kTag, &CountingProtocol::read_body).has_value() &&
             tx_generator_registry().add(EveryBlock::kTag, &EveryBlock::read_body).has_value();
    }();
    ASSERT_TRUE(registered);
  }
};

TEST_F(Interfaces, ProtocolsTravelUnderTheirTagAndComeBackAsThemselves) {
  const ProtocolPtr protocol = std::make_unique<CountingProtocol>(7);
  const auto text = serial::to_json(protocol);
  ASSERT_TRUE(text);
  // The tag registered in the set-up is the key, and the counter is the whole body.
  EXPECT_EQ(*text, R"({"CountingProtocol":7})");
  auto back = serial::from_json<ProtocolPtr>(*text);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_NE((*back)->template as<CountingProtocol>(), nullptr);
  EXPECT_EQ((*back)->template as<CountingProtocol>()->executed(), 7U);
  // CountingProtocol does not override as_observable, so the optional view is absent.
  EXPECT_EQ((*back)->as_observable(), nullptr);

  const auto unknown = serial::from_json<ProtocolPtr>(R"({"Nope":1})");
  ASSERT_FALSE(unknown);
  // The message lists the known tags, so registering another protocol in this program would change
  // the expected text.
  EXPECT_EQ(unknown.error().message(), "unknown variant `Nope`, expected `CountingProtocol`");
  // An empty map has no key to serve as the tag, so the failure comes before any type is looked
  // up.
  const auto empty = serial::from_json<ProtocolPtr>("{}");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "expected externally tagged dyn Protocol");
}

TEST_F(Interfaces, AFailedExecutionIsAnErrorValueAndCopiesAreIndependent) {
  CountingProtocol protocol(0);
  const SimulationTime time{0, std::nullopt, SimulationBlockProvider{}};
  AddressBook book;
  revertible::RevertibleLog<revertible::change_t<AddressBook>> book_log;
  revertible::ProtocolStates states;
  // Needed before execute, which asks for the state stored under this id.
  states.insert_or_assign(pool_id(), protocol.initial_state());
  revertible::RevertibleLog<revertible::change_t<revertible::ProtocolStates>> state_log;
  const Protocols protocols;
  const market_data::StateRuntime runtime;
  const lang::SealedParameters parameters;
  const fields::SpotPrices oracle;
  // The book and the protocol states each record into a log of their own. The context is built
  // from the locals above, so they are declared before it.
  SharedStateCtx state{AddressBookView(book, book_log.recorder()),
                       revertible::ProtocolStatesView(states, state_log.recorder()),
                       protocols,
                       runtime,
                       nullptr,
                       parameters,
                       oracle};
  ASSERT_TRUE(protocol.execute(ClockReading(time, 3), state, request_to(pool_id(), 1.0)));
  // Cloned after one successful execution, which is why its text below says 1.
  const auto copy = protocol.clone();
  const auto failed = protocol.execute(ClockReading(time, 3), state, request_to(pool_id(), -1.0));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "negative order");
  EXPECT_EQ(state_log.size(), 1U);  // the one request that ran recorded its change
  EXPECT_EQ(copy->debug_text(), "CountingProtocol { executed: 1 }");

  const auto built = protocol.build_payload(core::ArcStr("alice.act"), core::EthAddr{}, serial::Value::map());
  // Two layers are checked: the call succeeded, and it produced a request.
  ASSERT_TRUE(built && built->has_value());
  EXPECT_EQ((*built)->protocol, pool_id());
  EXPECT_EQ((*built)->source.as_str(), "alice.act");
  const auto none = protocol.build_payload(core::ArcStr("alice.act"), core::EthAddr{}, serial::Value::null());
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST_F(Interfaces, GeneratorsGiveABatchAndTheirWish) {
  const TxGeneratorPtr generator = std::make_unique<EveryBlock>();
  // Since the body is null, the round trip has to restore the generator from its tag alone; the
  // checks below use the object read back.
  auto back = serial::from_json<TxGeneratorPtr>(*serial::to_json(generator));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ((*back)->id().as_str(), "every_block");
  EXPECT_EQ((*back)->as_observable(), nullptr);

  const SimulationTime time{10, 20, SimulationBlockProvider{}};
  engine::SharedState state;
  const engine::ObserverOutputs outputs;
  auto batch = (*back)->next(ClockReading(time, 12), state, outputs);
  ASSERT_TRUE(batch && batch->has_value());
  EXPECT_EQ((*batch)->requests.size(), 1U);
  // The clock stands at block 12 and the generator asks for the next one.
  EXPECT_EQ((*batch)->next_block, NextBlock(13));

  auto* consumer = (*back)->as_observable_consumer();
  ASSERT_NE(consumer, nullptr);
  fields::FieldSet required;
  // The consumer leaves required untouched and answers with the block it wants, 12 + 2 = 14.
  const auto wish = consumer->required_observables(lang::SealedParameters{}, ClockReading(time, 12), required);
  ASSERT_TRUE(wish);
  EXPECT_EQ(*wish, NextBlock(14));
}

}  // namespace
}  // namespace kvq::sim
