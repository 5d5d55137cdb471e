#pragma once
// The cache logger's events (and the GraphQL request builder's), captured by the
// process's one log subscriber, as "LEVEL target: message" lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "kvq/log/install.hpp"
#include "kvq/log/writer.hpp"

namespace kvq::market_data::testing {

inline std::string& captured_text() {
  static std::string text;
  return text;
}

class CaptureWriter final : public log::Writer {
 public:
  std::expected<void, std::string> write(std::string_view bytes) override {
    captured_text() += bytes;
    return {};
  }
};

// Installs the subscriber once (events of the cache logger at information level and
// above, of the request builder, the pool and block queries' SQL and a PostgreSQL
// server's notices at debug level, the hosts file's warnings) and forgets what was
// captured so far.
inline void start_capture() {
  static const bool installed = [] {
    auto parsed = log::parse_filter(
        "error,rezazevuza::cache_logger=info,tessarul_io::graphql_api=debug,tessarul_io::token_infos=warn,"
        "tessarul_io::uniswap_v3=debug,tessarul_io::block_number=debug,tessarul_io::postgres=debug,"
        "tessarul_io::hosts_file=warn");
    log::Format format(std::make_unique<CaptureWriter>(), std::make_unique<CaptureWriter>(), false);
    return log::install_global(std::move(parsed.filter), std::move(format)).has_value();
  }();
  ASSERT_TRUE(installed);
  captured_text().clear();
}

// The events since `start_capture`, without their time stamps.
inline std::vector<std::string> captured_events() {
  std::vector<std::string> lines;
  std::istringstream in(captured_text());
  for (std::string line; std::getline(in, line);) {
    auto rest = line.substr(line.find(' ') + 1);
    rest.erase(0, rest.find_first_not_of(' '));
    lines.push_back(rest);
  }
  return lines;
}

}  // namespace kvq::market_data::testing
