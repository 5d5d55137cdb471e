#pragma once
// The records of the back-test's replay: the loader "HistoricalLoader" {"source",
// "name", "pool_address", "factor", "factor0", "factor1"} ("source" re-bound to the
// process's market data when read, failing with its error), a queued entry as
// [block, trace index, request], and the generator.
#include "kvq/engine/replay/historical_generator.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::serial {

template <>
struct Codec<engine::HistoricalLoader> : DeclaredRecord<engine::HistoricalLoader> {};
template <>
struct Codec<engine::TessarulHistoricalGenerator> : DeclaredRecord<engine::TessarulHistoricalGenerator> {};

template <>
struct Codec<engine::QueuedRequest> {
  static std::expected<engine::QueuedRequest, Error> read(Reader& r);
  static Value write(const engine::QueuedRequest& x, const WriteContext& w);
};

}  // namespace kvq::serial
