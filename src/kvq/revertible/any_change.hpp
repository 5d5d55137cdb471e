#pragma once
// A change record of any type, with its type identity. One protocol-state log holds the
// records of every protocol this way; each state type takes out only records of its own
// change type.
//
// A change type names itself for the stop text:
//   struct PoolChange { static constexpr std::string_view kTypeName = "pool::PoolChange"; ... };
#include <fmt/format.h>

#include <cstddef>
#include <new>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"
#include "kvq/revertible/made_in_place.hpp"

namespace kvq::revertible {

template <class C>
concept NamedChange = requires {
  { C::kTypeName } -> std::convertible_to<std::string_view>;
};

class AnyChange {
 public:
  // The record is moved (or copied) once, into the change. A record of a few words (a
  // pool request's record, which holds its buffers by pointer) is kept in the change
  // itself: every request makes one, and a heap block for it would cost each request an
  // allocation and a release. A larger one is kept on the heap.
  template <class C>
    requires NamedChange<std::remove_cvref_t<C>>
  explicit AnyChange(C&& change) : ops_(&kOps<std::remove_cvref_t<C>>) {
    using T = std::remove_cvref_t<C>;
    if constexpr (kInPlace<T>) {
      ::new (static_cast<void*>(storage_)) T(std::forward<C>(change));
    } else {
      ::new (static_cast<void*>(storage_)) T*(new T(std::forward<C>(change)));
    }
  }
  // The record `made` makes, made in the change itself; for a record small enough to be
  // kept there, so that making it allocates nothing.
  template <NamedChange T, class F>
  explicit AnyChange(const MadeInPlace<T, F>& made) : ops_(&kOps<T>) {
    static_assert(kInPlace<T>, "a record made in place is kept in the change");
    ::new (static_cast<void*>(storage_)) T(made);
  }
  AnyChange(AnyChange&& other) noexcept : ops_(std::exchange(other.ops_, nullptr)) {
    if (ops_ != nullptr) ops_->relocate(storage_, other.storage_);
  }
  AnyChange& operator=(AnyChange&& other) noexcept {
    if (this == &other) return *this;
    reset();
    ops_ = std::exchange(other.ops_, nullptr);
    if (ops_ != nullptr) ops_->relocate(storage_, other.storage_);
    return *this;
  }
  AnyChange(const AnyChange&) = delete;
  AnyChange& operator=(const AnyChange&) = delete;
  ~AnyChange() { reset(); }

  const std::type_info& type() const { return ops_->type(); }

  template <class C>
  bool holds() const {
    return ops_ != nullptr && ops_->type() == typeid(C);
  }

  // Takes the record out as C. A record of another type reached the wrong state: a
  // broken invariant, so the run stops naming the expected type.
  template <NamedChange C>
  C take() && {
    if (!holds<C>()) {
      reset();
      panic(fmt::format(fmt::runtime(stop_text::kWrongChangeType), C::kTypeName));
    }
    C change = std::move(*held<C>());
    reset();
    return change;
  }

 private:
  static constexpr std::size_t kInPlaceBytes = 64;

  template <class T>
  static constexpr bool kInPlace =
      sizeof(T) <= kInPlaceBytes && alignof(T) <= alignof(std::max_align_t) && std::is_nothrow_move_constructible_v<T>;

  // What the change needs to know of the record's type: its identity, how it moves to
  // another change's storage (leaving none behind), and how it ends.
  struct Ops {
    const std::type_info& (*type)() noexcept;
    void (*relocate)(std::byte* to, std::byte* from) noexcept;
    void (*destroy)(std::byte* storage) noexcept;
  };

  template <class T>
  static T* held_at(std::byte* storage) {
    if constexpr (kInPlace<T>) {
      return std::launder(reinterpret_cast<T*>(storage));
    } else {
      return *std::launder(reinterpret_cast<T**>(storage));
    }
  }

  template <class T>
  static constexpr Ops kOps{
      [] noexcept -> const std::type_info& { return typeid(T); },
      [](std::byte* to, std::byte* from) noexcept {
        if constexpr (kInPlace<T>) {
          T* source = held_at<T>(from);
          ::new (static_cast<void*>(to)) T(std::move(*source));
          source->~T();
        } else {
          ::new (static_cast<void*>(to)) T*(held_at<T>(from));
        }
      },
      [](std::byte* storage) noexcept {
        if constexpr (kInPlace<T>) {
          held_at<T>(storage)->~T();
        } else {
          delete held_at<T>(storage);
        }
      },
  };

  template <class T>
  T* held() {
    return held_at<T>(storage_);
  }

  void reset() noexcept {
    if (ops_ != nullptr) std::exchange(ops_, nullptr)->destroy(storage_);
  }

  const Ops* ops_ = nullptr;  // none once moved from or taken
  alignas(std::max_align_t) std::byte storage_[kInPlaceBytes];
};

}  // namespace kvq::revertible
