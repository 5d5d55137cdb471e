#pragma once
// Every wait on a market-data service is bounded, twice: by the bound of the wait
// itself (connecting, each wait for more of the answer, ...) and by the deadline of
// the whole call it belongs to. The bounds come from the connection file (absent keys
// take the defaults of connection_descriptor.hpp); a wait that runs out is an error
// naming the service and the setting that ran out. A wait also ends when the task it
// runs in is cancelled (task_control.hpp).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {

// A service as errors name it: its kind, its scheme when it has one, and where it
// listens, never a login.
struct ServiceName {
  std::string_view kind;  // "PostgreSQL", "MySQL-protocol server", "GraphQL service"
  std::string_view scheme;
  std::string_view host;
  std::uint16_t port = 0;
};

// "{kind} {scheme}://{host}:{port}", or "{kind} {host}:{port}" without a scheme.
std::string service_text(const ServiceName& service);

// One bounded wait: what is waited for and the setting that bounds it.
struct WaitBound {
  std::string_view what;     // "connecting", "reading the answer", ...
  std::string_view setting;  // "read-timeout", ...
  std::chrono::seconds limit;
};

// "{service}: timed out after {n} s {what} (setting `{setting}`)".
ErrorChain timeout_error(std::string_view service, const WaitBound& wait);
ErrorChain timeout_error(const ServiceName& service, const WaitBound& wait);

// The bounds of a database session, defaults filled in.
WaitBound connect_bound(const DbTimeouts& t);
WaitBound read_bound(const DbTimeouts& t);
WaitBound write_bound(const DbTimeouts& t);
WaitBound statement_bound(const DbTimeouts& t);
// The whole call: "completing the call", setting `call-timeout`.
WaitBound call_bound(const std::optional<std::uint32_t>& call_timeout);

// The deadline of one call to a service, counted from its making: connecting (or
// waiting for a pooled connection), sending the request and receiving the whole answer.
class CallDeadline {
 public:
  using Clock = std::chrono::steady_clock;
  CallDeadline(std::string service, WaitBound bound)
      : service_(std::move(service)), bound_(bound), at_(Clock::now() + bound.limit) {}
  // A deadline counted from an earlier moment, ending at `at`.
  CallDeadline(std::string service, WaitBound bound, Clock::time_point at)
      : service_(std::move(service)), bound_(bound), at_(at) {}
  Clock::time_point at() const { return at_; }
  bool passed() const { return Clock::now() >= at_; }
  // "{service}: timed out after {n} s completing the call (setting `call-timeout`)".
  ErrorChain error() const { return timeout_error(service_, bound_); }

 private:
  std::string service_;
  WaitBound bound_;
  Clock::time_point at_;
};

// What ended a wait.
enum class WaitEnd : std::uint8_t {
  Ready,         // the socket is ready (or failed: the next read or write reports it)
  TimedOut,      // the wait's own bound passed
  CallTimedOut,  // the call's deadline passed
  Cancelled,     // the task the wait runs in was cancelled
};

// Waits until `arrived(slice)`, which waits at most `slice` for what is awaited, says
// it came, `until` passes, the call's deadline passes or the task is cancelled.
WaitEnd wait_until_arrived(const std::function<bool(std::chrono::milliseconds slice)>& arrived,
                           CallDeadline::Clock::time_point until, const CallDeadline& call);

// Waits until `fd` has one of `events` (poll's POLLIN, POLLOUT), `until` passes, the
// call's deadline passes or the task is cancelled. Interrupted waits continue.
WaitEnd wait_for_socket(int fd, short events, CallDeadline::Clock::time_point until, const CallDeadline& call);

// A wait's end as an error: its own time-out or the call's. Never called for Ready or
// Cancelled.
ErrorChain wait_error(WaitEnd end, const ServiceName& service, const WaitBound& wait, const CallDeadline& call);

}  // namespace kvq::market_data
