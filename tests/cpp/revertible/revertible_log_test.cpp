/*
 * Checks that changes made to a record through views can be undone from a log, by comparing the
 * record with a copy taken beforehand. A view pairs a target with a log's recorder, so a write
 * through it changes the target and leaves a record; reverting consumes the log and replays the
 * old values, newest first. One table of mutations drives both the plain undo test and the test
 * that makes allocations fail in turn. The remaining tests cover dropped logs, targets altered
 * behind the log's back, makers that build a record inside the log, and logs poisoned by an
 * interrupted recording.
 */
#include "kvq/revertible/revertible_log.hpp"

#include <gtest/gtest.h>

#include "core/alloc_counter.hpp"
#include "revertible/panic_text.hpp"

#include <functional>
#include <map>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "kvq/base/expects.hpp"
#include "kvq/revertible/insertion_map.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/views.hpp"

namespace kvq::revertible {

struct Account {
  int balance = 0;
  std::string owner;
  bool operator==(const Account&) const = default;
};

// The defaulted comparison covers all five fields, so a single equality check after an undo shows
// whether any part was left changed. A new field must also be listed in the RecordFields
// specialization below before a view can reach it in the way these tests do.
struct Book {
  InsertionMap<std::string, Account> accounts;
  InsertionMap<std::string, InsertionMap<std::string, int>> nested;
  std::vector<Account> list;
  std::map<int, int> ordered;
  int counter = 0;
  bool operator==(const Book&) const = default;
};

// Both specializations stand before the aliases that name change_t<Book> and view_t<Book>, because
// a template must be specialized before anything instantiates it.
template <>
struct RecordFields<Account> : Fields<&Account::balance, &Account::owner> {};
template <>
struct RecordFields<Book> : Fields<&Book::accounts, &Book::nested, &Book::list, &Book::ordered, &Book::counter> {};

namespace {

using BookLog = RevertibleLog<change_t<Book>>;
using BookView = view_t<Book>;

// Other tests lean on these exact contents: bob stands between two other accounts, the list has
// three elements, the ordered map has keys 1 and 2, and the counter is 7. Changing a size here
// also changes the indexes and lengths in the expected panic texts.
Book sample_book() {
  Book book;
  book.accounts.insert_or_assign("alice", {10, "alice"});
  book.accounts.insert_or_assign("bob", {20, "bob"});
  book.accounts.insert_or_assign("carol", {30, "carol"});
  book.nested.insert_or_assign("pool", InsertionMap<std::string, int>{{"x", 1}, {"y", 2}});
  book.list = {{1, "a"}, {2, "b"}, {3, "c"}};
  book.ordered = {{1, 100}, {2, 200}};
  book.counter = 7;
  return book;
}

// The tests build a fresh sample book for a scenario, so a mutation may assume the sample contents
// and need not clean up after itself.
struct Scenario {
  const char* name;
  std::size_t records;  // one record per mutation
  std::function<void(const BookView&)> mutate;
  bool writes_itself = false;  // changes the book itself, then records the change
};

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"new key then changed in place", 2,
       [](const BookView& b) {
         auto accounts = b.field<&Book::accounts>();
         accounts.insert("dave", {0, "dave"});
         // This record refers to an entry that the record before it created. Undo has to restore
         // the balance first and take dave out second; the other way round, the balance update
         // would find no entry.
         accounts.entry("dave").field<&Account::balance>().set(99);
       }},
      {"insert over an existing key", 1,
       [](const BookView& b) { b.field<&Book::accounts>().insert("bob", {-1, "mallory"}); }},
      {"remove then insert again", 2,
       [](const BookView& b) {
         auto accounts = b.field<&Book::accounts>();
         accounts.remove("alice");
         accounts.insert("alice", {5, "other"});
       }},
      {"removal from the middle keeps the order on undo", 1,
       [](const BookView& b) { b.field<&Book::accounts>().remove("bob"); }},
      {"append two and remove an old element", 3,
       [](const BookView& b) {
         auto list = b.field<&Book::list>();
         list.push({4, "d"});
         list.push({5, "e"});
         // The list goes from three elements to five and then four. Undo puts the old first
         // element back at 0, which makes the positions of the two pushes, 4 and 3, right again
         // for their removal.
         list.remove(0);
       }},
      {"vector growth past its capacity", 100,
       [](const BookView& b) {
         auto list = b.field<&Book::list>();
         // The list grows from 3 to 102 elements, so its storage moves while the log already holds
         // records. The 99 pushes and the one balance change below make the 100 records expected.
         for (int i = 0; i < 99; ++i) list.push({i, "n"});
         list.at(1).field<&Account::balance>().set(-5);
       }},
      {"insert in the middle of a vector", 2,
       [](const BookView& b) {
         auto list = b.field<&Book::list>();
         list.insert(1, {9, "z"});
         // The insertion at 1 has moved the old element 2 to index 3, which is the one replaced
         // here. Undo must restore index 3 before it removes index 1, since afterwards the list
         // has no index 3.
         list.at(3).set({0, "replaced"});
       }},
      {"nested map: new inner key and changed inner value", 2,
       [](const BookView& b) {
         auto inner = b.field<&Book::nested>().entry("pool");
         inner.insert("z", 3);
         // The inner map's view writes to the same log as the outer one, so both inner changes are
         // counted and undone with the book.
         inner.entry("x").set(10);
       }},
      {"nested map: new outer entry then filled", 3,
       [](const BookView& b) {
         auto nested = b.field<&Book::nested>();
         nested.insert("fresh", {});
         nested.entry("fresh").insert("a", 1);
         nested.entry("fresh").entry("a").set(2);
       }},
      {"entries looked up where they may be missing", 2,
       [](const BookView& b) {
         auto accounts = b.field<&Book::accounts>();
         // A lookup that finds nothing adds no record: of the four lookups here, the two that
         // succeed and are then set account for the two records.
         EXPECT_FALSE(accounts.try_entry("zed"));
         accounts.try_entry("carol")->field<&Account::balance>().set(31);
         EXPECT_FALSE(b.field<&Book::ordered>().try_entry(3));
         b.field<&Book::ordered>().try_entry(2)->set(222);
       }},
      {"ordered map insert and remove", 3,
       [](const BookView& b) {
         auto ordered = b.field<&Book::ordered>();
         ordered.insert(0, 5);
         ordered.remove(2);
         ordered.entry(1).set(111);
       }},
      {"whole record set then a field changed", 2,
       [](const BookView& b) {
         // One record carries the whole old book. The counter then goes from 0 to 1, so undo first
         // returns it to 0 inside the replaced book and then brings back the old book with its 7.
         b.set(Book{});
         b.field<&Book::counter>().set(1);
       }},
      {"whole field set then changed", 2,
       [](const BookView& b) {
         b.set_field<&Book::accounts>({});
         b.field<&Book::accounts>().insert("x", {1, "x"});
       }},
      {"a field changed in place, its old value recorded through the record", 1,
       [](const BookView& b) {
         // Writing through get_mut leaves no record, so the old value, 7, is caught by the
         // exchange and recorded by hand. Without the next line undo would leave the counter at 9.
         const int old = std::exchange(b.get_mut().counter, 9);
         b.record_field<&Book::counter>(int{old});
       },
       true},
      {"one entry changed twice, recorded as a pair of updates", 1,
       [](const BookView& b) {
         using Change = change_t<std::map<int, int>>;
         int& value = b.get_mut().ordered.at(1);
         const int first = std::exchange(value, 150);
         const int second = std::exchange(value, 175);
         // The value goes 100, 150, 175, so the pair holds 100 and then 150. Undo must apply the
         // second update before the first; in the order written it would end at 150 instead of
         // 100.
         b.record_field<&Book::ordered>(Change{Change::UpdatePair{{1, first}, {1, second}}});
       },
       true},
      {"no mutation", 0, [](const BookView&) {}},
  };
  return all;
}

