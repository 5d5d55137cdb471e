/*
 * Gives Python a read-only way to turn metric names into text, text into metric names, and to list
 * the known agents. Each method reads the lent parameters at the time of the call. Both directions
 * raise on failure, but with different kinds: Parameters when a field has no name, MicroLanguage
 * when text does not parse.
 */
#include <string>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "kvq/base/error_chain.hpp"
#include "values/metric_name.hpp"
#include "values/parameters.hpp"

namespace kvq::python {

constinit py::ClassDecl<SealedParametersValue> sealed_parameters_class{
    {.name = "SealedParameters", .module = "kvq_sdk", .doc = "mirror of [`simulator::SealedParameters`]"}};

py::Ref wrap_sealed_parameters(revertible::OwnedRef<lang::SealedParameters> parameters) {
  return py::wrap(sealed_parameters_class, SealedParametersValue{std::move(parameters)});
}

fields::SimulationField parse_metric(const lang::SealedParameters& parameters, std::string_view name,
                                     std::string_view context) {
  auto field = parameters.parse_field(name);
  if (field) return *std::move(field);
  ErrorChain chain = ErrorChain::of(field.error());
  // An empty context adds nothing, so the default argument leaves the parse error's own chain as
  // it is.
  if (!context.empty()) chain.context(std::string(context));
  py::raise(py::binding_error_into_pyerr(py::BindingLayerError::chain(py::BindingErrorKind::MicroLanguage, chain)));
}

namespace {

std::string metric_to_str(const SealedParametersValue& parameters, PyObject* metric) {
  // The type check runs inside convert_argument, which is given the argument's name for its error.
  const auto& name = py::convert_argument("metric", [&] { return py::instance_of(metric_name_class, metric); })->value;
  auto text = parameters.inner.read()->field_name(name.field);
  // A field of a protocol or agent these parameters do not know has no name here.
  if (!text)
    py::raise(py::binding_error_into_pyerr(
        py::BindingLayerError::chain(py::BindingErrorKind::Parameters, ErrorChain::of(text.error()))));
  return *std::move(text);
}

py::Ref str_to_metric(const SealedParametersValue& parameters, std::string_view text) {
  // For the text "abc" a failure carries the context "trying to parse metric: abc".
  return wrap_metric_name(parse_metric(*parameters.inner.read(), text, "trying to parse metric: " + std::string(text)));
}

// Copies every name into a string of its own, in the registry's order, so the result does not
// depend on the registry afterwards.
std::vector<std::string> all_agents(const SealedParametersValue& parameters) {
  std::vector<std::string> names;
  for (const core::ArcStr& agent : parameters.inner.read()->registry().agents()) names.emplace_back(agent.as_str());
  return names;
}

auto sealed_parameters_block = py::block<sealed_parameters_class>(
    py::method<"metric_to_str", &metric_to_str, "metric">(), py::method<"str_to_metric", &str_to_metric, "str">(),
    py::method<"all_agents", &all_agents>());

}  // namespace
}  // namespace kvq::python
