#include "kvq/market_data/transport/address_attempts.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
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

using AttemptClock = AttemptWatch::Clock;

struct RunningAttempt {
  std::unique_ptr<AddressAttempt> attempt;
  std::size_t index = 0;  // the address's, in the order the addresses are started
  AttemptClock::time_point out_of_time;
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

// What became of a connect's addresses.
struct AddressCounts {
  std::size_t count = 0;
  std::size_t timed_out = 0;  // each after its whole connect-timeout
  std::size_t failed = 0;     // otherwise
  std::size_t started = 0;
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

// One connect over a host's addresses, taken a step at a time.
class AddressRace {
 public:
  AddressRace(std::size_t count, const AttemptStart& start, const ServiceName& service, const WaitBound& connect,
              AttemptWatch& watch)
      : start_(start), service_(service), connect_(connect), watch_(watch), counts_{count}, due_(watch.now()) {}

  // Starts the next address when it is due and there is room for it: whether one
  // started, or the error of a client that could not begin.
  std::expected<bool, ErrorChain> start_due() {
    const auto now = watch_.now();
    if (!more_may_start() || running_.size() >= kMaxAttemptsInFlight || now < due_) return false;
    auto attempt = start_(counts_.started);
    if (!attempt) return std::unexpected(std::move(attempt.error()));
    running_.push_back(RunningAttempt{std::move(*attempt), counts_.started++, now + connect_.limit});
    due_ = now + kAttemptDelay;
    return true;
  }

  // Takes the attempts that ended out of the race: the first connected one, when one
  // did. A failure before the server said a word, or an attempt out of time, lets the
  // next address start at once; a server's failure is kept for when no earlier
  // attempt can still win.
  std::unique_ptr<AddressAttempt> reap() {
    const auto now = watch_.now();
    for (auto at = running_.begin(); at != running_.end();) {
      const AddressAttempt::State state = at->attempt->state();
      if (state == AddressAttempt::State::Connected) return std::move(at->attempt);
      if (state == AddressAttempt::State::Waiting && now < at->out_of_time) {
        at->accepted = at->accepted || at->attempt->accepted();
        ++at;
        continue;
      }
      ended(*at, state == AddressAttempt::State::Waiting, now);
      at = running_.erase(at);
    }
    return nullptr;
  }

  // The connect's failure, once it is decided: a server's refusal with no earlier
  // attempt under way, or every address over.
  std::optional<ErrorChain> failure() {
    if (refusal_ && std::ranges::none_of(running_, [&](const RunningAttempt& r) { return r.index < refusal_->index; }))
      return std::move(refusal_->error);
    if (!running_.empty() || more_may_start()) return std::nullopt;
    return last_failure_ ? std::move(*last_failure_) : addresses_timed_out(service_, connect_, counts_);
  }

  // Waits for the attempts' sockets until the next address is due or an attempt runs
  // out of time, then lets each ready attempt go on: the connect's failure when the
  // call's time ran out or the system refused the wait.
  std::optional<ErrorChain> wait(const CallDeadline& call) {
    std::vector<pollfd> sockets;
    for (const RunningAttempt& r : running_) sockets.push_back(pollfd{r.attempt->socket(), r.attempt->events(), 0});
    int refused = 0;
    const WaitEnd end = watch_.wait(sockets, next_look(), call, refused);
    if (refused != 0)
      return ErrorChain(fmt::format("{}: could not wait for the connection: {}", service_text(service_),
                                    std::error_code(refused, std::system_category()).message()));
    if (end == WaitEnd::Cancelled) throw TaskCancelled();
    if (end == WaitEnd::CallTimedOut) return call_timed_out(call, connect_, counts_);
    if (end == WaitEnd::Ready) resume_ready(sockets);
    return std::nullopt;
  }

 private:
  // A server found (or one that refused) holds the remaining addresses back.
  bool more_may_start() const {
    return counts_.started < counts_.count && !refusal_ && std::ranges::none_of(running_, &RunningAttempt::accepted);
  }

  // When the race must look again without a socket being ready: the next address's
  // start, or the first attempt to run out of time.
  AttemptClock::time_point next_look() const {
    auto at = AttemptClock::time_point::max();
    for (const RunningAttempt& r : running_) at = std::min(at, r.out_of_time);
    if (more_may_start() && running_.size() < kMaxAttemptsInFlight) at = std::min(at, due_);
    return at;
  }

  void ended(RunningAttempt& r, bool out_of_time, AttemptClock::time_point now) {
    if (out_of_time) {
      ++counts_.timed_out;
      last_failure_.reset();
      due_ = now;
    } else if (!r.answered) {
      ++counts_.failed;
      last_failure_ = r.attempt->failure();
      due_ = now;
    } else {
      ++counts_.failed;
      if (!refusal_ || r.index < refusal_->index) refusal_ = Refusal{r.index, r.attempt->failure()};
    }
  }

  void resume_ready(const std::vector<pollfd>& sockets) {
    for (std::size_t i = 0; i < sockets.size(); ++i) {
      if (sockets[i].revents == 0) continue;
      RunningAttempt& r = running_[i];
      // Only without a pending error, which the look would take from the client.
      if (!r.answered && (sockets[i].revents & (POLLIN | POLLERR)) == POLLIN)
        r.answered = watch_.server_spoke(sockets[i].fd);
      r.attempt->resume();
    }
  }

  const AttemptStart& start_;
  const ServiceName& service_;
  const WaitBound& connect_;
  AttemptWatch& watch_;
  std::vector<RunningAttempt> running_;  // in the order they started
  AddressCounts counts_;
  AttemptClock::time_point due_;            // when the next address may start
  std::optional<ErrorChain> last_failure_;  // none while the last to fail ran out of time
  std::optional<Refusal> refusal_;
};

class SystemAttemptWatch final : public AttemptWatch {
 public:
  Clock::time_point now() const override { return Clock::now(); }
  WaitEnd wait(std::span<pollfd> sockets, Clock::time_point until, const CallDeadline& call, int& refused) override {
    return wait_until_arrived(
        [&](std::chrono::milliseconds slice) {
          const int n = ::poll(sockets.data(), sockets.size(), static_cast<int>(slice.count()));
          if (n < 0 && errno != EINTR) refused = errno;
          return n > 0 || refused != 0;
        },
        until, call);
  }
  bool server_spoke(int fd) const override {
    char byte = 0;
    return ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  }
};

}  // namespace

bool connection_made(int fd) {
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  return fd >= 0 && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0;
}

AttemptWatch& system_attempt_watch() {
  static SystemAttemptWatch watch;
  return watch;
}

std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> connect_first_address(
    std::size_t count, const AttemptStart& start, const ServiceName& service, const WaitBound& connect,
    const CallDeadline& call, AttemptWatch& watch) {
  AddressRace race(count, start, service, connect, watch);
  for (;;) {
    if (auto won = race.reap()) return won;
    if (auto failed = race.failure()) return std::unexpected(std::move(*failed));
    const auto started = race.start_due();
    if (!started) return std::unexpected(std::move(started.error()));
    if (*started) continue;  // an attempt may end as it starts
    if (auto failed = race.wait(call)) return std::unexpected(std::move(*failed));
  }
}

}  // namespace kvq::market_data