TEST(RevertibleLog, UndoRestoresTheExactPriorState) {
  for (const auto& scenario : scenarios()) {
    SCOPED_TRACE(scenario.name);
    Book book = sample_book();
    const Book before = book;
    BookLog log;
    scenario.mutate(BookView(book, log.recorder()));
    EXPECT_EQ(log.size(), scenario.records);
    // Guards against an empty success: a mutation that did nothing would also pass the comparison
    // after the undo.
    if (scenario.records > 0) {
      EXPECT_NE(book, before);
    }
    std::move(log).revert(book);
    EXPECT_EQ(book, before);
  }
}

// A write through a view is recorded or not made. Memory runs out at each allocation of
// a mutation in turn (a boxed old value's room, a key's copy, the log's room) until the
// mutation completes: the failure leaves the mutation, and undoing what the log holds
// gives back the book as it was. A log that refused a record is poisoned, so its undo
// stops the run once done; the book is whole all the same. Mutations that change the
// book themselves and record after are the caller's to keep recorded.
TEST(RevertibleLog, AWriteWhoseRecordingFailsIsNotMade) {
  const std::string poisoned = "called `Result::unwrap()` on an `Err` value";
  for (const auto& scenario : scenarios()) {
    if (scenario.writes_itself) continue;
    SCOPED_TRACE(scenario.name);
    // The loop has no fixed bound. It fails the first allocation, then the second, and so on with
    // a fresh book and log, and ends at the first round in which the mutation needs fewer
    // allocations than nth.
    for (std::size_t nth = 1;; ++nth) {
      SCOPED_TRACE(nth);
      Book book = sample_book();
      const Book before = book;
      BookLog log;
      bool failed = false;
      {
        // The failure is armed for this block alone. The book, its copy and the log are built
        // before it, and the undo and comparison come after it, so their own allocations do not
        // count.
        const test::FailingAllocation failing(nth);
        try {
          scenario.mutate(BookView(book, log.recorder()));
        } catch (const std::bad_alloc&) {  // NOLINT(bugprone-empty-catch): what it left is checked below
        }
        failed = failing.failed();
      }
      if (!failed) break;
      const std::string stopped = testing::panic_text([&] { std::move(log).revert(book); });
      // Both endings are accepted because the failed allocation may strike before the log is asked
      // for a record or while it is taking one in.
      EXPECT_TRUE(stopped == "<no panic>" || stopped == poisoned) << stopped;
      EXPECT_EQ(book, before);
    }
  }
}

