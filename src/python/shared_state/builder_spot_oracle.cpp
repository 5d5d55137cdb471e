// BuilderSpotOracle: a Python factory's view of the spot-oracle configuration while
// the simulation is built, and MutBuilderSharedState.builder_spot_oracle() that
// hands it out. `build` makes an oracle of the factory's own from the configuration
// as it stands; the builder itself never changes.
#include <memory>
#include <set>
#include <string>

#include "bind/declare.hpp"
#include "kvq/log/log.hpp"
#include "shared_state/mock_spot_oracle.hpp"
#include "shared_state/shared_state_handles.hpp"

namespace kvq::python {
namespace {

using SpotOracleBuilderRef = revertible::OwnedRef<spot::SpotOracleBuilder>;

struct BuilderSpotOracleValue {
  SpotOracleBuilderRef inner;
};

constinit py::ClassDecl<BuilderSpotOracleValue> builder_spot_oracle_class{
    {.name = "BuilderSpotOracle", .module = "kvq_sdk", .doc = "mirror of [`simulator::BuilderSharedState`]"}};

py::Ref builder_spot_oracle(const MutBuilderSharedStateValue& state) {
  return py::wrap(builder_spot_oracle_class, BuilderSpotOracleValue{state.spot_oracle_builder});
}

std::string builder_numeraire(const BuilderSpotOracleValue& builder) {
  auto span = KVQ_TRACE_SPAN(kSpotOracleTarget, "numeraire");
  return std::string(builder.inner.read()->numeraire.as_str());
}

py::Ref mandatory_tokens(const BuilderSpotOracleValue& builder) {
  auto span = KVQ_TRACE_SPAN(kSpotOracleTarget, "mandatory_tokens");
  std::set<std::string> texts;
  {
    auto lent = builder.inner.read();
    for (const core::TokenSymbol& token : lent->mandatory_tokens) texts.emplace(token.as_str());
  }
  py::Ref set = py::check(PySet_New(nullptr));
  for (const std::string& text : texts) py::check_status(PySet_Add(set.get(), py::to_py(text).get()));
  return set;
}

// Builds from a copy of the configuration, then brings the new oracle to the clock's
// block; either failure is SimulatorError and leaves nothing behind.
py::Ref build(const BuilderSpotOracleValue& builder, ClockArgument py_clock) {
  auto span = KVQ_TRACE_SPAN(kSpotOracleTarget, "build");
  spot::SpotOracleBuilder copy = *builder.inner.read();
  auto oracle = std::move(copy).build();
  if (!oracle) raise_simulator_error(oracle.error().to_simulator_error());
  {
    auto time = py_clock.clock.time.read();
    auto refreshed = oracle->refresh(*time, py_clock.clock.current_block);
    if (!refreshed) raise_simulator_error(refreshed.error());
  }
  auto shared = std::make_shared<const spot::SpotOracle>(*std::move(oracle));
  return wrap_mock_spot_oracle(std::move(shared), std::move(py_clock.clock));
}

auto builder_spot_oracle_block = py::block<builder_spot_oracle_class>(
    py::property<"numeraire", &builder_numeraire>(), py::method<"mandatory_tokens", &mandatory_tokens>(),
    py::method<"build", &build, "py_clock">());

auto mut_builder_shared_state_block =
    py::block<mut_builder_shared_state_class>(py::method<"builder_spot_oracle", &builder_spot_oracle>());

}  // namespace
}  // namespace kvq::python
