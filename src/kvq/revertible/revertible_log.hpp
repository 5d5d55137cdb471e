#pragma once
// One change log: the records one transaction made, oldest first, behind a lock.
//
// A failed transaction hands its log and the state it changed to `revert`, which undoes
// the records newest first; a successful one simply drops the log. A log covers exactly
// one transaction and is never reused.
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "kvq/base/expects.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"
#include "kvq/revertible/made_in_place.hpp"
#include "kvq/revertible/revertible.hpp"

namespace kvq::revertible {

// A callable that appends one change record of type C to a log, directly or by wrapping
// it into its parent's change record first. Cheap to copy; several views may share one.
// One that fails leaves a record it was given whole with its caller, as a log and a
// view of a part do: the view that wrote then undoes its write with it.
// Copies share the callable: every view of a part copies its parent's recorder into its
// own, and a copy of the callable itself (which holds its parent's recorder and a key)
// would cost an allocation per view on the way down. A callable no larger than a
// pointer that copies as plain bytes (a log's own recorder) is held in place instead:
// every transaction makes views over its logs, and sharing would cost it an allocation
// and counted references for each.
template <class C>
class ChangeRecorder {
 public:
  ChangeRecorder() = default;
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, ChangeRecorder> && std::is_invocable_v<const F&, C &&>)
  ChangeRecorder(F record) {
    if constexpr (kHeldInPlace<F>) {
      ::new (static_cast<void*>(in_place_)) F(std::move(record));
      call_in_place_ = [](const void* held, C&& change) {
        (*std::launder(static_cast<const F*>(held)))(std::move(change));
      };
      if constexpr (std::is_invocable_v<const F&, const ErasedMaker<C>&>) {
        make_in_place_ = [](const void* held, const ErasedMaker<C>& make) {
          (*std::launder(static_cast<const F*>(held)))(make);
        };
      }
    } else {
      record_ = std::make_shared<const Callable<F>>(std::move(record));
    }
  }

  // An empty recorder throws `std::bad_function_call`.
  void operator()(C&& change) const {
    if (call_in_place_ != nullptr) return call_in_place_(in_place_, std::move(change));
    if (!record_) throw std::bad_function_call();
    record_->call(std::move(change));
  }
  // The change `made` makes. A callable held in place that takes makers (a log's own
  // recorder) makes it where it keeps it; any other takes it made. Made in the log, the
  // records of a swap crossing ten ticks (its pool's and its owner's wallet's) cost it
  // 178 instructions fewer than made aside and moved in (callgrind: 14,413 against 14,591).
  template <class Make>
  void operator()(const MadeInPlace<C, Make>& made) const {
    if (make_in_place_ == nullptr) return (*this)(C(made));
    make_in_place_(in_place_, ErasedMaker<C>{&made, [](const void* maker) -> C {
                                               return *static_cast<const MadeInPlace<C, Make>*>(maker);
                                             }});
  }

 private:
  template <class F>
  static constexpr bool kHeldInPlace = sizeof(F) <= sizeof(void*) && alignof(F) <= alignof(void*) &&
                                       std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>;

  struct CallableBase {
    virtual ~CallableBase() = default;
    virtual void call(C&& change) const = 0;
  };
  template <class F>
  struct Callable final : CallableBase {
    explicit Callable(F f) : record(std::move(f)) {}
    void call(C&& change) const override { record(std::move(change)); }
    F record;
  };

  alignas(void*) std::byte in_place_[sizeof(void*)]{};  // a callable held in place
  void (*call_in_place_)(const void*, C&&) = nullptr;
  void (*make_in_place_)(const void*, const ErasedMaker<C>&) = nullptr;  // none: it takes records made
  std::shared_ptr<const CallableBase> record_;
};

template <class C>
class RevertibleLog {
 public:
  RevertibleLog() = default;
  RevertibleLog(const RevertibleLog&) = delete;
  RevertibleLog& operator=(const RevertibleLog&) = delete;

