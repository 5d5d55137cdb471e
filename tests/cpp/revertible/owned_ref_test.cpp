/*
 * Checks a value lent out through a guard and copyable references: reads and writes go through
 * while the guard holds the loan, and once it ends, by release() or by the guard's destruction,
 * each access panics with the poisoned text. Calling release() while a read or write handle is
 * alive panics too but leaves the loan standing, so those handles live in inner blocks that close
 * before the final release().
 */
#include <gtest/gtest.h>

#include "kvq/revertible/owned_ref.hpp"
#include "revertible/panic_text.hpp"

#include <atomic>
#include <chrono>
#include <thread>

namespace kvq::revertible {
namespace {

const std::string kPoisoned = "Poisonable pointer is poisoned, reference has been accessed after lifetime end";

using kvq::testing::panic_text;

TEST(OwnedRef, ReferencesWorkDuringTheCallAndStopAfterIt) {
  int value = 41;
  auto [guard, ref] = lend_mut(value);
  OwnedRefMut<int> copy = ref;  // copied during the call
  *copy.write() += 1;
  EXPECT_EQ(*ref.read(), 42);
  guard.release();
  EXPECT_EQ(panic_text([&] { ref.read(); }), kPoisoned);
  EXPECT_EQ(panic_text([&] { copy.read(); }), kPoisoned);
  EXPECT_EQ(panic_text([&] { copy.write(); }), kPoisoned);
  EXPECT_EQ(value, 42);
}

TEST(OwnedRef, ReleasingWhileInUseStopsWithoutPoisoning) {
  int value = 1;
  auto [guard, ref] = lend(value);
  {
    auto reading = ref.read();
    auto second = ref.read();  // two readers at once are fine
    EXPECT_EQ(*reading + *second, 2);
    EXPECT_EQ(panic_text([&] { guard.release(); }), "Guard dropped while reference was in use");
  }
  EXPECT_EQ(*ref.read(), 1);  // still lent
  guard.release();
  EXPECT_EQ(panic_text([&] { ref.read(); }), kPoisoned);
}

TEST(OwnedRef, AWriterExcludesReaders) {
  int value = 0;
  auto [guard, ref] = lend_mut(value);
  std::atomic<bool> read_done = false;
  std::thread reader;
  {
    auto writing = ref.write();
    EXPECT_EQ(panic_text([&] { guard.release(); }), "Guard dropped while reference was in use");
    // The thread takes its own copy of the reference, and its read() has to wait for the writing
    // handle to go; seeing 5 instead of the initial 0 shows that it did.
    reader = std::thread([&, r = ref] {
      EXPECT_EQ(*r.read(), 5);
      read_done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(read_done);
    *writing = 5;
  }
  // Joining comes before release(), which would panic if the reader still held its handle.
  reader.join();
  EXPECT_TRUE(read_done);
  guard.release();
}

TEST(OwnedRef, AnUnreleasedGuardStillEndsTheLifetime) {
  auto value = std::make_unique<int>(3);
  std::optional<OwnedRef<int>> kept;
  {
    auto [guard, ref] = lend(*value);
    kept = ref;
  }  // unwound without release()
  value.reset();  // the lent value is gone; the reference must not reach it
  EXPECT_EQ(panic_text([&] { kept->read(); }), kPoisoned);
}

}  // namespace
}  // namespace kvq::revertible
