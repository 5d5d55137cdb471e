#include "kvq/lang/aggregation_kind.hpp"

#include <array>

#include "kvq/serial/enums.hpp"

namespace kvq::serial {

namespace {
constexpr std::array<std::string_view, 1> kVariants{"Sum"};
}

std::expected<lang::AggregationKind, Error> Codec<lang::AggregationKind>::read(Reader& r) {
  auto index = read_unit_enum(r, "AggregationKind", kVariants);
  if (!index) return std::unexpected(std::move(index.error()));
  return static_cast<lang::AggregationKind>(*index);
}

Value Codec<lang::AggregationKind>::write(lang::AggregationKind x, const WriteContext&) {
  return unit_variant(kVariants[static_cast<std::size_t>(x)]);
}

}  // namespace kvq::serial
