// Any document through the pool state reader, as JSON (first byte not 'm') or
// MessagePack (first byte 'm'): no crash; a state that reads writes JSON and
// MessagePack forms that read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/state/pool_state_codec.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::uniswap_v3::UniswapV3State;

void require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const bool msgpack = !bytes.empty() && bytes.front() == 'm';
  if (msgpack) bytes.remove_prefix(1);
  auto state = msgpack ? ks::from_msgpack<UniswapV3State>(bytes) : ks::from_json<UniswapV3State>(bytes);
  if (!state) return 0;
  // Compared by bytes, not values: a NaN in the collector is written and read back as NaN.
  auto json = ks::to_json(*state);
  require(json.has_value());
  auto from_json = ks::from_json<UniswapV3State>(*json);
  require(from_json.has_value() && ks::to_json(*from_json) == json);
  auto packed = ks::to_msgpack(*state);
  require(packed.has_value());
  auto from_packed = ks::from_msgpack<UniswapV3State>(*packed);
  require(from_packed.has_value() && ks::to_msgpack(*from_packed) == packed);
  return 0;
}
