#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The one-pass typed reader on the raw text: a value or a placed error.
  auto typed = kvq::serial::from_json<fuzz_serial::Sample>(text);
  if (!typed && typed.error().message().empty()) std::abort();
  auto v = kvq::serial::read_json(text);
  if (!v) {
    if (v.error().message().empty() || !v.error().position()) std::abort();
    return 0;
  }
  fuzz_serial::check_typed(*v);
  fuzz_serial::check_json_round_trip(*v);
  return 0;
}
