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
};

AsyncRuntime::AsyncRuntime(std::size_t workers) : pool_(std::make_unique<Pool>(std::max<std::size_t>(workers, 1))) {}

AsyncRuntime::~AsyncRuntime() { pool_->threads.join(); }

void AsyncRuntime::post(std::move_only_function<void()> work) {
  boost::asio::post(pool_->threads, [work = std::move(work)]() mutable { work(); });
}

bool AsyncRuntime::inside_worker() const { return pool_->threads.get_executor().running_in_this_thread(); }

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
