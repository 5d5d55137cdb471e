/*
 * Renders an identifier as text: the name price with a positional and a named option gives
 * price:{"usd", window="1h"}.
 */
#include "kvq/core/raw_identifier.hpp"

namespace kvq::core {

std::string RawIdentifier::to_string() const {
  std::string out = name;
  if (options.empty()) return out;
  out += ":{";
  for (std::size_t i = 0; i < options.size(); ++i) {
    const auto& [option_name, value] = options[i];
    if (i) out += ", ";
    if (option_name.kind == OptionName::Kind::Named) out += option_name.name + "=";
    out += '"' + value.text + '"';
  }
  out += '}';
  return out;
}

}  // namespace kvq::core
