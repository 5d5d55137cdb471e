// Lends a simulation time to Python for one call, as the engine will: the objects
// handed out work during the call and are poisoned after it.
#include "lending_hooks.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/log/activate.hpp"
#include "values/parameters.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::test_hooks {
namespace {

// The hook module carries its own copy of the lent classes and of the log: their spans
// are seen only once this copy's subscriber is installed (from KVQ_LOG).
bool activate_hook_log() { return kvq::log::activate_from_env().has_value(); }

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

// Calls `register_` with the parameters open, then `describe` with them sealed;
// each object handed out is poisoned when its call returns.
py::Ref lend_parameters(PyObject* register_, PyObject* describe,
                        const std::optional<std::vector<std::string>>& agents) {
  lang::Parameters parameters(sim::kGenesis);
  for (const std::string& agent : agents.value_or(std::vector<std::string>{})) {
    if (!parameters.registry().add_agent(agent)) kvq::panic("agent not added: " + agent);
  }
  {
    auto [guard, lent] = revertible::lend_mut(parameters);
    py::Ref handed = python::wrap_parameters(lent);
    py::check(PyObject_CallOneArg(register_, handed.get()));
    guard.release();
  }
  lang::SealedParameters sealed = std::move(parameters).seal();
  auto [guard, lent] = revertible::lend(sealed);
  py::Ref handed = python::wrap_sealed_parameters(lent);
  py::Ref result = py::check(PyObject_CallOneArg(describe, handed.get()));
  guard.release();
  return result;
}

std::array lending_functions{
    py::function<"activate_hook_log", &activate_hook_log>(),
    py::function<"lend_simulation_time", &lend_simulation_time, "callback", "start_block", "stop_block", "blocks">(),
    py::function<"lend_parameters", &lend_parameters, "register", "describe", "agents">(),
};

}  // namespace

void add_lending_hooks(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : lending_functions) py::add_function(module, name, function);
}

}  // namespace kvq::test_hooks