  // Appends one record.
  void push(C&& change) { append(std::move(change)); }

  // Appends to one log; only the log makes one, so a view over this type records
  // nowhere else. Given a record's maker, it makes the record in the log's own storage,
  // after the room for it: a record the log refuses is never made, and what its maker
  // would have taken stays with the caller.
  class Recorder {
   public:
    void operator()(C&& change) const { log_->append(std::move(change)); }
    template <class Make>
    void operator()(const MadeInPlace<C, Make>& made) const {
      log_->append(made);
    }
    void operator()(const ErasedMaker<C>& make) const { log_->append(MadeInPlace<C, ErasedMaker<C>>{make}); }

   private:
    friend class RevertibleLog;
    explicit Recorder(RevertibleLog* log) : log_(log) {}
    RevertibleLog* log_;
  };

  // A recorder appending to this log; the log must outlive it.
  Recorder recorder() { return Recorder(this); }

  std::size_t size() const {
    expect_not_making();
    std::lock_guard lock(mutex_);
    return records_.size();
  }
  bool empty() const { return size() == 0; }

  // Undoes every record on `target`, newest first, consuming the log. A poisoned log
  // undoes the records it holds all the same, then stops the run: the changes of the
  // record whose making stopped have no record, so `target` is not known to be whole.
  template <class T>
  void revert(T& target) && {
    Records records = std::exchange(records_, {});
    while (!records.empty()) {
      revertible::revert(target, std::move(records.back()));
      records.pop_back();
    }
    if (poisoned_) panic(stop_text::kPoisonedLog);
  }

 private:
  // `record`: the record, or what makes it. The record is made while the lock is held,
  // so what makes it must not use this log (see `MadeInPlace`).
  template <class Record>
  void append(Record&& record) {
    expect_not_making();
    std::lock_guard lock(mutex_);
    if (poisoned_) panic(stop_text::kPoisonedLog);
    try {
      // Room made before the record is: a making that stops then leaves the records
      // before it where they were, to be undone, rather than half moved to new room.
      if (records_.size() == records_.capacity()) records_.reserve(2 * records_.capacity());
      const Making making(making_);
      records_.emplace_back(std::forward<Record>(record));
    } catch (...) {
      // A holder that stopped while holding the lock leaves the log unusable, as a
      // half-recorded transaction could not be undone exactly.
      poisoned_ = true;
      throw;
    }
  }

  // Called before taking the lock: a thread that takes it again while it makes a record
  // under it would wait for itself for ever, so checked builds stop the run instead.
  void expect_not_making() const {
    if constexpr (kPreconditionsChecked) {
      if (making_.load(std::memory_order_relaxed) == std::this_thread::get_id()) panic(kRecordWhileMaking);
    }
  }

  // Notes, in checked builds, the thread that makes a record under the lock, for as long
  // as it makes it. Only that thread compares the note with itself, so it needs no order.
  class Making {
   public:
    explicit Making(std::atomic<std::thread::id>& making) : making_(making) {
      if constexpr (kPreconditionsChecked) making_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    Making(const Making&) = delete;
    Making& operator=(const Making&) = delete;
    ~Making() {
      if constexpr (kPreconditionsChecked) making_.store(std::thread::id(), std::memory_order_relaxed);
    }

   private:
    std::atomic<std::thread::id>& making_;
  };

  static constexpr const char* kRecordWhileMaking =
      "a change record's maker used the change log that is making the record: a maker must not record";

  // The first few records are kept in the log itself: most transactions write only a
  // few (a swap: its pool's record and its owner's holdings), and a log is made
  // for every transaction, so a heap block for them would cost each one an allocation.
  static constexpr std::size_t kFirstRecords = 4;
  using Records = boost::container::small_vector<C, kFirstRecords>;

  mutable std::mutex mutex_;
  Records records_;
  bool poisoned_ = false;
  std::atomic<std::thread::id> making_;  // checked builds: the thread making a record under the lock
};

}  // namespace kvq::revertible
