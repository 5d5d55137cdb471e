#pragma once
// Asking a PostgreSQL server to end the statement a session runs, when the session is
// given up in the middle of it: the protocol's cancel request (16 bytes on a
// connection of its own, naming the backend by its process id and secret key). The
// caller gives it at most `kCancelSendWait`: a reachable server has the request by
// then, so a process that ends right after has still asked, and a server that stopped
// answering (the usual reason a call runs out) costs the call no more than that. What
// is left (connecting, sending, the wait for the server to act on it by closing the
// connection) goes on on a thread and the socket of its own, within the session's
// `connect-timeout`; at most `kMaxCancelsInFlight` such threads at once, so that a
// loop of short calls against a host that stopped answering does not pile them up.
// libpq's own request blocks with no bound of its own; the key it
// would send is not given out by libpq 15, except to the protocol trace, which is read
// while the session connects.
#include <libpq-fe.h>
#include <sys/socket.h>

#include <chrono>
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

// How long the caller of `send_cancel_request` waits, at most, for the request to be
// connected and sent: a round trip to a server on another continent.
inline constexpr std::chrono::milliseconds kCancelSendWait{250};

// How many cancel requests the process carries on without their callers at once.
inline constexpr std::size_t kMaxCancelsInFlight = 8;

// Sends the cancel request and returns once it is sent or after `kCancelSendWait`,
// whichever comes first, even when the calling task was cancelled. The rest goes on
// without the caller: connecting and sending, then the wait for the server to close
// the connection, all within `connect` (the session's connect-timeout) from the
// start. A request that failed or ran out, or that could not be made (no target), is
// a warning event naming `service`, and the statement then ends at its own time-out.
// With `kMaxCancelsInFlight` others going on, a request still unsent is dropped
// with the warning "{service}: could not cancel the running statement: {n} other
// cancel requests are under way, the most at once; the server may not be answering";
// one already sent is left to the server without its close being awaited.
void send_cancel_request(const std::optional<PgCancelTarget>& target, const ServiceName& service,
                         const WaitBound& connect);

}  // namespace kvq::market_data
