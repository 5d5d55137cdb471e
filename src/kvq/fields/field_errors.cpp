/*
 * Turns field parsing errors into their message text. `FieldParameterError::to_string` visits the
 * stored alternative, and overload resolution picks the `text` function for its type. An
 * alternative added to the variant needs its own `text` overload declared above the visit, or the
 * code does not compile.
 */
#include "kvq/fields/field_errors.hpp"

#include <fmt/format.h>

namespace kvq::fields {

std::string UnknownField::to_string() const { return fmt::format("Unknown field {}", name); }

namespace {
std::string text(const FieldParameterError::UnknownPositionalParameter& e) {
  return fmt::format("Unknown positional parameter {}: {}", e.position, e.value);
}
std::string text(const FieldParameterError::UnknownNamedParameter& e) {
  return fmt::format("Unknown named parameter {}: {}", e.name, e.value);
}
std::string text(const FieldParameterError::MissingNamedParameter& e) {
  return fmt::format("Missing named parameter {}", e.name);
}
// For name `base` and position 0 the message ends in `base(0)`.
std::string text(const FieldParameterError::MissingNamedPosParameter& e) {
  return fmt::format("Missing named positional parameter {}({})", e.name, e.position);
}
std::string text(const FieldParameterError::DuplicateParameter& e) {
  // The named value comes before the positional one, whichever was written first.
  return fmt::format("Duplicate parameter {}: {} and {} at position {}", e.name, e.named_value, e.positional_value,
                     e.position);
}
}  // namespace

std::string FieldParameterError::to_string() const {
  return std::visit([](const auto& e) { return text(e); }, error);
}

}  // namespace kvq::fields
