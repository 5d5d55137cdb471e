#pragma once
// Document form of a simulation field: {"BaseField":{"field":F}},
// {"ProtocolField":{"field":F,"protocol":P}} or
// {"AgentProtocolField":{"field":F,"protocol":P,"agent":A}}, F being the field
// object under its type tag. Bodies are also read from arrays in field order.
#include <expected>
#include <string>
#include <string_view>

#include "kvq/fields/simulation_field.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<fields::SimulationField> {
  static std::expected<fields::SimulationField, Error> read(Reader& r);
  static Value write(const fields::SimulationField& x, const WriteContext& w);
};

}  // namespace kvq::serial

namespace kvq::fields {

// The pickled form of a metric name: every record positional. Reading ignores the
// bytes after the value and allows 1023 containers nested below the outer map.
std::expected<std::string, serial::Error> simulation_field_to_msgpack(const SimulationField& field);
std::expected<SimulationField, serial::Error> simulation_field_from_msgpack(std::string_view bytes);

}  // namespace kvq::fields
