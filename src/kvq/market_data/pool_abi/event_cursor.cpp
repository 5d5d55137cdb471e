/*
 * Hands out the topics and data words of an event log one at a time, as views into the caller's
 * memory, with nothing copied.
 */
#include "kvq/market_data/pool_abi/event_cursor.hpp"

#include <fmt/format.h>

namespace kvq::market_data {

std::expected<std::string_view, std::string> next_topic(EventDecodeCursor& cursor, std::string_view name) {
  const std::size_t i = cursor.topic++;
  if (i >= cursor.topics.size()) return std::unexpected(fmt::format("Missing topics[{}] as {}", i, name));
  const AbiWord& topic = cursor.topics[i];
  return std::string_view(reinterpret_cast<const char*>(topic.data()), topic.size());
}

std::expected<std::string_view, std::string> next_word(EventDecodeCursor& cursor, std::string_view name) {
  const std::size_t i = cursor.word++;
  // A partial word counts as missing: 63 bytes of data give word 0 and then fail at word 1.
  if (cursor.data.size() < 32 * (i + 1)) return std::unexpected(fmt::format("Missing word[{}] as {}", i, name));
  return cursor.data.substr(32 * i, 32);
}

}  // namespace kvq::market_data
