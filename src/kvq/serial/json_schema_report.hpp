#pragma once
// What a JSON-schema check finds, and the text report users read.
//
// Each violation prints as one block:
//   > error <code> <title> <path> <detail>
//     detail: <the violation as an indented record>
// and each reference that did not resolve as "> missing <url>"; the report has
// no heading and ends with a line feed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::serial {

// code, title, record name, whether the record carries a detail text.
#define KVQ_JSON_SCHEMA_VIOLATIONS(X)                                                          \
  X(WrongType, "wrong_type", "Type of the value is wrong", true)                               \
  X(MultipleOf, "multiple_of", "Wrong number of the value", false)                             \
  X(Maximum, "maximum", "Maximum condition is not met", false)                                 \
  X(Minimum, "minimum", "Minimum condition is not met", false)                                 \
  X(MaxLength, "max_length", "MaxLength condition is not met", false)                          \
  X(MinLength, "min_length", "MinLength condition is not met", false)                          \
  X(Pattern, "pattern", "Pattern condition is not met", false)                                 \
  X(MaxItems, "max_items", "MaxItems condition is not met", false)                             \
  X(MinItems, "min_items", "MinItems condition is not met", false)                             \
  X(UniqueItems, "unique_items", "UniqueItems condition is not met", false)                    \
  X(Items, "items", "Items condition is not met", true)                                        \
  X(Contains, "contains", "Contains condition is not met", false)                              \
  X(ContainsMinMax, "min_contains/max_contains", "Contains minimum/maximum is not met", false) \
  X(MaxProperties, "max_properties", "MaxProperties condition is not met", false)              \
  X(MinProperties, "min_properties", "MinProperties condition is not met", false)              \
  X(Required, "required", "This property is required", false)                                  \
  X(Properties, "properties", "Property conditions are not met", true)                         \
  X(Enum, "enum", "Enum conditions are not met", false)                                        \
  X(Const, "const", "Const condition is not met", false)                                       \
  X(AnyOf, "any_of", "AnyOf conditions are not met", false)                                    \
  X(OneOf, "one_of", "OneOf conditions are not met", false)                                    \
  X(Not, "not", "Not condition is not met", false)                                             \
  X(Format, "format", "Format is wrong", true)                                                 \
  X(Unevaluated, "unevaluated", "Unevaluated condition is not met", true)                      \
  X(Default, "default", "Application of defaults did not converge", false)

enum class ViolationKind : std::uint8_t {
#define KVQ_JSON_SCHEMA_KIND(name, code, title, has_detail) name,
  KVQ_JSON_SCHEMA_VIOLATIONS(KVQ_JSON_SCHEMA_KIND)
#undef KVQ_JSON_SCHEMA_KIND
};

std::string_view violation_code(ViolationKind k);
std::string_view violation_title(ViolationKind k);
// The record name of the structured description ("WrongType").
std::string_view violation_record_name(ViolationKind k);

struct Violation {
  ViolationKind kind;
  // Where in the checked value: "" for the value itself, "/pools/0/pool_name" below it.
  std::string path;
  // Empty for the kinds without one.
  std::string detail;
  // any_of and one_of: what each alternative found, in the schema's order.
  std::vector<std::vector<Violation>> states;

  friend bool operator==(const Violation&, const Violation&) = default;
};

struct ValidationResult {
  std::vector<Violation> violations;
  // Absolute URLs of the schema's references that did not resolve, each once, in
  // the order compiling met them.
  std::vector<std::string> missing;

  bool conforms() const { return violations.empty() && missing.empty(); }
};

// The violation as an indented record: `Name {`, one `    field: value,` line per
// field (texts quoted and escaped as
// debug_quote does), nested records indented further, `}`.
std::string violation_description(const Violation& v);

// One block per violation, then one "> missing" line per unresolved reference.
std::string validation_report(const ValidationResult& result);

}  // namespace kvq::serial
