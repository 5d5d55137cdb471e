// The PostgreSQL client on libpq, non-blocking throughout so that every wait is ours:
// looking the host up, connecting, sending and each wait for rows. Queries use the
// extended protocol (one statement, no parameters) in single-row mode, results in text
// form with the session's time zone set to UTC.
#include <fmt/format.h>
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/log/log.hpp"
#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/transport/address_attempts.hpp"
#include "kvq/market_data/transport/db_session.hpp"
#include "kvq/market_data/transport/host_lookup.hpp"
#include "kvq/market_data/transport/network_wait.hpp"
#include "kvq/market_data/transport/pg_cancel_request.hpp"
#include "kvq/serial/message_excerpt.hpp"

namespace kvq::market_data {
namespace {

// libpq's message without its final line feeds, escaped as a server's text is: the
// server writes part of it (and of its DETAIL and HINT lines), so its line feeds and
// controls would otherwise reach the user's terminal as they are. The server may also
// quote the password it was sent in clear text: `secrets` masks it (never in libpq's
// frame around the server's words). A server's text may be of any length: it is cut
// at `kServerMessageLimit`, after the mask, and never copied whole.
std::string trimmed(const char* message, const serial::Secrets& secrets) {
  std::string_view text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  return serial::truncate_for_message(text, secrets, serial::kServerMessageLimit);
}

// Where a connection's notices go: libpq would print each on the process's stderr as
// it comes, where a server after login could put the password and terminal escapes.
// A notice goes to the log instead, its text as an error shows a server's text
// (`trimmed`: escaped, the password masked), at the level its severity has: DEBUG and
// LOG at debug, INFO and NOTICE at info, WARNING at warn. It lives as long as every
// connection that may call it (an attempt and, once connected, the session).
struct PgNotices {
  ServiceName service;
  serial::Secrets secrets;
};

std::string notice_text(const PgNotices& to, const PGresult* notice) {
  return fmt::format("{}: {}", service_text(to.service), trimmed(PQresultErrorMessage(notice), to.secrets));
}

void log_notice(void* arg, const PGresult* notice) noexcept {
  const auto& to = *static_cast<const PgNotices*>(arg);
  const char* field = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
  const std::string_view severity = field != nullptr ? field : "";
  // Called from inside libpq, which no exception may cross: a notice that cannot be
  // written (out of memory) is dropped.
  try {
    if (severity == "WARNING")
      KVQ_WARN("tessarul_io::postgres", "{}", notice_text(to, notice));
    else if (severity == "DEBUG" || severity == "LOG")
      KVQ_DEBUG("tessarul_io::postgres", "{}", notice_text(to, notice));
    else
      KVQ_INFO("tessarul_io::postgres", "{}", notice_text(to, notice));
  } catch (...) {  // NOLINT(bugprone-empty-catch)
  }
}

// Names of the types that rows carry, as errors show them.
std::string pg_type_name(Oid type, Oid citext) {
  switch (type) {
    case 16: return "BOOL";
    case 17: return "BYTEA";
    case 19: return "NAME";
    case 20: return "INT8";
    case 21: return "INT2";
    case 23: return "INT4";
    case 25: return "TEXT";
    case 114: return "JSON";
    case 700: return "FLOAT4";
    case 701: return "FLOAT8";
    case 705: return "UNKNOWN";
    case 1042: return "BPCHAR";
    case 1043: return "VARCHAR";
    case 1082: return "DATE";
    case 1114: return "TIMESTAMP";
    case 1184: return "TIMESTAMPTZ";
    case 1700: return "NUMERIC";
    case 3802: return "JSONB";
    default: return type == citext && citext != 0 ? "citext" : fmt::format("OID {}", type);
  }
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// bytea in the server's hex output form, "\x0102ff".
std::string bytea_bytes(std::string_view text) {
  if (text.starts_with("\\x")) text.remove_prefix(2);
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out[i / 2] = static_cast<char>(hex(text[i]) << 4 | hex(text[i + 1]));
  return out;
}

// The server's code for a statement cancelled by statement_timeout.
constexpr std::string_view kQueryCanceled = "57014";

class PgSession final : public DbSession {
 public:
  PgSession(PGconn* conn, const std::optional<PgCancelTarget>& cancel, std::shared_ptr<const PgNotices> notices,
            const DBConnectionDescriptor& d)
      : notices_(std::move(notices)),
        conn_(conn),
        cancel_(cancel),
        service_(db_service(DbKind::Postgres, d)),
        secrets_(notices_->secrets),
        read_(read_bound(d.timeouts)),
        write_(write_bound(d.timeouts)),
        statement_(statement_bound(d.timeouts)),
        connect_(connect_bound(d.timeouts)) {}
  // A session given up in the middle of a statement (its call's deadline, a wait that
  // ran out, a cancelled task) asks the server to end it: closing the connection alone
  // would leave a statement that waits on a lock or sleeps running until
  // `statement-timeout`. The request is on its way before the session is gone, sent
  // already when the server answers at once; nobody waits for the server to act on it.
  ~PgSession() override {
    if (running_ && PQstatus(conn_) == CONNECTION_OK) send_cancel_request(cancel_, service(), connect_);
    PQfinish(conn_);
  }
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  std::expected<void, ErrorChain> prepare(const CallDeadline& call) {
    if (PQsetnonblocking(conn_, 1) != 0) return std::unexpected(ErrorChain(trimmed(PQerrorMessage(conn_), secrets_)));
    // The escaping of text values relies on standard-conforming strings; the
    // connection asked for them, the server must have agreed.
    const char* standard = PQparameterStatus(conn_, "standard_conforming_strings");
    if (standard == nullptr || std::string_view(standard) != "on")
      return std::unexpected(ErrorChain("the server refused standard_conforming_strings = on"));
    // citext has no fixed OID: look it up once per connection.
    auto rows = run_to_end("SELECT oid FROM pg_type WHERE typname = 'citext'", call);
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (rows->empty() || !(*rows)[0].values.at(0)) return {};
    const std::string& text = *(*rows)[0].values[0];
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), citext_);
    if (ec != std::errc() || end != text.data() + text.size())
      return std::unexpected(
          ErrorChain(fmt::format("{}: the server gave {} as the OID of the type citext, which is not an OID",
                                 service_text(service()), serial::enclosed_for_message(text, secrets_, '`'))));
    return {};
  }

