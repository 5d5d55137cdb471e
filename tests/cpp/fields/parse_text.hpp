#pragma once
// Test helpers: a written name parsed by the registry, or by one parser as the
// registry would hand it over; the error as its text.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/core/composed_identifier.hpp"
#include "kvq/fields/simulator_registry.hpp"

namespace kvq::fields::testing {

inline std::expected<SimulationField, std::string> parse_text(const SimulatorRegistry& r, std::string_view text) {
  auto name = core::parse_composed_identifier(text);
  if (!name) return std::unexpected("grammar: " + name.error().to_string());
  auto field = r.parse(*name);
  if (!field) return std::unexpected(field.error().to_string());
  return *field;
}

// The last component and the options go to `p`; the error is the outermost
// message and each cause, joined by ": ".
inline std::expected<DynField, std::string> parse_text(const FieldParser& p, std::string_view text) {
  auto name = core::parse_composed_identifier(text);
  if (!name) return std::unexpected("grammar: " + name.error().to_string());
  auto field = p.parse(name->components.back(), *name);
  if (!field) return std::unexpected(field.error().alternate());
  return *field;
}

}  // namespace kvq::fields::testing
