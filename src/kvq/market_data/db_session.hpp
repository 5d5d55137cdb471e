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

std::expected<std::unique_ptr<DbSession>, ErrorChain> open_postgres_session(const DBConnectionDescriptor& d,
                                                                            std::chrono::seconds connect_timeout);
std::expected<std::unique_ptr<DbSession>, ErrorChain> open_mysql_session(const DBConnectionDescriptor& d,
                                                                         std::chrono::seconds connect_timeout);

}  // namespace kvq::market_data
