#pragma once
// A free-form JSON object taken over as it was read (members sorted by key): the
// value kind of GraphQL `extensions` and of decoded call arguments. Any other node
// fails with "invalid type: ..., expected a map".
#include <expected>

#include "kvq/serial/codec.hpp"

namespace kvq::market_data {

struct JsonObject {
  serial::Value value = serial::Value::object();
  friend bool operator==(const JsonObject&, const JsonObject&) = default;
};

}  // namespace kvq::market_data

template <>
struct kvq::serial::Codec<kvq::market_data::JsonObject> {
  static std::expected<kvq::market_data::JsonObject, Error> read(Reader& r);
  static Value write(const kvq::market_data::JsonObject& x, const WriteContext&) { return x.value; }
};
