#pragma once
// An agent's benchmarks: reference strategies ("hodl", "long_token") named beside
// its own strategy, each optionally with the token it follows. Reading keeps them
// with the agent; nothing here decides how they are evaluated.
#include <cstdint>
#include <expected>
#include <optional>

#include "kvq/core/identifier.hpp"
#include "kvq/serial/codec.hpp"

namespace kvq::config {

enum class BenchmarkStrategy : std::uint8_t { Hodl, LongToken };

struct BenchmarkParams {
  core::Identifier token;
  friend bool operator==(const BenchmarkParams&, const BenchmarkParams&) = default;
};

struct Benchmark {
  BenchmarkStrategy strategy_name = BenchmarkStrategy::Hodl;
  std::optional<BenchmarkParams> params;  // either strategy may carry them or not
  friend bool operator==(const Benchmark&, const Benchmark&) = default;
};

}  // namespace kvq::config

namespace kvq::serial {

// "hodl" or "long_token" (or the index 0 or 1); written as the text.
template <>
struct Codec<config::BenchmarkStrategy> {
  static std::expected<config::BenchmarkStrategy, Error> read(Reader& r);
  static Value write(config::BenchmarkStrategy x, const WriteContext&);
};
// {"token": identifier} or [token]; other keys refused.
template <>
struct Codec<config::BenchmarkParams> : DeclaredRecord<config::BenchmarkParams> {};
// {"strategy_name": ..., "params": ...} or [strategy, params]; "params" may be
// missing or null; other keys refused.
template <>
struct Codec<config::Benchmark> : DeclaredRecord<config::Benchmark> {};

}  // namespace kvq::serial
