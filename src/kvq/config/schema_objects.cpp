/*
 * Builds the object schemas that the pool configuration schemas are assembled from. A pool list is
 * an object whose "pools" array refers to a definition made per state type, and that definition
 * merges the state's own schema with the pool's name. The generator is handed down through each
 * nested description, so one document's definitions all go through the same one.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "kvq/config/detail/schema_objects.hpp"
#include "kvq/core/text_codecs.hpp"

namespace kvq::config::detail {

using serial::SchemaGenerator;
using serial::Value;

namespace {

constexpr std::string_view kEnvironmentPath = "simulator::config::v1::simulation_env::";

// Sorting makes the list independent of declaration order: "unit", "amount" comes out as "amount",
// "unit". Duplicates are kept.
Value sorted_names(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  Value out = Value::array();
  for (auto& n : names) out.push(Value::text(std::move(n)));
  return out;
}

Value pool_reference(SchemaGenerator& g, const PoolState& state) {
  const std::string name = "Pool_for_" + std::string(state.schema_name);
  const std::string identity = std::string(kEnvironmentPath) + "Pool_for_" + std::string(state.identity);
  // The lambda keeps a reference to `state`, which must outlive any call the generator makes to
  // it.
  return g.definition_reference(name, identity, [&state](SchemaGenerator& inner) {
    // Open, because the state's keys sit on the same object as "pool_name" and are not listed
    // here.
    Value own =
        object_schema({{"pool_name", serial::Codec<core::IdentifierOrAddr>::schema(inner), {}, true}}, Keys::Open);
    serial::merge_flattened_schema(own, inner.described_in_place(state.identity, state.describe));
    return own;
  });
}

}  // namespace

Value object_schema(std::initializer_list<Property> properties, Keys keys) {
  Value props = Value::object();
  std::vector<std::string> required;
  for (const Property& p : properties) {
    props.insert(p.name, serial::with_description(p.schema, p.description));
    if (p.required) required.emplace_back(p.name);
  }
  Value out = Value::object();
  out.insert("type", Value::text("object"));
  out.insert("properties", std::move(props));
  // With no required property the keyword is left out rather than written as an empty array.
  if (!required.empty()) out.insert("required", sorted_names(std::move(required)));
  if (keys == Keys::Closed) out.insert("additionalProperties", Value::boolean(false));
  return out;
}

Value pools_in_place(SchemaGenerator& g, const PoolState& state) {
  return object_schema({{"pools", SchemaGenerator::array(pool_reference(g, state))}}, Keys::Open);
}

Value pools_reference(SchemaGenerator& g, const PoolState& state) {
  const std::string name = "Pools_for_" + std::string(state.schema_name);
  const std::string identity = std::string(kEnvironmentPath) + "Pools_for_" + std::string(state.identity);
  return g.definition_reference(name, identity,
                                [&state](SchemaGenerator& inner) { return pools_in_place(inner, state); });
}

}  // namespace kvq::config::detail
