/*
 * Reads and writes an agent's benchmarks. The two structs follow their field tables, while the
 * strategy is an enum whose number doubles as an index into one table of texts, used in both
 * directions.
 */
#include "kvq/config/benchmark.hpp"

#include <array>
#include <string_view>

#include "kvq/base/try.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/enums.hpp"
#include "kvq/serial/record.hpp"

template <>
struct kvq::serial::Description<kvq::config::BenchmarkParams> {
  using T = kvq::config::BenchmarkParams;
  static constexpr auto value = record<T>("BenchmarkParams", field("token", &T::token)).deny_unknown_fields();
};
template <>
struct kvq::serial::Description<kvq::config::Benchmark> {
  using T = kvq::config::Benchmark;
  static constexpr auto value =
      record<T>("Benchmark", field("strategy_name", &T::strategy_name), field("params", &T::params, Presence::Default))
          .deny_unknown_fields();
};

KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::BenchmarkParams)
KVQ_SERIAL_RECORD_READ_WRITE(kvq::config::Benchmark)

namespace kvq::serial {
namespace {

// In the order of the enumerators: index 1 is both `LongToken` and "long_token", so a new strategy
// goes at the same place in both.
constexpr std::array<std::string_view, 2> kStrategies = {"hodl", "long_token"};

}  // namespace

std::expected<config::BenchmarkStrategy, Error> Codec<config::BenchmarkStrategy>::read(Reader& r) {
  const Value* v = KVQ_TRY(r.scalar());
  const std::size_t index = KVQ_TRY(read_variant_identifier(*v, r.cx(), kStrategies));
  // The index lies within `kStrategies`, so the cast gives a named enumerator.
  return static_cast<config::BenchmarkStrategy>(index);
}

Value Codec<config::BenchmarkStrategy>::write(config::BenchmarkStrategy x, const WriteContext&) {
  return Value::text(kStrategies[static_cast<std::size_t>(x)]);
}

}  // namespace kvq::serial
