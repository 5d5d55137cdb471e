#pragma once
// Asking a PostgreSQL server to end the statement a session runs, when the session is
// given up in the middle of it: the protocol's cancel request (16 bytes on a
// connection of its own, naming the backend by its process id and secret key). It is
// sent on the caller's thread within its bound, so that a process that ends right
// after has still asked; the wait for the server to act on it (its closing the
// connection) is left to a thread and the socket of its own, which end within the
// same bound even when nobody answers. libpq's own request blocks with no bound of
// its own; the key it would send is not given out by libpq 15, except to the
// protocol trace, which is read while the session connects.
#include <libpq-fe.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "kvq/market_data/transport/network_wait.hpp"

namespace kvq::market_data {

// Where a session's cancel requests go (the server the session is connected to) and
// the key that names its backend.
struct PgCancelTarget {
  sockaddr_storage server{};
  socklen_t server_length = 0;
  std::int32_t backend_pid = 0;
  std::int32_t secret_key = 0;
};

// The protocol trace of a connection while it is made, kept in memory, which holds
// the backend's key data. Start it once the connection has been started; it stops
// when `target` is read or when it is destroyed, which must come before the
// connection is finished. The trace's memory is wiped before it is freed.
class PgBackendKeyTrace {
 public:
  explicit PgBackendKeyTrace(PGconn* conn);
  ~PgBackendKeyTrace();
  PgBackendKeyTrace(const PgBackendKeyTrace&) = delete;
  PgBackendKeyTrace& operator=(const PgBackendKeyTrace&) = delete;

  // Once the connection is made: the target of its cancel requests, or nothing when
  // the trace did not show the key of the backend the connection reports.
  std::optional<PgCancelTarget> target();

 private:
  void stop();
  PGconn* conn_;
  std::FILE* stream_ = nullptr;
  char* text_ = nullptr;
  std::size_t size_ = 0;
};

// Connects and sends the cancel request, within `connect` (the session's
// connect-timeout) even when the calling task was cancelled, and returns; the wait
// for the server to close the connection goes on without the caller, ending within
// the same bound. A request that failed or ran out, or that could not be made (no
// target), is a warning event naming `service`, and the statement then ends at its
// own time-out.
void send_cancel_request(const std::optional<PgCancelTarget>& target, const ServiceName& service,
                         const WaitBound& connect);

}  // namespace kvq::market_data