TEST(RevertibleLog, OnlyTheFailingTransactionIsUndone) {
  Book book = sample_book();
  {
    BookLog committed;  // success: dropped, changes stay
    view_of(book, committed.recorder()).field<&Book::counter>().set(8);
  }
  // The snapshot is taken with the counter at 8, after the first log is gone. The second undo must
  // therefore stop at 8 and not reach back to the original 7.
  const Book after_first = book;
  BookLog failing;
  auto view = view_of(book, failing.recorder());
  view.field<&Book::counter>().set(9);
  view.field<&Book::accounts>().remove("carol");
  std::move(failing).revert(book);
  EXPECT_EQ(book, after_first);
  EXPECT_EQ(book.counter, 8);
}

TEST(RevertibleLog, RemovingAnAbsentKeyChangesNothing) {
  Book book = sample_book();
  BookLog log;
  EXPECT_FALSE(view_of(book, log.recorder()).field<&Book::accounts>().remove("nobody"));
  EXPECT_TRUE(log.empty());
}

using kvq::testing::panic_text;

// Undo stops with fixed texts when the target was changed outside its views.
TEST(RevertibleLog, BrokenTargetsStopTheRun) {
  struct Case {
    const char* name;
    std::function<void(const BookView&)> mutate;
    // Runs between the recording and the undo and gets the bare book instead of a view, so the log
    // learns nothing of it.
    std::function<void(Book&)> tamper;
    std::string text;
  };
  // The numbers in the texts follow from the sample list. A push onto three elements is undone by
  // removing index 3, and a removal at 2 by inserting at 2; with the list cleared, both meet a
  // length of 0.
  const std::vector<Case> cases = {
      {"update of a key that is gone",
       [](const BookView& b) { b.field<&Book::accounts>().entry("bob").field<&Account::balance>().set(1); },
       [](Book& b) { b.accounts.remove("bob"); }, "called `Option::unwrap()` on a `None` value"},
      {"update of an ordered key that is gone", [](const BookView& b) { b.field<&Book::ordered>().entry(1).set(5); },
       [](Book& b) { b.ordered.clear(); }, "called `Option::unwrap()` on a `None` value"},
      {"update of an element past the end", [](const BookView& b) { b.field<&Book::list>().at(2).set({}); },
       [](Book& b) { b.list.clear(); }, "called `Option::unwrap()` on a `None` value"},
      {"insertion undone past the end", [](const BookView& b) { b.field<&Book::list>().push({}); },
       [](Book& b) { b.list.clear(); }, "removal index (is 3) should be < len (is 0)"},
      {"removal undone past the end", [](const BookView& b) { b.field<&Book::list>().remove(2); },
       [](Book& b) { b.list.clear(); }, "insertion index (is 2) should be <= len (is 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book = sample_book();
    BookLog log;
    c.mutate(BookView(book, log.recorder()));
    c.tamper(book);
    EXPECT_EQ(panic_text([&] { std::move(log).revert(book); }), c.text);
  }
}

TEST(RevertibleLog, AccessorsRefuseMissingEntries) {
  Book book = sample_book();
  BookLog log;
  auto view = view_of(book, log.recorder());
  EXPECT_EQ(panic_text([&] { view.field<&Book::accounts>().entry("nobody"); }),
            "called `Option::unwrap()` on a `None` value");
  // With three elements the valid removal indexes are 0 to 2 and the valid insertion indexes 0 to
  // 3, so 3 here and 4 below are the first ones refused.
  EXPECT_EQ(panic_text([&] { view.field<&Book::list>().remove(3); }), "removal index (is 3) should be < len (is 3)");
  EXPECT_EQ(panic_text([&] { view.field<&Book::list>().insert(4, {}); }),
            "insertion index (is 4) should be <= len (is 3)");
  // A refused access must stop before anything is recorded, or a later undo would try to reverse a
  // change that was not made.
  EXPECT_TRUE(log.empty());
}

TEST(RevertibleLog, TypeErasedRecorderFeedsTheSameLog) {
  Book book = sample_book();
  const Book before = book;
  BookLog log;
  view_t<Book> view(book, ChangeRecorder<change_t<Book>>(log.recorder()));
  view.field<&Book::accounts>().entry("alice").field<&Account::owner>().set("eve");
  // Shows that the write reached the book through the wrapped recorder; otherwise the final
  // comparison would hold even if nothing had happened.
  EXPECT_EQ(book.accounts.find("alice")->owner, "eve");
  std::move(log).revert(book);
  EXPECT_EQ(book, before);
}

// A maker runs while its log holds its lock, and must not record into that log: checked
// builds stop the run there rather than wait for the lock for ever.
TEST(RevertibleLog, AMakerThatRecordsIntoItsOwnLogStopsTheRunInCheckedBuilds) {
  if (!kPreconditionsChecked) GTEST_SKIP() << "preconditions are compiled out in this build";
  Book book = sample_book();
  BookLog log;
  const view_t<Book> view(book, ChangeRecorder<change_t<Book>>(log.recorder()));
  // The lambda uses a view on the very log that calls it: record_field below asks it for the
  // counter's old value, and the insert inside then tries to record a second change.
  const auto records_too = [&] {
    view.field<&Book::accounts>().insert("eve", {1, "eve"});
    return 7;
  };
  EXPECT_EQ(
      panic_text([&] { view.record_field<&Book::counter>(MadeInPlace<int, decltype(records_too)>{records_too}); }),
      "a change record's maker used the change log that is making the record: a maker must not record");
}

// Only while it makes: the same thread records freely once the record is made.
TEST(RevertibleLog, ARecordAfterAMadeRecordGoesIn) {
  Book book = sample_book();
  const Book before = book;
  BookLog log;
  const view_t<Book> view(book, ChangeRecorder<change_t<Book>>(log.recorder()));
  const int old = std::exchange(book.counter, 9);
  const auto made = [&] { return int{old}; };
  // The log calls the lambda to obtain the old value, 7, instead of being handed one. The lambda
  // returns before the insert below starts, so the two records do not overlap.
  view.record_field<&Book::counter>(MadeInPlace<int, decltype(made)>{made});
  view.field<&Book::accounts>().insert("eve", {1, "eve"});
  EXPECT_EQ(log.size(), 2U);
  std::move(log).revert(book);
  EXPECT_EQ(book, before);
}

}  // namespace
}  // namespace kvq::revertible

