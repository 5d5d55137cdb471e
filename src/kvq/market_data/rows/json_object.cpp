/*
 * Reads a free-form map, peeking at the kind of the next node so that anything else is refused
 * before its value is read.
 */
#include "kvq/market_data/rows/json_object.hpp"

#include "kvq/base/try.hpp"

std::expected<kvq::market_data::JsonObject, kvq::serial::Error> kvq::serial::Codec<kvq::market_data::JsonObject>::read(
    Reader& r) {
  const Next next = KVQ_TRY(r.peek());
  if (next != Next::Map) return std::unexpected(r.wrong_type("a map"));
  auto v = r.value();
  if (!v) return std::unexpected(std::move(v.error()));
  v->sort_members();
  return market_data::JsonObject{std::move(*v)};
}
