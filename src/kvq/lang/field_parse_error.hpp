#pragma once
// The failure to turn a written name into a simulator field, as the checking pass
// meets it: the rejections of field names and their options, the composed-name
// parser's error, or the field registry's error. `ContextualFieldParseError` adds
// where in the condition text the name stands.
//
// Not to be confused with fields::FieldParseError, the boxed error of one field
// family's parser, which reaches this type inside the registry's error.
#include <string>
#include <variant>
#include <vector>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/registry_error.hpp"

namespace kvq::lang {

struct FieldParseError {
  struct InvalidSyntax {
    std::string metric;
    std::string error;
  };
  struct InvalidMetric {
    std::string metric;
    std::string context;
  };
  struct InvalidTimeseries {};
  struct InvalidTokenPair {
    std::string token_pair;
  };
  struct InvalidToken {
    std::string token;
  };
  struct MissingOption {
    std::string msg;
  };
  struct UnusedOptions {
    std::string msg;
  };
  struct DuplicatedOption {
    std::string msg;
  };
  struct NoAgentSupport {
    std::string protocol;
  };
  struct NotComposedMetric {
    std::string metric;
  };
  struct InvalidAgentMetricFormat {
    std::string metric;
    std::string agent;
  };
  struct UnknownAgentProtocol {
    std::string protocol;
  };
  struct UnknownAgentOrProtocol {
    std::string name;
  };
  struct UnsupportedAgentVariableOption {
    std::string name;
  };
  struct InvalidAgentVariable {
    std::string variable;
    std::string agent;
  };
  struct InvalidIdentifier {
    core::ComposedIdentifierError error;
  };
  struct BadIdentifier {
    fields::RegistryError error;
  };

  std::variant<InvalidSyntax, InvalidMetric, InvalidTimeseries, InvalidTokenPair, InvalidToken, MissingOption,
               UnusedOptions, DuplicatedOption, NoAgentSupport, NotComposedMetric, InvalidAgentMetricFormat,
               UnknownAgentProtocol, UnknownAgentOrProtocol, UnsupportedAgentVariableOption, InvalidAgentVariable,
               InvalidIdentifier, BadIdentifier>
      error;

  std::string to_string() const;
  // `InvalidIdentifier`: the syntax error inside (none for the other kind);
  // `BadIdentifier`: the registry error's causes; none for every other variant.
  std::vector<std::string> causes() const;
};

struct ContextualFieldParseError {
  std::string context;  // "'{}' starting at position {}" from the checking pass
  FieldParseError error;
  std::string to_string() const;  // "{error} in {context}"
};

}  // namespace kvq::lang
