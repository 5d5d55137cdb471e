#include "kvq/market_data/transport/address_attempts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <deque>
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
  std::size_t index = 0;             // the address's, in the order the addresses are started
  AttemptClock::time_point started;  // this time: an attempt set aside starts again
  AttemptClock::duration left;       // of the address's connect-timeout, from `started`
  // Whether its connection was made: a server is there, however slow.
  bool accepted = false;
  // Whether the server has sent anything on this attempt's connection: until it has,
  // a failure is the address's (nobody serving there), and the next one may serve.
  bool answered = false;
};

// An address whose attempt was set aside to make room, with what it has left of its
// connect-timeout.
struct SetAside {
  std::size_t index = 0;
  AttemptClock::duration left;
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

// What became of a connect's addresses.
struct AddressCounts {
  std::size_t count = 0;
  std::size_t timed_out = 0;  // each after its whole connect-timeout
  std::size_t failed = 0;     // otherwise, the server saying nothing
  std::size_t started = 0;    // at least once
};

// The failure of a connect whose last address ran out of `connect`, as `timed_out` of
// them did.
ErrorChain addresses_timed_out(const ServiceName& service, const WaitBound& connect, const AddressCounts& n) {
  if (n.count == 1) return timeout_error(service, connect);
  const std::string which = n.timed_out == n.count ? "each" : std::to_string(n.timed_out);
  return timeout_error(service, WaitBound{fmt::format("{} to {} of its {} addresses", connect.what, which, n.count),
                                          connect.setting, connect.limit});
}

// The call's time-out, and what had become of the host's addresses by then.
ErrorChain call_timed_out(const CallDeadline& call, const WaitBound& connect, const AddressCounts& n) {
  ErrorChain error = call.error();
  if (n.count == 1) return error;
  std::vector<std::string> parts;
  if (n.timed_out != 0)
    parts.push_back(fmt::format("{} timed out after {} s {} (setting `{}`)", n.timed_out, connect.limit.count(),
                                connect.what, connect.setting));
  if (n.failed != 0) parts.push_back(fmt::format("{} failed", n.failed));
  if (const std::size_t trying = n.started - n.timed_out - n.failed; trying != 0)
    parts.push_back(fmt::format("{} {} still being tried", trying, trying == 1 ? "was" : "were"));
  if (n.count > n.started)
    parts.push_back(fmt::format("{} {} left untried", n.count - n.started, n.count - n.started == 1 ? "was" : "were"));
  return error.caused_by(fmt::format("of its {} addresses, {}", n.count, fmt::join(parts, ", ")));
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
  std::vector<RunningAttempt> running;  // by the start of their time under way, oldest first
  std::deque<SetAside> set_aside;       // in the order they were set aside
  std::vector<pollfd> sockets;
  std::optional<ErrorChain> last_failure;  // none while the last to fail ran out of time
  std::optional<Refusal> refusal;
  AddressCounts counts{count};
  const AttemptClock::duration whole = connect.limit;
  AttemptClock::time_point due = AttemptClock::now();
  for (;;) {
    // The attempts that ended: the first connected one wins; a failure before the
    // server said a word, or an attempt out of time, gives way to the next address at
    // once; a server's failure is kept for when no earlier attempt can still win.
    const auto checked = AttemptClock::now();
    for (auto at = running.begin(); at != running.end();) {
      const AddressAttempt::State state = at->attempt->state();
      if (state == AddressAttempt::State::Connected) return std::move(at->attempt);
      if (state == AddressAttempt::State::Waiting && checked < at->started + at->left) {
        at->accepted = at->accepted || at->attempt->accepted();
        ++at;
        continue;
      }
      if (state == AddressAttempt::State::Waiting) {
        ++counts.timed_out;
        last_failure.reset();
        due = checked;
      } else if (!at->answered) {
        ++counts.failed;
        last_failure = at->attempt->failure();
        due = checked;
      } else {
        ++counts.failed;
        if (!refusal || at->index < refusal->index) refusal = Refusal{at->index, at->attempt->failure()};
      }
      at = running.erase(at);
    }
    if (refusal && std::ranges::none_of(running, [&](const RunningAttempt& r) { return r.index < refusal->index; }))
      return std::unexpected(std::move(refusal->error));
    // A server found (or one that refused) holds the remaining addresses back: those
    // not yet started come first, then those set aside. With no room, the next waits
    // until the oldest has had its chance, and that one is set aside for it.
    const bool more_due = (counts.started < count || !set_aside.empty()) && !refusal &&
                          std::ranges::none_of(running, &RunningAttempt::accepted);
    const bool full = running.size() >= kMaxAttemptsInFlight;
    const auto next_start = running.empty() ? checked
                            : full          ? std::max(due, running.front().started + kAttemptKeptAtLeast)
                                            : due;
    const auto now = AttemptClock::now();
    if (more_due && now >= next_start) {
      if (full) {  // the oldest had its chance for now: it has the rest of its time later
        const RunningAttempt& oldest = running.front();
        if (const auto left = oldest.left - (now - oldest.started); left > AttemptClock::duration::zero()) {
          set_aside.push_back(SetAside{oldest.index, left});
        } else {
          ++counts.timed_out;
          last_failure.reset();
        }
        running.erase(running.begin());
      }
      SetAside next{counts.started, whole};
      if (counts.started < count) {
        ++counts.started;
      } else {
        next = set_aside.front();
        set_aside.pop_front();
      }
      auto attempt = start(next.index);
      if (!attempt) return std::unexpected(std::move(attempt.error()));
      running.push_back(RunningAttempt{std::move(*attempt), next.index, now, next.left});
      due = now + kAttemptDelay;
      continue;
    }
    if (running.empty())
      return std::unexpected(last_failure ? std::move(*last_failure) : addresses_timed_out(service, connect, counts));
    sockets.clear();
    for (const RunningAttempt& r : running) sockets.push_back(pollfd{r.attempt->socket(), r.attempt->events(), 0});
    const auto out_of_time = [](const RunningAttempt& r) { return r.started + r.left; };
    const auto first_out = out_of_time(*std::ranges::min_element(running, {}, out_of_time));
    int poll_failure = 0;
    const WaitEnd end = wait_until_arrived(
        [&](std::chrono::milliseconds slice) {
          const int n = ::poll(sockets.data(), sockets.size(), static_cast<int>(slice.count()));
          if (n < 0 && errno != EINTR) poll_failure = errno;
          return n > 0 || poll_failure != 0;
        },
        more_due ? std::min(next_start, first_out) : first_out, call);
    if (poll_failure != 0)
      return std::unexpected(ErrorChain(fmt::format("{}: could not wait for the connection: {}", service_text(service),
                                                    std::error_code(poll_failure, std::system_category()).message())));
    if (end == WaitEnd::Cancelled) throw TaskCancelled();
    if (end == WaitEnd::CallTimedOut) return std::unexpected(call_timed_out(call, connect, counts));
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
