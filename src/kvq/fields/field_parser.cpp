/*
 * Renders a field into a new string, for callers that cannot handle a render failure.
 */
#include "kvq/fields/field_parser.hpp"

#include "kvq/base/panic.hpp"

namespace kvq::fields {

std::string FieldParser::to_text(const DynField& field) const {
  std::string out;
  if (auto r = render(out, field); !r) kvq::panic(r.error().message);
  return out;
}

}  // namespace kvq::fields
