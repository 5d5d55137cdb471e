#pragma once
// Every wait on a market-data service is bounded. The bounds come from the connection
// file (absent keys take the defaults of connection_descriptor.hpp); a wait that runs
// out is an error naming the service by host and port and the wait that ran out.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/connection_descriptor.hpp"

namespace kvq::market_data {

// A service as errors name it: its kind and where it listens, never a login.
struct ServiceName {
  std::string_view kind;  // "PostgreSQL", "MySQL-protocol server", "GraphQL service"
  std::string_view host;
  std::uint16_t port = 0;
};

// One bounded wait: what is waited for and the setting that bounds it.
struct WaitBound {
  std::string_view what;     // "connecting", "reading the answer", ...
  std::string_view setting;  // "read-timeout", ...
  std::chrono::seconds limit;
};

// "{kind} {host}:{port}: timed out after {n} s {what} (setting `{setting}`)".
ErrorChain timeout_error(const ServiceName& service, const WaitBound& wait);

// The bounds of a database session, defaults filled in.
WaitBound connect_bound(const DbTimeouts& t);
WaitBound read_bound(const DbTimeouts& t);
WaitBound write_bound(const DbTimeouts& t);
WaitBound statement_bound(const DbTimeouts& t);

// Waits until `fd` can be read (or written) or the bound has passed; false on time-out.
// Interrupted waits continue with the time that is left.
bool wait_for_socket(int fd, bool for_write, std::chrono::seconds limit);

}  // namespace kvq::market_data
