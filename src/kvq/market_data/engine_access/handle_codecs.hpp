#pragma once
// The simulator's record carries the runtime and data-source handles as the marker
// texts "StateRuntime" and "TessarulDataSource" only. Reading accepts any text and
// re-binds the handle to the process's runtime or configuration, creating it on
// first use; its stored failure fails the reading. Anything but a text is refused.
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<market_data::StateRuntime> {
  static std::expected<market_data::StateRuntime, Error> read(Reader& r);
  static Value write(const market_data::StateRuntime& x, const WriteContext& w);
};

template <>
struct Codec<market_data::TessarulDataSource> {
  static std::expected<market_data::TessarulDataSource, Error> read(Reader& r);
  static Value write(const market_data::TessarulDataSource& x, const WriteContext& w);
};

}  // namespace kvq::serial
