#pragma once
// The example document's text (examples/simulation.yaml), optionally stretched to end
// a number of simulated blocks after its start, or observed every so many blocks.
#include <fmt/format.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace kvq::engine::testing {

inline constexpr std::int64_t kExampleStart = 1680911891;  // simulated blocks 12 seconds apart

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `path`'s text, ending `blocks` blocks after its start and observed every
// `observe_every` blocks where given.
inline std::string example_document(const std::string& path, std::optional<std::uint64_t> blocks,
                                    std::optional<std::uint64_t> observe_every = std::nullopt) {
  std::string text = read_text(path);
  if (blocks)
    text =
        std::regex_replace(text, std::regex("timestamp_end: [0-9]+"),
                           fmt::format("timestamp_end: {}", kExampleStart + 12 * static_cast<std::int64_t>(*blocks)));
  if (observe_every)
    text = std::regex_replace(text, std::regex("block_step_metrics: [0-9]+"),
                              fmt::format("block_step_metrics: {}", *observe_every));
  return text;
}

}  // namespace kvq::engine::testing
