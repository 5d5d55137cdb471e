// How a connect races a host's addresses, with attempts of the test's own: each
// attempt's socket is one end of a socket pair whose other end plays the server on a
// schedule counted from the first start of its address (an attempt set aside and
// started again meets the server where it is by then, as a handshake sent again does). Being accepted is a flag the
// schedule sets (as a handshake that completes); the server then sends one byte, which logs the attempt in ('C') or
// refuses it ('R'), or closes the connection without a word.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/failing_syscalls.hpp"
#include "base/forked_child.hpp"
#include "kvq/market_data/transport/address_attempts.hpp"

namespace kvq::market_data {
namespace {

using std::chrono::milliseconds;

// What the server of one address does, counted from the attempt's start.
struct Schedule {
  std::optional<milliseconds> accepted;  // never, without
  std::optional<milliseconds> answered;  // the server's byte, or its close; never, without
  char answer = 'C';                     // 'C' logs in, 'R' refuses, 'H' closes without a word
};

// An attempt of the test's own, driven by its schedule through its socket pair.
class ScriptedAttempt final : public AddressAttempt {
 public:
  ScriptedAttempt(std::size_t index, int fd, std::shared_ptr<std::atomic<bool>> accepted, std::atomic<int>& under_way,
                  std::chrono::steady_clock::duration& time_under_way)
      : index_(index), fd_(fd), accepted_(std::move(accepted)), under_way_(under_way), time_under_way_(time_under_way) {
    ++under_way_;
  }
  ~ScriptedAttempt() override {
    --under_way_;
    time_under_way_ += std::chrono::steady_clock::now() - since_;
    ::close(fd_);
  }
  ScriptedAttempt(const ScriptedAttempt&) = delete;
  ScriptedAttempt& operator=(const ScriptedAttempt&) = delete;

  State state() const override { return state_; }
  int socket() const override { return fd_; }
  short events() const override { return POLLIN; }
  bool accepted() const override { return accepted_->load(); }
  void resume() override {
    char byte = 0;
    const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
    if (n < 0) return;
    state_ = n == 1 && byte == 'C' ? State::Connected : State::Failed;
    failure_ = n == 1 ? "refused" : "closed without a word";
  }
  ErrorChain failure() const override { return ErrorChain(fmt::format("address {}: {}", index_, failure_)); }
  std::size_t index() const { return index_; }

