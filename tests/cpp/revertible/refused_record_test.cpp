// A record its log refuses undoes its write, whatever the record holds and however
// short memory stays. The records here hold heap values (texts, vectors of texts, maps
// of texts) at every depth, where a moved-from record no longer holds the old value;
// the log is full before each write, so that the write's record needs new room; and
// memory stays short from the chosen allocation on, so that an undo which allocates
// fails as well.
#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "revertible/panic_text.hpp"

#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "kvq/core/identifier.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/protocol_states.hpp"
#include "kvq/revertible/revertible_log.hpp"
#include "kvq/revertible/views.hpp"

namespace kvq::revertible {

struct Holder {
  std::string name;
  std::vector<std::string> notes;
  bool operator==(const Holder&) const = default;
};

struct Ledger {
  InsertionMap<std::string, Holder> holders;
  std::map<std::string, std::string> labels;
  std::vector<Holder> queue;
  InsertionMap<std::string, InsertionMap<std::string, std::string>> nested;
  std::string title;
  bool operator==(const Ledger&) const = default;
};

template <>
struct RecordFields<Holder> : Fields<&Holder::name, &Holder::notes> {};
template <>
struct RecordFields<Ledger>
    : Fields<&Ledger::holders, &Ledger::labels, &Ledger::queue, &Ledger::nested, &Ledger::title> {};

namespace {

using LedgerLog = RevertibleLog<change_t<Ledger>>;
using LedgerView = view_t<Ledger, LedgerLog::Recorder>;
using kvq::testing::panic_text;

// Longer than a text kept inside its string object: each one is a heap block.
std::string text(std::string_view what) { return std::string(what) + " written out past the short-string room"; }

Holder holder(std::string_view name) { return {text(name), {text(name) + " 1", text(name) + " 2"}}; }

Ledger sample_ledger() {
  Ledger ledger;
  ledger.holders.insert_or_assign(text("alice"), holder("alice"));
  ledger.holders.insert_or_assign(text("bob"), holder("bob"));
  ledger.holders.insert_or_assign(text("carol"), holder("carol"));
  ledger.labels = {{text("a"), text("first")}, {text("b"), text("second")}};
  ledger.queue = {holder("q0"), holder("q1")};
  ledger.nested.insert_or_assign(
      text("outer"), InsertionMap<std::string, std::string>{{text("x"), text("one")}, {text("y"), text("two")}});
  ledger.title = text("title");
  return ledger;
}

// Whether every key of a hash map is found where it stands: equal entries in order do not
// show a key its index lost.
template <class Map>
bool finds_every_key(const Map& map) {
  for (const auto& [key, value] : map)
    if (map.find(key) != &value) return false;
  return true;
}

bool finds_every_key(const Ledger& ledger) {
  for (const auto& [key, inner] : ledger.nested)
    if (!finds_every_key(inner)) return false;
  return finds_every_key(ledger.holders) && finds_every_key(ledger.nested);
}

struct Write {
  const char* name;
  std::function<void(const LedgerView&)> write;
};

const std::vector<Write>& writes() {
  static const std::vector<Write> all = {
      {"a field of a map entry set",
       [](const LedgerView& l) {
         l.field<&Ledger::holders>().entry(text("bob")).field<&Holder::name>().set(text("b"));
       }},
      {"an element of an entry's vector set",
       [](const LedgerView& l) {
         l.field<&Ledger::holders>().entry(text("bob")).field<&Holder::notes>().at(1).set(text("n"));
       }},
      {"an element removed from an entry's vector",
       [](const LedgerView& l) { l.field<&Ledger::holders>().entry(text("bob")).field<&Holder::notes>().remove(0); }},
      {"an element pushed onto an entry's vector",
       [](const LedgerView& l) {
         l.field<&Ledger::holders>().entry(text("bob")).field<&Holder::notes>().push(text("p"));
       }},
      {"an entry replaced",
       [](const LedgerView& l) { l.field<&Ledger::holders>().insert(text("bob"), holder("eve")); }},
      {"an entry added", [](const LedgerView& l) { l.field<&Ledger::holders>().insert(text("dave"), holder("dave")); }},
      {"an entry removed from the middle",
       [](const LedgerView& l) { l.field<&Ledger::holders>().remove(text("bob")); }},
      {"an ordered entry removed", [](const LedgerView& l) { l.field<&Ledger::labels>().remove(text("a")); }},
      {"an ordered entry set", [](const LedgerView& l) { l.field<&Ledger::labels>().entry(text("b")).set(text("s")); }},
      {"an inner map's entry removed",
       [](const LedgerView& l) { l.field<&Ledger::nested>().entry(text("outer")).remove(text("x")); }},
      {"an inner map's entry set",
       [](const LedgerView& l) { l.field<&Ledger::nested>().entry(text("outer")).entry(text("y")).set(text("s")); }},
      {"a field of a vector's element replaced whole",
       [](const LedgerView& l) { l.field<&Ledger::queue>().at(1).set_field<&Holder::notes>({text("only")}); }},
      {"a vector's element removed", [](const LedgerView& l) { l.field<&Ledger::queue>().remove(0); }},
      {"a text field set", [](const LedgerView& l) { l.field<&Ledger::title>().set(text("new title")); }},
      {"a whole field replaced", [](const LedgerView& l) { l.set_field<&Ledger::holders>({}); }},
      {"the whole record replaced", [](const LedgerView& l) { l.set(Ledger{}); }},
  };
  return all;
}

// The log's own room holds four records: four writes before fill it, and the write's
// record is the first to need more. Memory runs out at each allocation of the write in
// turn and stays out: the write either completes or leaves nothing behind, allocating
// nothing to undo itself.
TEST(RefusedRecord, AWriteRefusedWhileMemoryStaysShortIsUndoneWhole) {
  const std::string poisoned = "called `Result::unwrap()` on an `Err` value";
  for (const auto& [name, write] : writes()) {
    SCOPED_TRACE(name);
    bool refused = false;
    for (std::size_t nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      Ledger ledger = sample_ledger();
      const Ledger before = ledger;
      LedgerLog log;
      const LedgerView view(ledger, log.recorder());
      for (int i = 0; i < 4; ++i) view.field<&Ledger::title>().set(text("filler ") + std::to_string(i));
      ASSERT_EQ(log.size(), 4U);
      bool failed = false;
      {
        const test::FailingAllocation failing(nth, test::FailingAllocation::kFromThenOn);
        try {
          write(view);
        } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): what it left is checked below
        }
        failed = failing.failed();
      }
      if (!failed) break;
      const std::string stopped = panic_text([&] { std::move(log).revert(ledger); });
      EXPECT_TRUE(stopped == "<no panic>" || stopped == poisoned) << stopped;
      refused = refused || stopped == poisoned;  // a log that refused a record is poisoned
      EXPECT_EQ(ledger, before);
      EXPECT_TRUE(finds_every_key(ledger));
    }
    EXPECT_TRUE(refused) << "the log never refused the write's record";
  }
}

