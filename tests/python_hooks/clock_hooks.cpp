// Lends a simulation time to Python for one call, as the engine will: the objects
// handed out work during the call and are poisoned after it.
#include "clock_hooks.hpp"

#include <optional>
#include <vector>

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "simulation_clock.hpp"

namespace kvq::test_hooks {
namespace {

// `blocks`: (number, unix seconds) pairs of a historical provider; none: simulated blocks.
py::Ref lend_simulation_time(PyObject* callback, std::uint64_t start_block, std::optional<std::uint64_t> stop_block,
                             std::optional<std::vector<std::vector<std::int64_t>>> blocks) {
  sim::SimulationTime time{.start_block = start_block, .stop_block = stop_block, .block_provider = {}};
  if (blocks) {
    sim::TessarulBlockProvider listed;
    for (const auto& pair : *blocks) {
      listed.cache.push_back({static_cast<std::uint64_t>(pair.at(0)), sim::UtcTime{std::chrono::seconds{pair.at(1)}}});
    }
    time.block_provider = std::move(listed);
  }
  auto [guard, lent] = revertible::lend(time);
  py::Ref handed = python::wrap_simulation_time(lent);
  py::Ref result = py::check(PyObject_CallOneArg(callback, handed.get()));
  guard.release();
  return result;
}

py::FunctionDecl lend_function =
    py::function<"lend_simulation_time", &lend_simulation_time, "callback", "start_block", "stop_block", "blocks">();

}  // namespace

void add_clock_hooks(PyObject* module, const char* name) { py::add_function(module, name, lend_function); }

}  // namespace kvq::test_hooks
