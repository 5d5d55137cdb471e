#include "kvq/market_data/transport/client_exit_gate.hpp"

#include <curl/curl.h>
#include <mysql.h>
#include <openssl/ssl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kvq/base/per_process.hpp"

namespace kvq::market_data {
namespace {

struct ClientGate {
  std::atomic<int> inside{0};  // threads inside a client library
  std::atomic<bool> closed{false};
};

// A forked child starts with a gate of its own: its parent's workers are not there to
// leave the parent's.
constinit LifelongPerProcess<ClientGate> gate_of_process;

// This thread's uses under way, the gate it went in by (its process's then), and
// whether it is outside for a while (in a wait of ours) all the same.
thread_local int uses_under_way = 0;
thread_local ClientGate* entered = nullptr;
thread_local bool stepped_out = false;

[[noreturn]] void wait_for_the_process_to_end() {
  for (;;) ::pause();
}

// Both sides are sequentially consistent: either exit sees this thread inside and waits
// for it, or this thread sees the gate closed and stays out.
void go_in(ClientGate& gate) {
  gate.inside.fetch_add(1);
  if (gate.closed.load()) {
    gate.inside.fetch_sub(1);
    wait_for_the_process_to_end();
  }
}

void close_gate_at_exit() {
  ClientGate& gate = gate_of_process.get();
  gate.closed.store(true);
  const auto until = std::chrono::steady_clock::now() + kClientExitWait;
  while (gate.inside.load() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

void ready_client_libraries() {
  // None of these set-ups is safe to run on two threads at once.
  static std::once_flag once;
  std::call_once(once, [] {
    // OpenSSL registers its exit handler, if it ever does, at its first set-up: this one,
    // unless the process came first (Python's ssl or hashlib). libpq sets it up again
    // at its first TLS connection, which registers nothing more.
    OPENSSL_init_ssl(0, nullptr);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    mysql_library_init(0, nullptr, nullptr);
    // Handlers run in the reverse order of their registration: this one before theirs.
    std::atexit(&close_gate_at_exit);
  });
}

ClientUse::ClientUse() {
  if (uses_under_way > 0) {
    ++uses_under_way;
    return;
  }
  ready_client_libraries();
  ClientGate& gate = gate_of_process.get();
  go_in(gate);
  entered = &gate;
  uses_under_way = 1;
}

ClientUse::~ClientUse() {
  if (--uses_under_way == 0) entered->inside.fetch_sub(1);
}

void outside_clients(FunctionRef<void()> wait) {
  if (uses_under_way == 0 || stepped_out) return wait();
  // Back in on every way out of the wait, an exception's included.
  struct Outside {
    ClientGate& gate;
    explicit Outside(ClientGate& left) : gate(left) {
      gate.inside.fetch_sub(1);
      stepped_out = true;
    }
    ~Outside() {
      stepped_out = false;
      go_in(gate);
    }
    Outside(const Outside&) = delete;
    Outside& operator=(const Outside&) = delete;
  } outside(*entered);
  wait();
}

void between_client_steps() {
  outside_clients([] {});
}

}  // namespace kvq::market_data
