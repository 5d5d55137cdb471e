#include "kvq/market_data/transport/db_connection.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "kvq/market_data/transport/client_exit_gate.hpp"
#include "kvq/serial/utf8.hpp"

namespace kvq::market_data {
namespace {

constexpr std::string_view kProbe = "SELECT version FROM ethereum_common.version";

std::string_view scheme(DbKind kind) { return kind == DbKind::Postgres ? "postgres" : "mysql"; }

// The user-info percent-encode set of URLs: everything but letters, digits and -._~
// and the sub-delimiters that user info may carry unencoded.
std::string userinfo_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string url_with(const DBConnectionDescriptor& d, DbKind kind, std::string_view password) {
  return fmt::format("{}://{}:{}@{}:{}/{}", scheme(kind), userinfo_encoded(d.user), password, d.host, d.port,
                     d.database);
}

// A session whose every call, its closing included, is a stretch of client calls
// (client_exit_gate.hpp): the pool's sessions are what the process's exit waits for.
class GatedSession final : public DbSession {
 public:
  explicit GatedSession(std::unique_ptr<DbSession> session) : session_(std::move(session)) {}
  ~GatedSession() override {
    const ClientUse use;
    session_.reset();
  }
  GatedSession(const GatedSession&) = delete;
  GatedSession& operator=(const GatedSession&) = delete;

  bool ping(const CallDeadline& call) override {
    const ClientUse use;
    return session_->ping(call);
  }
  std::expected<void, ErrorChain> start_query(std::string_view sql, const CallDeadline& call) override {
    const ClientUse use;
    return session_->start_query(sql, call);
  }
  std::optional<std::expected<DbRow, ErrorChain>> next_row(const CallDeadline& call) override {
    const ClientUse use;
    return session_->next_row(call);
  }
  bool idle() const override { return session_->idle(); }
  std::uint64_t server_id() const override { return session_->server_id(); }

 private:
  std::unique_ptr<DbSession> session_;
};

PoolSettings settings_of(const DBConnectionDescriptor& d) {
  PoolSettings s;
  if (d.max_connections) s.max_connections = *d.max_connections;
  if (d.acquire_timeout) s.acquire_timeout = std::chrono::seconds(*d.acquire_timeout);
  if (d.idle_timeout) s.idle_timeout = std::chrono::seconds(*d.idle_timeout);
  return s;
}

// The probe's answer: a row gives the community edition and its version text; any
// failure to get a row gives celerdata, and a failure to get a session is kept in
// `c.unreachable`. A row whose first column is not text fails.
std::expected<DBVersion, ErrorChain> probe(DbConnection& c) {
  auto celerdata = [] { return DBVersion{"celerdata", ""}; };
  const CallDeadline& call = c.call;
  auto lease = c.pool->acquire(call);
  if (!lease) {
    c.unreachable = std::move(lease.error());
    return celerdata();
  }
  if (!(*lease)->start_query(kProbe, call)) return celerdata();
  auto first = (*lease)->next_row(call);
  if (!first || !*first) return celerdata();
  auto id = db_row_get<kinds::Text>(**first, 0);
  if (!id) return std::unexpected(ErrorChain::of(id.error()));
  while ((*lease)->next_row(call)) {
  }
  return DBVersion{"community", std::move(*id)};
}

}  // namespace

std::expected<std::string, ErrorChain> db_connection_url(const DBConnectionDescriptor& d, DbKind kind) {
  // A URL without a host has no user-info part to hold the login.
  if (d.host.empty())
    return std::unexpected(ErrorChain(fmt::format("Protocol {} doesn't support username", scheme(kind))));
  if (d.host.find_first_of("/?#@ ") != std::string::npos)
    return std::unexpected(ErrorChain("invalid domain character"));
  return url_with(d, kind, userinfo_encoded(d.password));
}

std::string redacted_connection_url(const DBConnectionDescriptor& d, DbKind kind) { return url_with(d, kind, "***"); }

std::expected<std::unique_ptr<ConnectionPool>, ErrorChain> connect_db_pool(const DBConnectionDescriptor& d,
                                                                           DbKind kind) {
  if (auto url = db_connection_url(d, kind); !url) return std::unexpected(url.error());
  const PoolSettings settings = settings_of(d);
  const auto open = kind == DbKind::Postgres ? &open_postgres_session : &open_mysql_session;
  return std::make_unique<ConnectionPool>(
      settings, [d, open](const CallDeadline& call) -> std::expected<std::unique_ptr<DbSession>, ErrorChain> {
        const ClientUse use;
        auto session = open(d, call);
        if (!session) return std::unexpected(std::move(session.error()));
        return std::make_unique<GatedSession>(std::move(*session));
      });
}

std::expected<DbConnection, ErrorChain> connect_database(const DBConnectionDescriptor& d, DbKind kind) {
  auto pool = connect_db_pool(d, kind);
  if (!pool) return std::unexpected(pool.error());
  DbConnection c{kind, std::move(*pool), d, {}};
  if (kind == DbKind::StarRocks) {
    auto version = probe(c);
    if (!version) return std::unexpected(version.error());
    c.version = std::move(*version);
  }
  return c;
}

std::expected<DbConnections, ErrorChain> connect_databases(const DirectConnectionDescriptor& d) {
  DbConnections set;
  if (d.postgres) {
    auto c = connect_database(*d.postgres, DbKind::Postgres);
    if (!c) return std::unexpected(c.error());
    set.postgres = std::move(*c);
  }
  if (d.starrocks) {
    auto c = connect_database(*d.starrocks, DbKind::StarRocks);
    if (!c) return std::unexpected(c.error());  // the PostgreSQL pool closes with `set`
    set.starrocks = std::move(*c);
  }
  const char* profiling = std::getenv("TESSARUL_PROFILING");  // any value, the empty one too
  set.profiling = profiling != nullptr && !serial::utf8_error(profiling);
  return set;
}

std::string debug_text(const DbConnection& c) {
  return fmt::format("DbConnection {{ kind: {}, url: {}, version: DBVersion {{ provider: {:?}, id: {:?} }} }}",
                     c.kind == DbKind::Postgres ? "Postgres" : "StarRocks",
                     redacted_connection_url(c.descriptor, c.kind), c.version.provider, c.version.id);
}

}  // namespace kvq::market_data
