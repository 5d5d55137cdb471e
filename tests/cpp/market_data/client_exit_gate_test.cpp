// The process's exit beside threads inside a client library: exit waits for the one
// under way to leave, and one coming back to a client after that stays out while the
// later exit handlers (the libraries' own) run.
#include "kvq/market_data/transport/client_exit_gate.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

namespace kvq::market_data {
namespace {

using std::chrono::milliseconds;

void say(std::string_view line) { (void)!::write(2, line.data(), line.size()); }

std::atomic<bool> stretch_begun{false};
std::atomic<int> waits_done{0};

// A client library's exit handler, registered before the gate's, as a library set up
// first registers its own: it runs after the gate's.
void library_exit_handler() {
  say("library handler\n");
  std::this_thread::sleep_for(milliseconds(200));
  say("library handler ends\n");
}

[[noreturn]] void exit_beside_two_clients() {
  std::atexit(&library_exit_handler);
  // Inside a client for longer than the process takes to begin exiting.
  std::thread([] {
    const ClientUse use;
    stretch_begun = true;
    std::this_thread::sleep_for(milliseconds(300));
    say("stretch ends\n");
  }).detach();
  // Back and forth between a client and its waits, as a transfer is.
  std::thread([] {
    const ClientUse use;
    for (;;) {
      outside_clients([] { std::this_thread::sleep_for(milliseconds(5)); });
      say("back in\n");
      ++waits_done;
    }
  }).detach();
  while (!stretch_begun || waits_done < 2) std::this_thread::sleep_for(milliseconds(1));
  std::exit(0);
}

TEST(ClientExitGate, ExitWaitsForTheStretchUnderWayAndKeepsTheOthersOut) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No "back in" after the stretch has ended: the second thread stayed out from the
  // moment exit began, through the library's handler.
  EXPECT_EXIT(exit_beside_two_clients(), ::testing::ExitedWithCode(0),
              "back in\nstretch ends\nlibrary handler\nlibrary handler ends\n$");
}

}  // namespace
}  // namespace kvq::market_data
