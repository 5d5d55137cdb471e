#pragma once
// One change log: the records one transaction made, oldest first, behind a lock.
//
// A failed transaction hands its log and the state it changed to `revert`, which undoes
// the records newest first; a successful one simply drops the log. A log covers exactly
// one transaction and is never reused.
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"
#include "kvq/revertible/revertible.hpp"

namespace kvq::revertible {

// A callable that appends one change record of type C to a log, directly or by wrapping
// it into its parent's change record first. Cheap to copy; several views may share one.
template <class C>
class ChangeRecorder {
 public:
  ChangeRecorder() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ChangeRecorder> && std::is_invocable_v<const F&, C &&>)
  ChangeRecorder(F record) : record_(std::move(record)) {}

  void operator()(C&& change) const { record_(std::move(change)); }

 private:
  std::function<void(C&&)> record_;
};

template <class C>
class RevertibleLog {
 public:
  RevertibleLog() = default;
  RevertibleLog(const RevertibleLog&) = delete;
  RevertibleLog& operator=(const RevertibleLog&) = delete;

  // Appends one record.
  void push(C&& change) {
    std::lock_guard lock(mutex_);
    if (poisoned_) panic(stop_text::kPoisonedLog);
    try {
      records_.push_back(std::move(change));
    } catch (...) {
      // A holder that stopped while holding the lock leaves the log unusable, as a
      // half-recorded transaction could not be undone exactly.
      poisoned_ = true;
      throw;
    }
  }

  // A recorder appending to this log; the log must outlive it.
  auto recorder() {
    return [this](C&& change) { push(std::move(change)); };
  }

  std::size_t size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
  }
  bool empty() const { return size() == 0; }

  // Undoes every record on `target`, newest first, consuming the log.
  template <class T>
  void revert(T& target) && {
    if (poisoned_) panic(stop_text::kPoisonedLog);
    std::vector<C> records = std::exchange(records_, {});
    while (!records.empty()) {
      revertible::revert(target, std::move(records.back()));
      records.pop_back();
    }
  }

 private:
  mutable std::mutex mutex_;
  std::vector<C> records_;
  bool poisoned_ = false;
};

}  // namespace kvq::revertible