  bool ping(const CallDeadline& call) override {
    if (!idle() || PQstatus(conn_) != CONNECTION_OK) return false;
    return run_to_end("", call).has_value();
  }

  std::expected<void, ErrorChain> start_query(std::string_view sql, const CallDeadline& call) override {
    const std::string text(sql);
    if (PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0)
      return std::unexpected(ErrorChain(trimmed(PQerrorMessage(conn_), secrets_)));
    PQsetSingleRowMode(conn_);
    running_ = true;
    columns_.reset();
    // The statement leaves in pieces as the server takes them.
    for (int left; (left = PQflush(conn_)) != 0;) {
      if (left < 0) return std::unexpected(ErrorChain(trimmed(PQerrorMessage(conn_), secrets_)));
      if (const WaitEnd end = wait(POLLOUT, write_, call); end != WaitEnd::Ready)
        return std::unexpected(wait_error(end, service(), write_, call));
    }
    return {};
  }

  std::optional<std::expected<DbRow, ErrorChain>> next_row(const CallDeadline& call) override {
    while (running_) {
      // Each wait for more of the answer is bounded; a session whose wait ran out
      // stays busy, so the pool closes it instead of lending it again.
      while (PQisBusy(conn_) != 0) {
        if (const WaitEnd end = wait(POLLIN, read_, call); end != WaitEnd::Ready)
          return std::unexpected(wait_error(end, service(), read_, call));
        if (PQconsumeInput(conn_) == 0) {
          ErrorChain e(trimmed(PQerrorMessage(conn_), secrets_));
          running_ = false;
          broken_ = true;
          return std::unexpected(std::move(e));
        }
      }
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        running_ = false;
        break;
      }
      const ExecStatusType status = PQresultStatus(r);
      if (status == PGRES_SINGLE_TUPLE) {
        // Cleared also when the copy runs out of memory.
        const std::unique_ptr<PGresult, decltype(&PQclear)> owned(r, &PQclear);
        return to_row(r);
      }
      if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
        const char* code = PQresultErrorField(r, PG_DIAG_SQLSTATE);
        ErrorChain e = code != nullptr && std::string_view(code) == kQueryCanceled
                           ? timeout_error(service(), statement_)
                           : ErrorChain(trimmed(PQresultErrorMessage(r), secrets_));
        PQclear(r);
        if (auto unread = drain(call)) return std::unexpected(std::move(*unread));
        return std::unexpected(std::move(e));
      }
      PQclear(r);  // the end of a result set, or a statement without rows
    }
    return std::nullopt;
  }

  bool idle() const override { return !running_ && !broken_; }
  std::uint64_t server_id() const override { return static_cast<std::uint64_t>(PQbackendPID(conn_)); }

 private:
  const ServiceName& service() const { return service_; }

  // One wait on the connection, bounded by `bound` and the call. A cancelled task
  // leaves here, the session unusable from then on.
  WaitEnd wait(short events, const WaitBound& bound, const CallDeadline& call) {
    const WaitEnd end = wait_for_socket(PQsocket(conn_), events, CallDeadline::Clock::now() + bound.limit, call);
    if (end == WaitEnd::Cancelled) {
      broken_ = true;
      throw TaskCancelled();
    }
    return end;
  }

  // Reads the rest of a failed statement's answer; the error of a wait that ran out.
  std::optional<ErrorChain> drain(const CallDeadline& call) {
    while (auto row = next_row(call)) {
      if (!*row && running_) return std::move(row->error());
    }
    return std::nullopt;
  }

  // Runs a statement of our own to its end and keeps its rows.
  std::expected<std::vector<DbRow>, ErrorChain> run_to_end(std::string_view sql, const CallDeadline& call) {
    if (auto started = start_query(sql, call); !started) return std::unexpected(std::move(started.error()));
    std::vector<DbRow> rows;
    while (auto row = next_row(call)) {
      if (!*row) return std::unexpected(std::move(row->error()));
      rows.push_back(std::move(**row));
    }
    return rows;
  }

  DbRow to_row(const PGresult* r) {
    const int n = PQnfields(r);
    if (!columns_) {
      auto columns = std::make_shared<std::vector<DbColumn>>();
      for (int i = 0; i < n; ++i) columns->push_back(DbColumn{PQftype(r, i), 0, pg_type_name(PQftype(r, i), citext_)});
      columns_ = std::move(columns);
    }
    DbRow row{DbKind::Postgres, columns_, {}};
    row.values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      if (PQgetisnull(r, 0, i)) {
        row.values.emplace_back();
        continue;
      }
      std::string_view text(PQgetvalue(r, 0, i), static_cast<std::size_t>(PQgetlength(r, 0, i)));
      row.values.emplace_back(PQftype(r, i) == 17 ? bytea_bytes(text) : std::string(text));
    }
    return row;
  }

  // The connection's notice receiver, finished after it.
  std::shared_ptr<const PgNotices> notices_;
  PGconn* conn_;
  std::optional<PgCancelTarget> cancel_;
  ServiceName service_;
  serial::Secrets secrets_;
  WaitBound read_, write_, statement_, connect_;
  Oid citext_ = 0;
  bool running_ = false;
  bool broken_ = false;
  std::shared_ptr<const std::vector<DbColumn>> columns_;
};

