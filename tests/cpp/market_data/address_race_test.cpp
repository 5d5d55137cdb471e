// The schedule by which a connect races a host's addresses, on a clock of the test's
// own: the server of each address follows a script counted from its attempt's start,
// and each wait of the connect moves the clock to the next thing a script does or to
// the wait's end, so that every time and count below is exact, however loaded the
// machine. Being accepted is a moment of the script (a handshake that completes); the
// server then sends one byte, which logs the attempt in ('C') or refuses it ('R'), or
// closes the connection without a word ('H').
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/failing_syscalls.hpp"
#include "base/forked_child.hpp"
#include "kvq/market_data/transport/address_attempts.hpp"

namespace kvq::market_data {
namespace {
// Named apart: the suite's sources are compiled in unity batches.
namespace address_race {

using std::chrono::milliseconds;
using Clock = AttemptWatch::Clock;

// What the server of one address does, counted from the attempt's start.
struct Script {
  std::optional<milliseconds> accepted;  // never, without
  std::optional<milliseconds> answered;  // the server's byte, or its close; never, without
  char answer = 'C';
};

class ScriptedWatch;

// An attempt of the test's own; its socket is a number that only the watch reads.
class ScriptedAttempt final : public AddressAttempt {
 public:
  ScriptedAttempt(ScriptedWatch& watch, std::size_t index, const Script& script);
  ~ScriptedAttempt() override;
  ScriptedAttempt(const ScriptedAttempt&) = delete;
  ScriptedAttempt& operator=(const ScriptedAttempt&) = delete;

  State state() const override { return state_; }
  int socket() const override { return static_cast<int>(index_) + 1000; }
  short events() const override { return POLLIN; }
  bool accepted() const override;
  void resume() override {
    state_ = script_.answer == 'C' ? State::Connected : State::Failed;
    failure_ = script_.answer == 'R' ? "refused" : "closed without a word";
  }
  ErrorChain failure() const override { return ErrorChain(fmt::format("address {}: {}", index_, failure_)); }
  std::size_t index() const { return index_; }
  const Script& script() const { return script_; }
  // When its server's byte or close arrives, while it waits.
  std::optional<Clock::time_point> answer_at() const {
    if (!script_.answered || state_ != State::Waiting) return std::nullopt;
    return started_ + *script_.answered;
  }

 private:
  ScriptedWatch& watch_;
  std::size_t index_;
  Script script_;
  Clock::time_point started_;
  State state_ = State::Waiting;
  std::string failure_;
};

// The clock and the sockets of a race over addresses following `scripts`.
class ScriptedWatch final : public AttemptWatch {
 public:
  explicit ScriptedWatch(std::vector<Script> scripts) : scripts_(std::move(scripts)), under_way_(scripts_.size()) {}

  Clock::time_point now() const override { return now_; }
  WaitEnd wait(std::span<pollfd> sockets, Clock::time_point until, const CallDeadline& call, int&) override {
    const auto end = std::min(until, call.at());
    auto next = Clock::time_point::max();
    for (const pollfd& p : sockets)
      if (const auto at = attempts_.at(p.fd)->answer_at()) next = std::min(next, *at);
    if (next > end) {
      now_ = std::max(now_, end);
      return call.at() <= until ? WaitEnd::CallTimedOut : WaitEnd::TimedOut;
    }
    now_ = std::max(now_, next);
    for (pollfd& p : sockets) {
      const auto at = attempts_.at(p.fd)->answer_at();
      p.revents = at && *at <= now_ ? POLLIN : 0;
    }
    return WaitEnd::Ready;
  }
  bool server_spoke(int fd) const override { return attempts_.at(fd)->script().answer != 'H'; }

  AttemptStart start() {
    return [this](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
      ++started_[index];
      return std::make_unique<ScriptedAttempt>(*this, index, scripts_[index]);
    };
  }
  void began(ScriptedAttempt& attempt) {
    attempts_[attempt.socket()] = &attempt;
    most_under_way_ = std::max(most_under_way_, attempts_.size());
  }
  void ended(const ScriptedAttempt& attempt, Clock::time_point started) {
    attempts_.erase(attempt.socket());
    under_way_[attempt.index()] += now_ - started;
  }

