/*
 * Reads both types through the decimal codec, so they accept the same input and fail with the same
 * errors, and gives each its own named schema definition around the decimal's schema.
 */
#include "kvq/sim/amount.hpp"

#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/serial/schema.hpp"

namespace kvq::serial {
namespace {

template <class T>
std::expected<T, Error> read_decimal(Reader& r) {
  auto d = Codec<decimal::Decimal>::read(r);
  if (!d) return std::unexpected(std::move(d.error()));
  // The decimal is wrapped as it was read; no range is checked here, for a ratio no more than for
  // an amount.
  return T{*d};
}

}  // namespace

std::expected<sim::Amount, Error> Codec<sim::Amount>::read(Reader& r) { return read_decimal<sim::Amount>(r); }

std::expected<sim::AmountRatio, Error> Codec<sim::AmountRatio>::read(Reader& r) {
  return read_decimal<sim::AmountRatio>(r);
}

Value Codec<sim::Amount>::schema(SchemaGenerator& g) {
  return g.definition_reference("Amount", "simulator::config::primitives::amount::Amount",
                                [](SchemaGenerator& inner) { return Codec<decimal::Decimal>::schema(inner); });
}

Value Codec<sim::AmountRatio>::schema(SchemaGenerator& g) {
  return g.definition_reference("AmountRatio", "simulator::config::primitives::amount_ratio::AmountRatio",
                                [](SchemaGenerator& inner) { return Codec<decimal::Decimal>::schema(inner); });
}

}  // namespace kvq::serial
