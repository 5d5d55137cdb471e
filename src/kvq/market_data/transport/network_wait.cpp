/*
 * Waits for a socket or another event in short slices, and words the errors for waits that run
 * out. The bound functions pair each setting with its limit and description. Before each slice the
 * wait loop checks for cancellation, then for time, and its result tells whether the wait's own
 * bound or the call's deadline ended it, which decides the error's text.
 */
#include "kvq/market_data/transport/network_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "kvq/market_data/basics/task_control.hpp"
#include "kvq/market_data/transport/client_exit_gate.hpp"

namespace kvq::market_data {

std::string service_text(const ServiceName& service) {
  if (service.scheme.empty()) return fmt::format("{} {}:{}", service.kind, service.host, service.port);
  return fmt::format("{} {}://{}:{}", service.kind, service.scheme, service.host, service.port);
}

ErrorChain timeout_error(std::string_view service, const WaitBound& wait) {
  return ErrorChain(
      fmt::format("{}: timed out after {} s {} (setting `{}`)", service, wait.limit.count(), wait.what, wait.setting));
}

ErrorChain timeout_error(const ServiceName& service, const WaitBound& wait) {
  return timeout_error(service_text(service), wait);
}

namespace {
// Only an absent value takes the fallback; a 0 that is present stays a bound of 0 s.
std::chrono::seconds or_default(const std::optional<std::uint32_t>& v, std::uint32_t fallback) {
  return std::chrono::seconds(v.value_or(fallback));
}
}  // namespace

WaitBound connect_bound(const DbTimeouts& t) {
  return {"connecting", "connect-timeout", or_default(t.connect_timeout, kDefaultConnectTimeout)};
}
WaitBound read_bound(const DbTimeouts& t) {
  return {"waiting for the server's answer", "read-timeout", or_default(t.read_timeout, kDefaultReadTimeout)};
}
WaitBound write_bound(const DbTimeouts& t) {
  return {"sending to the server", "write-timeout", or_default(t.write_timeout, kDefaultWriteTimeout)};
}
WaitBound statement_bound(const DbTimeouts& t) {
  return {"running the statement", "statement-timeout", or_default(t.statement_timeout, kDefaultStatementTimeout)};
}
WaitBound call_bound(const std::optional<std::uint32_t>& call_timeout) {
  return {"completing the call", "call-timeout", or_default(call_timeout, kDefaultCallTimeout)};
}

WaitEnd wait_until_arrived(const std::function<bool(std::chrono::milliseconds slice)>& arrived,
                           CallDeadline::Clock::time_point until, const CallDeadline& call) {
  using Clock = CallDeadline::Clock;
  const auto end = std::min(until, call.at());
  for (;;) {
    if (current_task_cancelled()) return WaitEnd::Cancelled;
    const auto now = Clock::now();
    // The earlier limit ends the wait, and on a tie the call's deadline is named. With `until` 10
    // s away and the call's deadline 4 s away, the wait ends after 4 s as CallTimedOut. If the end
    // has already passed on entry, `arrived` is not asked at all.
    if (now >= end) return call.at() <= until ? WaitEnd::CallTimedOut : WaitEnd::TimedOut;
    // In slices, so that a cancelled task notices soon; outside the client libraries,
    // so that the process's exit need not wait for it.
    bool ready = false;
    outside_clients([&] { ready = arrived(std::chrono::milliseconds(cancel_poll_slice_ms(end - now))); });
    if (ready) return WaitEnd::Ready;
  }
}

WaitEnd wait_for_socket(int fd, short events, CallDeadline::Clock::time_point until, const CallDeadline& call) {
  pollfd p{fd, events, 0};
  // An interrupted poll returns false, so the loop checks for cancellation and works out the
  // remaining time again; signals thus cannot stretch the bound. `p` is captured by reference,
  // which holds because the wait finishes before this function returns.
  return wait_until_arrived(
      [&p](std::chrono::milliseconds slice) {
        const int n = ::poll(&p, 1, static_cast<int>(slice.count()));
        return n > 0 || (n < 0 && errno != EINTR);  // a failed poll: the caller's next read reports it
      },
      until, call);
}

ErrorChain wait_error(WaitEnd end, const ServiceName& service, const WaitBound& wait, const CallDeadline& call) {
  // Every end other than CallTimedOut is worded as the wait's own time-out, so callers must sort
  // out Ready and Cancelled first.
  return end == WaitEnd::CallTimedOut ? call.error() : timeout_error(service, wait);
}

}  // namespace kvq::market_data
