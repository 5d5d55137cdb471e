#include "simulation/simulator_builder.hpp"

#include <fmt/format.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "bind/document_warning.hpp"
#include "kvq/base/debug_quote.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/engine/builder/simulator_from_document.hpp"
#include "kvq/engine/run/simulator_debug.hpp"
#include "kvq/log/log.hpp"
#include "protocols/protocol_factory_adapter.hpp"
#include "simulation/simulator.hpp"
#include "values/log_return.hpp"

namespace kvq::python {

constinit py::ClassDecl<SimulatorBuilderValue> simulator_builder_class{
    {.name = "SimulatorBuilder", .module = "kvq_sdk"}};

namespace {

template <class T>
using Outcome = std::expected<T, py::BindingLayerError>;

// The kinds of protocol the environment names, in document order; their
// configurations are free-form and may carry anything, so they never show.
std::string protocol_kinds(const config::SimulationOrBacktestEnvironment& environment) {
  const config::ProtocolEntries& entries = std::visit(
      [](const auto& env) -> const config::ProtocolEntries& {
        if constexpr (std::is_same_v<std::decay_t<decltype(env)>, config::SimulationEnv>)
          return env.protocols_to_simulate;
        else
          return env.protocols_to_replay;
      },
      environment);
  std::string kinds;
  for (const auto& [kind, entry] : entries) kinds += (kinds.empty() ? "" : ", ") + debug_quote(kind.as_str());
  return "[" + kinds + "]";
}

// A summary of the document: its version, agents, environment and spot entries.
std::string config_debug(const config::ConfigFile& file) {
  const config::ConfigVersion& config = file.config;
  std::string agents;
  for (const config::Agent& agent : config.agents)
    agents += (agents.empty() ? "" : ", ") + debug_quote(agent.name.as_str());
  const bool backtest = std::holds_alternative<config::BackTestEnv>(config.simulation_or_backtest_environment);
  return fmt::format("ConfigFile {{ version: \"1.0.0\", agents: [{}], {}: {{ protocols: {} }}, spot_entries: {} }}",
                     agents, backtest ? "backtest_environment" : "simulation_environment",
                     protocol_kinds(config.simulation_or_backtest_environment),
                     config.spot ? config.spot->spot_list.size() : 0);
}

std::string builder_debug(const SimulatorBuilderValue& builder) {
  std::string factories;
  for (const auto& factory : builder.factories) factories += (factories.empty() ? "" : ", ") + factory->debug_text();
  return fmt::format("PySimulatorBuilder {{ config_file: {}, factories: [{}] }}", config_debug(builder.config_file),
                     factories);
}

// Logs what a method gives back (its value or its error), then returns it or raises.
template <class T, class Debug>
T give_back(Outcome<T> outcome, const Debug& debug) {
  KVQ_LOG_RETURN(debug, "kvq_sdk::simulator_builder",
                 outcome ? "Ok(" + debug(*outcome) + ")" : "Err(" + outcome.error().debug() + ")");
  if (!outcome) py::raise(py::binding_error_into_pyerr(outcome.error()));
  return std::move(*outcome);
}

// A document of one line naming a file of a document's kind, or a file that exists:
// the path given where the file's text belongs.
bool is_document_path(std::string_view text) {
  if (text.empty() || text.find('\n') != std::string_view::npos) return false;
  for (std::string_view suffix : {".yaml", ".yml", ".json"})
    if (text.ends_with(suffix)) return true;
  std::error_code ignored;
  return std::filesystem::is_regular_file(std::filesystem::path(text), ignored);
}

// The reading error's text; for a path where the text belongs, what to give instead.
std::string read_error_text(std::string_view method, std::string_view config, const serial::Error& error) {
  if (!is_document_path(config)) return error.text();
  return fmt::format(
      "expected the document's text, not the path of its file: read the file and give its text, as "
      "SimulatorBuilder.{}(pathlib.Path(path).read_text()) does: {}",
      method, error.text());
}

py::Ref new_builder(std::string_view method, std::string_view config, py::BindingErrorKind failure,
                    std::expected<config::ConfigFile, serial::Error> read) {
  Outcome<SimulatorBuilderValue> builder =
      read ? Outcome<SimulatorBuilderValue>(SimulatorBuilderValue{*std::move(read), {}})
           : std::unexpected(py::BindingLayerError::wrap(failure, read_error_text(method, config, read.error())));
  return py::wrap(simulator_builder_class, give_back(std::move(builder), builder_debug));
}

py::Ref builder_from_json(std::string_view config) {
  auto span = KVQ_INFO_SPAN("kvq_sdk::simulator_builder", "from_json");
  return new_builder("from_json", config, py::BindingErrorKind::Json, config::ConfigFile::from_json(config));
}

py::Ref from_yaml(std::string_view config) {
  auto span = KVQ_INFO_SPAN("kvq_sdk::simulator_builder", "from_yaml");
  return new_builder("from_yaml", config, py::BindingErrorKind::Yaml, config::ConfigFile::from_yaml(config));
}

// There is no empty builder: a builder always holds its document.
void new_() {
  auto span = KVQ_INFO_SPAN("kvq_sdk::simulator_builder", "new");
  kvq::panic("not implemented");
}

void add_factory(SimulatorBuilderValue& builder, PyObject* factory) {
  auto shared = extract_protocol_factory_adapter(factory);
  auto span = KVQ_INFO_SPAN("kvq_sdk::simulator_builder", "add_factory");
  builder.factories.push_back(std::move(shared));
  KVQ_LOG_RETURN(debug, "kvq_sdk::simulator_builder", std::string("Ok(())"));
}

// The document's warnings are given to Python whether the build succeeds or not, in
// the order found, before its outcome. A filter that turns one into an exception
// (`-W error`) ends the warnings there: a build that succeeded ends with that
// exception; one that failed still ends with its own error, the warning's exception
// chained to it as its context, so that the mistake that stops the build is the one
// reported.
std::optional<py::PyErr> give_warnings(const engine::DocumentWarnings& warnings) {
  for (const engine::DocumentWarning& warning : warnings.all()) {
    try {
      py::warn_document(warning.text());
    } catch (const py::ErrorAlreadySet&) {
      return py::PyErr::fetch();
    }
  }
  return std::nullopt;
}

// The build's outcome, and the exception a warning filter raised in its place.
struct BuildOutcome {
  Outcome<engine::Simulator> simulator;
  std::optional<py::PyErr> raised_warning;
};

BuildOutcome build_simulator(const SimulatorBuilderValue& builder) {
  const auto warnings = std::make_shared<engine::DocumentWarnings>();
  for (const config::ReadingWarning& warning : builder.config_file.warnings)
    warnings->add(warning.field, warning.message);
  auto simulator =
      engine::build_simulator(builder.config_file.config, {.factories = builder.factories, .warnings = warnings});
  std::optional<py::PyErr> raised_warning = give_warnings(*warnings);
  if (simulator) return {*std::move(simulator), std::move(raised_warning)};
  const engine::BuildRefusal& refusal = simulator.error();
  return {std::unexpected(py::BindingLayerError::chain(refusal.stage == engine::BuildRefusal::Stage::Preparation
                                                           ? py::BindingErrorKind::SimulatorBuilder
                                                           : py::BindingErrorKind::SimulatorBuild,
                                                       refusal.report.to_chain())),
          std::move(raised_warning)};
}

// Raises the build's error with the warning's exception as its context.
[[noreturn]] void raise_after_warning(const py::BindingLayerError& error, py::PyErr raised_warning) {
  const py::Ref exception = py::binding_error_into_pyerr(error).value();
  if (!exception) throw py::ErrorAlreadySet{};
  py::Ref context = std::move(raised_warning).value();
  if (context) PyException_SetContext(exception.get(), context.release());
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
  throw py::ErrorAlreadySet{};
}

py::Ref build(const SimulatorBuilderValue& builder) {
  auto span = KVQ_INFO_SPAN("kvq_sdk::simulator_builder", "build");
  BuildOutcome outcome = build_simulator(builder);
  if (outcome.raised_warning) {
    if (outcome.simulator) {
      std::move(*outcome.raised_warning).restore();
      throw py::ErrorAlreadySet{};
    }
    KVQ_LOG_RETURN(debug, "kvq_sdk::simulator_builder", "Err(" + outcome.simulator.error().debug() + ")");
    raise_after_warning(outcome.simulator.error(), *std::move(outcome.raised_warning));
  }
  return wrap_simulator(give_back(std::move(outcome.simulator), [](const engine::Simulator& simulator) {
    return "PySimulator { inner: " + engine::debug_string(simulator) + " }";
  }));
}

auto simulator_builder_block = py::block<simulator_builder_class>(
    py::static_method<"from_json", &builder_from_json, "config">(),
    py::static_method<"from_yaml", &from_yaml, "config">(), py::static_method<"new", &new_>(),
    py::method<"add_factory", &add_factory, "factory">(), py::method<"build", &build>());

}  // namespace
}  // namespace kvq::python
