/*
 * Checks the look-up helpers over a map of protocol states keyed by identifier or address. Shared
 * look-ups return the state itself, optionally as a concrete type, while the mutable one returns
 * an entry that records changes under its key. Each panics with one common text when the state is
 * absent, and records made through the mutable entry are undone by reverting the log.
 */
#include <gtest/gtest.h>

#include "kvq/revertible/protocol_states.hpp"
#include "revertible/panic_text.hpp"

#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/revertible_log.hpp"

namespace kvq::revertible {
namespace {

const std::string kMissing = "protocols should always exist in shared state if they exist in the simulator";

struct PoolChange {
  static constexpr std::string_view kTypeName = "tests::PoolChange";
  int old;
};

class PoolState final : public ProtocolState {
 public:
  std::unique_ptr<ProtocolState> clone() const override { return std::make_unique<PoolState>(*this); }
  std::string_view type_tag() const override { return "Pool"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::integer(price); }
  // Each record simply overwrites the price, so the result is right only when records come back
  // newest first and the oldest is applied last.
  void revert(AnyChange change) override { price = std::move(change).take<PoolChange>().old; }
  int price = 100;
};

// The parse result is dereferenced unchecked, so the text passed in must be a valid identifier or
// address.
core::IdentifierOrAddr id(std::string_view text) { return *core::IdentifierOrAddr::from_str(text); }

using kvq::testing::panic_text;

ProtocolStates sample() {
  ProtocolStates states;
  states.insert_or_assign(id("0x8ad599c3a0ff1de082011efddc58f1908eb6e6d8"), std::make_unique<PoolState>());
  // Inserted second, this entry stands at index 1, which the hinted look-up test relies on.
  states.insert_or_assign(id("python_protocol"), std::make_unique<EmptyState>());
  return states;
}

TEST(ProtocolStates, AddressKeysIgnoreLetterCase) {
  ProtocolStates states = sample();
  EXPECT_EQ(protocol_state_as<PoolState>(states, id("0x8AD599C3A0FF1DE082011EFDDC58F1908EB6E6D8")).price, 100);
  EXPECT_NE(protocol_state(states, id("python_protocol")).as<EmptyState>(), nullptr);
}

TEST(ProtocolStates, MissingOrMistypedStatesStopTheRun) {
  ProtocolStates states = sample();
  ProtocolStates empty;
  RevertibleLog<change_t<ProtocolStates>> log;
  // A state that exists but has another type gives the same text as a missing one.
  EXPECT_EQ(panic_text([&] { protocol_state_as<PoolState>(states, id("python_protocol")); }), kMissing);
  EXPECT_EQ(panic_text([&] { protocol_state(states, id("other")); }), kMissing);
  EXPECT_EQ(panic_text([&] { protocol_state(empty, id("python_protocol")); }), kMissing);
  const core::IdentifierOrAddr absent = id("a");
  EXPECT_EQ(panic_text([&] { protocol_state_mut(ProtocolStatesView(empty, log.recorder()), absent); }), kMissing);
}

TEST(ProtocolStates, RecordsMadeThroughTheMutableViewUndoUnderTheRightId) {
  ProtocolStates states = sample();
  RevertibleLog<change_t<ProtocolStates>> log;
  ProtocolStatesView view(states, log.recorder());
  // Reached by a differently cased spelling: the record still lands on the same entry.
  const core::IdentifierOrAddr cased = id("0x8Ad599c3A0ff1De082011EFDDc58f1908eb6e6D8");
  auto pool = protocol_state_mut(view, cased);
  auto& state = *pool.state().as<PoolState>();
  // Record first, then write: the two records hold 100 and 150, so reverting takes the price from
  // 175 to 150 and then to 100.
  pool.record(PoolChange{state.price});
  state.price = 150;
  pool.record(PoolChange{state.price});
  state.price = 175;
  const core::IdentifierOrAddr python = id("python_protocol");
  protocol_state_mut(view, python).record(EmptyStateChange{});
  // Two pool records and one from the empty state share the log, and reverting has to send each to
  // its own state.
  EXPECT_EQ(log.size(), 3u);
  std::move(log).revert(states);
  EXPECT_EQ(protocol_state_as<PoolState>(states, id("0x8ad599c3a0ff1de082011efddc58f1908eb6e6d8")).price, 100);
}

// Where the state is looked for first changes nothing: a right, a wrong and a
// past-the-end guess each find the state and leave `at` where it stands; a missing id
// still stops the run.
TEST(ProtocolStates, AHintedLookUpFindsTheStateWhereverItStands) {
  ProtocolStates states = sample();
  RevertibleLog<change_t<ProtocolStates>> log;
  ProtocolStatesView view(states, log.recorder());
  const core::IdentifierOrAddr python = id("python_protocol");
  // With two entries and the wanted one at index 1, the hints are in turn right, wrong and past
  // the end.
  for (const std::size_t hint : {std::size_t{1}, std::size_t{0}, std::size_t{9}}) {
    SCOPED_TRACE(hint);
    // The call writes the found index back through `at`, so each round starts from a fresh copy of
    // the hint.
    std::size_t at = hint;
    const ProtocolStateMut entry = protocol_state_mut(view, python, at);
    EXPECT_EQ(at, 1u);
    // Comparing addresses shows that the entry refers to the very object in the map, not to a
    // clone.
    EXPECT_EQ(&entry.state(), states.find(python)->get());
    EXPECT_EQ(entry.id(), python);
  }
  const core::IdentifierOrAddr absent = id("a");
  // The hint points at an existing entry with another id, which must not be accepted in place of
  // the absent one.
  std::size_t at = 1;
  EXPECT_EQ(panic_text([&] { protocol_state_mut(view, absent, at); }), kMissing);
}

}  // namespace
}  // namespace kvq::revertible
