#pragma once
// A boxed change record of any type, with its type identity. One protocol-state log
// holds the records of every protocol this way; each state type takes out only records
// of its own change type.
//
// A change type names itself for the stop text:
//   struct PoolChange { static constexpr std::string_view kTypeName = "pool::PoolChange"; ... };
#include <fmt/format.h>

#include <memory>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/revertible/detail/stop_texts.hpp"

namespace kvq::revertible {

template <class C>
concept NamedChange = requires {
  { C::kTypeName } -> std::convertible_to<std::string_view>;
};

class AnyChange {
 public:
  // The record is moved (or copied) once, into its box.
  template <class C>
    requires NamedChange<std::remove_cvref_t<C>>
  explicit AnyChange(C&& change) : box_(std::make_unique<Box<std::remove_cvref_t<C>>>(std::forward<C>(change))) {}

  const std::type_info& type() const { return box_->type(); }

  template <class C>
  bool holds() const {
    return box_ && box_->type() == typeid(C);
  }

  // Takes the record out as C. A record of another type reached the wrong state: a
  // broken invariant, so the run stops naming the expected type.
  template <NamedChange C>
  C take() && {
    if (!holds<C>()) {
      box_.reset();
      panic(fmt::format(fmt::runtime(stop_text::kWrongChangeType), C::kTypeName));
    }
    C change = std::move(static_cast<Box<C>&>(*box_).value);
    box_.reset();
    return change;
  }

 private:
  struct BoxBase {
    virtual ~BoxBase() = default;
    virtual const std::type_info& type() const = 0;
  };
  template <class C>
  struct Box final : BoxBase {
    template <class A>
    explicit Box(A&& c) : value(std::forward<A>(c)) {}
    const std::type_info& type() const override { return typeid(C); }
    C value;
  };

  std::unique_ptr<BoxBase> box_;
};

}  // namespace kvq::revertible
