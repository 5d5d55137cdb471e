#pragma once
// The databases one query call opens: a PostgreSQL and/or a StarRocks (MySQL-protocol)
// connection pool, each connecting lazily, the StarRocks edition found by a version
// probe, and the profiling switch read from TESSARUL_PROFILING at every call.
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/connection_pool.hpp"
#include "kvq/market_data/transport/db_session.hpp"

namespace kvq::market_data {

struct DBVersion {
  std::string provider;  // "community" or "celerdata" on StarRocks, empty on PostgreSQL
  std::string id;        // the version text the probe read, or empty
  friend bool operator==(const DBVersion&, const DBVersion&) = default;
};

struct DbConnection {
  DbKind kind;
  std::unique_ptr<ConnectionPool> pool;
  DBConnectionDescriptor descriptor;  // host, port, user, password, database, pool settings
  DBVersion version;
  // Why the version probe could not get a session; the statements of the same call
  // fail with it instead of waiting for the server a second time.
  std::optional<ErrorChain> unreachable = std::nullopt;
  // The deadline of the query call these connections serve, counted from their
  // making: the version probe, each session's set-up and every statement of the call
  // share it, so `call-timeout` bounds the whole call.
  CallDeadline call = db_call(kind, descriptor);
  const std::string& database() const { return descriptor.database; }
};

struct DbConnections {
  std::optional<DbConnection> postgres;
  std::optional<DbConnection> starrocks;
  bool profiling = false;
};

// "postgres://user:password@host:port/database" (scheme "mysql" for StarRocks) with the
// user name and password percent-encoded. The text holds the password: show it only
// through `redacted_connection_url`.
std::expected<std::string, ErrorChain> db_connection_url(const DBConnectionDescriptor& d, DbKind kind);
// The same URL with the password written as ***.
std::string redacted_connection_url(const DBConnectionDescriptor& d, DbKind kind);

// The pool of the descriptor's database; no connection is made yet.
std::expected<std::unique_ptr<ConnectionPool>, ErrorChain> connect_db_pool(const DBConnectionDescriptor& d,
                                                                           DbKind kind);
std::expected<DbConnection, ErrorChain> connect_database(const DBConnectionDescriptor& d, DbKind kind);
std::expected<DbConnections, ErrorChain> connect_databases(const DirectConnectionDescriptor& d);

// A connection's debug text, its password as ***.
std::string debug_text(const DbConnection& c);

}  // namespace kvq::market_data
