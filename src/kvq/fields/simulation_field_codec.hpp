#pragma once
// Document form of a simulation field: {"BaseField":{"field":F}},
// {"ProtocolField":{"field":F,"protocol":P}} or
// {"AgentProtocolField":{"field":F,"protocol":P,"agent":A}}, F being the field
// object under its type tag. Bodies are also read from arrays in field order.
#include "kvq/fields/simulation_field.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<fields::SimulationField> {
  static std::expected<fields::SimulationField, Error> read(Reader& r);
  static Value write(const fields::SimulationField& x, const WriteContext& w);
};

}  // namespace kvq::serial
