#pragma once
// The borrow state of an instance: one call may change the native value only while no
// other call uses it. Re-entrant calls that conflict fail with RuntimeError.
#include "py_error.hpp"

namespace kvq::py {

// -1: one exclusive borrow; n > 0: n shared borrows.
using BorrowState = Py_ssize_t;

// Shared use of a value for one call.
template <class T>
class Borrowed {
 public:
  Borrowed(BorrowState& state, const T& value) : state_(state), value_(value) {
    if (state_ < 0) raise_runtime_error("Already mutably borrowed");
    ++state_;
  }
  Borrowed(const Borrowed&) = delete;
  Borrowed& operator=(const Borrowed&) = delete;
  ~Borrowed() { --state_; }
  const T& operator*() const { return value_; }
  const T* operator->() const { return &value_; }

 private:
  BorrowState& state_;
  const T& value_;
};

// Exclusive use of a value for one call.
template <class T>
class BorrowedMut {
 public:
  BorrowedMut(BorrowState& state, T& value) : state_(state), value_(value) {
    if (state_ != 0) raise_runtime_error("Already borrowed");
    state_ = -1;
  }
  BorrowedMut(const BorrowedMut&) = delete;
  BorrowedMut& operator=(const BorrowedMut&) = delete;
  ~BorrowedMut() { state_ = 0; }
  T& operator*() const { return value_; }
  T* operator->() const { return &value_; }

 private:
  BorrowState& state_;
  T& value_;
};

}  // namespace kvq::py
