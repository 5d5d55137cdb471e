/*
 * Reads and writes an aggregation kind by its variant name, converting between the enum and an
 * index into one name table.
 */
#include "kvq/lang/aggregation_kind.hpp"

#include <array>

#include "kvq/base/try.hpp"
#include "kvq/serial/enums.hpp"

namespace kvq::serial {

namespace {
// The order must match the enumerators, whose numeric values index this table.
constexpr std::array<std::string_view, 1> kVariants{"Sum"};
}

std::expected<lang::AggregationKind, Error> Codec<lang::AggregationKind>::read(Reader& r) {
  return static_cast<lang::AggregationKind>(KVQ_TRY(read_unit_enum(r, "AggregationKind", kVariants)));
}

Value Codec<lang::AggregationKind>::write(lang::AggregationKind x, const WriteContext&) {
  return unit_variant(kVariants[static_cast<std::size_t>(x)]);
}

}  // namespace kvq::serial