namespace kvq::revertible {
namespace {

// A record whose move fails on demand, standing for a recording that dies half-way.
struct Fragile {
  // The flag is shared by all objects of this type. Default construction and assignment ignore it;
  // copy and move construction throw while it is set.
  static inline bool fail = false;
  Fragile() = default;
  Fragile(const Fragile&) { throw_if_failing(); }
  // NOLINTNEXTLINE(bugprone-exception-escape,performance-noexcept-move-constructor): throws on purpose
  Fragile(Fragile&&) { throw_if_failing(); }
  Fragile& operator=(const Fragile&) = default;
  Fragile& operator=(Fragile&&) = default;
  static void throw_if_failing() {
    if (fail) throw std::runtime_error("interrupted");
  }
};

TEST(RevertibleLog, AnInterruptedRecordingPoisonsTheLog) {
  RevertibleLog<Fragile> log;
  log.push(Fragile{});
  Fragile::fail = true;
  // The temporary itself is built without a check, so the exception comes from moving or copying
  // it on its way into the log.
  EXPECT_THROW(log.push(Fragile{}), std::runtime_error);
  // Cleared before the next push so that what stops it is the log's poisoned state and not another
  // throw from the record.
  Fragile::fail = false;
  const std::string poisoned = "called `Result::unwrap()` on an `Err` value";
  EXPECT_EQ(panic_text([&] { log.push(Fragile{}); }), poisoned);
  Fragile target;
  EXPECT_EQ(panic_text([&] { std::move(log).revert(target); }), poisoned);
}

// A poisoned log still undoes the records made before the one that stopped, however
// many, then stops: what that one would have undone is lost. Four records fill the
// log's own room, so that the fifth's making needs more.
TEST(RevertibleLog, APoisonedLogUndoesTheRecordsItHoldsThenStops) {
  for (const int kept : {1, 4}) {
    SCOPED_TRACE(kept);
    RevertibleLog<std::string> log;
    std::string target = "now";
    // Undoing a string record sets the target to that string, so with four records the target
    // passes through "value 4", "value 3" and "value 2" before ending at "value 1".
    for (int i = 1; i <= kept; ++i) log.push("value " + std::to_string(i));  // the oldest: the value before
    // The maker needs no state, so its context is null and the function ignores its argument. It
    // throws where it should return the record, which interrupts the recording from inside the
    // log.
    const ErasedMaker<std::string> stops{nullptr,
                                         [](const void*) -> std::string { throw std::runtime_error("stopped"); }};
    EXPECT_THROW(log.recorder()(stops), std::runtime_error);
    EXPECT_EQ(panic_text([&] { std::move(log).revert(target); }), "called `Result::unwrap()` on an `Err` value");
    // The oldest value shows that the held records were all applied, newest first, before the
    // stop. Stopping at once would have left "now".
    EXPECT_EQ(target, "value 1");
  }
}

}  // namespace
}  // namespace kvq::revertible
