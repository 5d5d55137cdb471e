#include "kvq/market_data/transport/connection_pool.hpp"

#include <algorithm>

#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {

using Clock = std::chrono::steady_clock;

struct PoolLease::State {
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
  pool_->idle.push_back(State::Idle{std::move(session_), born_, now});
  pool_->changed.notify_all();
}

ConnectionPool::ConnectionPool(PoolSettings settings, SessionFactory factory)
    : state_(std::make_shared<PoolLease::State>()) {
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

std::expected<PoolLease, ErrorChain> ConnectionPool::acquire(const CallDeadline& call) {
  auto& s = *state_;
  const auto deadline = std::min(Clock::now() + s.settings.acquire_timeout, call.at());
  std::unique_lock lock(s.mutex);
  const std::uint64_t ticket = s.next_ticket++;
  s.waiters.push_back(ticket);
  auto leave_queue = [&] {
    if (auto at = std::find(s.waiters.begin(), s.waiters.end(), ticket); at != s.waiters.end()) s.waiters.erase(at);
    s.changed.notify_all();
  };
  // Connecting and the round trip run without the lock; a cancelled task leaves them
  // by throwing, giving back its slot and its place in the queue on the way out.
  auto unlocked = [&](auto&& work) {
    lock.unlock();
    try {
      return work();
    } catch (...) {
      lock.lock();
      s.release_slot();
      leave_queue();
      throw;
    }
  };
  for (;;) {
    const bool my_turn = s.waiters.front() == ticket;
    if (my_turn && !s.idle.empty()) {
      PoolLease::State::Idle candidate = std::move(s.idle.front());
      s.idle.pop_front();
      const bool stale = s.expired(candidate, Clock::now());
      const bool usable = unlocked([&] { return !stale && candidate.session->ping(call); });
      if (usable) {
        lock.lock();
        leave_queue();
        return PoolLease(state_, std::move(candidate.session), candidate.born);
      }
      candidate.session.reset();  // broken or expired: closed, its slot reused
      lock.lock();
      s.release_slot();
      continue;
    }
    if (my_turn && s.open < s.settings.max_connections) {
      ++s.open;
      leave_queue();
      auto session = unlocked([&] { return s.factory(call); });
      if (!session) {
        lock.lock();
        s.release_slot();
        return std::unexpected(std::move(session.error()));
      }
      return PoolLease(state_, std::move(*session), Clock::now());
    }
    if (current_task_cancelled()) {
      leave_queue();
      throw TaskCancelled();
    }
    // In slices, so that a cancelled task notices soon.
    s.changed.wait_until(lock, std::min(deadline, Clock::now() + kCancelPoll));
    if (Clock::now() >= deadline) {
      leave_queue();
      if (call.passed()) return std::unexpected(call.error());
      return std::unexpected(ErrorChain("pool timed out while waiting for an open connection"));
    }
  }
}

}  // namespace kvq::market_data
