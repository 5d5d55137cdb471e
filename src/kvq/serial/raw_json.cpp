#include "kvq/serial/codec.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::serial {

std::expected<RawJson, Error> Codec<RawJson>::read(const Value& v, ReadContext& cx) {
  auto text = write_json(v);
  if (!text) return std::unexpected(cx.at(std::move(text.error()), v));
  return RawJson{std::move(*text)};
}

}  // namespace kvq::serial
