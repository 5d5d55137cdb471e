// The MySQL-protocol client on MariaDB Connector/C: TCP always, utf8mb4, the session
// time zone UTC, the server's own SQL mode, and no multi-statement mode, so a text
// is one statement. Rows are read as they arrive (text protocol).
#include <fmt/format.h>
#include <mysql.h>

#include <mutex>

#include <errmsg.h>

#include <chrono>

#include "kvq/market_data/db_session.hpp"
#include "kvq/market_data/network_wait.hpp"

namespace kvq::market_data {
namespace {

// The client reports a read or write that ran out of time as a lost connection.
bool lost_connection(unsigned int code) {
  return code == CR_SERVER_LOST || code == CR_SERVER_GONE_ERROR || code == CR_ERR_NET_READ || code == CR_ERR_NET_WRITE;
}

std::string mysql_type_name(const MYSQL_FIELD& f) {
  // Text columns with a binary collation can carry BINARY_FLAG as well, so the character set must
  // also match before a column is named as bytes rather than text.
  const bool binary = (f.flags & BINARY_FLAG) != 0 && f.charsetnr == 63;
  std::string name;
  switch (f.type) {
    case MYSQL_TYPE_TINY: name = "TINYINT"; break;
    case MYSQL_TYPE_SHORT: name = "SMALLINT"; break;
    case MYSQL_TYPE_INT24: name = "MEDIUMINT"; break;
    case MYSQL_TYPE_LONG: name = "INT"; break;
    case MYSQL_TYPE_LONGLONG: name = "BIGINT"; break;
    case MYSQL_TYPE_FLOAT: name = "FLOAT"; break;
    case MYSQL_TYPE_DOUBLE: name = "DOUBLE"; break;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: name = "DECIMAL"; break;
    case MYSQL_TYPE_TIMESTAMP: name = "TIMESTAMP"; break;
    case MYSQL_TYPE_DATETIME: name = "DATETIME"; break;
    case MYSQL_TYPE_DATE: name = "DATE"; break;
    case MYSQL_TYPE_JSON: name = "JSON"; break;
    case MYSQL_TYPE_ENUM: name = "ENUM"; break;
    case MYSQL_TYPE_NULL: name = "NULL"; break;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING: name = binary ? "VARBINARY" : "VARCHAR"; break;
    case MYSQL_TYPE_STRING: name = binary ? "BINARY" : "CHAR"; break;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB: name = binary ? "BLOB" : "TEXT"; break;
    default: name = fmt::format("TYPE {}", static_cast<int>(f.type)); break;
  }
  // Appended after the switch so that it applies to whichever name was chosen, as in "BIGINT
  // UNSIGNED".
  if ((f.flags & UNSIGNED_FLAG) != 0) name += " UNSIGNED";
  return name;
}

// One connection, owned from construction to destruction, with at most one statement in progress.
// A non-null `result_` means that rows are still to be read: `start_query` sets it and `next_row`
// clears it at the end or on an error. A lost connection sets `broken_` for good, after which
// `idle` stays false.
class MySqlSession final : public DbSession {
 public:
  MySqlSession(MYSQL* conn, const DBConnectionDescriptor& d)
      : conn_(conn), host_(d.host), port_(d.port), read_(read_bound(d.timeouts)), write_(write_bound(d.timeouts)) {}
  ~MySqlSession() override {
    // The result goes first: freeing an unbuffered result reads the rows left on the connection,
    // which must still be open.
    if (result_ != nullptr) mysql_free_result(result_);
    mysql_close(conn_);
  }
  MySqlSession(const MySqlSession&) = delete;
  MySqlSession& operator=(const MySqlSession&) = delete;

  // Unread rows block the connection for other commands, so a busy session answers false without
  // being asked.
  bool ping() override { return idle() && mysql_ping(conn_) == 0; }

