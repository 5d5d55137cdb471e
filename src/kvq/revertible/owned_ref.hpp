#pragma once
// Owned references: engine values lent to Python for the duration of one call.
//
// `lend(value)` makes a cell and returns the engine's guard with a first reference. The
// references may be copied and kept by Python; once the engine releases the guard (after
// the call) the cell is poisoned and every further read or write stops the run instead of
// touching a value that may have moved or gone.
//
//   auto [guard, ref] = lend(state);
//   call_python(ref);        // ref.read() / ref.write() inside
//   guard.release();         // stops the run if Python still holds a read or write guard
#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"

namespace kvq::revertible {

namespace detail {
struct RefCell {
  explicit RefCell(void* v) : value(v) {}
  std::shared_mutex lock;
  void* value;  // never owned by the cell
  std::atomic<bool> poisoned{false};
};
}  // namespace detail

// The owner's handle on one cell; exactly one per cell.
class OwnedRefGuard {
 public:
  explicit OwnedRefGuard(std::shared_ptr<detail::RefCell> cell) : cell_(std::move(cell)) {}
  OwnedRefGuard(OwnedRefGuard&&) noexcept = default;
  OwnedRefGuard& operator=(OwnedRefGuard&& other) noexcept;
  ~OwnedRefGuard();

  // Ends the lifetime of every reference to the cell. Stops the run with "Guard dropped
  // while reference was in use" if a read or write guard is outstanding.
  void release();

 private:
  std::shared_ptr<detail::RefCell> cell_;
};

// Access to the lent value while the lock is held: shared (`ReadGuard`, a const value) or
// exclusive (`WriteGuard`). Releasing the guard releases the lock.
template <class T, class Lock>
class AccessGuard {
 public:
  explicit AccessGuard(std::shared_ptr<detail::RefCell> cell) : cell_(std::move(cell)), lock_(cell_->lock) {
    if (cell_->poisoned.load()) {
      lock_.unlock();
      panic(stop_text::kPoisonedReference);
    }
  }
  T& operator*() const { return *static_cast<T*>(cell_->value); }
  T* operator->() const { return static_cast<T*>(cell_->value); }

 private:
  std::shared_ptr<detail::RefCell> cell_;
  Lock lock_;
};

template <class T>
using ReadGuard = AccessGuard<const T, std::shared_lock<std::shared_mutex>>;
template <class T>
using WriteGuard = AccessGuard<T, std::unique_lock<std::shared_mutex>>;

// Shared access to a lent value. Copies refer to the same cell.
template <class T>
class OwnedRef {
 public:
  explicit OwnedRef(std::shared_ptr<detail::RefCell> cell) : cell_(std::move(cell)) {}
  // Waits while a write guard is held; stops the run once the guard has been released.
  ReadGuard<T> read() const { return ReadGuard<T>(cell_); }

 protected:
  std::shared_ptr<detail::RefCell> cell_;
};

// Shared or exclusive access to a lent value.
template <class T>
class OwnedRefMut : public OwnedRef<T> {
 public:
  using OwnedRef<T>::OwnedRef;
  WriteGuard<T> write() const { return WriteGuard<T>(this->cell_); }
};

template <class T>
std::pair<OwnedRefGuard, OwnedRef<T>> lend(const T& value) {
  auto cell = std::make_shared<detail::RefCell>(const_cast<T*>(&value));
  return {OwnedRefGuard(cell), OwnedRef<T>(cell)};
}

template <class T>
std::pair<OwnedRefGuard, OwnedRefMut<T>> lend_mut(T& value) {
  auto cell = std::make_shared<detail::RefCell>(&value);
  return {OwnedRefGuard(cell), OwnedRefMut<T>(cell)};
}

}  // namespace kvq::revertible
