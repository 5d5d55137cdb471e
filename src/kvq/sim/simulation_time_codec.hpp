#pragma once
// Document and debug forms of the clock's settings. In a document:
//   {"start_block": 1000, "stop_block": 1010 or null, "block_provider": P}
// or the three values as an array, with P either {"Simulation": null} or
// {"Tessarul": {"cache": [[block, "RFC 3339 UTC text"], ...]}} (the body also as
// an array holding just the cache). Timestamps are read with any offset and
// converted to UTC; they are written with the suffix Z.
#include <string>

#include "kvq/serial/codec.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::serial {

template <>
struct Codec<sim::SimulationTime> : DeclaredRecord<sim::SimulationTime> {};
template <>
struct Codec<sim::TessarulBlockProvider> : DeclaredRecord<sim::TessarulBlockProvider> {};

// The provider without fields: null.
template <>
struct Codec<sim::SimulationBlockProvider> {
  static std::expected<sim::SimulationBlockProvider, Error> read(Reader& r);
  static Value write(const sim::SimulationBlockProvider&, const WriteContext&) { return Value::null(); }
};

template <>
struct Codec<sim::BlockProvider> {
  static std::expected<sim::BlockProvider, Error> read(Reader& r);
  static Value write(const sim::BlockProvider& x, const WriteContext& w);
};

}  // namespace kvq::serial

namespace kvq::sim {

// An instant as RFC 3339 text: read with any offset and converted to UTC,
// written in UTC with the suffix Z.
struct Rfc3339Codec {
  static std::expected<UtcTime, serial::Error> read(serial::Reader& r);
  static serial::Value write(UtcTime t, const serial::WriteContext& w);
};

// "SimulationTime { start_block: 1000, stop_block: Some(1010), block_provider:
// Tessarul(TessarulBlockProvider { cache: [(1000, 2023-01-01T00:00:00Z)] }) }";
// the simulated provider shows as "Simulation(SimulationBlockProvider)".
std::string debug_string(const SimulationTime& time);
std::string debug_string(const TessarulBlockProvider& provider);

}  // namespace kvq::sim
