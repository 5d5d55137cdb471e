#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The one-pass typed reader on the raw input: a value or an error.
  auto typed = kvq::serial::from_yaml<fuzz_serial::Sample>(text);
  if (!typed && typed.error().message().empty()) std::abort();
  auto v = kvq::serial::read_yaml(text);
  if (!v) {
    if (v.error().message().empty()) std::abort();
    return 0;
  }
  fuzz_serial::check_typed(*v);
  fuzz_serial::check_json_round_trip(*v);
  return 0;
}
