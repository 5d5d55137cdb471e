#pragma once
// Written names of simulator fields: dot-separated components (identifiers or
// addresses, or "*" in aggregation fields) with an optional options block
// ":{positional, name=value, ...}". Results are views into the parsed text and
// must not outlive it.
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kvq/core/grammar.hpp"

namespace kvq::core {

struct ComposedIdentifier {
  std::vector<std::string_view> components;
  std::vector<std::string_view> positional;
  std::vector<std::pair<std::string_view, std::string_view>> named;

  // Components joined by "."; then, when there are options, ":{" with the
  // positional values quoted in order and the named ones sorted by name, "}".
  std::string to_string() const;
  friend bool operator==(const ComposedIdentifier&, const ComposedIdentifier&) = default;
};

struct ComposedIdentifierError {
  struct Syntax {
    GrammarError error;
  };
  struct Parse {
    std::string message;
  };
  std::variant<Syntax, Parse> error;
  std::string to_string() const;  // "Syntax Error: …" or "Parse Error: …"
};

std::expected<ComposedIdentifier, ComposedIdentifierError> parse_composed_identifier(std::string_view text);
std::expected<ComposedIdentifier, ComposedIdentifierError> parse_aggregation_field(std::string_view text);
std::expected<std::pair<ComposedIdentifier, ComposedIdentifier>, ComposedIdentifierError>
parse_aggregation_field_mapping(std::string_view text);

}  // namespace kvq::core
