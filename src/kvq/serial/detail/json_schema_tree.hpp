#pragma once
// The compiled form of a JSON schema: every subschema a node in one vector,
// references resolved to node indices once, patterns compiled once.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kvq/serial/detail/json_schema_checks.hpp"
#include "kvq/serial/detail/regex.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial::detail {

using NodeId = std::uint32_t;
inline constexpr NodeId no_node = ~NodeId{0};

// The JSON types a "type" keyword names, as bits.
enum TypeBit : std::uint8_t {
  kNull = 1,
  kBoolean = 2,
  kObject = 4,
  kArray = 8,
  kNumber = 16,
  kString = 32,
  kInteger = 64,
};

// Matched over code points, so that "." and classes see characters, not bytes.
// One program for every place a schema writes the same text.
struct Pattern {
  std::string text;
  std::shared_ptr<const Regex> regex;
};

struct Dependency {
  std::string key;
  std::vector<std::string> required;  // array form
  NodeId schema = no_node;            // schema form
};

struct Node {
  // `true` and `false` schemas; an object schema is neither.
  bool rejects_all = false;
  // "$ref": its siblings are ignored. `ref` stays no_node when the target did not
  // resolve (the tree lists it among `missing`).
  bool is_ref = false;
  NodeId ref = no_node;

  bool typed = false;  // a "type" keyword, which may list no type at all
  std::uint8_t types = 0;
  std::vector<std::string_view> type_names;  // in the schema's order, for the detail text
  const Value* enum_values = nullptr;        // into the schema document the tree keeps
  const Value* const_value = nullptr;

  std::optional<Number> multiple_of, minimum, maximum, exclusive_minimum, exclusive_maximum;

  std::optional<std::uint64_t> min_length, max_length;
  std::optional<Pattern> pattern;
  StringFormat format = StringFormat::None;

  NodeId items = no_node;   // one schema for every element
  bool tuple_form = false;  // "items" as an array of schemas, one per position
  std::vector<NodeId> tuple;
  NodeId additional_items = no_node;
  NodeId contains = no_node;
  std::optional<std::uint64_t> min_items, max_items;
  bool unique_items = false;

  std::vector<std::pair<std::string, NodeId>> properties;  // sorted by key
  std::vector<std::pair<Pattern, NodeId>> pattern_properties;
  NodeId additional_properties = no_node;
  NodeId property_names = no_node;
  std::vector<std::string> required;
  std::vector<Dependency> dependencies;
  std::optional<std::uint64_t> min_properties, max_properties;

  std::vector<NodeId> all_of, any_of, one_of;
  NodeId not_ = no_node;
  NodeId if_ = no_node, then_ = no_node, else_ = no_node;
};

struct Tree {
  Value document;  // the schema, kept so that enum and const values can be pointed at
  std::string base_id;
  std::vector<Node> nodes;  // nodes[0] is the root
  // Absolute URLs of the references that did not resolve, each once, in the order
  // compiling met them. A schema with any of them fails every check, whether or not
  // a value ever reaches them.
  std::vector<std::string> missing;
};

}  // namespace kvq::serial::detail