 private:
  std::size_t index_;
  int fd_;
  std::shared_ptr<std::atomic<bool>> accepted_;
  std::atomic<int>& under_way_;
  std::chrono::steady_clock::duration& time_under_way_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  State state_ = State::Waiting;
  std::string failure_;
};

const ServiceName kService{"PostgreSQL", {}, "db.test", 5432};
const WaitBound kConnect{"connecting", "connect-timeout", std::chrono::seconds(3)};

// Connects to addresses following `schedules`, each within 3 s in all: "connected {i}"
// or the error, then how many addresses were started, the most attempts under way at
// once and, when `whole_time` is asked for, whether every address started had its
// whole 3 s under way.
std::string race(const std::vector<Schedule>& schedules, bool whole_time = false,
                 milliseconds call_time = std::chrono::seconds(20)) {
  using Clock = std::chrono::steady_clock;
  std::atomic<int> under_way{0};
  int most_under_way = 0;
  std::vector<std::jthread> servers;
  std::vector<int> server_ends;
  std::vector<std::optional<Clock::time_point>> first_start(schedules.size());
  std::vector<Clock::duration> time_under_way(schedules.size());
  const AttemptStart start = [&](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return std::unexpected(ErrorChain("no pair"));
    if (!first_start[index]) first_start[index] = Clock::now();
    const Schedule s = schedules[index];
    auto accepted = std::make_shared<std::atomic<bool>>(false);
    server_ends.push_back(ends[1]);
    servers.emplace_back([s, accepted, fd = ends[1], from = *first_start[index]](const std::stop_token& stop) {
      const auto sleep_until = [&](milliseconds at) {
        while (!stop.stop_requested() && std::chrono::steady_clock::now() < from + at)
          std::this_thread::sleep_for(milliseconds(10));
        return !stop.stop_requested();
      };
      if (s.accepted && sleep_until(*s.accepted)) *accepted = true;
      if (!s.answered || !sleep_until(*s.answered)) return;
      if (s.answer == 'H')
        ::shutdown(fd, SHUT_RDWR);
      else
        ::send(fd, &s.answer, 1, MSG_NOSIGNAL);
    });
    auto attempt = std::make_unique<ScriptedAttempt>(index, ends[0], accepted, under_way, time_under_way[index]);
    most_under_way = std::max(most_under_way, under_way.load());
    return attempt;
  };
  const CallDeadline call(
      "PostgreSQL db.test:5432",
      WaitBound{"completing the call", "call-timeout", std::chrono::ceil<std::chrono::seconds>(call_time)},
      Clock::now() + call_time);
  auto won = connect_first_address(schedules.size(), start, kService, kConnect, call);
  const std::string outcome =
      won ? fmt::format("connected {}", static_cast<ScriptedAttempt&>(**won).index()) : won.error().to_string();
  won = std::unexpected(ErrorChain(""));  // the winner closed before its server stops
  servers.clear();                        // each stopped and joined
  for (const int fd : server_ends) ::close(fd);
  const auto started = std::ranges::count_if(first_start, [](const auto& t) { return t.has_value(); });
  std::string report = fmt::format("{}; started {}; most under way {}", outcome, started, most_under_way);
  if (whole_time) {
    const auto short_of =
        std::ranges::count_if(time_under_way, [](Clock::duration d) { return d < kConnect.limit - milliseconds(50); });
    report += short_of == 0 ? "; each had its whole time" : fmt::format("; {} had less than their time", short_of);
  }
  return report;
}

struct RaceCase {
  std::string_view what;
  std::vector<Schedule> addresses;
  std::string expected;
};

constexpr milliseconds kAtOnce{0};

TEST(AddressRace, AServerIsWaitedForAndARefusalDecidesOnlyWhenNoEarlierAttemptCanWin) {
  const Schedule logs_in_at_once{kAtOnce, kAtOnce, 'C'};
  const Schedule refuses_at_once{kAtOnce, kAtOnce, 'R'};
  const Schedule never_reached{};
  const Schedule never_speaks{kAtOnce, std::nullopt};
  std::vector<Schedule> ten_unreached_then_serving(10, never_reached);
  ten_unreached_then_serving.push_back(logs_in_at_once);
  // Servers whose handshake completes late (a distant server, a first packet lost and
  // sent again after 1 s), then servers that never speak: each late one must be kept
  // past the moment the next address is due.
  std::vector<Schedule> slow_handshakes_then_silent;
  for (const int ms : {1250, 1300, 1400, 1500})
    slow_handshakes_then_silent.push_back({milliseconds(ms), milliseconds(ms + 100), 'C'});
  slow_handshakes_then_silent.insert(slow_handshakes_then_silent.end(), 16, never_speaks);
  const std::vector<Schedule> first_packets_lost(8, {milliseconds(1125), milliseconds(1250), 'C'});
  const std::vector<RaceCase> cases = {
      {"the server answered, then refused, nothing else under way: the connect ends",
       {refuses_at_once, logs_in_at_once},
       "address 0: refused; started 1; most under way 1"},
      {"an earlier attempt still logging in when a later one is refused: the earlier one connects",
       {{milliseconds(500), milliseconds(900), 'C'}, refuses_at_once},
       "connected 0; started 2; most under way 2"},
      {"the earlier attempt then fails without a word: the refusal",
       {{milliseconds(500), milliseconds(700), 'H'}, refuses_at_once, logs_in_at_once},
       "address 1: refused; started 2; most under way 2"},
      {"an accepted attempt, slow to log in, holds the other addresses back",
       {{kAtOnce, milliseconds(700), 'C'}, logs_in_at_once, logs_in_at_once},
       "connected 0; started 1; most under way 1"},
      {"an attempt accepted and closed without a word: the next address at once",
       {{kAtOnce, kAtOnce, 'H'}, logs_in_at_once},
       "connected 1; started 2; most under way 1"},
      {"an accepted attempt that never logs in: given up at its connect-timeout, the next address connects",
       {never_speaks, logs_in_at_once},
       "connected 1; started 2; most under way 1"},
      {"only accepted attempts that never log in: each has its connect-timeout",
       {never_speaks, never_speaks},
       "PostgreSQL db.test:5432: timed out after 3 s connecting to each of its 2 addresses (setting "
       "`connect-timeout`); started 2; most under way 1"},
      {"addresses nobody answers: a bounded number under way, the oldest given up for the next",
       ten_unreached_then_serving, fmt::format("connected 10; started 11; most under way {}", kMaxAttemptsInFlight)},

      {"handshakes completing after 1.25 to 1.5 s, then silent servers: the first late one connects",
       slow_handshakes_then_silent, "connected 0; started 5; most under way 5"},
      {"every address losing its first packet: the first connects on the packet sent again", first_packets_lost,
       "connected 0; started 5; most under way 5"},
  };
  for (const RaceCase& c : cases) EXPECT_EQ(race(c.addresses), c.expected) << c.what;
}

// An attempt set aside to make room is not over: a handshake that completes after the
// oldest attempts were set aside (a slow path, packets lost twice) still connects
// once its address is started again, whatever the host's number of addresses, and
// every address has its whole connect-timeout before the connect gives up.
TEST(AddressRace, NoAddressIsLostForRoom) {
  const Schedule never_reached{};
  const auto late_among_unreached = [&](std::size_t count, std::size_t late_at, int handshake_ms) {
    std::vector<Schedule> addresses(count, never_reached);
    addresses[late_at] = {milliseconds(handshake_ms), milliseconds(handshake_ms + 50), 'C'};
    return addresses;
  };
  const std::string most = fmt::format("most under way {}", kMaxAttemptsInFlight);
  const std::vector<RaceCase> cases = {
      {"9 addresses, the first answering after 2.1 s", late_among_unreached(9, 0, 2100),
       "connected 0; started 9; " + most},
      {"16 addresses, the first answering after 2.5 s", late_among_unreached(16, 0, 2500),
       "connected 0; started 16; " + most},
      {"20 addresses, the first answering after 3 s", late_among_unreached(20, 0, 3000),
       "connected 0; started 20; " + most},
      {"20 addresses, the last answering after 2.1 s", late_among_unreached(20, 19, 2100),
       "connected 19; started 20; " + most},
  };
  for (const RaceCase& c : cases) EXPECT_EQ(race(c.addresses), c.expected) << c.what;
  EXPECT_EQ(race(std::vector<Schedule>(10, never_reached), true),
            fmt::format("PostgreSQL db.test:5432: timed out after 3 s connecting to each of its 10 addresses (setting "
                        "`connect-timeout`); started 10; {}; each had its whole time",
                        most));
  // At the call's bound, what became of the addresses.
  EXPECT_EQ(race(std::vector<Schedule>(20, never_reached), false, milliseconds(3900)),
            "PostgreSQL db.test:5432: timed out after 4 s completing the call (setting `call-timeout`): of its 20 "
            "addresses, 16 were still being tried, 4 were left untried; started 16; " +
                most);
}

// A wait the system refuses (poll failing for another reason than a signal) ends the
// connect with its reason, not in a busy loop until the time-out.
TEST(AddressRace, AFailingWaitEndsTheConnectWithItsReason) {
  const std::string out = kvq::test::run_in_forked_child([] {
    std::atomic<int> under_way{0};
    std::chrono::steady_clock::duration time_under_way{};
    std::vector<int> server_ends;
    std::string refused;
    const AttemptStart start = [&](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
      int ends[2];
      if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return std::unexpected(ErrorChain("no pair"));
      server_ends.push_back(ends[1]);
      // From here on every wait is refused, as poll refuses more descriptors than the
      // process may have open. poll has no system call of its own on some targets
      // (aarch64: glibc's poll is ppoll).
      std::vector<long> waits{SYS_ppoll};
#ifdef SYS_poll
      waits.push_back(SYS_poll);
#endif
      if (std::string failure = kvq::test::fail_system_calls(waits, EINVAL); !failure.empty()) {
        refused = failure;
        return std::unexpected(ErrorChain(std::move(failure)));
      }
      return std::make_unique<ScriptedAttempt>(index, ends[0], std::make_shared<std::atomic<bool>>(true), under_way,
                                               time_under_way);
    };
    const CallDeadline call("PostgreSQL db.test:5432",
                            WaitBound{"completing the call", "call-timeout", std::chrono::seconds(2)});
    auto won = connect_first_address(1, start, kService,
                                     WaitBound{"connecting", "connect-timeout", std::chrono::seconds(1)}, call);
    if (!refused.empty()) return refused;
    return won ? std::string("connected") : won.error().to_string();
  });
  if (kvq::test::filter_refused(out)) GTEST_SKIP() << out;
  EXPECT_EQ(out, "PostgreSQL db.test:5432: could not wait for the connection: Invalid argument");
}

}  // namespace
}  // namespace kvq::market_data
