#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/transport/connection_pool.hpp"

namespace kvq::market_data {
namespace {

// A session that answers pings as told; its id counts the sessions made.
class FakeSession final : public DbSession {
 public:
  FakeSession(std::uint64_t id, std::shared_ptr<std::atomic<bool>> alive) : id_(id), alive_(std::move(alive)) {}
  bool ping(const CallDeadline&) override { return *alive_; }
  std::expected<void, ErrorChain> start_query(std::string_view, const CallDeadline&) override {
    busy_ = true;
    return {};
  }
  std::optional<std::expected<DbRow, ErrorChain>> next_row(const CallDeadline&) override {
    busy_ = false;
    return std::nullopt;
  }
  bool idle() const override { return !busy_; }
  std::uint64_t server_id() const override { return id_; }

 private:
  std::uint64_t id_;
  std::shared_ptr<std::atomic<bool>> alive_;
  bool busy_ = false;
};

struct Sessions {
  std::atomic<std::uint64_t> made{0};
  std::vector<std::shared_ptr<std::atomic<bool>>> alive;
  std::mutex mutex;
  SessionFactory factory() {
    return [this](const CallDeadline&) -> std::expected<std::unique_ptr<DbSession>, ErrorChain> {
      std::lock_guard lock(mutex);
      alive.push_back(std::make_shared<std::atomic<bool>>(true));
      return std::make_unique<FakeSession>(++made, alive.back());
    };
  }
};

// A call without a deadline that matters here.
CallDeadline call() { return CallDeadline("test service", call_bound(std::nullopt)); }

PoolSettings settings(std::uint32_t max, int acquire_s = 5, int idle_s = 600) {
  return PoolSettings{max, std::chrono::seconds(acquire_s), std::chrono::seconds(idle_s), std::chrono::seconds(1800)};
}

TEST(ConnectionPool, ConnectsLazilyAndReusesIdleSessions) {
  Sessions s;
  ConnectionPool pool(settings(5), s.factory());
  EXPECT_EQ(s.made, 0u);
  std::uint64_t first = 0;
  {
    auto lease = pool.acquire(call());
    ASSERT_TRUE(lease);
    first = (*lease)->server_id();
  }
  auto again = pool.acquire(call());
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->server_id(), first);
  EXPECT_EQ(s.made, 1u);
}

TEST(ConnectionPool, ReplacesSessionsThatFailTheirCheckOrStoppedMidResult) {
  Sessions s;
  ConnectionPool pool(settings(2), s.factory());
  {
    auto lease = pool.acquire(call());
  }
  *s.alive[0] = false;  // the server dropped it while idle
  {
    auto lease = pool.acquire(call());
    ASSERT_TRUE(lease);
    EXPECT_EQ((*lease)->server_id(), 2u);
    ASSERT_TRUE((*lease)->start_query("SELECT 1", call()));  // left unread: closed, not reused
  }
  auto next = pool.acquire(call());
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)->server_id(), 3u);
  EXPECT_EQ(pool.size(), 1u);
}

TEST(ConnectionPool, ClosesSessionsIdleTooLong) {
  Sessions s;
  ConnectionPool pool(settings(2, 5, 0), s.factory());  // every idle session has expired
  {
    auto lease = pool.acquire(call());
  }
  auto next = pool.acquire(call());
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)->server_id(), 2u);
  EXPECT_EQ(pool.size(), 1u);
}

TEST(ConnectionPool, ServesWaitersInArrivalOrder) {
  Sessions s;
  ConnectionPool pool(settings(1), s.factory());
  auto held = pool.acquire(call());
  ASSERT_TRUE(held);
  std::mutex mutex;
  std::vector<int> order;
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < 4; ++i) {
    waiters.emplace_back([&, i] {
      auto lease = pool.acquire(call());
      ASSERT_TRUE(lease);
      std::lock_guard lock(mutex);
      order.push_back(static_cast<int>(i));
    });
    while (pool.waiting() != i + 1) std::this_thread::yield();  // one after the other
  }
  held = std::unexpected(ErrorChain("given back"));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
  EXPECT_EQ(s.made, 1u);
}

TEST(ConnectionPool, AFailedConnectFreesItsSlot) {
  std::atomic<int> calls{0};
  ConnectionPool pool(settings(1), [&](const CallDeadline&) -> std::expected<std::unique_ptr<DbSession>, ErrorChain> {
    if (++calls == 1) return std::unexpected(ErrorChain("connection refused"));
    return std::make_unique<FakeSession>(7, std::make_shared<std::atomic<bool>>(true));
  });
  auto refused = pool.acquire(call());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "connection refused");
  auto lease = pool.acquire(call());
  ASSERT_TRUE(lease);
  EXPECT_EQ((*lease)->server_id(), 7u);
}

TEST(ConnectionPool, AWaiterLeavesAtItsCallsDeadlineOrWhenItsTaskIsCancelled) {
  Sessions s;
  ConnectionPool pool(settings(1, 3600), s.factory());
  auto held = pool.acquire(call());
  ASSERT_TRUE(held);
  const CallDeadline short_call("test service",
                                WaitBound{"completing the call", "call-timeout", std::chrono::seconds(1)});
  auto late = pool.acquire(short_call);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().to_string(), "test service: timed out after 1 s completing the call (setting `call-timeout`)");

  TaskControl control;
  ASSERT_TRUE(control.start());
  std::thread waiter([&] {
    const CurrentTask current(control);
    EXPECT_THROW((void)pool.acquire(call()), TaskCancelled);
  });
  while (pool.waiting() != 1) std::this_thread::yield();
  control.cancel();
  waiter.join();
  EXPECT_EQ(pool.waiting(), 0u);
  held = std::unexpected(ErrorChain("given back"));
  EXPECT_TRUE(pool.acquire(call()));
}

}  // namespace
}  // namespace kvq::market_data
