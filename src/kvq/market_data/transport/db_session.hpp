#pragma once
// One open connection to a database server, as the pool holds it. Queries run as
// plain text without bound parameters and one statement at a time (multi-statement
// text is refused by both clients as configured here); their rows come one by one.
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/rows/db_row.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"
#include "kvq/market_data/transport/network_wait.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {

// A database as errors name it: "PostgreSQL" or "MySQL-protocol server", host, port.
ServiceName db_service(DbKind kind, const DBConnectionDescriptor& d);
// One call to the database of `d` (the host's look-up, connecting, the version probe,
// the session's set-up and every statement with all its rows), its deadline counted
// from now.
CallDeadline db_call(DbKind kind, const DBConnectionDescriptor& d);
// What no text of a session may show: the connection's password, found however a
// server or the client writes it (plainly, percent-encoded, JSON-escaped). A server
// that was sent the password in clear text can quote it in its refusal, and a login's
// error can name it; every message a session takes from the client or the server (a
// PostgreSQL server's notices included) is masked with these before it is escaped, so
// errors, their chains, the call log and the log show "***". The password is masked
// as a word (`serial::Secrets::AsWords`), so that a short or common one (`a`,
// `password`, the user's own name) leaves the text readable: never inside another
// word, nor where it is a word of the clients' and servers' own refusals
// ("connection to server at", "password authentication failed for user", "Access
// denied for user", "(using password: YES)") or the connection's own user, host or
// database quoted as such (`user "kvq"`, `user 'kvq'`, `database "…"`, `server at
// "…"`, `host '…'`, `@'…'`); quoted as any other value (`password "kvq" is wrong`,
// `pw=kvq`) it is masked whatever it is. The frame the client writes around a
// server's message is never masked, so a mask never spells the password: libpq's
// "connection to server at "{host}" ({address}), port {port} failed: " for each of
// `addresses` (the host's, as tried) and its labels ("FATAL:  ", "ERROR:  ",
// "DETAIL:  " …); the MariaDB client's own messages are not masked at all
// (`mysql_session`).
serial::Secrets db_secrets(const DBConnectionDescriptor& d, const std::vector<std::string>& addresses = {});

// Every wait of a session belongs to a call (`CallDeadline`): a wait past the call's
// deadline fails with the call's time-out, and a wait in a cancelled task ends by
// throwing TaskCancelled with the session left broken (the pool then closes it).
class DbSession {
 public:
  virtual ~DbSession() = default;
  // A round trip that tells whether the connection still works.
  virtual bool ping(const CallDeadline& call) = 0;
  // Sends one statement; its rows follow through next_row().
  virtual std::expected<void, ErrorChain> start_query(std::string_view sql, const CallDeadline& call) = 0;
  // The next row of the running query, an error, or nothing once it has ended.
  virtual std::optional<std::expected<DbRow, ErrorChain>> next_row(const CallDeadline& call) = 0;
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
// The host's look-up is bounded by `connect-timeout`, and so is connecting to each of
// its addresses, logging in included (address_attempts.hpp): a connect over n
// addresses takes at most n + 1 times `connect-timeout`, within the call's deadline.
std::expected<std::unique_ptr<DbSession>, ErrorChain> open_postgres_session(const DBConnectionDescriptor& d,
                                                                            const CallDeadline& call);
std::expected<std::unique_ptr<DbSession>, ErrorChain> open_mysql_session(const DBConnectionDescriptor& d,
                                                                         const CallDeadline& call);

}  // namespace kvq::market_data
