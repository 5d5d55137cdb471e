#pragma once
// A vector whose elements hold Python references. std::vector's clear and destructor
// are noexcept, and dropping a reference may run Python code where the interpreter ends
// the thread by unwinding it (ref.hpp): this one destroys its elements one by one in
// frames of its own, which the unwind passes.
#include <utility>
#include <vector>

namespace kvq::py {

template <class T>
class RefVector : public std::vector<T> {
 public:
  using std::vector<T>::vector;
  RefVector() = default;
  RefVector(const RefVector&) = default;
  RefVector(RefVector&&) noexcept = default;
  // Emptied first, so that the vector's own assignment drops nothing.
  RefVector& operator=(const RefVector& other) {
    if (this != &other) {
      clear();
      std::vector<T>::operator=(other);
    }
    return *this;
  }
  RefVector& operator=(RefVector&& other) {
    if (this != &other) {
      clear();
      std::vector<T>::operator=(std::move(other));
    }
    return *this;
  }
  ~RefVector() noexcept(false) { clear(); }

  // Last first, as the vector's own clear.
  void clear() {
    while (!this->empty()) {
      [[maybe_unused]] const T last = std::move(this->back());
      this->pop_back();
    }
  }
};

}  // namespace kvq::py
