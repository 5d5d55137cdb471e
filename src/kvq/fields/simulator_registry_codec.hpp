#pragma once
// Document form of the field registry: {"base_parser": {tag: body}, "agents":
// [names], "parsers": {scope: {"agent": {tag: body}, "protocol": {tag: body}}}},
// or positionally [base_parser, agents, parsers] with entries as [agent, protocol].
#include "kvq/fields/simulator_registry.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<fields::SimulatorRegistry> {
  static std::expected<fields::SimulatorRegistry, Error> read(Reader& r);
  static Value write(const fields::SimulatorRegistry& x, const WriteContext& w);
};

}  // namespace kvq::serial
