#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto v = kvq::serial::read_yaml(text);
  if (!v) {
    if (v.error().message().empty()) std::abort();
    return 0;
  }
  fuzz_serial::check_typed(*v);
  fuzz_serial::check_json_round_trip(*v);
  return 0;
}
