#pragma once
// Owning handle on a Python object: the only place where the binding layer counts
// references by hand. Everything else holds `Ref`s and lets them release.
#include <utility>

#include "kvq/base/expects.hpp"
#include "thread_lock_state.hpp"

namespace kvq::py {

class Ref {
 public:
  Ref() noexcept = default;
  // Takes over a new reference (may be null).
  static Ref steal(PyObject* object) noexcept { return Ref(object); }
  // Adds a reference to a borrowed object (may be null).
  static Ref borrow(PyObject* object) noexcept {
    Py_XINCREF(object);
    return Ref(object);
  }

  Ref(const Ref& other) noexcept : object_(other.object_) { Py_XINCREF(object_); }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // Drops the object held before, which may run its finaliser (see the destructor).
  Ref& operator=(Ref other) {
    std::swap(object_, other.object_);
    return *this;
  }
  // Counting down may free the object and run Python code (a finaliser, a file's flush),
  // where the interpreter may end the thread by unwinding it: the unwind passes here.
  // Counts down only under the lock: a thread the interpreter ended inside a call into
  // Python (see gil.hpp) unwinds through its handles without it, and leaves the object;
  // checked builds stop a thread that leaves one while the interpreter runs on, a leak.
  ~Ref() noexcept(false) {
    if (object_ == nullptr) return;
    if (holds_interpreter_lock()) {
      Py_DECREF(object_);
      return;
    }
    KVQ_EXPECTS(interpreter_is_ending());
  }

  PyObject* get() const noexcept { return object_; }
  // Hands the reference to the caller (for returning to the interpreter).
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // For a garbage-collector traversal: visits the object, if any.
  int visit(visitproc visitor, void* arg) const { return object_ != nullptr ? visitor(object_, arg) : 0; }

 private:
  explicit Ref(PyObject* object) noexcept : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace kvq::py