  milliseconds elapsed() const { return std::chrono::duration_cast<milliseconds>(now_ - epoch_); }
  Clock::time_point epoch() const { return epoch_; }
  std::size_t started() const { return started_.size(); }
  std::size_t started_twice() const {
    return std::ranges::count_if(started_, [](const auto& s) { return s.second > 1; });
  }
  std::size_t most_under_way() const { return most_under_way_; }
  // The addresses under way for less than `limit` in all.
  std::size_t short_of(Clock::duration limit) const {
    return std::ranges::count_if(under_way_, [&](Clock::duration d) { return d < limit; });
  }

 private:
  std::vector<Script> scripts_;
  Clock::time_point epoch_ = Clock::now();
  Clock::time_point now_ = epoch_;
  std::map<int, ScriptedAttempt*> attempts_;  // under way, by socket
  std::map<std::size_t, int> started_;        // starts by address
  std::vector<Clock::duration> under_way_;    // by address
  std::size_t most_under_way_ = 0;
};

ScriptedAttempt::ScriptedAttempt(ScriptedWatch& watch, std::size_t index, const Script& script)
    : watch_(watch), index_(index), script_(script), started_(watch.now()) {
  watch_.began(*this);
}
ScriptedAttempt::~ScriptedAttempt() { watch_.ended(*this, started_); }
bool ScriptedAttempt::accepted() const { return script_.accepted && watch_.now() >= started_ + *script_.accepted; }

const ServiceName kService{"PostgreSQL", {}, "db.test", 5432};

// Connects to addresses following `scripts`, each with `connect_s` seconds: "connected
// {i}" or the error, when (ms after the start), how many addresses were started, the
// most attempts under way at once; then whether every address had its whole time.
std::string race(const std::vector<Script>& scripts, int connect_s = 3, milliseconds call_time = milliseconds(60000)) {
  ScriptedWatch watch(scripts);
  const WaitBound connect{"connecting", "connect-timeout", std::chrono::seconds(connect_s)};
  const CallDeadline call(
      "PostgreSQL db.test:5432",
      WaitBound{"completing the call", "call-timeout", std::chrono::ceil<std::chrono::seconds>(call_time)},
      watch.epoch() + call_time);
  auto won = connect_first_address(scripts.size(), watch.start(), kService, connect, call, watch);
  const std::string outcome =
      won ? fmt::format("connected {}", static_cast<ScriptedAttempt&>(**won).index()) : won.error().to_string();
  std::string report = fmt::format("{} at {} ms; started {}; most under way {}", outcome, watch.elapsed().count(),
                                   watch.started(), watch.most_under_way());
  if (watch.started_twice() != 0) report += fmt::format("; {} started twice", watch.started_twice());
  return report;
}

// The same, where every address started must have had its whole time.
std::string race_whole(const std::vector<Script>& scripts, int connect_s) {
  ScriptedWatch watch(scripts);
  const WaitBound connect{"connecting", "connect-timeout", std::chrono::seconds(connect_s)};
  const CallDeadline call("PostgreSQL db.test:5432",
                          WaitBound{"completing the call", "call-timeout", std::chrono::seconds(600)},
                          watch.epoch() + std::chrono::seconds(600));
  const auto won = connect_first_address(scripts.size(), watch.start(), kService, connect, call, watch);
  const std::size_t short_of = watch.short_of(connect.limit) - (scripts.size() - watch.started());
  return fmt::format("{} at {} ms; {}", won ? "connected" : won.error().to_string(), watch.elapsed().count(),
                     short_of == 0 ? "each had its whole time" : fmt::format("{} had less", short_of));
}

struct RaceCase {
  std::string_view what;
  std::vector<Script> addresses;
  std::string expected;
};

constexpr milliseconds kAtOnce{0};
const Script kLogsInAtOnce{kAtOnce, kAtOnce, 'C'};
const Script kRefusesAtOnce{kAtOnce, kAtOnce, 'R'};
const Script kNeverReached{};
const Script kNeverSpeaks{kAtOnce, std::nullopt};

// `count` addresses nobody answers, but for the one at `at`, whose handshake takes
// `handshake`, its login 50 ms more.
std::vector<Script> one_among_unreached(std::size_t count, std::size_t at, milliseconds handshake) {
  std::vector<Script> addresses(count, kNeverReached);
  addresses[at] = {handshake, handshake + milliseconds(50), 'C'};
  return addresses;
}

TEST(AddressRace, AServerIsWaitedForAndARefusalDecidesOnlyWhenNoEarlierAttemptCanWin) {
  std::vector<Script> ten_unreached_then_serving(10, kNeverReached);
  ten_unreached_then_serving.push_back(kLogsInAtOnce);
  // Servers whose handshake completes late, then servers that never speak: the first
  // found holds the others back.
  std::vector<Script> slow_handshakes_then_silent;
  for (const int ms : {1250, 1300, 1400, 1500})
    slow_handshakes_then_silent.push_back({milliseconds(ms), milliseconds(ms + 100), 'C'});
  slow_handshakes_then_silent.insert(slow_handshakes_then_silent.end(), 16, kNeverSpeaks);
  const std::vector<RaceCase> cases = {
      {"the server answered, then refused, nothing else under way: the connect ends",
       {kRefusesAtOnce, kLogsInAtOnce},
       "address 0: refused at 0 ms; started 1; most under way 1"},
      {"an earlier attempt still logging in when a later one is refused: the earlier one connects",
       {{milliseconds(500), milliseconds(900), 'C'}, kRefusesAtOnce},
       "connected 0 at 900 ms; started 2; most under way 2"},
      {"the earlier attempt then fails without a word: the refusal",
       {{milliseconds(500), milliseconds(700), 'H'}, kRefusesAtOnce, kLogsInAtOnce},
       "address 1: refused at 700 ms; started 2; most under way 2"},
      {"an accepted attempt, slow to log in, holds the other addresses back",
       {{kAtOnce, milliseconds(700), 'C'}, kLogsInAtOnce, kLogsInAtOnce},
       "connected 0 at 700 ms; started 1; most under way 1"},
      {"an attempt accepted and closed without a word: the next address at once",
       {{kAtOnce, kAtOnce, 'H'}, kLogsInAtOnce},
       "connected 1 at 0 ms; started 2; most under way 1"},
      {"an accepted attempt that never logs in: given up at its connect-timeout, the next address connects",
       {kNeverSpeaks, kLogsInAtOnce},
       "connected 1 at 3000 ms; started 2; most under way 1"},
      {"only accepted attempts that never log in: each has its connect-timeout",
       {kNeverSpeaks, kNeverSpeaks},
       "PostgreSQL db.test:5432: timed out after 3 s connecting to each of its 2 addresses (setting "
       "`connect-timeout`) at 6000 ms; started 2; most under way 1"},
      {"addresses nobody answers: a bounded number under way, the next when the oldest runs out",
       ten_unreached_then_serving,
       fmt::format("connected 10 at 3500 ms; started 11; most under way {}", kMaxAttemptsInFlight)},
      {"handshakes completing after 1.25 to 1.5 s, then silent servers: the first late one connects",
       slow_handshakes_then_silent, "connected 0 at 1350 ms; started 5; most under way 5"},
      {"every address losing its first packet: the first connects on the packet sent again",
       std::vector<Script>(8, {milliseconds(1125), milliseconds(1250), 'C'}),
       "connected 0 at 1250 ms; started 5; most under way 5"},
  };
  for (const RaceCase& c : cases) EXPECT_EQ(race(c.addresses), c.expected) << c.what;
}

// A handshake that takes its server seconds completes within the address's own time,
// wherever the address stands among addresses that never answer: no attempt is cut
// short to make room, none is started twice, and no more than the cap are under way.
TEST(AddressRace, ASlowHandshakeCompletesWithinItsAddresssOwnTime) {
  const std::string most = fmt::format("most under way {}", kMaxAttemptsInFlight);
  const std::vector<RaceCase> cases = {
      {"9 addresses, the first answering after 2.1 s", one_among_unreached(9, 0, milliseconds(2100)),
       "connected 0 at 2150 ms; started 8; " + most},
      {"16 addresses, the first answering after 2.9 s", one_among_unreached(16, 0, milliseconds(2900)),
       "connected 0 at 2950 ms; started 8; " + most},
      {"20 addresses, the last answering after 2.1 s", one_among_unreached(20, 19, milliseconds(2100)),
       "connected 19 at 8900 ms; started 20; " + most},
  };
  for (const RaceCase& c : cases) EXPECT_EQ(race(c.addresses), c.expected) << c.what;
  // The hosts of the slow-handshake test against a real client, at connect-timeout 5
  // and 10 s: the slow address's start, plus its handshake and login.
  struct Host {
    std::size_t count, at;
    int handshake_ms, connect_s, expected_ms;
  };
  for (const Host& h : {Host{9, 0, 3000, 5, 3050}, Host{16, 0, 2100, 10, 2150}, Host{40, 39, 3000, 5, 24800},
                        Host{40, 39, 5000, 10, 46800}})
    EXPECT_EQ(race(one_among_unreached(h.count, h.at, milliseconds(h.handshake_ms)), h.connect_s),
              fmt::format("connected {} at {} ms; started {}; {}", h.at, h.expected_ms,
                          h.at == 0 ? kMaxAttemptsInFlight : h.count, most))
        << h.count << " addresses, number " << h.at << " answering after " << h.handshake_ms << " ms";
}

// Every address has its whole connect-timeout before the connect gives up, and at the
// call's bound the failure says what became of the addresses.
TEST(AddressRace, EveryAddressHasItsWholeTimeAndTheCallsBoundCountsThem) {
  EXPECT_EQ(race_whole(std::vector<Script>(10, kNeverReached), 3),
            "PostgreSQL db.test:5432: timed out after 3 s connecting to each of its 10 addresses (setting "
            "`connect-timeout`) at 6250 ms; each had its whole time");
  EXPECT_EQ(race(std::vector<Script>(20, kNeverReached), 3, milliseconds(3900)),
            "PostgreSQL db.test:5432: timed out after 4 s completing the call (setting `call-timeout`): of its 20 "
            "addresses, 4 timed out after 3 s connecting (setting `connect-timeout`), 8 were still being tried, 8 "
            "were left untried at 3900 ms; started 12; most under way 8");
  std::vector<Script> hangups_then_unreached(3, {kAtOnce, kAtOnce, 'H'});
  hangups_then_unreached.resize(5, kNeverReached);
  EXPECT_EQ(race(hangups_then_unreached, 3, milliseconds(1000)),
            "PostgreSQL db.test:5432: timed out after 1 s completing the call (setting `call-timeout`): of its 5 "
            "addresses, 3 failed, 2 were still being tried at 1000 ms; started 5; most under way 2");
}

// A wait the system refuses (poll failing for another reason than a signal) ends the
// connect with its reason, not in a busy loop until the time-out.
TEST(AddressRace, AFailingWaitEndsTheConnectWithItsReason) {
  const std::string out = kvq::test::run_in_forked_child([] {
    ScriptedWatch script({kNeverReached});
    const AttemptStart scripted = script.start();
    std::string refused;
    const AttemptStart start = [&](std::size_t index) -> std::expected<std::unique_ptr<AddressAttempt>, ErrorChain> {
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
      return scripted(index);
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

}  // namespace address_race
}  // namespace
}  // namespace kvq::market_data
