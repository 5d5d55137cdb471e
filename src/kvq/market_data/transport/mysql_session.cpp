// The MySQL-protocol client on MariaDB Connector/C in its non-blocking mode, so that
// every wait is ours (looking the host up, connecting, sending, each wait for rows)
// and can end at its bound, at the call's deadline or when the task is cancelled: TCP
// always, utf8mb4, the session time zone UTC, the server's own SQL mode, and no
// multi-statement mode, so a text is one statement. Rows are read as they arrive
// (text protocol).
#include <errmsg.h>
#include <fmt/format.h>
#include <mysql.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstddef>
#include <string>
#include <utility>

#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/transport/address_attempts.hpp"
#include "kvq/market_data/transport/client_exit_gate.hpp"
#include "kvq/market_data/transport/db_session.hpp"
#include "kvq/market_data/transport/host_lookup.hpp"
#include "kvq/market_data/transport/network_wait.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {
namespace {

// Where a wait of a non-blocking step ends and the bound that names it.
struct StepBound {
  CallDeadline::Clock::time_point until;
  const WaitBound* bound;
};

// How a non-blocking step of the client ended.
struct StepEnd {
  WaitEnd end = WaitEnd::Ready;
  const WaitBound* bound = nullptr;  // the bound that ran out
};

// What a step's `status` asks to wait for, as poll's events.
short poll_events(int status) {
  return static_cast<short>(((status & MYSQL_WAIT_READ) != 0 ? POLLIN : 0) |
                            ((status & MYSQL_WAIT_WRITE) != 0 ? POLLOUT : 0) |
                            ((status & MYSQL_WAIT_EXCEPT) != 0 ? POLLPRI : 0));
}

// What a step is resumed with once its socket is ready.
int ready_events(int status) { return status & (MYSQL_WAIT_READ | MYSQL_WAIT_WRITE | MYSQL_WAIT_EXCEPT); }

// Runs one non-blocking client step to its end: `status` is what its start asked to
// wait for, `resume(events)` continues it. A wait that runs out, or a cancelled task,
// aborts the step: the socket is shut, so the client's remaining work fails at once
// and the connection can only be closed.
template <class Resume, class BoundOf>
StepEnd drive(MYSQL* conn, int status, Resume&& resume, BoundOf&& bound_of, const CallDeadline& call) {
  StepEnd ended;
  while (status != 0) {
    if (ended.end == WaitEnd::Ready) {
      const StepBound b = bound_of(status);
      ended = {wait_for_socket(mysql_get_socket(conn), poll_events(status), b.until, call), b.bound};
      if (ended.end != WaitEnd::Ready) ::shutdown(mysql_get_socket(conn), SHUT_RDWR);
    }
    status = resume(ended.end == WaitEnd::Ready ? ready_events(status) : MYSQL_WAIT_TIMEOUT);
  }
  return ended;
}

// Whether the last failure was the client's own (a client error number, or none at all)
// rather than the server's answer.
bool client_side(MYSQL* conn) {
  const unsigned int code = mysql_errno(conn);
  return code == 0 || (code >= CR_MIN_ERROR && code <= CR_MAX_ERROR);
}

// Whether the client's message for `code` quotes what the server sent (the name of
// the login's plugin the server asked for).
bool client_quotes_server(unsigned int code) {
  return code == CR_AUTH_PLUGIN_CANNOT_LOAD || code == CR_AUTH_PLUGIN_ERR || code == CR_PLUGIN_NOT_ALLOWED ||
         code == CR_ERR_LOAD_PLUGIN;
}

// The last failure's text. The server's own messages stand alone; the client's
// ("Received malformed packet", "Lost connection to server ...", or no text at all for
// an answer whose column count does not match its columns) name the server. Either
// may carry the server's words, so it is escaped as a server's text is and cut at
// `kServerMessageLimit`. The password a server may quote is masked by `secrets` in
// the server's messages and in the client's that quote the server; the client's own
// words around the address it tried are its frame and never masked, so a mask never
// spells the password.
ErrorChain mysql_failure(MYSQL* conn, const ServiceName& service, const serial::Secrets& secrets) {
  const char* said = mysql_error(conn);
  const bool frame_only = client_side(conn) && !client_quotes_server(mysql_errno(conn));
  const std::string text = serial::truncate_for_message(
      said != nullptr ? said : "", frame_only ? serial::Secrets::none() : secrets, serial::kServerMessageLimit);
  if (!client_side(conn)) return ErrorChain(text);
  if (text.empty())
    return ErrorChain(
        fmt::format("{}: the client could not read the answer and gave no reason", service_text(service)));
  return ErrorChain(fmt::format("{}: {}", service_text(service), text));
}

std::string mysql_type_name(const MYSQL_FIELD& f) {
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
  if ((f.flags & UNSIGNED_FLAG) != 0) name += " UNSIGNED";
  return name;
}

// A client in non-blocking mode with this session's options, or nullptr when out of
// memory: TCP, utf8mb4, the session time zone UTC. Only closing waits with the
// client's own time-outs; every other wait is ours.
MYSQL* new_client(const DBConnectionDescriptor& d) {
  MYSQL* conn = mysql_init(nullptr);
  if (conn == nullptr) return nullptr;
  const auto seconds = [](const WaitBound& b) { return static_cast<unsigned int>(b.limit.count()); };
  const unsigned int read = seconds(read_bound(d.timeouts)), write = seconds(write_bound(d.timeouts));
  const unsigned int tcp = MYSQL_PROTOCOL_TCP;
  mysql_options(conn, MYSQL_OPT_NONBLOCK, nullptr);
  mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &read);
  mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &write);
  mysql_options(conn, MYSQL_OPT_PROTOCOL, &tcp);
  mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(conn, MYSQL_INIT_COMMAND, "SET time_zone = '+00:00'");
  return conn;
}

