#pragma once
// Draft-07 JSON-schema generation from the same descriptions the readers use.
// Named types are filed once under "definitions" and referred to by "$ref";
// optional values, lists and text-keyed maps are described in place.
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/serial/codec.hpp"
#include "kvq/serial/value.hpp"

namespace kvq::serial {

struct RecordShape;

inline constexpr std::string_view draft07_meta_schema = "http://json-schema.org/draft-07/schema#";

// "X", "X_for_A", "X_for_A_and_B".
std::string generic_schema_name(std::string_view name, std::initializer_list<std::string_view> params);

class SchemaGenerator {
 public:
  using Describe = std::function<Value(SchemaGenerator&)>;

  // {"$ref": "#/definitions/<name>"}, entering the type first when new. Two
  // identities with one schema name are filed as "X", "X2", "X3" ...; a type that
  // contains itself meets the `false` placeholder and becomes a plain reference.
  Value definition_reference(std::string_view schema_name, std::string_view identity, const Describe& describe);
  // The type's own schema, with its identity pending while it is generated.
  Value described_in_place(std::string_view identity, const Describe& describe);

  // Optional value: adds the null type ({"anyOf": [s, {"type": "null"}]} for a reference).
  static Value optional(Value schema);
  static Value array(Value items);
  static Value map(Value values);

  // The root document: "$schema", the root type's keywords, "title" when it has
  // none, "definitions" when not empty; then every "$ref" with siblings becomes
  // an "allOf" entry. All keys in byte order.
  static Value root(std::string_view schema_name, std::string_view identity, const Describe& describe);

  const std::map<std::string, Value>& definitions() const { return definitions_; }

 private:
  std::map<std::string, Value> definitions_;
  std::map<std::string, std::string, std::less<>> names_by_identity_;
  std::set<std::string, std::less<>> used_names_;
  std::set<std::string, std::less<>> pending_;
};

// A record's schema: {"type": "object", "properties": ..., "required": [...]}
// (required = fields with Presence::Required), flattened members merged in.
// `field_schemas` holds one schema per field in declaration order.
Value record_schema(const RecordShape& shape, std::vector<Value> field_schemas, const std::string_view* descriptions,
                    std::string_view description);
// A flattened part's keywords merged into its owner's schema: "properties" and
// "required" united (required names in byte order), any other keyword taken from
// the part only when the owner has none, so the owner's own (and the first part
// merged) wins.
void merge_flattened_schema(Value& owner, Value part);
// Adds a description beside a schema (a reference then moves into "allOf" at the end).
Value with_description(Value schema, std::string_view description);

// The schema of a value of type T where it is used: a reference for named types,
// the description in place for containers and primitives.
template <class T>
Value schema_of(SchemaGenerator& g) {
  return Codec<T>::schema(g);
}

// Schemas of the built-in value types.
Value boolean_schema();
Value integer_schema(std::string_view format, bool is_unsigned);
Value number_schema();
Value string_schema();

template <Integer T>
Value Codec<T>::schema(SchemaGenerator&) {
  return integer_schema(integer_name<T>(), std::is_unsigned_v<T> || std::is_same_v<T, u128>);
}
template <class T>
Value Codec<std::optional<T>>::schema(SchemaGenerator& g) {
  return SchemaGenerator::optional(Codec<T>::schema(g));
}
template <class T>
Value Codec<std::vector<T>>::schema(SchemaGenerator& g) {
  return SchemaGenerator::array(Codec<T>::schema(g));
}
template <class M>
Value MapCodec<M>::schema(SchemaGenerator& g) {
  return SchemaGenerator::map(Codec<typename M::mapped_type>::schema(g));
}

}  // namespace kvq::serial
