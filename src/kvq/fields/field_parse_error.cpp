/*
 * Lists an error's messages from the outermost inwards, separately or joined into one text.
 */
#include "kvq/fields/field_parse_error.hpp"

namespace kvq::fields {

std::vector<std::string> FieldParseError::causes() const {
  // Without contexts the typed error is itself the outermost message, and begin() + 1 would be out
  // of range.
  if (contexts_.empty()) return {};
  std::vector<std::string> out(contexts_.begin() + 1, contexts_.end());
  out.push_back(kind_->text());
  return out;
}

std::string FieldParseError::alternate() const {
  std::string text = to_string();
  for (const std::string& cause : causes()) text += ": " + cause;
  return text;
}

}  // namespace kvq::fields
