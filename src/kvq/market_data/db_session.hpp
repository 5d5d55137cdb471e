#pragma once
// One open connection to a database server, as the pool holds it. Queries run as
// plain text without bound parameters and one statement at a time (multi-statement
// text is refused by both clients as configured here); their rows come one by one.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/connection_descriptor.hpp"
#include "kvq/market_data/db_row.hpp"

namespace kvq::market_data {

// The servers as errors name them.
inline constexpr std::string_view kPostgresService = "PostgreSQL";
inline constexpr std::string_view kMysqlService = "MySQL-protocol server";

class DbSession {
 public:
  virtual ~DbSession() = default;
  // A round trip that tells whether the connection still works.
  virtual bool ping() = 0;
  // Sends one statement; its rows follow through next_row().
  virtual std::expected<void, ErrorChain> start_query(std::string_view sql) = 0;
  // The next row of the running query, an error, or nothing once it has ended.
  virtual std::optional<std::expected<DbRow, ErrorChain>> next_row() = 0;
  // False while a query's rows are still unread (the connection cannot be reused then).
  virtual bool idle() const = 0;
  // The server's identifier of this connection (a backend pid, a thread id).
  virtual std::uint64_t server_id() const = 0;
};

// Every wait of a session (connecting, sending, each wait for rows, the round trip of
// `ping`) is bounded by the descriptor's time-outs; a session whose wait ran out is
// no longer idle, so the pool closes it. Both sessions pin the server's reading of
// backslashes in string literals to what the text escaping assumes (PostgreSQL's
// standard-conforming strings on, MySQL's NO_BACKSLASH_ESCAPES off), whatever the
// login's own defaults say.
std::expected<std::unique_ptr<DbSession>, ErrorChain> open_postgres_session(const DBConnectionDescriptor& d);
std::expected<std::unique_ptr<DbSession>, ErrorChain> open_mysql_session(const DBConnectionDescriptor& d);

}  // namespace kvq::market_data
