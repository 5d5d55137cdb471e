#include "kvq/market_data/transport/address_attempts.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "kvq/market_data/basics/task_control.hpp"

namespace kvq::market_data {
namespace {

using AttemptClock = CallDeadline::Clock;

struct RunningAttempt {
  std::unique_ptr<AddressAttempt> attempt;
  std::size_t index = 0;  // the address's, in the order the addresses are started
  AttemptClock::time_point started;
  // Whether its connection was made: a server is there, however slow.
  bool accepted = false;
  // Whether the server has sent anything on this attempt's connection: until it has,
  // a failure is the address's (nobody serving there), and the next one may serve.
  bool answered = false;
};

// The failure of a server that answered: it ends the connect once no attempt started
// before it runs.
struct Refusal {
  std::size_t index = 0;
  ErrorChain error;
};

// Whether the server has sent a byte that waits to be read (not an end of the
// connection); looked at before the client reads it.
bool server_bytes_waiting(int fd) {
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
}

// The failure of a connect to `count` addresses whose last ran out of `connect`, as
// `timed_out` of them did.
ErrorChain addresses_timed_out(const ServiceName& service, const WaitBound& connect, std::size_t timed_out,
                               std::size_t count) {
  if (count == 1) return timeout_error(service, connect);
  const std::string which = timed_out == count ? "each" : std::to_string(timed_out);
  return timeout_error(service, WaitBound{fmt::format("{} to {} of its {} addresses", connect.what, which, count),
                                          connect.setting, connect.limit});
}

}  // namespace

bool connection_made(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  return fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> connect_first_address(std::size_t count,
                                                                                 const AttemptStart& start,
                                                                                 const ServiceName& service,
                                                                                 const WaitBound& connect,
                                                                                 const CallDeadline& call) {
  std::vector<RunningAttempt> running;  // oldest first
  std::vector<pollfd> sockets;
  std::optional<ErrorChain> last_failure;  // none while the last to fail ran out of time
  std::size_t timed_out = 0;
  std::optional<Refusal> refusal;
  std::size_t started = 0;
  AttemptClock::time_point due = AttemptClock::now();
  for (;;) {
    // The attempts that ended: the first connected one wins; a failure before the
    // server said a word, or an attempt out of time, gives way to the next address at
    // once; a server's failure is kept for when no earlier attempt can still win.
    const auto checked = AttemptClock::now();
    for (auto at = running.begin(); at != running.end();) {
      const AddressAttempt::State state = at->attempt->state();
      if (state == AddressAttempt::State::Connected) return std::move(at->attempt);
      if (state == AddressAttempt::State::Waiting && checked < at->started + connect.limit) {
        at->accepted = at->accepted || at->attempt->accepted();
        ++at;
        continue;
      }
      if (state == AddressAttempt::State::Waiting) {
        ++timed_out;
        last_failure.reset();
        due = checked;
      } else if (!at->answered) {
        last_failure = at->attempt->failure();
        due = checked;
      } else if (!refusal || at->index < refusal->index) {
        refusal = Refusal{at->index, at->attempt->failure()};
      }
      at = running.erase(at);
    }
    if (refusal && std::ranges::none_of(running, [&](const RunningAttempt& r) { return r.index < refusal->index; }))
      return std::unexpected(std::move(refusal->error));
    // A server found (or one that refused) holds the remaining addresses back. With
    // no room, the next waits until the oldest has had its chance.
    const bool more_due = started < count && !refusal && std::ranges::none_of(running, &RunningAttempt::accepted);
    const bool full = running.size() >= kMaxAttemptsInFlight;
    const auto next_start = running.empty() ? checked
                            : full          ? std::max(due, running.front().started + kAttemptKeptAtLeast)
                                            : due;
    const auto now = AttemptClock::now();
    if (more_due && now >= next_start) {
      if (full) {  // the oldest had its chance: out of time, as far as the connect goes
        running.erase(running.begin());
        ++timed_out;
        last_failure.reset();
      }
      const std::size_t index = started++;
      auto attempt = start(index);
      if (!attempt) return std::unexpected(std::move(attempt.error()));
      running.push_back(RunningAttempt{std::move(*attempt), index, now});
      due = now + kAttemptDelay;
      continue;
    }
    if (running.empty())
      return std::unexpected(last_failure ? std::move(*last_failure)
                                          : addresses_timed_out(service, connect, timed_out, count));
    sockets.clear();
    for (const RunningAttempt& r : running) sockets.push_back(pollfd{r.attempt->socket(), r.attempt->events(), 0});
    const auto out_of_time = running.front().started + connect.limit;
    int poll_failure = 0;
    const WaitEnd end = wait_until_arrived(
        [&](std::chrono::milliseconds slice) {
          const int n = ::poll(sockets.data(), sockets.size(), static_cast<int>(slice.count()));
          if (n < 0 && errno != EINTR) poll_failure = errno;
          return n > 0 || poll_failure != 0;
        },
        more_due ? std::min(next_start, out_of_time) : out_of_time, call);
    if (poll_failure != 0)
      return std::unexpected(ErrorChain(fmt::format("{}: could not wait for the connection: {}", service_text(service),
                                                    std::error_code(poll_failure, std::system_category()).message())));
    if (end == WaitEnd::Cancelled) throw TaskCancelled();
    if (end == WaitEnd::CallTimedOut) return std::unexpected(call.error());
    if (end == WaitEnd::TimedOut) continue;  // the next address is due, or an attempt is out of time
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
