/*
 * Saves a history as its map of series alone and rebuilds it from that map, so the remembered
 * lookups and layout positions start empty after reading. Each observation passes through the
 * codec of a plain pair, and a failed read returns the inner error unchanged.
 */
#include "kvq/lang/field_history_codec.hpp"

#include <cstdint>
#include <utility>

#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/revertible/insertion_map_codec.hpp"

namespace kvq::serial {

namespace {
using Point = std::pair<std::uint64_t, decimal::Decimal>;
}  // namespace

std::expected<lang::BlockValue, Error> Codec<lang::BlockValue>::read(Reader& r) {
  auto point = Codec<Point>::read(r);
  if (!point) return std::unexpected(std::move(point.error()));
  return lang::BlockValue{point->first, point->second};
}

Value Codec<lang::BlockValue>::write(const lang::BlockValue& x, const WriteContext& w) {
  // Block first, then value: `read` takes the pair apart in this order, so the two must change
  // together.
  return Codec<Point>::write(Point{x.block, x.value}, w);
}

std::expected<lang::FieldHistory, Error> Codec<lang::FieldHistory>::read(Reader& r) {
  auto entries = Codec<lang::FieldHistory::Map>::read(r);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return lang::FieldHistory(std::move(*entries));
}

Value Codec<lang::FieldHistory>::write(const lang::FieldHistory& x, const WriteContext& w) {
  return Codec<lang::FieldHistory::Map>::write(x.entries(), w);
}

}  // namespace kvq::serial
