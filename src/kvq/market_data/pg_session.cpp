// The PostgreSQL client on libpq. Queries use the extended protocol (one statement,
// no parameters) in single-row mode, results in text form with the session's time
// zone set to UTC.
#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>

#include "kvq/market_data/db_session.hpp"

namespace kvq::market_data {
namespace {

// libpq ends its messages with a line feed, which would break up an error chain; a null message
// becomes empty text.
std::string trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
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
    // A zero `citext` means that the lookup found no single such type, so it must not match; other
    // types show their number, as in "OID 600".
    default: return type == citext && citext != 0 ? "citext" : fmt::format("OID {}", type);
  }
}

// Expects a hexadecimal digit; whatever is neither a decimal digit nor a lower-case letter is
// computed as upper case.
int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// bytea in the server's hex output form, "\x0102ff".
std::string bytea_bytes(std::string_view text) {
  if (text.starts_with("\\x")) text.remove_prefix(2);
  // Two digits make one byte: after the prefix, "0102ff" has six characters and gives the three
  // bytes 01 02 FF.
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i + 1 < text.size(); i += 2)
    out[i / 2] = static_cast<char>(hex(text[i]) << 4 | hex(text[i + 1]));
  return out;
}

// Owns one connection and runs one statement at a time. `running_` holds from a successful send
// until libpq hands out a null result, and only then can the connection take the next command.
// `prepare` comes before the first query, so that citext columns get their name.
class PgSession final : public DbSession {
 public:
  explicit PgSession(PGconn* conn) : conn_(conn) {}
  ~PgSession() override { PQfinish(conn_); }
  PgSession(const PgSession&) = delete;
  PgSession& operator=(const PgSession&) = delete;

  std::expected<void, ErrorChain> prepare() {
    // citext has no fixed OID: look it up once per connection.
    PGresult* r = PQexec(conn_, "SELECT oid FROM pg_type WHERE typname = 'citext'");
    // No row, or several, leaves `citext_` at 0 without an error; only a failed query makes the
    // session unusable.
    if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1)
      citext_ = static_cast<Oid>(std::stoul(PQgetvalue(r, 0, 0)));
    const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
    PQclear(r);
    if (!ok) return std::unexpected(ErrorChain(trimmed(PQerrorMessage(conn_))));
    return {};
  }

  bool ping() override {
    // The stored status only reflects the last traffic, hence the round trip below. A busy session
    // is turned away first, because `PQexec` would discard its unread rows.
    if (!idle() || PQstatus(conn_) != CONNECTION_OK) return false;
    PGresult* r = PQexec(conn_, "");
    const bool ok = PQresultStatus(r) == PGRES_EMPTY_QUERY;
    PQclear(r);
    return ok;
  }

  std::expected<void, ErrorChain> start_query(std::string_view sql) override {
    // libpq needs a zero-terminated string, which a string_view does not promise.
    const std::string text(sql);
    if (PQsendQueryParams(conn_, text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0)
      return std::unexpected(ErrorChain(trimmed(PQerrorMessage(conn_))));
    // Must come right after the send and before the first `PQgetResult`; otherwise libpq would
    // collect the whole result in memory.
    PQsetSingleRowMode(conn_);
    running_ = true;
    columns_.reset();
    return {};
  }

  // Yields a row, an error, or nullopt once the statement has ended. Errors that the server finds
  // in the statement appear here, since `start_query` only sends it.
  std::optional<std::expected<DbRow, ErrorChain>> next_row() override {
    while (running_) {
      PGresult* r = PQgetResult(conn_);
      if (r == nullptr) {
        running_ = false;
        break;
      }
      const ExecStatusType status = PQresultStatus(r);
      if (status == PGRES_SINGLE_TUPLE) {
        DbRow row = to_row(r);
        PQclear(r);
        return row;
      }
      if (status == PGRES_FATAL_ERROR || status == PGRES_BAD_RESPONSE) {
        // The message lives inside the result, so it is copied before the clear. Draining then
        // reads up to the null result, which makes the session idle again after the error.
        ErrorChain e(trimmed(PQresultErrorMessage(r)));
        PQclear(r);
        drain();
        return std::unexpected(std::move(e));
      }
      PQclear(r);  // the end of a result set, or a statement without rows
    }
    return std::nullopt;
  }

  bool idle() const override { return !running_; }
  std::uint64_t server_id() const override { return static_cast<std::uint64_t>(PQbackendPID(conn_)); }

 private:
  void drain() {
    while (PGresult* r = PQgetResult(conn_)) PQclear(r);
    running_ = false;
  }

  DbRow to_row(const PGresult* r) {
    const int n = PQnfields(r);
    // Built from the first row and shared by the statement's later rows; `start_query` resets it,
    // because the next statement may have other columns.
    if (!columns_) {
      auto columns = std::make_shared<std::vector<DbColumn>>();
      for (int i = 0; i < n; ++i) columns->push_back(DbColumn{PQftype(r, i), 0, pg_type_name(PQftype(r, i), citext_)});
      columns_ = std::move(columns);
    }
    DbRow row{DbKind::Postgres, columns_, {}};
    row.values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      // `PQgetvalue` returns an empty string for NULL too, so NULL has to be asked for separately.
      if (PQgetisnull(r, 0, i)) {
        row.values.emplace_back();
        continue;
      }
      std::string_view text(PQgetvalue(r, 0, i), static_cast<std::size_t>(PQgetlength(r, 0, i)));
      // bytea is turned back into raw bytes; other types keep the server's text.
      row.values.emplace_back(PQftype(r, i) == 17 ? bytea_bytes(text) : std::string(text));
    }
    return row;
  }

  PGconn* conn_;
  Oid citext_ = 0;
  bool running_ = false;
  std::shared_ptr<const std::vector<DbColumn>> columns_;
};

}  // namespace

std::expected<std::unique_ptr<DbSession>, ErrorChain> open_postgres_session(const DBConnectionDescriptor& d,
                                                                            std::chrono::seconds connect_timeout) {
  // These strings are named because the array below holds pointers into them that must last
  // through the connect call.
  const std::string port = std::to_string(d.port), timeout = std::to_string(connect_timeout.count());
  // Keys and values are paired by position, and both arrays end with a null pointer; an entry
  // added to one needs its partner at the same index.
  const char* keys[] = {"host", "port", "user", "password", "dbname", "options", "connect_timeout", "client_encoding",
                        nullptr};
  const char* values[] = {
      d.host.c_str(),  port.c_str(), d.user.c_str(), d.password.c_str(), d.database.c_str(), "-c TimeZone=UTC",
      timeout.c_str(), "UTF8",       nullptr};
  // The final 0 keeps libpq from expanding the database name as a connection string.
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (conn == nullptr) return std::unexpected(ErrorChain("out of memory opening a PostgreSQL connection"));
  if (PQstatus(conn) != CONNECTION_OK) {
    // A failed connect still returns a handle, which holds the message and must be finished.
    ErrorChain e(trimmed(PQerrorMessage(conn)));
    PQfinish(conn);
    return std::unexpected(std::move(e));
  }
  auto session = std::make_unique<PgSession>(conn);
  if (auto ready = session->prepare(); !ready) return std::unexpected(ready.error());
  return session;
}

}  // namespace kvq::market_data
