// Arbitrary bytes read as a transaction request and as a mem pool, from JSON and from
// MessagePack: reading ends in a value or an error with a message, never a crash; and
// whatever is read writes back to a document that reads to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/sim/mem_pool.hpp"
#include "kvq/sim/tx_request_codec.hpp"

namespace {

namespace ks = kvq::serial;

template <class T>
void check(const std::expected<T, ks::Error>& read) {
  if (!read) {
    if (read.error().message().empty()) std::abort();
    return;
  }
  // MessagePack holds every value read (orders keep their bits, text need not be
  // UTF-8) except integers beyond 64 bits in free-form arguments.
  auto packed = ks::to_msgpack(*read);
  if (packed) {
    auto unpacked = ks::from_msgpack<T>(*packed);
    if (!unpacked || *ks::to_msgpack(*unpacked) != *packed) std::abort();
  } else if (packed.error().message() != "integer out of range for MessagePack") {
    std::abort();
  }

  // JSON holds it unless some text is not UTF-8; non-finite orders come back as NaN,
  // which writes the same null.
  auto json = ks::to_json(*read);
  if (!json) {
    if (!json.error().message().starts_with("string found to be invalid utf8")) std::abort();
    return;
  }
  // Deep arguments read from MessagePack nest beyond the JSON reader's default limit.
  auto back = ks::from_json<T>(*json, {.depth_limit = 2048});
  if (!back || *ks::to_json(*back) != *json) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(ks::from_json<kvq::sim::TxRequest>(bytes));
  check(ks::from_json<kvq::sim::LegacySimulatorMemPool>(bytes));
  check(ks::from_msgpack<kvq::sim::TxRequest>(bytes));
  check(ks::from_msgpack<kvq::sim::LegacySimulatorMemPool>(bytes));
  return 0;
}
