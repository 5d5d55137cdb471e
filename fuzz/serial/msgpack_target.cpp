#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::size_t consumed = 0;
  // The one-pass typed reader on the raw input: a value or an error.
  auto typed = kvq::serial::from_msgpack<fuzz_serial::Sample>(bytes);
  if (!typed && typed.error().message().empty()) std::abort();
  auto v = kvq::serial::read_msgpack(bytes, &consumed);
  if (!v) {
    if (v.error().message().empty()) std::abort();
    return 0;
  }
  if (consumed > size) std::abort();
  fuzz_serial::check_typed(*v);
  // MessagePack values write back to bytes that read as an equal value.
  auto again = kvq::serial::write_msgpack(*v);
  if (!again) std::abort();
  auto back = kvq::serial::read_msgpack(*again, nullptr, {.depth_limit = 100000});
  if (!back || !(*back == *v)) std::abort();
  fuzz_serial::check_json_round_trip(*v);
  return 0;
}
