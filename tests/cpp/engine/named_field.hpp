#pragma once
// A field named by a text, of a family of its own, for tests that only need fields
// to tell apart.
#include <string>

#include "kvq/fields/field.hpp"

namespace kvq::engine::testing {

class NamedField final : public fields::FieldOf<NamedField> {
 public:
  explicit NamedField(std::string name) : name_(std::move(name)) {}
  std::string debug_text() const override { return name_; }
  serial::Value write_body(const serial::WriteContext&) const override { return serial::Value::text(name_); }
  void hash(core::SipHasher13& hasher) const override { hasher.write(name_.data(), name_.size()); }
  std::string_view type_tag() const override { return "NamedField"; }
  friend bool operator==(const NamedField& a, const NamedField& b) { return a.name_ == b.name_; }

 private:
  std::string name_;
};

}  // namespace kvq::engine::testing
