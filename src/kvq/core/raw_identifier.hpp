#pragma once
// A field name as written in an expression, owned and not yet bound to a field.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kvq::core {

// `Positional` (no payload) or `Named` (the option's name).
struct OptionName {
  enum class Kind { Positional, Named };
  Kind kind = Kind::Positional;
  std::string name;  // Named only
  static OptionName positional() { return {}; }
  static OptionName named(std::string name) { return {Kind::Named, std::move(name)}; }
  friend bool operator==(const OptionName&, const OptionName&) = default;
};

// The single variant `String`: option values are always text.
struct OptionValue {
  std::string text;
  friend bool operator==(const OptionValue&, const OptionValue&) = default;
};

struct RawIdentifier {
  std::string name;                                         // the dotted name as written, without a leading "@"
  std::vector<std::pair<OptionName, OptionValue>> options;  // in written order
  std::uint64_t position = 0;                               // byte offset of the name in the parsed text

  // The name; then, when there are options, ":{" with each option in written order
  // (`"value"` or `name="value"`, no escaping) separated by ", ", and "}".
  std::string to_string() const;
  friend bool operator==(const RawIdentifier&, const RawIdentifier&) = default;
};

}  // namespace kvq::core
