/*
 * Turns the optional database time-outs into named limits, words the error for a wait that ran
 * out, and waits on a socket up to such a limit.
 */
#include "kvq/market_data/network_wait.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

namespace kvq::market_data {

ErrorChain timeout_error(const ServiceName& service, const WaitBound& wait) {
  return ErrorChain(fmt::format("{} {}:{}: timed out after {} s {} (setting `{}`)", service.kind, service.host,
                                service.port, wait.limit.count(), wait.what, wait.setting));
}

namespace {
// Only an absent setting takes the default; an explicit 0 stays 0.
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

bool wait_for_socket(int fd, bool for_write, std::chrono::seconds limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + limit;
  pollfd p{fd, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
  for (;;) {
    // Rounded up, so that a remainder of 0.4 ms polls for 1 ms instead of ending early.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    // Capped to fit poll's int argument; a 90 s limit polls for 60 s, then for the remaining 30 s.
    // A result of 0 loops back to the deadline check above.
    const int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    if (n > 0) return true;  // ready, or an error the caller's next read reports
    if (n < 0 && errno != EINTR) return true;
  }
}

}  // namespace kvq::market_data
