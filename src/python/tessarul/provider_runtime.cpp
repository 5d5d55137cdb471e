#include "tessarul/provider_runtime.hpp"

#include <memory>
#include <thread>

#include "tessarul/answer_memory.hpp"

namespace kvq::python {

std::expected<market_data::StateRuntime, ErrorChain> tessarul_runtime() {
  // Never destroyed, like the simulator's: no exit handler waits on a running task.
  static auto* const cell = new market_data::RuntimeCell();
  return cell->get([] {
    use_one_arena();
    return std::make_shared<market_data::AsyncRuntime>(std::thread::hardware_concurrency());
  });
}

}  // namespace kvq::python
