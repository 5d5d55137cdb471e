#include "kvq/market_data/engine_access/simulator_runtime.hpp"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

#include "kvq/base/panic.hpp"

namespace kvq::market_data {

struct AsyncRuntime::Pool {
  explicit Pool(std::size_t workers) : threads(workers) {}
  boost::asio::thread_pool threads;
  const std::uint64_t generation = fork_generation();  // the process its threads run in
};

AsyncRuntime::AsyncRuntime(std::size_t workers)
    : workers_(std::max<std::size_t>(workers, 1)), pool_(new Pool(workers_)) {}

AsyncRuntime::~AsyncRuntime() {
  Pool* pool = pool_.load(std::memory_order_acquire);
  // A parent's pool is left as it is: joining or destroying it would wait for threads
  // that are not in this process.
  if (pool->generation != fork_generation()) return;
  pool->threads.join();
  delete pool;
}

AsyncRuntime::Pool& AsyncRuntime::pool() const {
  Pool* current = pool_.load(std::memory_order_acquire);
  const std::uint64_t generation = fork_generation();
  while (current->generation != generation) {
    // The parent's pool stays as the fork left it, with whatever it had queued: none of
    // that work is ours to run or wait for. The first thread here to get a pool of its
    // own installs it; another that raced it drops its own (idle) pool.
    auto fresh = std::make_unique<Pool>(workers_);
    if (pool_.compare_exchange_strong(current, fresh.get(), std::memory_order_acq_rel)) return *fresh.release();
  }
  return *current;
}

void AsyncRuntime::post(std::move_only_function<void()> work) {
  boost::asio::post(pool().threads, [work = std::move(work)]() mutable { work(); });
}

bool AsyncRuntime::inside_worker() const { return pool().threads.get_executor().running_in_this_thread(); }

void AsyncRuntime::refuse_inside_worker() const {
  if (inside_worker()) panic("a blocking wait on the simulator runtime was entered from one of its workers");
}

std::expected<StateRuntime, ErrorChain> RuntimeCell::get(const Init& init) {
  std::call_once(once_, [&] {
    try {
      runtime_ = init();
    } catch (...) {
      // The cause is not kept: every caller gets the one fixed text.
      runtime_ = nullptr;
    }
  });
  if (!runtime_) return std::unexpected(ErrorChain(std::string(kRuntimeInitFailure)));
  return StateRuntime(runtime_);
}

std::expected<StateRuntime, ErrorChain> simulator_runtime() {
  // Never destroyed: the workers live until the process ends, so no exit handler
  // waits on a task that is still running.
  static auto* const cell = new RuntimeCell();
  return cell->get([] { return std::make_shared<AsyncRuntime>(std::thread::hardware_concurrency()); });
}

}  // namespace kvq::market_data
