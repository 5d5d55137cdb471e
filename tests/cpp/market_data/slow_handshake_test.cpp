// A server whose TCP handshake takes seconds from every SYN (delay_line.hpp), among
// addresses of its host that never answer, is served within `call-timeout` and no
// later than psql serves it, with at most `kMaxAttemptsInFlight` sockets: every
// address has its whole `connect-timeout` in one piece. Each client of each host runs
// in a child of its own, all at once, so the test takes about one `call-timeout`.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kvq/market_data/transport/address_attempts.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/delay_line.hpp"
#include "market_data/name_service_child.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {
// Named apart: the suite's sources are compiled in unity batches.
namespace slow_handshake {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kCallTimeout = 60;
constexpr std::string_view kHost = "slow.delay.test";
// Leads what a child reports when it could not set itself up.
constexpr char kUnsupported = '\x01';

struct Host {
  std::size_t count;  // addresses
  std::size_t slow;   // the one that answers, its handshake taking `handshake`
  milliseconds handshake;
  std::uint32_t connect_timeout;
};

std::string describe(const Host& h) {
  return fmt::format("a {} ms handshake, number {} of {}, connect-timeout {} s", h.handshake.count(), h.slow + 1,
                     h.count, h.connect_timeout);
}

std::vector<Host> hosts() {
  std::vector<Host> out;
  for (const int ms : {2100, 3000, 5000})
    for (const auto& [count, slow] : {std::pair<std::size_t, std::size_t>{9, 0}, {16, 0}, {40, 39}})
      for (const std::uint32_t connect : {5u, 10u}) out.push_back(Host{count, slow, milliseconds(ms), connect});
  return out;
}

// How one client fared: whether it connected and ran its statement, after how long.
struct Outcome {
  bool served = false;
  long ms = 0;
  std::size_t most_sockets = 0;   // ours only
  std::size_t slow_attempts = 0;  // ours only: connections started to the slow address
  std::string error;
};

std::string encode(const Outcome& o) {
  return fmt::format("{} {} {} {} {}", o.served ? 1 : 0, o.ms, o.most_sockets, o.slow_attempts, o.error);
}
Outcome decode(const std::string& text) {
  Outcome o;
  int served = 0;
  std::istringstream in(text);
  in >> served >> o.ms >> o.most_sockets >> o.slow_attempts;
  o.served = served == 1;
  std::getline(in >> std::ws, o.error);
  return o;
}

// The child's TCP sockets to the host's port, but those in TIME_WAIT (no longer the
// caller's): from the network's own table, where a connection still being made shows.
std::size_t sockets_in_table() {
  std::ifstream table("/proc/self/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  std::size_t n = 0;
  const std::string port = fmt::format(":{:04X}", test::kDelayLinePort);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (remote.ends_with(port) && !local.ends_with(port) && state != "06") ++n;
  }
  return n;
}

// The same, read twice in a row: a socket closed and the next one opened while the
// table is read can both show in one reading, never in the next.
std::size_t sockets_to_the_host() { return std::min(sockets_in_table(), sockets_in_table()); }

// Our client: a statement on the host, the most sockets it held at once.
Outcome ours(const test::DelayLine& line, const Host& h) {
  DBConnectionDescriptor d = *test::server(DbKind::Postgres);
  d.host = std::string(kHost);
  d.port = test::kDelayLinePort;
  d.acquire_timeout = kCallTimeout;
  d.timeouts.connect_timeout = h.connect_timeout;
  d.timeouts.call_timeout = kCallTimeout;
  std::atomic<bool> done{false};
  std::size_t most = 0;
  std::thread counter([&] {
    while (!done) {
      most = std::max(most, sockets_to_the_host());
      std::this_thread::sleep_for(milliseconds(5));
    }
  });
  const auto from = Clock::now();
  auto connection = connect_database(d, DbKind::Postgres);
  auto rows = connection ? fetch_sql_rows(*connection, SqlText{"", "SELECT 1"}) : std::unexpected(connection.error());
  Outcome o;
  o.ms = std::chrono::duration_cast<milliseconds>(Clock::now() - from).count();
  done = true;
  counter.join();
  o.served = rows.has_value();
  if (!rows) o.error = rows.error().to_string();
  o.most_sockets = most;
  o.slow_attempts = line.attempts_at_slow_address();
  return o;
}

// psql on the same host, with the same connect_timeout, given up at `call-timeout`.
Outcome psql(const Host& h) {
  const DBConnectionDescriptor d = *test::server(DbKind::Postgres);
  const std::string target = fmt::format("host={} port={} user={} dbname={} connect_timeout={}", kHost,
                                         test::kDelayLinePort, d.user, d.database, h.connect_timeout);
  const std::string password = "PGPASSWORD=" + d.password;
  const char* argv[] = {"psql", "-X", "-w", "-q", "-tA", "-c", "SELECT 1", target.c_str(), nullptr};
  const char* envp[] = {password.c_str(), "PATH=/usr/bin:/bin", nullptr};
  const auto from = Clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execve("/usr/bin/psql", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
    ::_exit(127);
  }
  Outcome o;
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, WNOHANG) == child) break;
    if (Clock::now() - from >= std::chrono::seconds(kCallTimeout)) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      o.error = "given up at call-timeout";
      break;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
  o.ms = std::chrono::duration_cast<milliseconds>(Clock::now() - from).count();
  o.served = o.error.empty() && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!o.served && o.error.empty()) o.error = fmt::format("psql ended with {}", status);
  return o;
}