class MySqlSession final : public DbSession {
 public:
  MySqlSession(MYSQL* conn, const DBConnectionDescriptor& d)
      : conn_(conn),
        service_(db_service(DbKind::StarRocks, d)),
        secrets_(db_secrets(d)),
        read_(read_bound(d.timeouts)),
        write_(write_bound(d.timeouts)) {}
  ~MySqlSession() override {
    // The rest of an answer is not read, and a broken connection not waited on: with
    // the socket shut, freeing the result and closing cannot wait on the server.
    if (result_ != nullptr || broken_) ::shutdown(mysql_get_socket(conn_), SHUT_RDWR);
    if (result_ != nullptr) mysql_free_result(result_);
    mysql_close(conn_);
  }
  MySqlSession(const MySqlSession&) = delete;
  MySqlSession& operator=(const MySqlSession&) = delete;

  bool ping(const CallDeadline& call) override {
    if (!idle()) return false;
    int failed = 0;
    const int status = mysql_ping_start(&failed, conn_);
    if (step(status, [&](int events) { return mysql_ping_cont(&failed, conn_, events); }, call)) return false;
    return failed == 0;
  }

  // The session's SQL mode must read backslashes as escapes, as the text escaping
  // assumes; a login or server that turns NO_BACKSLASH_ESCAPES on gets it turned off
  // for this session, the rest of its mode kept.
  std::expected<void, ErrorChain> prepare(const CallDeadline& call) {
    if ((conn_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) == 0) return {};
    constexpr std::string_view kKeepBackslashEscapes =
        "SET SESSION sql_mode = TRIM(BOTH ',' FROM REPLACE(CONCAT(',', @@SESSION.sql_mode, ','), "
        "',NO_BACKSLASH_ESCAPES,', ','))";
    if (auto done = start_query(kKeepBackslashEscapes, call); !done) return done;
    if ((conn_->server_status & SERVER_STATUS_NO_BACKSLASH_ESCAPES) != 0)
      return std::unexpected(ErrorChain("the server keeps NO_BACKSLASH_ESCAPES on"));
    return {};
  }

  std::expected<void, ErrorChain> start_query(std::string_view sql, const CallDeadline& call) override {
    int failed = 0;
    const int status = mysql_real_query_start(&failed, conn_, sql.data(), sql.size());
    if (auto ran_out = step(status, [&](int events) { return mysql_real_query_cont(&failed, conn_, events); }, call))
      return std::unexpected(std::move(*ran_out));
    if (failed != 0) return std::unexpected(client_error());
    result_ = mysql_use_result(conn_);
    if (result_ == nullptr && mysql_field_count(conn_) != 0) return std::unexpected(client_error());
    columns_.reset();
    return {};
  }

