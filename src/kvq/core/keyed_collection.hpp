#pragma once
// Maps keyed by token symbol or identifier (a wallet, the environments' protocol
// and token maps) are checked as one unit: each entry's key rule, then its value
// rule, under a path that starts at the key. Whatever fails becomes one failure of
// the enclosing record, whose message is the whole printed sub-report, so the
// record reports the map at its own field ("wallet: USDC: lower than 0\n").
#include <optional>
#include <string>

#include "kvq/core/validation.hpp"

namespace kvq::core {

// A value rule that has nothing to check.
struct NoValueRule {
  template <class V>
  void operator()(const V&, const PathProvider&, ValidationReport&) const {}
};

// Nothing when every key and value passes; otherwise the printed report, one line
// per failure in entry order, a key's line before its value's. `value_rule(value,
// where, report)` appends the value's failures under `where`.
template <class Map, class ValueRule = NoValueRule>
std::optional<std::string> validate_keyed_collection(const Map& entries, const ValueRule& value_rule = {}) {
  ValidationReport report;
  const RootPath root;
  for (const auto& [key, value] : entries) {
    const ChildPath entry(root, key.as_str());
    key.validate_into(entry, report);
    value_rule(value, entry, report);
  }
  if (report.empty()) return std::nullopt;
  return report.to_string();
}

// Appends the collection's one failure, if any, under `field` below `parent`.
template <class Map, class ValueRule = NoValueRule>
void validate_keyed_collection_into(const Map& entries, const PathProvider& parent, std::string_view field,
                                    ValidationReport& report, const ValueRule& value_rule = {}) {
  if (auto failure = validate_keyed_collection(entries, value_rule))
    report.add(parent.path().join(field), std::move(*failure));
}

}  // namespace kvq::core