// The slots of the socket table of a child's network. A new network otherwise shares
// the system's table (262,144 slots on a machine of 24 GB), which each reading of
// /proc/self/net/tcp walks whole, in about 6 ms: the counter, reading every 5 ms in
// every child, kept a core busy in the kernel for each.
constexpr int kSocketTableSlots = 1024;

// A network of the child's own with a socket table of its own. A network takes its
// table's size from the one it is made in: the first new network only holds that
// setting. Where the system has no such setting, the child shares the system's table
// and the test takes only more CPU time.
std::optional<std::string> network_with_own_socket_table() {
  using namespace test::name_service_detail;
  if (auto failure = enter_namespaces(CLONE_NEWNS | CLONE_NEWNET)) return failure;
  std::ofstream("/proc/sys/net/ipv4/tcp_child_ehash_entries") << kSocketTableSlots;
  if (::unshare(CLONE_NEWNET) != 0) return failed("no second network of its own");
  return std::nullopt;
}

// Sets up a child for `h`: a network and a hosts file of its own, the delay line.
std::optional<std::string> own_network(test::DelayLine& line, const Host& h) {
  using namespace test::name_service_detail;
  if (auto failure = network_with_own_socket_table()) return failure;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return failed("no private mounts");
  std::string hosts = "127.0.0.1 localhost\n";
  for (std::size_t i = 0; i < h.count; ++i) hosts += fmt::format("{} {}\n", test::delay_line_address(i), kHost);
  if (auto failure = mount_file("/etc/hosts", hosts)) return failure;
  if (auto failure = loopback_up()) return failure;
  return line.start(h.slow, h.handshake, test::server(DbKind::Postgres)->port);
}

// What each of `bodies` returned, each in a child of its own, all at once; every child
// is given up after 150 s.
std::vector<std::string> in_children(const std::vector<std::function<std::string()>>& bodies) {
  std::vector<pid_t> children;
  std::vector<int> pipes;
  for (const auto& body : bodies) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) break;
    const pid_t child = ::fork();
    if (child == 0) {
      const std::string out = body();
      (void)!::write(ends[1], out.data(), out.size());
      ::_exit(0);
    }
    ::close(ends[1]);
    children.push_back(child);
    pipes.push_back(ends[0]);
  }
  std::vector<std::string> outs(pipes.size());
  const auto deadline = Clock::now() + std::chrono::seconds(150);
  for (std::size_t open = pipes.size(); open != 0 && Clock::now() < deadline;) {
    std::vector<pollfd> waits;
    for (const int fd : pipes) waits.push_back(pollfd{fd, POLLIN, 0});
    if (::poll(waits.data(), waits.size(), 1000) <= 0) continue;
    for (std::size_t i = 0; i < waits.size(); ++i) {
      if (waits[i].revents == 0 || pipes[i] < 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(pipes[i], chunk, sizeof chunk);
      if (n > 0) {
        outs[i].append(chunk, static_cast<std::size_t>(n));
        continue;
      }
      ::close(pipes[i]);
      pipes[i] = -1;
      --open;
    }
  }
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (pipes[i] >= 0) {
      ::kill(children[i], SIGKILL);
      ::close(pipes[i]);
      outs[i] = "did not end within 150 s";
    }
    ::waitpid(children[i], nullptr, 0);
  }
  return outs;
}

TEST(SlowHandshake, IsServedWithinCallTimeoutNoLaterThanPsqlWithABoundedNumberOfSockets) {
  KVQ_REQUIRE_SERVERS();
  const std::vector<Host> all = hosts();
  std::vector<std::function<std::string()>> bodies;
  for (const Host& h : all)
    for (const bool ours_runs : {true, false})
      bodies.push_back([h, ours_runs]() -> std::string {
        static test::DelayLine line;  // its threads run until the child ends
        if (auto failure = own_network(line, h)) return kUnsupported + *failure;
        return encode(ours_runs ? ours(line, h) : psql(h));
      });
  const std::vector<std::string> outs = in_children(bodies);
  ASSERT_EQ(outs.size(), bodies.size());
  if (outs.front().starts_with(kUnsupported)) {
    if (std::getenv("CI") != nullptr) FAIL() << "no network of the test's own: " << outs.front().substr(1);
    GTEST_SKIP() << "the system lets no process have a network of its own: " << outs.front().substr(1);
  }
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Host& h = all[i];
    const Outcome mine = decode(outs[2 * i]), theirs = decode(outs[2 * i + 1]);
    const std::string row = fmt::format("{}: ours {} | psql {}", describe(h), outs[2 * i], outs[2 * i + 1]);
    // A handshake that leaves the login time within connect-timeout.
    const bool fits = h.handshake + milliseconds(500) <= std::chrono::seconds(h.connect_timeout);
    EXPECT_LE(mine.most_sockets, kMaxAttemptsInFlight) << row;
    EXPECT_EQ(mine.served, fits) << row;
    EXPECT_LE(mine.ms, kCallTimeout * 1000) << row;
    if (fits) {
      EXPECT_EQ(mine.slow_attempts, 1u) << row << " (the slow address's attempt kept whole)";
      if (h.slow == 0) {
        EXPECT_TRUE(theirs.served) << row << " (psql reaches a first address in time)";
      }
      if (theirs.served) {
        EXPECT_LE(mine.ms, theirs.ms + 500) << row;
      }
    } else {
      EXPECT_FALSE(theirs.served) << row;
      EXPECT_NE(mine.error.find(fmt::format("timed out after {} s connecting", h.connect_timeout)), std::string::npos)
          << row;
    }
  }
}

}  // namespace slow_handshake
}  // namespace
}  // namespace kvq::market_data
