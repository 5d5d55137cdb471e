#pragma once
// A field placed in its scope: a base field, a field of one protocol (or reserved
// scope), or a field of one agent within a protocol or reserved scope. The placed
// field is immutable and shared by every copy: an observation hands the same fields
// around at every block, and a copy then costs one count change instead of one per
// name and field object. Equality and hashing cover the variant, the scope and agent
// names and the field's own value.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <variant>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/fields/field.hpp"

namespace kvq::fields {

struct BaseField {
  DynField field;
  friend bool operator==(const BaseField&, const BaseField&) = default;
};

struct ProtocolField {
  DynField field;
  core::IdentifierOrAddr protocol;  // the registry key, as registered
  friend bool operator==(const ProtocolField&, const ProtocolField&) = default;
};

struct AgentProtocolField {
  DynField field;
  core::IdentifierOrAddr protocol;
  core::ArcStr agent;
  friend bool operator==(const AgentProtocolField&, const AgentProtocolField&) = default;
};

class SimulationField {
 public:
  using Variant = std::variant<BaseField, ProtocolField, AgentProtocolField>;

  SimulationField(BaseField f) : SimulationField(Variant(std::move(f))) {}
  SimulationField(ProtocolField f) : SimulationField(Variant(std::move(f))) {}
  SimulationField(AgentProtocolField f) : SimulationField(Variant(std::move(f))) {}

  const Variant& value() const noexcept { return *value_; }
  const DynField& field() const;
  // SipHash-1-3 under zero keys, the same in every process: the variant number as
  // 8 bytes little-endian, the field's own input, then the scope (its kind as 8
  // bytes; an identifier's text and 0xff, or an address's length 20 as 8 bytes and
  // its 20 bytes) and the agent's text and 0xff. Computed once, when the field is
  // made: a field is looked up in many maps at every observed block.
  std::uint64_t hash() const noexcept { return hash_; }

  // Unequal hashes settle most comparisons before the variants are compared, and
  // copies of one field need no comparison at all. The variants are compared out of
  // line, so that this stays small enough to be inlined wherever fields are compared
  // at every block.
  friend bool operator==(const SimulationField& a, const SimulationField& b) {
    return a.hash_ == b.hash_ && (a.value_ == b.value_ || same_variant(a, b));
  }

 private:
  explicit SimulationField(Variant value);
  static bool same_variant(const SimulationField& a, const SimulationField& b);

  std::shared_ptr<const Variant> value_;
  std::uint64_t hash_;
};

}  // namespace kvq::fields

template <>
struct std::hash<kvq::fields::SimulationField> {
  std::size_t operator()(const kvq::fields::SimulationField& f) const { return f.hash(); }
};
