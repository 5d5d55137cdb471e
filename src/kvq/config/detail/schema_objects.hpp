#pragma once
// Building blocks of the configuration schemas written here by hand: object
// schemas with their properties and "required" names in byte order, and the
// generic pool records that every pool state shares.
#include <initializer_list>
#include <string_view>

#include "kvq/serial/schema.hpp"

namespace kvq::config::detail {

struct Property {
  std::string_view name;
  serial::Value schema;
  std::string_view description = {};
  bool required = false;
};

enum class Keys : bool { Open, Closed };

// {"type": "object", "properties": ..., "required": [...] (left out when none),
// "additionalProperties": false when closed}.
serial::Value object_schema(std::initializer_list<Property> properties, Keys keys);

// A pool state the pool records are generic over: its schema name, its identity
// and its own schema, generated in place.
struct PoolState {
  std::string_view schema_name;
  std::string_view identity;
  serial::Value (*describe)(serial::SchemaGenerator&);
};

// The pool list's own schema: {"pools": list of references to "Pool_for_<state>"}.
serial::Value pools_in_place(serial::SchemaGenerator& g, const PoolState& state);
// Reference to "Pools_for_<state>": {"pools": list of "Pool_for_<state>"}, where
// each pool is "pool_name" with the state's own keywords merged beside it.
serial::Value pools_reference(serial::SchemaGenerator& g, const PoolState& state);

}  // namespace kvq::config::detail
