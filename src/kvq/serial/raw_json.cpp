/*
 * Reads one whole value in the reader's format and keeps it as JSON text; write failures pass
 * through the reader's fail.
 */
#include "kvq/serial/codec.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::serial {

std::expected<RawJson, Error> Codec<RawJson>::read(Reader& r) {
  auto v = r.value();
  if (!v) return std::unexpected(std::move(v.error()));
  auto text = write_json(*v);
  if (!text) return std::unexpected(r.fail(std::move(text.error())));
  return RawJson{std::move(*text)};
}

}  // namespace kvq::serial
