/*
 * Checks that type-erased change records find their way back to the state that made them. Writes
 * go through a view of a map of states, which files each record in a shared log under its entry's
 * key; reverting the log hands the records back newest first, and each state unpacks the change
 * type it knows. A record of another type panics instead of being skipped.
 */
#include "kvq/revertible/protocol_state.hpp"

#include <gtest/gtest.h>

#include "revertible/panic_text.hpp"

#include <string>

#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"

namespace kvq::revertible {
namespace {

struct CounterChange {
  static constexpr std::string_view kTypeName = "tests::CounterChange";
  int old;
};

// A protocol state with data: undoing restores the counter and keeps a trace of the
// order in which its own records came back.
class CounterState final : public ProtocolState {
 public:
  explicit CounterState(int v) : value(v) {}
  std::unique_ptr<ProtocolState> clone() const override { return std::make_unique<CounterState>(*this); }
  std::string_view type_tag() const override { return "Counter"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::integer(value); }
  void revert(AnyChange change) override {
    // take() consumes the record, hence the move. The value being left is noted before it is
    // overwritten, so `undone` lists the values in the order they were backed out of.
    int old = std::move(change).take<CounterChange>().old;
    undone.push_back(value);
    value = old;
  }
  int value;
  std::vector<int> undone;
};

using States = InsertionMap<std::string, ProtocolStatePtr>;
using StatesLog = RevertibleLog<change_t<States>>;

using kvq::testing::panic_text;

// The text names the change type the state expected, not the one it received, so both mismatch
// tests can share it.
const std::string kEmptyMismatch =
    "internal error: entered unreachable code: failed to revert, expected change of type "
    "simulator::empty_state::EmptyStateChange, this should be unreachable, there is a big problem somewhere";

TEST(ProtocolState, EmptyStateRevertsOnlyItsOwnRecords) {
  EmptyState state;
  state.revert(AnyChange(EmptyStateChange{}));
  EXPECT_EQ(panic_text([&] { state.revert(AnyChange(CounterChange{1})); }), kEmptyMismatch);
  EXPECT_EQ(state.type_tag(), "EmptyState");
  EXPECT_NE(state.clone()->as<EmptyState>(), nullptr);
}

TEST(ProtocolState, TwoProtocolsEachGetTheirOwnRecordsNewestFirst) {
  States states;
  states.insert_or_assign("a", std::make_unique<CounterState>(1));
  states.insert_or_assign("b", std::make_unique<CounterState>(10));
  StatesLog log;
  auto view = view_of(states, log.recorder());
  auto step = [&](const std::string& id, int next) {
    auto* state = states.find(id)->get()->as<CounterState>();
    // The record carries the value from before the write, so it has to be made before the
    // assignment below.
    view.entry(id).record(AnyChange(CounterChange{state->value}));  // a MapChange::Update
    state->value = next;
  };
  step("a", 2);
  step("b", 11);
  step("a", 3);
  view.insert("new", std::make_unique<EmptyState>());  // inserted by the failing transaction
  // Reverting consumes the log. The insertion of "new" is undone first, then the steps from last
  // to first.
  std::move(log).revert(states);

  auto* a = states.find("a")->get()->as<CounterState>();
  auto* b = states.find("b")->get()->as<CounterState>();
  EXPECT_EQ(a->value, 1);
  // The counter went 1, 2, 3, so undoing leaves 3 and then 2 and ends at 1; the step on "b" in
  // between does not show up here.
  EXPECT_EQ(a->undone, (std::vector<int>{3, 2}));
  EXPECT_EQ(b->value, 10);
  EXPECT_EQ(b->undone, (std::vector<int>{11}));
  EXPECT_FALSE(states.contains("new"));
}

TEST(ProtocolState, ARecordReachingTheWrongStateStopsTheRun) {
  States states;
  states.insert_or_assign("py", std::make_unique<EmptyState>());
  StatesLog log;
  view_of(states, log.recorder()).entry("py").record(AnyChange(CounterChange{0}));
  EXPECT_EQ(panic_text([&] { std::move(log).revert(states); }), kEmptyMismatch);
}

}  // namespace
}  // namespace kvq::revertible
