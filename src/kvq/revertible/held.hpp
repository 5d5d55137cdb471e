#pragma once
// Storage for a value kept inside a change record. Small values sit inline; large ones
// (whole wallets, position tokens) go to the heap so that every record in a change log
// stays a few words wide and appending stays cheap.
//
// The value is taken by reference and moved only once its room is made: a view keeps
// the old value of a write this way before it writes, so that memory running out leaves
// the value where it was rather than lost half-way into a record.
#include <memory>
#include <utility>

namespace kvq::revertible {

inline constexpr std::size_t kInlineHeldBytes = 64;

template <class T>
class Held {
 public:
  explicit Held(T&& value) : value_(store(std::move(value))) {}

  T& get() {
    if constexpr (kInline) {
      return value_;
    } else {
      return *value_;
    }
  }

  T take() && { return std::move(get()); }

 private:
  static constexpr bool kInline = sizeof(T) <= kInlineHeldBytes;

  static auto store(T&& value) {
    if constexpr (kInline) {
      return T(std::move(value));
    } else {
      return std::make_unique<T>(std::move(value));
    }
  }

  std::conditional_t<kInline, T, std::unique_ptr<T>> value_;
};

}  // namespace kvq::revertible
