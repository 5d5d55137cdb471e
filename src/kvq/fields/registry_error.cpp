/*
 * Renders a registry error as one message, choosing a `text` overload by the variant's
 * alternative, and lists the causes beneath it.
 */
#include "kvq/fields/registry_error.hpp"

#include <fmt/format.h>

namespace kvq::fields {

namespace {
std::string text(const RegistryError::UnknownProtocol& e) { return fmt::format("Unknown protocol {}", e.name); }
std::string text(const RegistryError::UnknownAgent& e) { return fmt::format("Unknown agent {}", e.name); }
std::string text(const RegistryError::ParseError& e) {
  return fmt::format("Error parsing field: {}", e.error.to_string());
}
std::string text(const RegistryError::InvalidIdentifier& e) { return fmt::format("Invalid identifier {}", e.name); }
}  // namespace

std::string RegistryError::to_string() const {
  // Each alternative needs a `text` overload, or this visit does not compile.
  return std::visit([](const auto& e) { return text(e); }, error);
}

std::vector<std::string> RegistryError::causes() const {
  const auto* parse = std::get_if<ParseError>(&error);
  // The other alternatives wrap no error, so their list is empty.
  if (!parse) return {};
  // Outermost first: the parse error's own message, then its causes.
  std::vector<std::string> out{parse->error.to_string()};
  for (std::string& cause : parse->error.causes()) out.push_back(std::move(cause));
  return out;
}

}  // namespace kvq::fields