struct NoteChange {
  static constexpr std::string_view kTypeName = "tests::NoteChange";
  std::string old;
};

// A protocol state that changes itself and records the text it replaced.
class NoteState final : public ProtocolState {
 public:
  std::unique_ptr<ProtocolState> clone() const override { return std::make_unique<NoteState>(*this); }
  std::string_view type_tag() const override { return "Note"; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::text(note); }
  void revert(AnyChange change) override { note = std::move(change).take<NoteChange>().old; }
  std::string note = text("note");
};

// A protocol state's records reach the log through the log's own recorder only, which
// makes each where the log keeps it once there is room: no view of the states takes
// another recorder, and no one but a log makes a recorder of that kind.
static_assert(!std::is_constructible_v<ProtocolStatesView, ProtocolStates&, ChangeRecorder<change_t<ProtocolStates>>>);
static_assert(!std::is_constructible_v<ProtocolStatesLog::Recorder, ProtocolStatesLog*>);

// The record a full log refuses stays whole with the state that made it, which then
// undoes its own change with it, however short memory stays.
TEST(RefusedRecord, AProtocolStateKeepsTheRecordItsLogRefused) {
  const core::IdentifierOrAddr id = *core::IdentifierOrAddr::from_str("notes");
  const std::string poisoned = "called `Result::unwrap()` on an `Err` value";
  bool refused = false;
  for (std::size_t nth = 1;; ++nth) {
    SCOPED_TRACE(nth);
    ProtocolStates states;
    states.insert_or_assign(id, std::make_unique<NoteState>());
    ProtocolStatesLog log;
    const ProtocolStatesView view(states, log.recorder());
    const ProtocolStateMut entry = protocol_state_mut(view, id);
    auto& state = entry.state_as<NoteState>();
    const std::string first = state.note;
    for (int i = 0; i < 4; ++i) {
      entry.record(NoteChange{state.note});
      state.note = text("filler ") + std::to_string(i);
    }
    const std::string last = state.note;
    NoteChange change{state.note};
    state.note = text("after");
    bool failed = false;
    bool refused_now = false;
    {
      const test::FailingAllocation failing(nth, test::FailingAllocation::kFromThenOn);
      try {
        entry.record(std::move(change));
      } catch (const std::bad_alloc&) {
        refused_now = true;
        state.note = std::move(change.old);  // the state undoes its own change
      }
      failed = failing.failed();
    }
    if (!failed) break;
    if (refused_now) {
      EXPECT_EQ(state.note, last);
    }
    refused = refused || refused_now;
    const std::string stopped = panic_text([&] { std::move(log).revert(states); });
    EXPECT_TRUE(stopped == "<no panic>" || stopped == poisoned) << stopped;
    EXPECT_EQ(state.note, first);
  }
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace kvq::revertible
