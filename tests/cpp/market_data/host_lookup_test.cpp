// Looking a service's host name up is part of connecting: with name servers that
// never answer, a call to any service (GraphQL, PostgreSQL, the MySQL protocol) fails
// within its `connect-timeout` or `call-timeout`, naming the host and the setting, and
// a call given up in the look-up frees its worker at once. Look-ups are shared by name
// and bounded in number, a call past the bound waiting for a slot within its own
// bounds; names that need no name server never wait for one. Every address of a
// database host is tried. The look-ups go through the system's resolver, redirected in
// a child process (name_service_child.hpp).
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "kvq/base/interrupt.hpp"
#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/graphql_request.hpp"
#include "kvq/market_data/transport/host_lookup.hpp"
#include "kvq/market_data/transport/hosts_file.hpp"
#include "kvq/market_data/transport/http_answer.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "name_service_child.hpp"
#include "scratch_dir.hpp"
#include "test_servers.hpp"

namespace kvq::market_data {
namespace {

using Clock = std::chrono::steady_clock;

enum class Service { GraphQl, Postgres, MySql };

DbKind kind_of(Service service) { return service == Service::Postgres ? DbKind::Postgres : DbKind::StarRocks; }

// The test server's port, or the service's own where there is none.
std::uint16_t port_of(Service service) {
  if (service == Service::GraphQl) return 443;
  if (const auto d = test::server(kind_of(service))) return d->port;
  return service == Service::Postgres ? 5432 : 3306;
}

// A query call to `host` with these time-outs: its error's text, or "rows".
std::string call(Service service, const std::string& host, std::uint32_t connect, std::uint32_t whole) {
  if (service == Service::GraphQl) {
    const EndpointDescriptor endpoint{"https://" + host + "/graphql", std::nullopt,
                                      HttpLimits{connect, 3600, std::nullopt, whole}};
    auto answer = send_http_request(graphql_request_builder(endpoint), "{}");
    return answer ? std::string("rows") : answer.error().to_string();
  }
  const DbKind kind = kind_of(service);
  DBConnectionDescriptor d = test::server(kind).value_or(DBConnectionDescriptor{});
  d.host = host;
  d.port = port_of(service);
  d.timeouts.connect_timeout = connect;
  d.timeouts.call_timeout = whole;
  auto c = connect_database(d, kind);
  if (!c) return c.error().to_string();
  auto rows = fetch_sql_rows(*c, SqlText{"", "SELECT 1"});
  return rows ? std::string("rows") : rows.error().to_string();
}

// Where errors say each service is.
std::string named(Service service, std::string_view host) {
  switch (service) {
    case Service::GraphQl: return fmt::format("Failed to send request: GraphQL service https://{}:443", host);
    case Service::Postgres: return fmt::format("PostgreSQL {}:{}", host, port_of(service));
    case Service::MySql: return fmt::format("MySQL-protocol server {}:{}", host, port_of(service));
  }
  return {};
}

struct LookupCase {
  Service service;
  std::string host;
  std::uint32_t connect, whole;
  std::string expected;  // after the service's name
};

// For each service, a host no name server answers for, under each of the two bounds,
// and one the name server says does not exist, with the client's reason.
std::vector<LookupCase> lookup_cases() {
  const struct {
    Service service;
    std::string_view label, no_such_name;
  } services[] = {{Service::GraphQl, "graphql", "Name or service not known"},
                  {Service::Postgres, "postgres", "Name or service not known"},
                  {Service::MySql, "mysql", "Name or service not known"}};
  std::vector<LookupCase> cases;
  for (const auto& s : services) {
    const std::string silent = fmt::format("{}.lookup.test", s.label);
    cases.push_back({s.service, silent, 1, 3600, ": timed out after 1 s connecting (setting `connect-timeout`)"});
    cases.push_back({s.service, silent, 3600, 1, ": timed out after 1 s completing the call (setting `call-timeout`)"});
    cases.push_back({s.service, fmt::format("{}.missing.test", s.label), 3600, 3600,
                     fmt::format(": could not resolve the host name: {}", s.no_such_name)});
  }
  return cases;
}

TEST(HostLookup, AHostNoNameServerAnswersForFailsWithinItsBoundsNamingTheSetting) {
  const std::vector<LookupCase> cases = lookup_cases();
  // Each call's text, and how much longer than its bound it took when it did.
  const auto ran = test::with_silent_name_server([&] {
    std::string report;
    for (const LookupCase& c : cases) {
      const auto began = Clock::now();
      report += call(c.service, c.host, c.connect, c.whole);
      const auto over = Clock::now() - began - std::chrono::seconds(std::min(c.connect, c.whole));
      if (over > std::chrono::seconds(1))
        report += fmt::format(" (after its bound and {} ms)",
                              std::chrono::duration_cast<std::chrono::milliseconds>(over).count());
      report += '\n';
    }
    return report;
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  std::string expected;
  for (const LookupCase& c : cases) expected += named(c.service, c.host) + c.expected + '\n';
  EXPECT_EQ(*ran, expected);
}

// The interrupt comes once the look-up has asked the name server.
std::atomic<int> queries_before{0};
bool lookup_under_way() { return test::queries_received() > queries_before.load(); }

TEST(HostLookup, ACallInterruptedInTheLookupFreesItsWorker) {
  const auto ran = test::with_silent_name_server([] {
    std::string report;
    AsyncRuntime runtime(1);
    for (const auto& [service, name] :
         {std::pair{Service::GraphQl, "GraphQL"}, std::pair{Service::Postgres, "PostgreSQL"},
          std::pair{Service::MySql, "MySQL"}}) {
      queries_before = test::queries_received();
      install_interrupt_check(&lookup_under_way);
      try {
        // A name of its own: a look-up under way is shared by later calls of its name.
        const std::string host = fmt::format("{}.interrupted.lookup.test", name);
        report += fmt::format("{}: not interrupted: {}\n", name,
                              runtime.block_on([service, host] { return call(service, host, 3600, 3600); }));
      } catch (const Interrupted&) {
        report += fmt::format("{}: interrupted, ", name);
      }
      install_interrupt_check(nullptr);
      const auto began = Clock::now();
      (void)runtime.block_on([] { return 3; });
      const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began);
      report += waited < std::chrono::seconds(1) ? std::string("worker free\n")
                                                 : fmt::format("worker busy for {} ms\n", waited.count());
    }
    return report;
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  EXPECT_EQ(
      *ran,
      "GraphQL: interrupted, worker free\nPostgreSQL: interrupted, worker free\nMySQL: interrupted, worker free\n");
}

// Threads of this process.
std::ptrdiff_t threads_now() {
  const std::filesystem::directory_iterator entries("/proc/self/task");
  return std::distance(begin(entries), end(entries));
}

// Calls to the hosts `host_of(0)` … `host_of(count - 1)`, made at once from threads of
// their own to each service in turn with a connect-timeout of 1 s, each call's text in
// that order.
std::vector<std::string> calls_at_once(std::size_t count, const std::function<std::string(std::size_t)>& host_of) {
  constexpr Service kServices[] = {Service::GraphQl, Service::Postgres, Service::MySql};
  std::vector<std::string> texts(count);
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < count; ++i)
    callers.emplace_back([&, i] { texts[i] = call(kServices[i % 3], host_of(i), 1, 3600); });
  for (std::thread& caller : callers) caller.join();
  return texts;
}

// How many of `texts` hold `part`.
std::size_t holding(const std::vector<std::string>& texts, std::string_view part) {
  return static_cast<std::size_t>(
      std::ranges::count_if(texts, [&](const std::string& t) { return t.find(part) != std::string::npos; }));
}

// The error of a call that found every look-up slot taken for as long as its
// connect-timeout of 1 s.
std::string no_slot_text() {
  return fmt::format(
      ": timed out after 1 s connecting (setting `connect-timeout`): no look-up slot came free: {} "
      "other host names are being looked up, the most at once; the name server may not be answering",
      kMaxLookupsInFlight);
}

// Each look-up left waiting on a silent name server holds a thread until the
// resolver gives up (30 s here). Calls of one name, to any service, wait on one
// look-up, and no more than kMaxLookupsInFlight names are looked up at once: a call
// past them waits for a slot within its own bounds and fails at their end, saying
// why. Each call used to start a look-up of its own, so a loop retrying against a dead
// resolver grew threads without end.
TEST(HostLookup, LookUpsAreSharedByNameAndBoundedInNumber) {
  const auto ran = test::with_silent_name_server([] {
    const std::ptrdiff_t before = threads_now();
    const auto same = calls_at_once(20, [](std::size_t) { return "shared.lookup.test"; });
    std::string report = fmt::format("one name: {} look-up threads, {} calls timed out\n", threads_now() - before,
                                     holding(same, ": timed out after 1 s connecting (setting `connect-timeout`)"));
    const auto many = calls_at_once(20, [](std::size_t i) { return fmt::format("n{}.lookup.test", i); });
    const std::size_t no_slot = holding(many, no_slot_text());
    report +=
        fmt::format("twenty names: {} look-up threads, {} calls timed out, {} found no slot\n", threads_now() - before,
                    holding(many, ": timed out after 1 s connecting (setting `connect-timeout`)") - no_slot, no_slot);
    return report;
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  // The first name's look-up is still under way beside those of the twenty.
  EXPECT_EQ(*ran, fmt::format("one name: 1 look-up threads, 20 calls timed out\n"
                              "twenty names: {} look-up threads, {} calls timed out, {} found no slot\n",
                              kMaxLookupsInFlight, kMaxLookupsInFlight - 1, 21 - kMaxLookupsInFlight));
}

// The addresses `look_up_host` gives for `host` within 1 s, or its error's text.
std::string addresses_of(const std::string& host) {
  const ServiceName db{"PostgreSQL", "", host, 5432};
  const WaitBound connect{"connecting", "connect-timeout", std::chrono::seconds(1)};
  const CallDeadline whole("PostgreSQL", call_bound(60));
  const auto found = look_up_host(db, connect, Clock::now() + connect.limit, whole);
  if (!found) return found.error().to_string();
  return fmt::format("{}", fmt::join(*found, " "));
}

// Names that need no name server never wait for a look-up slot: while every slot is
// held by a name the name server never answers, an address, a name of the hosts
// file (any alias, any case) and `localhost` (this machine, whether the hosts file
// lists it or not) are still answered, and the next name for the name server waits
// for a slot until its connect-timeout, then says so. Every call past the slots was
// refused at once, for as long as the silent look-ups lasted.
TEST(HostLookup, NamesThatNeedNoNameServerAreServedWhileEveryLookUpSlotIsHeld) {
  const auto ran = test::with_silent_name_server(
      [] {
        (void)calls_at_once(kMaxLookupsInFlight, [](std::size_t i) { return fmt::format("s{}.lookup.test", i); });
        std::string report;
        for (const char* host :
             {"10.1.2.3", "::1", "listed.lookup.test", "ALIAS.lookup.test", "localhost", "one-more.lookup.test"})
          report += fmt::format("{}: {}\n", host, addresses_of(host));
        return report;
      },
      "10.9.8.7 listed.lookup.test alias.lookup.test # and a comment: localhost\n");
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  EXPECT_EQ(*ran, fmt::format("10.1.2.3: 10.1.2.3\n::1: ::1\nlisted.lookup.test: 10.9.8.7\n"
                              "ALIAS.lookup.test: 10.9.8.7\nlocalhost: 127.0.0.1 ::1\n"
                              "one-more.lookup.test: PostgreSQL one-more.lookup.test:5432{}\n",
                              no_slot_text()));
  // Where the hosts file lists `localhost`, it gives its addresses.
  const auto listed = test::with_hosts_file("10.0.0.1 localhost\n", [] { return addresses_of("LocalHost"); });
  KVQ_REQUIRE_OWN_NAME_SERVICE(listed);
  EXPECT_EQ(*listed, "10.0.0.1");
}

// With a name server that answers, only slowly, one name more than the slots is
// served once a slot comes free within its bounds; it used to be refused at once.
TEST(HostLookup, ANameBeyondTheLookUpSlotsWaitsForOneWithinItsBounds) {
  const auto ran = test::with_slow_name_server(std::chrono::milliseconds(500), [] {
    std::vector<std::string> found(kMaxLookupsInFlight + 1);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < found.size(); ++i)
      callers.emplace_back([&, i] {
        const std::string host = fmt::format("h{}.lookup.test", i);
        const ServiceName db{"PostgreSQL", "", host, 5432};
        const WaitBound connect{"connecting", "connect-timeout", std::chrono::seconds(60)};
        const CallDeadline whole("PostgreSQL", call_bound(60));
        const auto addresses = look_up_host(db, connect, Clock::now() + connect.limit, whole);
        found[i] = addresses ? fmt::format("{}", fmt::join(*addresses, " ")) : addresses.error().to_string();
      });
    for (std::thread& caller : callers) caller.join();
    return fmt::format("{}", fmt::join(found, ", "));
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  std::vector<std::string> expected(kMaxLookupsInFlight + 1, "127.0.0.1");
  EXPECT_EQ(*ran, fmt::format("{}", fmt::join(expected, ", ")));
}

// A listener on ::1 at `port` whose queue is full, so that the handshake of a new
// connection never completes: an address of a host where nothing answers.
class SilentAddress {
 public:
  explicit SilentAddress(std::uint16_t port) : fd_(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in6 at{};
    at.sin6_family = AF_INET6;
    at.sin6_port = htons(port);
    at.sin6_addr = in6addr_loopback;
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 && ::listen(fd_, 0) == 0;
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the handshakes the queue takes
  }
  ~SilentAddress() {
    for (const int filler : fillers_) ::close(filler);
    ::close(fd_);
  }
  SilentAddress(const SilentAddress&) = delete;
  SilentAddress& operator=(const SilentAddress&) = delete;
  bool listening() const { return listening_; }

 private:
  int fd_;
  int fillers_[4] = {};
  bool listening_ = false;
};

// A database host whose first address refuses or never answers is reached through
// the next within its connect-timeout: a silent first address used to take all of it
// and fail the call. The servers listen on 127.0.0.1
// only, and the resolver gives ::1 first.
TEST(HostLookup, EveryAddressOfADatabaseHostIsTriedWithinTheConnectTimeOut) {
  KVQ_REQUIRE_SERVERS();
  const auto ran = test::with_hosts_file("::1 db.lookup.test\n127.0.0.1 db.lookup.test localhost\n", [] {
    const ServiceName db{"PostgreSQL", "", "db.lookup.test", 1};
    const WaitBound connect{"connecting", "connect-timeout", std::chrono::seconds(4)};
    const CallDeadline whole("PostgreSQL db.lookup.test:1", call_bound(60));
    const auto order = look_up_host(db, connect, Clock::now() + connect.limit, whole);
    std::string report = order ? fmt::format("{}\n", fmt::join(*order, " ")) : order.error().to_string();
    const auto both = [&](std::string_view first) {
      report += fmt::format("{} first: {}, {}\n", first, call(Service::Postgres, "db.lookup.test", 8, 60),
                            call(Service::MySql, "db.lookup.test", 8, 60));
    };
    both("refused");
    const SilentAddress pg(port_of(Service::Postgres)), mysql(port_of(Service::MySql));
    if (!pg.listening() || !mysql.listening()) return report + "no silent address";
    both("silent");
    return report;
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  EXPECT_EQ(*ran, "::1 127.0.0.1\nrefused first: rows, rows\nsilent first: rows, rows\n");
}

// A hosts file that is a named pipe no one writes to holds no call: it is passed over
// with a warning, and the look-up that the system's resolver then makes, waiting on
// the pipe, is left at the call's bound; `localhost` is still this machine.
TEST(HostLookup, AHostsFileThatIsAPipeHoldsNoCallPastItsBound) {
  KVQ_REQUIRE_SERVERS();
  const auto ran = test::with_hosts_pipe([] {
    const auto started = Clock::now();
    std::string report;
    for (const Service service : {Service::GraphQl, Service::Postgres, Service::MySql}) {
      const std::string error = call(service, "db.pipe.test", 30, 2);
      report += (error.starts_with(named(service, "db.pipe.test")) ? error.substr(named(service, "db.pipe.test").size())
                                                                   : error) +
                "\n";
    }
    report += fmt::format("localhost: {}\n", call(Service::Postgres, "localhost", 30, 2));
    // A hang guard, not a measure: the three calls end at their 2 s bounds.
    report += Clock::now() - started < std::chrono::seconds(30) ? "ended" : "held past the bounds";
    return report;
  });
  KVQ_REQUIRE_OWN_NAME_SERVICE(ran);
  const std::string timed_out = ": timed out after 2 s completing the call (setting `call-timeout`)\n";
  EXPECT_EQ(*ran, timed_out + timed_out + timed_out + "localhost: rows\nended");
}

// A name the hosts file gives, as a host's name or an alias in any case, is one; an
// address, a comment, a part of a name or a file that cannot be read gives none.
TEST(HostLookup, TheHostsFileListsTheNamesAndAliasesOfItsLines) {
  const testing::ScratchDir dir;
  std::ofstream(dir / "hosts") << "# 10.0.0.9 commented.test\n10.0.0.1\tdb.test  Alias.TEST # later.test\n"
                                  "10.0.0.2\n  ::1 ip6.test\n10.0.0.3 last.test";
  const std::pair<std::string_view, bool> cases[] = {
      {"db.test", true},         {"DB.test", true},     {"alias.test", true}, {"ip6.test", true}, {"last.test", true},
      {"commented.test", false}, {"later.test", false}, {"10.0.0.1", false},  {"db", false},      {"", false}};
  for (const auto& [name, listed] : cases) EXPECT_EQ(hosts_file_lists(name, dir / "hosts"), listed) << name;
  EXPECT_FALSE(hosts_file_lists("db.test", dir / "missing"));
}

// `host` names one host: a list is refused before any look-up, saying so.
TEST(HostLookup, AListOfHostsIsRefusedSayingHostIsOneName) {
  for (const Service service : {Service::Postgres, Service::MySql})
    EXPECT_EQ(call(service, "db1.test,db2.test", 1, 1),
              named(service, "db1.test,db2.test") +
                  ": could not resolve the host name: `host` is one name or address, not a list");
}

}  // namespace
}  // namespace kvq::market_data
