#include "kvq/lang/aggregation_kind.hpp"

#include <array>

#include "kvq/serial/enums.hpp"

namespace kvq::serial {

namespace {
constexpr std::array<std::string_view, 1> kVariants{"Sum"};
}

std::expected<lang::AggregationKind, Error> Codec<lang::AggregationKind>::read(Reader& r) {
  return read_external<lang::AggregationKind>(
      r, "AggregationKind", kVariants, [](VariantBody& b) -> std::expected<lang::AggregationKind, Error> {
        if (auto unit = b.unit(); !unit) return std::unexpected(std::move(unit.error()));
        return static_cast<lang::AggregationKind>(b.index());
      });
}

Value Codec<lang::AggregationKind>::write(lang::AggregationKind x, const WriteContext&) {
  return unit_variant(kVariants[static_cast<std::size_t>(x)]);
}

}  // namespace kvq::serial
