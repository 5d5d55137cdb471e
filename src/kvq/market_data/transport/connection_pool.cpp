#include "kvq/market_data/transport/connection_pool.hpp"

#include <algorithm>
#include <optional>

#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {

using Clock = std::chrono::steady_clock;

struct ConnectionPoolState {
  struct Idle {
    std::unique_ptr<DbSession> session;
    Clock::time_point born, since;
  };
  PoolSettings settings;
  SessionFactory factory;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Idle> idle;
  std::deque<std::uint64_t> waiters;  // tickets, first come first served
  std::uint64_t next_ticket = 0;
  std::uint32_t open = 0;  // lent + idle + being connected

  bool expired(const Idle& s, Clock::time_point now) const {
    return now - s.since >= settings.idle_timeout || now - s.born >= settings.max_lifetime;
  }
  // Called with the lock held: a session or a slot has become free.
  void release_slot() {
    --open;
    changed.notify_all();
  }
};

PoolLease::~PoolLease() {
  if (!session_ || !pool_) return;
  const auto now = Clock::now();
  if (!session_->idle() || now - born_ >= pool_->settings.max_lifetime) {
    session_.reset();  // closed outside the lock
    std::lock_guard lock(pool_->mutex);
    pool_->release_slot();
    return;
  }
  std::lock_guard lock(pool_->mutex);
  pool_->idle.push_back(ConnectionPoolState::Idle{std::move(session_), born_, now});
  pool_->changed.notify_all();
}

ConnectionPool::ConnectionPool(PoolSettings settings, SessionFactory factory)
    : state_(std::make_shared<ConnectionPoolState>()) {
  state_->settings = settings;
  state_->factory = std::move(factory);
}

ConnectionPool::~ConnectionPool() = default;

const PoolSettings& ConnectionPool::settings() const { return state_->settings; }

std::uint32_t ConnectionPool::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->open;
}

std::size_t ConnectionPool::waiting() const {
  std::lock_guard lock(state_->mutex);
  return state_->waiters.size();
}

namespace {

// One caller's place in the pool's queue, first come first served, under the pool's
// lock but while it connects or checks a session. A cancelled task leaves the work
// done without the lock by throwing, giving back its slot and its place on the way
// out.
class QueuePlace {
 public:
  QueuePlace(ConnectionPoolState& pool, std::unique_lock<std::mutex>& lock)
      : pool_(pool), lock_(lock), ticket_(pool.next_ticket++) {
    pool_.waiters.push_back(ticket_);
  }
  bool first() const { return pool_.waiters.front() == ticket_; }
  void leave() {
    if (auto at = std::find(pool_.waiters.begin(), pool_.waiters.end(), ticket_); at != pool_.waiters.end())
      pool_.waiters.erase(at);
    pool_.changed.notify_all();
  }
  template <class Work>
  auto unlocked(Work&& work) {
    lock_.unlock();
    try {
      return work();
    } catch (...) {
      lock_.lock();
      pool_.release_slot();
      leave();
      throw;
    }
  }

 private:
  ConnectionPoolState& pool_;
  std::unique_lock<std::mutex>& lock_;
  std::uint64_t ticket_;
};

// The first idle session, handed to the caller whose turn it is when it is neither
// too old nor too long idle and answers its round trip; otherwise closed, its slot
// given back.
std::optional<ConnectionPoolState::Idle> checked_idle(ConnectionPoolState& s, QueuePlace& place,
                                                      std::unique_lock<std::mutex>& lock, const CallDeadline& call) {
  ConnectionPoolState::Idle candidate = std::move(s.idle.front());
  s.idle.pop_front();
  const bool stale = s.expired(candidate, Clock::now());
  const bool usable = place.unlocked([&] { return !stale && candidate.session->ping(call); });
  if (usable) {
    lock.lock();
    place.leave();
    return candidate;
  }
  candidate.session.reset();  // closed without the lock
  lock.lock();
  s.release_slot();
  return std::nullopt;
}

// A new session in a slot of the pool, for the caller whose turn it is.
std::expected<std::unique_ptr<DbSession>, ErrorChain> opened_session(ConnectionPoolState& s, QueuePlace& place,
                                                                     std::unique_lock<std::mutex>& lock,
                                                                     const CallDeadline& call) {
  ++s.open;
  place.leave();
  auto session = place.unlocked([&] { return s.factory(call); });
  if (!session) {
    lock.lock();
    s.release_slot();
  }
  return session;
}

// Waits for a change of the pool, in slices so that a cancelled task notices soon:
// the caller's failure once `deadline` passed.
std::optional<ErrorChain> wait_for_turn(ConnectionPoolState& s, QueuePlace& place, std::unique_lock<std::mutex>& lock,
                                        Clock::time_point deadline, const CallDeadline& call) {
  if (current_task_cancelled()) {
    place.leave();
    throw TaskCancelled();
  }
  s.changed.wait_until(lock, std::min(deadline, Clock::now() + kCancelPoll));
  if (Clock::now() < deadline) return std::nullopt;
  place.leave();
  if (call.passed()) return call.error();
  return ErrorChain("pool timed out while waiting for an open connection");
}

}  // namespace

std::expected<PoolLease, ErrorChain> ConnectionPool::acquire(const CallDeadline& call) {
  ConnectionPoolState& s = *state_;
  const auto deadline = std::min(Clock::now() + s.settings.acquire_timeout, call.at());
  std::unique_lock lock(s.mutex);
  QueuePlace place(s, lock);
  for (;;) {
    if (place.first() && !s.idle.empty()) {
      if (auto idle = checked_idle(s, place, lock, call))
        return PoolLease(state_, std::move(idle->session), idle->born);
      continue;
    }
    if (place.first() && s.open < s.settings.max_connections) {
      auto session = opened_session(s, place, lock, call);
      if (!session) return std::unexpected(std::move(session.error()));
      return PoolLease(state_, std::move(*session), Clock::now());
    }
    if (auto failed = wait_for_turn(s, place, lock, deadline, call)) return std::unexpected(std::move(*failed));
  }
}

}  // namespace kvq::market_data
