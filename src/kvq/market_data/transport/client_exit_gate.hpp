#pragma once
// The client libraries (libcurl, libpq, MariaDB Connector/C and OpenSSL beneath them)
// and the process's exit. exit() runs handlers that free these libraries' global state
// (OpenSSL's own handler among them) while the runtime's workers, which the interpreter
// does not stop, may still be inside one, half-way through a TLS handshake: such a
// worker would then read freed memory and crash the process at its end.
//
// So every stretch of client calls runs inside a `ClientUse`, and the waits between
// them step outside (`outside_clients`). An exit handler, registered after the
// libraries have registered theirs and so run before them, closes the gate: it waits
// for the stretches under way to reach a wait or end (each is short, the clients being
// driven without blocking), at most `kClientExitWait`. A thread that would enter once
// the gate is closed never does: it waits there for the process to end, holding what it
// holds, which nobody frees.
#include <chrono>

#include "kvq/base/function_ref.hpp"

namespace kvq::market_data {

// How long exit waits at most for the stretches of client calls under way: far beyond
// one non-blocking step of a client (a poll slice of libcurl is `kCancelPoll`).
inline constexpr std::chrono::milliseconds kClientExitWait{2000};

// Readies the client libraries once per process: OpenSSL, libcurl's and the MariaDB
// client's global state; then registers the gate's exit handler, which therefore runs
// before any handler of theirs. Every client call comes after it.
void ready_client_libraries();

// The calling thread is inside a client library while one lives; nested uses count
// once. Making one once the process has begun to exit never returns.
class ClientUse {
 public:
  ClientUse();
  ~ClientUse();
  ClientUse(const ClientUse&) = delete;
  ClientUse& operator=(const ClientUse&) = delete;
};

// Runs `wait` (a wait of ours, which calls no client) with the calling thread outside
// the client libraries, if it was inside one; it comes back in after, or, once the
// process has begun to exit, never. A wait inside another is outside with it. The
// thread comes back in holding what it held before the wait: a wait that takes a lock
// of ours (the host look-ups') is wrapped whole, so that none is kept at exit.
void outside_clients(FunctionRef<void()> wait);

// A point between two steps of a client that waits inside it (libcurl's poll, at most
// `kCancelPoll`): once the process has begun to exit, the thread stays here.
void between_client_steps();

}  // namespace kvq::market_data
