#pragma once
// The failure to turn a composed name into a simulation field through the field
// registry, or to look a scope up.
#include <string>
#include <variant>
#include <vector>

#include "kvq/fields/field_parse_error.hpp"

namespace kvq::fields {

struct RegistryError {
  struct UnknownProtocol {
    std::string name;
  };  // "Unknown protocol {}", the scope as written
  struct UnknownAgent {
    std::string name;
  };  // "Unknown agent {}", the agent as written
  struct ParseError {
    FieldParseError error;
  };  // "Error parsing field: {}", the parser's plain text
  struct InvalidIdentifier {
    std::string name;
  };  // "Invalid identifier {}", the whole composed name
  std::variant<UnknownProtocol, UnknownAgent, ParseError, InvalidIdentifier> error;

  std::string to_string() const;
  // `ParseError`: the parser's error and its own causes; none otherwise.
  std::vector<std::string> causes() const;
};

}  // namespace kvq::fields
