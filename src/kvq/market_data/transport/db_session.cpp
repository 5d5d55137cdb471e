#include "kvq/market_data/transport/db_session.hpp"

#include <fmt/format.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvq::market_data {

ServiceName db_service(DbKind kind, const DBConnectionDescriptor& d) {
  return {kind == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server", {}, d.host, d.port};
}

CallDeadline db_call(DbKind kind, const DBConnectionDescriptor& d) {
  return CallDeadline(service_text(db_service(kind, d)), call_bound(d.timeouts.call_timeout));
}

namespace {

// The labels libpq writes before a server's message and its lines (the severity as
// the server sent it, two spaces).
constexpr std::string_view kPgLabels[] = {
    "FATAL:  ", "PANIC:  ",  "ERROR:  ", "WARNING:  ", "NOTICE:  ", "INFO:  ", "DEBUG:  ",
    "LOG:  ",   "DETAIL:  ", "HINT:  ",  "CONTEXT:  ", "QUERY:  ",  "LINE "};

}  // namespace

serial::Secrets db_secrets(const DBConnectionDescriptor& d, const std::vector<std::string>& addresses) {
  // The words of the clients' and servers' own refusals, and the places where they
  // quote the connection's user, host and database as such.
  std::vector<std::string> kept = {"connection to server at", "password authentication failed for user",
                                   "Access denied for user", "(using password: YES)", "(using password: NO)"};
  // The frame libpq writes around a server's message: the attempt ("connection to
  // server at "{host}" ({address}), port {port} failed: ", the address alone when it is
  // the host) and the labels.
  const std::string port = std::to_string(d.port);
  for (const std::string& address : addresses) {
    kept.push_back(fmt::format("connection to server at \"{}\" ({}), port {} failed: ", d.host, address, port));
    kept.push_back(fmt::format("connection to server at \"{}\", port {} failed: ", address, port));
  }
  if (d.host.starts_with('/') || d.host.starts_with('@'))
    kept.push_back(fmt::format("connection to server on socket \"{}/.s.PGSQL.{}\" failed: ", d.host, port));
  for (const std::string_view label : kPgLabels) kept.emplace_back(label);
  const auto named = [&](const std::vector<std::string_view>& labels, const std::string& name) {
    if (name.empty()) return;
    for (const std::string_view label : labels) {
      for (const char quote : {'"', '\''}) kept.push_back(std::string(label) + quote + name + quote);
    }
  };
  named({"user ", "role "}, d.user);
  named({"database "}, d.database);
  named({"server at ", "host ", "host name ", "on ", "@"}, d.host);
  // A MySQL-protocol server's refusal names the user and the client's host as it saw
  // it: `'kvq'@'localhost'`.
  std::vector<serial::Secrets::HostPhrase> around_host;
  if (!d.user.empty()) around_host.push_back({"'" + d.user + "'@'", "'"});
  return serial::Secrets({d.password}, serial::Secrets::AsWords{std::move(kept), std::move(around_host)});
}

}  // namespace kvq::market_data