  // The session's SQL mode must read backslashes as escapes, as the text escaping
  // assumes; a login or server that turns NO_BACKSLASH_ESCAPES on gets it turned off
  // for this session, the rest of its mode kept.
  std::expected<void, ErrorChain> prepare() {
    // The client library keeps the status flags of the server's last reply, so this test costs no
    // round trip.
    if ((conn_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0) return {};
    // The commas added at both ends let the name match as a whole entry wherever it stands:
    // "A,NO_BACKSLASH_ESCAPES,B" becomes ",A,NO_BACKSLASH_ESCAPES,B,", then ",A,B,", and is
    // trimmed to "A,B".
    constexpr std::string_view kKeepBackslashEscapes =
        "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
        "',NO_BACKSLASH_ESCAPES,', ','))";
    if (auto done = start_query(kKeepBackslashEscapes); !done) return done;
    // The reply to SET has refreshed the flags, so this sees whether the change took effect.
    if ((conn_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0)
      return std::unexpected(ErrorChain("the server keeps NO_BACKSLASH_ESCAPES on"));
    return {};
  }

  // The previous result must have been read to its end, because `result_` is overwritten here.
  // Success means that the statement was accepted; an error while rows arrive comes from
  // `next_row`.
  std::expected<void, ErrorChain> start_query(std::string_view sql) override {
    const auto began = std::chrono::steady_clock::now();
    if (mysql_real_query(conn_, sql.data(), sql.size()) != 0) return std::unexpected(failure(began));
    result_ = mysql_use_result(conn_);
    // A null result is normal for a statement without columns, such as SET; only a non-zero field
    // count makes it a failure.
    if (result_ == nullptr && mysql_field_count(conn_) != 0) return std::unexpected(failure(began));
    columns_.reset();
    return {};
  }

  // Yields a row, an error, or nullopt at the end; after an error or the end, further calls give
  // nullopt. The clock starts anew for each row, so a time-out is judged by the wait for one row
  // and not by the length of the whole result.
  std::optional<std::expected<DbRow, ErrorChain>> next_row() override {
    if (result_ == nullptr) return std::nullopt;
    const auto began = std::chrono::steady_clock::now();
    MYSQL_ROW values = mysql_fetch_row(result_);
    if (values == nullptr) {
      // A null row means either the end or a failure, and only the error number tells them apart.
      // The error is taken before the result is freed, as freeing talks to the connection again
      // and could replace it.
      const bool failed = mysql_errno(conn_) != 0;
      ErrorChain e = failed ? failure(began) : ErrorChain("");
      mysql_free_result(result_);
      result_ = nullptr;
      if (failed) return std::unexpected(std::move(e));
      return std::nullopt;
    }
    const unsigned n = mysql_num_fields(result_);
    // The column descriptions are built with the first row and shared by all rows of the
    // statement. `start_query` only drops the session's reference, so rows kept from an earlier
    // statement retain theirs.
    if (!columns_) {
      const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
      auto columns = std::make_shared<std::vector<DbColumn>>();
      for (unsigned i = 0; i < n; ++i)
        columns->push_back(DbColumn{fields[i].type, fields[i].flags, mysql_type_name(fields[i])});
      columns_ = std::move(columns);
    }
    // The lengths belong to the row just fetched. They are needed because a value may contain zero
    // bytes, where a C string would end early.
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    DbRow row{DbKind::StarRocks, columns_, {}};
    row.values.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
      // SQL NULL becomes an empty entry, distinct from a string of length 0.
      if (values[i] == nullptr)
        row.values.emplace_back();
      else
        row.values.emplace_back(std::string(values[i], lengths[i]));
    }
    return row;
  }

  bool idle() const override { return result_ == nullptr && !broken_; }
  std::uint64_t server_id() const override { return mysql_thread_id(conn_); }

 private:
  // The client's error; a lost connection after a wait as long as a time-out is that
  // time-out, and the session is not lent again.
  ErrorChain failure(std::chrono::steady_clock::time_point began) {
    // Errors that leave the connection intact, such as a syntax error, return here and keep the
    // session usable.
    const unsigned int code = mysql_errno(conn_);
    if (!lost_connection(code)) return ErrorChain(mysql_error(conn_));
    broken_ = true;
    const auto waited = std::chrono::steady_clock::now() - began;
    const ServiceName service{kMysqlService, host_, port_};
    // The client gives no separate time-out code, so the elapsed time decides. With a read limit
    // of 60 s and a write limit of 20 s, a write error after 25 s names the write setting, and a
    // connection dropped after 2 s keeps the client's own message.
    if (waited >= read_.limit) return timeout_error(service, read_);
    if (code == CR_ERR_NET_WRITE && waited >= write_.limit) return timeout_error(service, write_);
    return ErrorChain(mysql_error(conn_));
  }

  MYSQL* conn_;
  std::string host_;
  std::uint16_t port_;
  WaitBound read_, write_;
  // Never reset: a session that lost its connection is not reused.
  bool broken_ = false;
  MYSQL_RES* result_ = nullptr;
  std::shared_ptr<const std::vector<DbColumn>> columns_;
};

}  // namespace

std::expected<std::unique_ptr<DbSession>, ErrorChain> open_mysql_session(const DBConnectionDescriptor& d) {
  // Library initialisation is not thread-safe, so concurrent first calls wait here until one of
  // them has done it.
  static std::once_flag library;
  std::call_once(library, [] { mysql_library_init(0, nullptr, nullptr); });
  MYSQL* conn = mysql_init(nullptr);
  if (conn == nullptr) return std::unexpected(ErrorChain("out of memory opening a MySQL-protocol connection"));
  const WaitBound connect = connect_bound(d.timeouts);
  const auto seconds = [](const WaitBound& b) { return static_cast<unsigned int>(b.limit.count()); };
  const unsigned int timeout = seconds(connect), read = seconds(read_bound(d.timeouts)),
                     write = seconds(write_bound(d.timeouts));
  const unsigned int tcp = MYSQL_PROTOCOL_TCP;
  // Options take effect only when set before connecting. The time-outs are passed as pointers to
  // unsigned int, in whole seconds.
  mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
  mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &read);
  mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &write);
  mysql_options(conn, MYSQL_OPT_PROTOCOL, &tcp);
  mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(conn, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
  const auto began = std::chrono::steady_clock::now();
  if (mysql_real_connect(conn, d.host.c_str(), d.user.c_str(), d.password.c_str(), d.database.c_str(), d.port, nullptr,
                         0) == nullptr) {
    // The elapsed time is taken and the message copied before `mysql_close`, which frees the text
    // that `mysql_error` points to.
    const bool late = std::chrono::steady_clock::now() - began >= connect.limit;
    ErrorChain e =
        late ? timeout_error(ServiceName{kMysqlService, d.host, d.port}, connect) : ErrorChain(mysql_error(conn));
    mysql_close(conn);
    return std::unexpected(std::move(e));
  }
  // From here the session owns the connection, so a failing `prepare` closes it through the
  // destructor.
  auto session = std::make_unique<MySqlSession>(conn, d);
  if (auto ready = session->prepare(); !ready) return std::unexpected(std::move(ready.error()));
  return session;
}

}  // namespace kvq::market_data
