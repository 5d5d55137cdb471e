#include "kvq/lang/aggregation_kind.hpp"

#include <array>

#include "kvq/serial/enums.hpp"

namespace kvq::serial {

namespace {
constexpr std::array<std::string_view, 1> kVariants{"Sum"};
}

std::expected<lang::AggregationKind, Error> Codec<lang::AggregationKind>::read(const Value& v, ReadContext& cx) {
  auto choice = read_external(v, cx, "AggregationKind", kVariants);
  if (!choice) return std::unexpected(std::move(choice.error()));
  if (choice->body)
    if (auto unit = read_unit(*choice->body, cx); !unit) return std::unexpected(std::move(unit.error()));
  return lang::AggregationKind::Sum;
}

Value Codec<lang::AggregationKind>::write(lang::AggregationKind x, const WriteContext&) {
  return unit_variant(kVariants[static_cast<std::size_t>(x)]);
}

}  // namespace kvq::serial