// A connection made, and where its cancel requests go.
struct PgConnected {
  PGconn* conn;
  std::optional<PgCancelTarget> cancel;
  std::shared_ptr<const PgNotices> notices;
};

// The addresses found for the host, each handed to libpq beside the name (which TLS
// and the password file go by), so that libpq, whose look-up blocks without a bound,
// looks nothing up itself. None for a name that begins with '/' or '@', the place of
// the server's Unix socket, which is passed on alone.
std::expected<std::vector<std::string>, ErrorChain> pg_addresses(const DBConnectionDescriptor& d,
                                                                 const WaitBound& connect,
                                                                 CallDeadline::Clock::time_point until,
                                                                 const CallDeadline& call) {
  if (d.host.empty() || d.host.starts_with('/') || d.host.starts_with('@')) return std::vector<std::string>{};
  return look_up_host(db_service(DbKind::Postgres, d), connect, until, call);
}

// Connecting to one of the host's addresses without blocking.
class PgAttempt final : public AddressAttempt {
 public:
  using Conn = std::unique_ptr<PGconn, decltype(&PQfinish)>;
  PgAttempt(Conn conn, std::shared_ptr<const PgNotices> notices)
      : notices_(std::move(notices)), conn_(std::move(conn)), trace_(conn_.get()) {
    settle();
  }
  State state() const override { return state_; }
  int socket() const override { return PQsocket(conn_.get()); }
  short events() const override { return polling_ == PGRES_POLLING_READING ? POLLIN : POLLOUT; }
  bool accepted() const override { return connection_made(socket()); }
  void resume() override {
    polling_ = PQconnectPoll(conn_.get());
    settle();
  }
  ErrorChain failure() const override { return ErrorChain(trimmed(PQerrorMessage(conn_.get()), notices_->secrets)); }
  // Once connected: the connection, handed over, and where its cancel requests go.
  PgConnected take() {
    const std::optional<PgCancelTarget> cancel = trace_.target();
    return PgConnected{conn_.release(), cancel, notices_};
  }

