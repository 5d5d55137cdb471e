#pragma once
// A small pool of database sessions: at most `max_connections` open at once, made
// lazily on demand, checked with a round trip before each hand-out, closed when idle
// too long or too old, and handed to waiters in their order of arrival. A waiter that
// gets nothing within the acquire time-out, or by its call's deadline, fails; one
// whose task is cancelled leaves the queue (TaskCancelled).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/db_session.hpp"

namespace kvq::market_data {

struct PoolSettings {
  std::uint32_t max_connections = 5;
  std::chrono::seconds acquire_timeout{30};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds max_lifetime{1800};
};

using SessionFactory = std::function<std::expected<std::unique_ptr<DbSession>, ErrorChain>(const CallDeadline&)>;

class ConnectionPool;
// What a pool's leases share with it: its settings, sessions and queue.
struct ConnectionPoolState;

// A session lent by the pool; it goes back when the lease ends (or is closed, when
// it was left in the middle of a result).
class PoolLease {
 public:
  PoolLease(PoolLease&&) noexcept = default;
  PoolLease& operator=(PoolLease&&) noexcept = default;
  PoolLease(const PoolLease&) = delete;
  PoolLease& operator=(const PoolLease&) = delete;
  ~PoolLease();
  DbSession& operator*() const { return *session_; }
  DbSession* operator->() const { return session_.get(); }

 private:
  friend class ConnectionPool;
  PoolLease(std::shared_ptr<ConnectionPoolState> pool, std::unique_ptr<DbSession> session,
            std::chrono::steady_clock::time_point born)
      : pool_(std::move(pool)), session_(std::move(session)), born_(born) {}
  std::shared_ptr<ConnectionPoolState> pool_;
  std::unique_ptr<DbSession> session_;
  std::chrono::steady_clock::time_point born_;
};

class ConnectionPool {
 public:
  ConnectionPool(PoolSettings settings, SessionFactory factory);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // A session for `call`: an idle one that answers its round trip, or a new one.
  std::expected<PoolLease, ErrorChain> acquire(const CallDeadline& call);
  const PoolSettings& settings() const;
  // Sessions open now (lent and idle).
  std::uint32_t size() const;
  // Callers waiting for a session now.
  std::size_t waiting() const;

 private:
  std::shared_ptr<ConnectionPoolState> state_;
};

}  // namespace kvq::market_data
