// Cancel requests that go on without their callers are bounded in number: against a
// server that stopped answering, each would otherwise keep a thread and a socket for
// the whole `connect-timeout`.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <string>

#include "base/forked_child.hpp"
#include "kvq/market_data/transport/pg_cancel_request.hpp"
#include "stand_in_server.hpp"

namespace kvq::market_data {
namespace {

std::size_t threads_of_this_process() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return static_cast<std::size_t>(std::distance(std::filesystem::begin(tasks), std::filesystem::end(tasks)));
}

// In a child, so that the requests' threads end with it: statements given up one
// after another against a host that takes no connection leave the most threads at
// once behind them, and no more.
TEST(CancelRequests, ThoseLeftToGoOnAgainstASilentHostAreCapped) {
  const std::string out = kvq::test::run_in_forked_child([] {
    test::StandInServer gone(test::StandInServer::Mode::Silent);
    if (gone.port() == 0) return std::string("no stand-in");
    gone.stop_accepting();
    PgCancelTarget target;
    auto& server = reinterpret_cast<sockaddr_in&>(target.server);
    server.sin_family = AF_INET;
    server.sin_port = htons(gone.port());
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    target.server_length = sizeof server;
    target.backend_pid = 1;
    const ServiceName service{"PostgreSQL", {}, "127.0.0.1", gone.port()};
    const WaitBound connect{"connecting", "connect-timeout", std::chrono::seconds(30)};
    const std::size_t before = threads_of_this_process();
    for (std::size_t given_up = 0; given_up < kMaxCancelsInFlight + 3; ++given_up)
      send_cancel_request(target, service, connect);
    return "threads left: " + std::to_string(threads_of_this_process() - before);
  });
  EXPECT_EQ(out, "threads left: " + std::to_string(kMaxCancelsInFlight));
}

}  // namespace
}  // namespace kvq::market_data
