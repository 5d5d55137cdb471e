// Lends a small shared state to Python as the engine does for a protocol's
// `execute_tx` or `observe`, a generator's `next` or a factory's `build`: alice holds
// 5 USDC and 7 WETH, bob nothing; the oracle's numeraire is USDC and its sources are
// constant prices, or a historical WETH/USDC source over the process's market data
// from a start block.
#include "shared_state_hooks.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/revertible/revertible_log.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/spot/custom_spot_oracle.hpp"
#include "kvq/spot/spot_sources.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "values/simulation_clock.hpp"

namespace kvq::test_hooks {
namespace {

using python::SharedStateLoan;
using Processes = std::vector<std::pair<std::string, double>>;

template <class T, class E>
T expect(std::expected<T, E> value) {
  if (!value) kvq::panic("test state: invalid input");
  return *std::move(value);
}

core::TokenSymbol symbol(std::string_view text) { return expect(core::TokenSymbol::create(text)); }

std::vector<spot::SpotProcess> constant_processes(const Processes& processes) {
  std::vector<spot::SpotProcess> made;
  for (const auto& [pair, price] : processes) {
    made.push_back(
        spot::SpotProcess{spot::CustomSpotOracle{expect(core::TokenSymbolPair::from_str(pair)), {{0, price}}}});
  }
  return made;
}

sim::AddressBook agents_book() {
  sim::AddressBook book;
  wallet::Wallet alice{{}, {}, {}, expect(core::Identifier::create("alice")), {}, {}};
  alice.holdings.insert_or_assign(symbol("USDC"), decimal::Decimal(5));
  alice.holdings.insert_or_assign(symbol("WETH"), decimal::Decimal(7));
  expect(sim::create_wallet(book, alice.agent_name, alice));
  wallet::Wallet bob{{}, {}, {}, expect(core::Identifier::create("bob")), {}, {}};
  expect(sim::create_wallet(book, bob.agent_name, bob));
  return book;
}

py::Ref wallets_snapshot(const sim::AddressBook& book) {
  py::Ref wallets = py::check(PyDict_New());
  for (const auto& [address, held] : book.wallets) {
    py::Ref holdings = py::check(PyDict_New());
    for (const auto& [token, amount] : held.holdings) {
      py::check_status(
          PyDict_SetItem(holdings.get(), py::to_py(token.as_str()).get(), py::to_py(amount.to_string()).get()));
    }
    py::check_status(PyDict_SetItem(wallets.get(), py::to_py(address.checksummed()).get(), holdings.get()));
  }
  return wallets;
}

// Where the lent clock stands: its start block and current block; with
// `real_blocks`, a clock of the chain's blocks, which the chain dates as the
// simulated clock would.
struct ClockAt {
  std::uint64_t start_block = 0;
  std::uint64_t block = 10;
  bool real_blocks = false;

