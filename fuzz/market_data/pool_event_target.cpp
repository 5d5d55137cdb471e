// Event logs from outside for the pool ABI decoder. Byte 0: bit 0 the validation flag,
// bits 1-3 the topic count (0 to 7); byte 1 picks topic 0 among the pool's nine event
// topics or takes it raw; then the other topics, 32 bytes each, then the data. The
// decoder ends in the event or one error text and never reads past the input; a
// decoded event has one text member per parameter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"

namespace md = kvq::market_data;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto decoder = md::UniswapV3AbiDecoder::create();
  if (!decoder) std::abort();
  if (size < 2) return 0;
  const bool validate = (data[0] & 1) != 0;
  const std::size_t count = (data[0] >> 1) & 7;
  const auto& events = decoder->entries().events;
  std::size_t at = 2;
  std::vector<md::AbiWord> topics(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (i == 0 && data[1] < events.size()) {
      topics[0] = events[data[1]].topic;
      continue;
    }
    const std::size_t n = std::min<std::size_t>(32, size - at);
    std::memcpy(topics[i].data(), data + at, n);
    at += n;
  }
  // A copy of exactly the remaining bytes, so that a read past them is caught.
  const std::string rest(reinterpret_cast<const char*>(data) + at, size - at);
  auto event = decoder->decode_event(topics, rest, validate);
  if (!event) {
    if (event.error().empty()) std::abort();
    return 0;
  }
  for (std::size_t i = 0; i < event->parameters.member_count(); ++i)
    if (!event->parameters.member(i).is_text()) std::abort();
  return 0;
}
