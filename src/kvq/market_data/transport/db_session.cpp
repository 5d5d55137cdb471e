#include "kvq/market_data/transport/db_session.hpp"

#include <string>
#include <utility>
#include <vector>

namespace kvq::market_data {

ServiceName db_service(DbKind kind, const DBConnectionDescriptor& d) {
  return {kind == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server", {}, d.host, d.port};
}

CallDeadline db_call(DbKind kind, const DBConnectionDescriptor& d) {
  return CallDeadline(service_text(db_service(kind, d)), call_bound(d.timeouts.call_timeout));
}

serial::Secrets db_secrets(const DBConnectionDescriptor& d) {
  // The words of the clients' and servers' own refusals, and the places where they
  // quote the connection's user, host and database as such.
  std::vector<std::string> kept = {"connection to server at", "password authentication failed for user",
                                   "Access denied for user", "(using password: YES)", "(using password: NO)"};
  const auto named = [&](const std::vector<std::string_view>& labels, const std::string& name) {
    if (name.empty()) return;
    for (const std::string_view label : labels) {
      for (const char quote : {'"', '\''}) kept.push_back(std::string(label) + quote + name + quote);
    }
  };
  named({"user ", "role "}, d.user);
  named({"database "}, d.database);
  named({"server at ", "host ", "host name ", "on ", "@"}, d.host);
  return serial::Secrets({d.password}, serial::Secrets::AsWords{std::move(kept)});
}

}  // namespace kvq::market_data
