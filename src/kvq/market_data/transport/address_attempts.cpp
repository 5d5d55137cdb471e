#include "kvq/market_data/transport/address_attempts.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {
namespace {

using AttemptClock = CallDeadline::Clock;

struct RunningAttempt {
  std::unique_ptr<AddressAttempt> attempt;
  // Whether the server has sent anything on this attempt's connection: until it has,
  // a failure is the address's (nobody serving there), and the next one may serve.
  bool answered = false;
};

// Whether the server has sent a byte that waits to be read (not an end of the
// connection); looked at before the client reads it.
bool server_bytes_waiting(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// When the next address is due, the one just started at `now` leaving `unstarted`
// others: after `kAttemptDelay`, or after an equal share of the time left when that
// would not start them all before `until`.
AttemptClock::time_point next_attempt_due(AttemptClock::time_point now, AttemptClock::time_point until,
                                          std::size_t unstarted) {
  if (unstarted == 0 || until <= now) return now;
  const auto share = (until - now) / static_cast<AttemptClock::rep>(unstarted + 1);
  return now + std::min<AttemptClock::duration>(kAttemptDelay, share);
}

}  // namespace

std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> connect_first_address(
    std::size_t count, const AttemptStart& start, const ServiceName& service, const WaitBound& connect,
    AttemptClock::time_point until, const CallDeadline& call) {
  std::vector<RunningAttempt> running;
  std::vector<pollfd> sockets;
  std::optional<ErrorChain> last_failure;
  std::size_t started = 0;
  AttemptClock::time_point due = AttemptClock::now();
  for (;;) {
    // The attempts that ended: the first connected one wins; a failure before the
    // server said a word gives way to the next address at once.
    for (auto at = running.begin(); at != running.end();) {
      const AddressAttempt::State state = at->attempt->state();
      if (state == AddressAttempt::State::Connected) return std::move(at->attempt);
      if (state == AddressAttempt::State::Waiting) {
        ++at;
        continue;
      }
      if (at->answered) return std::unexpected(at->attempt->failure());
      last_failure = at->attempt->failure();
      at = running.erase(at);
      due = AttemptClock::now();
    }
    const auto now = AttemptClock::now();
    if (started < count && (running.empty() || now >= due)) {
      auto attempt = start(started++);
      if (!attempt) return std::unexpected(std::move(attempt.error()));
      running.push_back(RunningAttempt{std::move(*attempt)});
      due = next_attempt_due(now, until, count - started);
      continue;
    }
    if (running.empty()) return std::unexpected(std::move(*last_failure));
    sockets.clear();
    for (const RunningAttempt& r : running) sockets.push_back(pollfd{r.attempt->socket(), r.attempt->events(), 0});
    const AttemptClock::time_point wake = started < count ? std::min(due, until) : until;
    const WaitEnd end = wait_until_arrived(
        [&sockets](std::chrono::milliseconds slice) {
          const int n = ::poll(sockets.data(), sockets.size(), static_cast<int>(slice.count()));
          return n > 0 || (n < 0 && errno != EINTR);  // a failed poll: the clients' next step reports it
        },
        wake, call);
    if (end == WaitEnd::Cancelled) throw TaskCancelled();
    if (end == WaitEnd::CallTimedOut) return std::unexpected(call.error());
    if (end == WaitEnd::TimedOut) {
      if (AttemptClock::now() >= until) return std::unexpected(timeout_error(service, connect));
      continue;  // the next address is due
    }
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (sockets[i].revents == 0) continue;
      RunningAttempt& r = running[i];
      // Only without a pending error, which the look would take from the client.
      if (!r.answered && (sockets[i].revents & (POLLIN | POLLERR)) == POLLIN)
        r.answered = server_bytes_waiting(sockets[i].fd);
      r.attempt->resume();
    }
  }
}

}  // namespace kvq::market_data