  sim::SimulationTime time() const {
    if (!real_blocks) return {.start_block = start_block, .stop_block = std::nullopt, .block_provider = {}};
    return {.start_block = start_block,
            .stop_block = std::nullopt,
            .block_provider = sim::TessarulBlockProvider{{sim::BlockInfo{0, sim::kGenesis}}}};
  }
};

// Calls back with the clock and the handle, then withdraws both loans, even when the
// callback raised.
py::Ref call_lent(PyObject* callback, SharedStateLoan loan, ClockAt at = {}) {
  sim::SimulationTime time = at.time();
  auto [time_guard, time_ref] = revertible::lend(time);
  py::Ref clock = python::wrap_clock(time_ref, at.block);
  PyObject* result = PyObject_CallFunctionObjArgs(callback, clock.get(), loan.handle.get(), nullptr);
  time_guard.release();
  loan.release();
  return py::check(result);
}

// A historical WETH/USDC source under the clock, its first window loaded.
std::vector<spot::SpotProcess> historical_processes(const ClockAt& clock) {
  const auto section =
      expect(serial::from_json<spot::SpotList>(R"({"spot_list":[{"name":"WETH/USDC","historical":{}}]})"));
  return expect(spot::build_sources(section.spot_list, clock.time()));
}

engine::SharedState small_state(const Processes& processes, const std::optional<ClockAt>& historical) {
  lang::Parameters parameters(sim::kGenesis);
  auto oracle =
      expect(spot::SpotOracle::create(symbol("USDC"), spot::ExecutionMode::Simulation,
                                      historical ? historical_processes(*historical) : constant_processes(processes)));
  return engine::SharedState{
      agents_book(),     {}, {}, *market_data::simulator_runtime(), std::nullopt, std::move(parameters).seal(),
      std::move(oracle), {}};
}

// `revert`: undo the request's changes after the call, as a failed request is.
// `processes`: (pair text, constant price) tuples. `historical`: (start block, clock
// block) of a historical WETH/USDC source instead, under a clock of the chain's blocks.
py::Ref lend_shared_state(std::string_view kind, PyObject* callback,
                          const std::optional<std::vector<py::Ref>>& processes,
                          const std::optional<std::vector<std::string>>& mandatory, std::optional<bool> revert,
                          const std::optional<std::vector<std::uint64_t>>& historical) {
  std::optional<ClockAt> historical_clock;
  ClockAt clock_at;
  if (historical) {
    if (historical->size() != 2) py::raise_value_error("historical: (start block, clock block)");
    clock_at = {(*historical)[0], (*historical)[1], true};
    historical_clock = clock_at;
  }
  Processes configured;
  for (const py::Ref& process : processes.value_or(std::vector<py::Ref>{})) {
    configured.emplace_back(py::from_python<std::string>(py::check(PySequence_GetItem(process.get(), 0)).get()),
                            py::from_python<double>(py::check(PySequence_GetItem(process.get(), 1)).get()));
  }
  if (kind == "builder") {
    spot::SpotOracleBuilder builder{{}, constant_processes(configured), symbol("USDC")};
    for (const std::string& token : mandatory.value_or(std::vector<std::string>{}))
      builder.mandatory_tokens.push_back(symbol(token));
    auto state = expect(engine::make_builder_shared_state(agents_book(), std::move(builder), nullptr));
    py::Ref result = call_lent(callback, python::lend_mut_builder_shared_state(state));
    return py::check(Py_BuildValue("(NN)", result.release(), wallets_snapshot(state.address_book).release()));
  }
  engine::SharedState state = small_state(configured, historical_clock);
  py::Ref result;
  if (kind == "ref") {
    const sim::SharedStateRef view = state.as_ref();
    result = call_lent(callback, python::lend_ref_shared_state(view));
  } else if (kind == "mut") {
    result = call_lent(callback, python::lend_mut_shared_state(state), clock_at);
  } else if (kind == "revertible") {
    revertible::RevertibleLog<revertible::change_t<sim::AddressBook>> book_log;
    revertible::RevertibleLog<revertible::change_t<revertible::ProtocolStates>> state_log;
    sim::SharedStateCtx ctx{sim::AddressBookView(state.address_book, book_log.recorder()),
                            revertible::ProtocolStatesView(state.protocol_states, state_log.recorder()),
                            state.protocols,
                            state.runtime,
                            nullptr,
                            state.parameters,
                            state.spot_oracle};
    result = call_lent(callback, python::lend_revertible_shared_state(ctx));
    if (revert.value_or(false)) std::move(book_log).revert(state.address_book);
  } else {
    py::raise_value_error("kind: ref, revertible, mut or builder");
  }
  return py::check(Py_BuildValue("(NN)", result.release(), wallets_snapshot(state.address_book).release()));
}

std::array shared_state_functions{
    py::function<"lend_shared_state", &lend_shared_state, "kind", "callback", "processes", "mandatory", "revert",
                 "historical">(),
};

}  // namespace

void add_shared_state_hooks(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : shared_state_functions) py::add_function(module, name, function);
}

}  // namespace kvq::test_hooks
