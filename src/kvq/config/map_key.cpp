/*
 * Reads one map key of whatever kind into an owned value: sequences and maps whole, anything else
 * copied from the scalar.
 */
#include "kvq/config/detail/map_key.hpp"

#include "kvq/base/try.hpp"

namespace kvq::config::detail {

std::expected<serial::Value, serial::Error> read_map_key(serial::Reader& r) {
  const serial::Next kind = KVQ_TRY(r.peek());
  if (kind == serial::Next::Seq || kind == serial::Next::Map) return r.value();
  const serial::Value* key = KVQ_TRY(r.scalar());
  return *key;
}

}  // namespace kvq::config::detail
