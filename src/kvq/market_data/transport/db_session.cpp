#include "kvq/market_data/transport/db_session.hpp"

namespace kvq::market_data {

ServiceName db_service(DbKind kind, const DBConnectionDescriptor& d) {
  return {kind == DbKind::Postgres ? "PostgreSQL" : "MySQL-protocol server", {}, d.host, d.port};
}

CallDeadline db_call(DbKind kind, const DBConnectionDescriptor& d) {
  return CallDeadline(service_text(db_service(kind, d)), call_bound(d.timeouts.call_timeout));
}

serial::Secrets db_secrets(const DBConnectionDescriptor& d) { return serial::Secrets({d.password}); }

}  // namespace kvq::market_data
