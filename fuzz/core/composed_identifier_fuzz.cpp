// Any text through the three entry points: no crash; an error points inside the
// input; an accepted identifier prints to a text that parses and prints the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kvq/core/composed_identifier.hpp"

using namespace kvq::core;

namespace {
template <class Result>
void check_error(const Result& r, std::string_view text) {
  if (r) return;
  const auto* syntax = std::get_if<ComposedIdentifierError::Syntax>(&r.error().error);
  if (syntax == nullptr || syntax->error.location.offset > text.size() || syntax->error.location.column == 0 ||
      syntax->error.expected.empty())
    std::abort();
}

void check_round_trip(const ComposedIdentifier& id, bool wildcards) {
  const std::string printed = id.to_string();
  const auto again = wildcards ? parse_aggregation_field(printed) : parse_composed_identifier(printed);
  if (!again || again->to_string() != printed) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto plain = parse_composed_identifier(text);
  check_error(plain, text);
  if (plain) check_round_trip(*plain, false);
  const auto aggregation = parse_aggregation_field(text);
  check_error(aggregation, text);
  if (aggregation) check_round_trip(*aggregation, true);
  const auto mapping = parse_aggregation_field_mapping(text);
  check_error(mapping, text);
  return 0;
}
