#pragma once
// Reading an event log's indexed parameters from its topics and the others from its
// data words, each reader advancing its index also when the read fails.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace kvq::market_data {

using AbiWord = std::array<std::uint8_t, 32>;

struct EventDecodeCursor {
  std::span<const AbiWord> topics;
  std::string_view data;
  std::size_t topic = 1;  // topic 0 is the event's selector
  std::size_t word = 0;
};

// The next topic, or "Missing topics[{i}] as {name}".
std::expected<std::string_view, std::string> next_topic(EventDecodeCursor& cursor, std::string_view name);
// The next whole 32-byte data word, or "Missing word[{i}] as {name}".
std::expected<std::string_view, std::string> next_word(EventDecodeCursor& cursor, std::string_view name);

}  // namespace kvq::market_data