  std::optional<std::expected<DbRow, ErrorChain>> next_row(const CallDeadline& call) override {
    if (result_ == nullptr) return std::nullopt;
    MYSQL_ROW values = nullptr;
    const int status = mysql_fetch_row_start(&values, result_);
    if (auto ran_out = step(status, [&](int events) { return mysql_fetch_row_cont(&values, result_, events); }, call))
      return std::unexpected(std::move(*ran_out));
    if (values == nullptr) {
      const bool failed = mysql_errno(conn_) != 0;
      std::optional<ErrorChain> e;
      if (failed) e = client_error();
      mysql_free_result(result_);
      result_ = nullptr;
      if (e) return std::unexpected(std::move(*e));
      return std::nullopt;
    }
    const unsigned n = mysql_num_fields(result_);
    if (!columns_) {
      const MYSQL_FIELD* fields = mysql_fetch_fields(result_);
      auto columns = std::make_shared<std::vector<DbColumn>>();
      for (unsigned i = 0; i < n; ++i)
        columns->push_back(DbColumn{fields[i].type, fields[i].flags, mysql_type_name(fields[i])});
      columns_ = std::move(columns);
    }
    const unsigned long* lengths = mysql_fetch_lengths(result_);
    DbRow row{DbKind::StarRocks, columns_, {}};
    row.values.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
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
  const ServiceName& service() const { return service_; }

  // Runs a step whose waits for sending take `write-timeout` and whose waits for the
  // answer take `read-timeout`; the time-out that ran out, if one did. A cancelled task
  // leaves here. Either way the session is broken: the pool closes it.
  template <class Resume>
  std::optional<ErrorChain> step(int status, Resume&& resume, const CallDeadline& call) {
    const auto bound_of = [&](int waiting) {
      const WaitBound* b = (waiting & MYSQL_WAIT_WRITE) != 0 ? &write_ : &read_;
      return StepBound{CallDeadline::Clock::now() + b->limit, b};
    };
    const StepEnd ended = drive(conn_, status, resume, bound_of, call);
    if (ended.end == WaitEnd::Ready) return std::nullopt;
    broken_ = true;
    if (ended.end == WaitEnd::Cancelled) throw TaskCancelled();
    return wait_error(ended.end, service(), *ended.bound, call);
  }

  // The client's error, naming the server (see `mysql_failure`).
  ErrorChain client_error() const { return mysql_failure(conn_, service(), secrets_); }

  MYSQL* conn_;
  ServiceName service_;
  serial::Secrets secrets_;
  WaitBound read_, write_;
  bool broken_ = false;
  MYSQL_RES* result_ = nullptr;
  std::shared_ptr<const std::vector<DbColumn>> columns_;
};

// Connecting to one of the host's addresses without blocking. An attempt given up
// before its end has its socket shut, so that the client's remaining work fails at
// once, and is closed.
class MySqlAttempt final : public AddressAttempt {
 public:
  MySqlAttempt(MYSQL* conn, const DBConnectionDescriptor& d, std::string address)
      : conn_(conn), service_(db_service(DbKind::StarRocks, d)), secrets_(db_secrets(d)), address_(std::move(address)) {
    status_ = mysql_real_connect_start(&connected_, conn_, address_.c_str(), d.user.c_str(), d.password.c_str(),
                                       d.database.c_str(), d.port, nullptr, 0);
  }
  ~MySqlAttempt() override {
    if (conn_ == nullptr) return;
    if (status_ != 0) ::shutdown(mysql_get_socket(conn_), SHUT_RDWR);
    while (status_ != 0) status_ = mysql_real_connect_cont(&connected_, conn_, MYSQL_WAIT_TIMEOUT);
    mysql_close(conn_);
  }
  MySqlAttempt(const MySqlAttempt&) = delete;
  MySqlAttempt& operator=(const MySqlAttempt&) = delete;

  State state() const override {
    if (status_ != 0) return State::Waiting;
    return connected_ != nullptr ? State::Connected : State::Failed;
  }
  int socket() const override { return mysql_get_socket(conn_); }
  short events() const override { return poll_events(status_); }
  bool accepted() const override { return connection_made(socket()); }
  void resume() override { status_ = mysql_real_connect_cont(&connected_, conn_, ready_events(status_)); }
  ErrorChain failure() const override { return mysql_failure(conn_, service_, secrets_); }
  // Once connected: the connection, handed over.
  MYSQL* take() { return std::exchange(conn_, nullptr); }

 private:
  MYSQL* conn_;
  ServiceName service_;
  serial::Secrets secrets_;
  std::string address_;  // the client reads it until connected
  MYSQL* connected_ = nullptr;
  int status_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<DbSession>, ErrorChain> open_mysql_session(const DBConnectionDescriptor& d,
                                                                         const CallDeadline& call) {
  ready_client_libraries();
  const ServiceName service = db_service(DbKind::StarRocks, d);
  const WaitBound connect = connect_bound(d.timeouts);
  // Looking the host up has `connect-timeout`, then connecting to each address and
  // logging in there its own. The client's own look-up blocks without a bound, so it
  // is given the host's addresses, tried as the field's clients try them
  // (address_attempts.hpp).
  const auto addresses = look_up_host(service, connect, CallDeadline::Clock::now() + connect.limit, call);
  if (!addresses) return std::unexpected(addresses.error());
  const auto start = [&](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
    MYSQL* conn = new_client(d);
    if (conn == nullptr) return std::unexpected(ErrorChain("out of memory opening a MySQL-protocol connection"));
    return std::make_unique<MySqlAttempt>(conn, d, (*addresses)[index]);
  };
  auto won = connect_first_address(addresses->size(), start, service, connect, call);
  if (!won) return std::unexpected(std::move(won.error()));
  auto session = std::make_unique<MySqlSession>(static_cast<MySqlAttempt&>(**won).take(), d);
  if (auto ready = session->prepare(call); !ready) return std::unexpected(std::move(ready.error()));
  return session;
}

}  // namespace kvq::market_data
