#pragma once
// Whether the oracle serves a simulation or a backtest. Carried and saved with the
// oracle; its lookups do not read it.
#include <cstdint>

#include "kvq/serial/codec.hpp"

namespace kvq::spot {

enum class ExecutionMode : std::uint8_t { Simulation, Backtest };

}  // namespace kvq::spot

// "Simulation" or "Backtest" (also {"Simulation": null}).
template <>
struct kvq::serial::Codec<kvq::spot::ExecutionMode> {
  static std::expected<kvq::spot::ExecutionMode, Error> read(Reader& r);
  static Value write(kvq::spot::ExecutionMode x, const WriteContext& w);
};
