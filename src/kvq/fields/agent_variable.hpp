#pragma once
// Agents' own variables, <agent>.variables.<name>: the field holds the variable
// name alone (the simulation field carries the agent and the scope), and the
// parser knows which agent declared which names.
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/fields/field.hpp"
#include "kvq/fields/field_parser.hpp"
#include "kvq/serial/reader.hpp"

namespace kvq::fields {

class AgentVariable final : public FieldOf<AgentVariable> {
 public:
  explicit AgentVariable(core::Identifier name) : name_(std::move(name)) {}

  const core::Identifier& name() const noexcept { return name_; }

  std::string debug_text() const override;  // AgentVariable(Identifier(ArcStr("x")))
  serial::Value write_body(const serial::WriteContext& w) const override;
  void hash(core::SipHasher13& hasher) const override;  // the name's bytes, then 0xff
  std::string_view type_tag() const override { return "AgentVariable"; }

  // The name, or [name].
  static std::expected<DynField, serial::Error> read_body(serial::Reader& body);

  friend bool operator==(const AgentVariable& a, const AgentVariable& b) { return a.name_ == b.name_; }

 private:
  core::Identifier name_;
};

// "Agent variable parser only supports three-part identifiers: ..." and
// "Agent {} doesn't possess variable {}".
struct AgentVariableError {
  std::string message;
  std::string to_string() const { return message; }
};

class AgentVariableParser final : public FieldParser {
 public:
  // Agent name -> the names it declared, each agent and name once, in the order
  // first seen.
  using Declarations = std::vector<std::pair<core::ArcStr, std::vector<core::ArcStr>>>;

  AgentVariableParser() = default;
  explicit AgentVariableParser(Declarations variables) : variables_(std::move(variables)) {}

  const Declarations& variables() const noexcept { return variables_; }

  std::unique_ptr<FieldParser> clone() const override { return std::make_unique<AgentVariableParser>(*this); }
  std::string debug_text() const override;
  serial::Value write_body(const serial::WriteContext& w) const override;
  // Reads the agent and the name from the three components of `name`.
  std::expected<DynField, FieldParseError> parse(std::string_view field_name,
                                                 const core::ComposedIdentifier& name) const override;
  // The bare variable name.
  std::expected<void, RenderError> render(std::string& out, const DynField& field) const override;
  std::string_view type_tag() const override { return "AgentVariableParser"; }

  static std::expected<std::unique_ptr<FieldParser>, serial::Error> read_body(serial::Reader& body);

 private:
  Declarations variables_;
};

}  // namespace kvq::fields
