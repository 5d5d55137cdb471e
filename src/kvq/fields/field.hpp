#pragma once
// A field object names one observable quantity of a family (a global clock value,
// a pool metric, an agent's holding ...). Fields are immutable once made and are
// shared through `DynField`, so a map key and every copy of a simulation field
// refer to one object.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "kvq/core/siphash.hpp"
#include "kvq/serial/read_context.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::fields {

class Field {
 public:
  virtual ~Field() = default;

  // The family's debug form, for example `CurrentTime`.
  virtual std::string debug_text() const = 0;
  virtual std::unique_ptr<Field> clone() const = 0;
  // The body of the tagged form {tag: body}.
  virtual serial::Value write_body(const serial::WriteContext& w) const = 0;
  // True only for an object of the same concrete type with an equal value.
  virtual bool equals(const Field& other) const = 0;
  // Equal values feed equal input.
  virtual void hash(core::SipHasher13& hasher) const = 0;
  virtual std::string_view type_tag() const = 0;
  // The label of the one position the field reads (an agent's labelled position in a
  // protocol); none for any other field. Asked only when reading the field failed.
  virtual std::optional<std::string_view> labelled_position() const { return std::nullopt; }

  // Downcasting by exact concrete type.
  template <class T>
  const T* as() const noexcept {
    return typeid(*this) == typeid(T) ? static_cast<const T*>(this) : nullptr;
  }
  template <class T>
  bool is() const noexcept {
    return typeid(*this) == typeid(T);
  }
};

// Shared, immutable handle to a field object; the count is atomic, so handles
// may cross threads. Equality and hashing are those of the object.
class DynField {
 public:
  explicit DynField(std::shared_ptr<const Field> field) : field_(std::move(field)) {}
  template <class T, class... Args>
  static DynField make(Args&&... args) {
    return DynField(std::make_shared<const T>(std::forward<Args>(args)...));
  }

  const Field& get() const noexcept { return *field_; }
  const Field* operator->() const noexcept { return field_.get(); }
  const Field& operator*() const noexcept { return *field_; }
  bool same_object(const DynField& other) const noexcept { return field_ == other.field_; }

  // One object is equal to itself (fields hold no NaN), which settles the common case
  // of a field kept and handed back at every observation without a virtual call.
  friend bool operator==(const DynField& a, const DynField& b) {
    return a.field_ == b.field_ || a.field_->equals(*b.field_);
  }

 private:
  std::shared_ptr<const Field> field_;
};

// Field families whose equality is that of a comparable value type (an enum, a
// small struct): equality, cloning and the type check come from here.
template <class Self>
class FieldOf : public Field {
 public:
  std::unique_ptr<Field> clone() const override { return std::make_unique<Self>(static_cast<const Self&>(*this)); }
  bool equals(const Field& other) const override {
    const Self* o = other.as<Self>();
    return o != nullptr && static_cast<const Self&>(*this) == *o;
  }
};

}  // namespace kvq::fields
