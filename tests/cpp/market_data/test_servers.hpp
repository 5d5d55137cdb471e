#pragma once
// The database servers that scripts/test_services starts for the suite. Without them
// (a plain ctest run) the tests that need them are skipped, except under CI, where
// their absence is a failure.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data::test {

inline std::optional<DBConnectionDescriptor> server(DbKind kind, const std::string& user = "") {
  const char* port = std::getenv(kind == DbKind::Postgres ? "KVQ_PG_PORT" : "KVQ_MYSQL_PORT");
  const char* password = std::getenv("KVQ_DB_PASSWORD");
  if (port == nullptr || password == nullptr) return std::nullopt;
  DBConnectionDescriptor d;
  d.host = "127.0.0.1";
  d.port = static_cast<std::uint16_t>(std::stoi(port));
  d.user = user.empty() ? std::getenv("KVQ_DB_USER") : user;
  d.password = password;
  d.database = std::getenv("KVQ_DB_NAME");
  d.acquire_timeout = 5;
  return d;
}

}  // namespace kvq::market_data::test

// Skips the test when the servers are not running (fails instead under CI).
#define KVQ_REQUIRE_SERVERS()                                                                             \
  do {                                                                                                    \
    if (!::kvq::market_data::test::server(::kvq::market_data::DbKind::Postgres)) {                        \
      if (std::getenv("CI") != nullptr) FAIL() << "database servers not running (scripts/test_services)"; \
      GTEST_SKIP() << "database servers not running: run the suite through scripts/test_services";        \
    }                                                                                                     \
  } while (false)