 private:
  void settle() {
    if (polling_ == PGRES_POLLING_FAILED || PQstatus(conn_.get()) == CONNECTION_BAD)
      state_ = State::Failed;
    else if (polling_ == PGRES_POLLING_OK)
      state_ = State::Connected;
  }

  // The connection's notice receiver, finished after it.
  std::shared_ptr<const PgNotices> notices_;
  Conn conn_;
  // Made after the connection, so it stops before the connection is finished.
  PgBackendKeyTrace trace_;
  PostgresPollingStatusType polling_ = PGRES_POLLING_WRITING;
  State state_ = State::Waiting;
};

}  // namespace

std::expected<std::unique_ptr<DbSession>, ErrorChain> open_postgres_session(const DBConnectionDescriptor& d,
                                                                            const CallDeadline& call) {
  // The look-up has `connect-timeout`, then each address has its own.
  const WaitBound connect = connect_bound(d.timeouts);
  const auto addresses = pg_addresses(d, connect, CallDeadline::Clock::now() + connect.limit, call);
  if (!addresses) return std::unexpected(addresses.error());
  const std::string port = std::to_string(d.port);
  // Options from the client outrank the login's and the database's own defaults.
  const std::string options = fmt::format("-c TimeZone=UTC -c standard_conforming_strings=on -c statement_timeout={}s",
                                          statement_bound(d.timeouts).limit.count());
  const std::string user_timeout = std::to_string(write_bound(d.timeouts).limit.count() * 1000);
  std::vector<const char*> keys = {
      "host", "port", "user", "password", "dbname", "options", "client_encoding", "tcp_user_timeout"};
  std::vector<const char*> values = {d.host.c_str(),     port.c_str(),    d.user.c_str(), d.password.c_str(),
                                     d.database.c_str(), options.c_str(), "UTF8",         user_timeout.c_str()};
  // The address tried, beside the name; a Unix socket has none.
  if (!addresses->empty()) {
    keys.push_back("hostaddr");
    values.push_back(nullptr);
  }
  const std::size_t address_at = values.size() - 1;
  const auto notices = std::make_shared<PgNotices>(db_service(DbKind::Postgres, d), db_secrets(d, *addresses));
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // The host's addresses as the field's clients try them (address_attempts.hpp).
  const auto start = [&](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
    if (!addresses->empty()) values[address_at] = (*addresses)[index].c_str();
    PgAttempt::Conn conn(PQconnectStartParams(keys.data(), values.data(), 0), &PQfinish);
    if (!conn) return std::unexpected(ErrorChain("out of memory opening a PostgreSQL connection"));
    // Before the first message is read: a server may send notices while logging in.
    PQsetNoticeReceiver(conn.get(), log_notice, notices.get());
    return std::make_unique<PgAttempt>(std::move(conn), notices);
  };
  auto won = connect_first_address(std::max<std::size_t>(addresses->size(), 1), start, db_service(DbKind::Postgres, d),
                                   connect, call);
  if (!won) return std::unexpected(std::move(won.error()));
  const PgConnected connected = static_cast<PgAttempt&>(**won).take();
  auto session = std::make_unique<PgSession>(connected.conn, connected.cancel, connected.notices, d);
  if (auto ready = session->prepare(call); !ready) return std::unexpected(ready.error());
  return session;
}

}  // namespace kvq::market_data
