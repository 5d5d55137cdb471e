/*
 * Lets Python register protocols and tokens in the engine's lent parameters. The built-in
 * protocols and the ones read from YAML or JSON all end in register_config, which writes through
 * the lent reference; they differ in where the parser configuration comes from and how its values
 * are made. Plain token installation goes straight to the parameters. A failure at any step leaves
 * as a Python exception, so a later step can rely on the earlier ones having succeeded.
 */
#include "values/parameters.hpp"

#include <string>
#include <vector>

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "kvq/fields/builtin_parser_configs.hpp"
#include "values/error_chains.hpp"
#include "values/py_value.hpp"

namespace kvq::python {

// Constant initialization makes this object ready before any dynamic initializer runs, so the
// method block below can refer to it whatever the order of the source files.
constinit py::ClassDecl<ParametersValue> parameters_class{
    {.name = "Parameters", .module = "kvq_sdk", .doc = "mirror of [`simulator::Parameters`]"}};

py::Ref wrap_parameters(revertible::OwnedRefMut<lang::Parameters> parameters) {
  return py::wrap(parameters_class, ParametersValue{std::move(parameters)});
}

namespace {

[[noreturn]] void raise_parameters_error(const ErrorChain& chain) {
  py::raise(py::binding_error_into_pyerr(py::BindingLayerError::chain(py::BindingErrorKind::Parameters, chain)));
}

// Keeps the tokens' order and passes duplicates on as they are.
serial::Value token_list(const std::vector<std::string>& tokens) {
  std::vector<serial::Value> items;
  for (const std::string& token : tokens) items.push_back(serial::Value::text(token));
  return serial::Value::array(std::move(items));
}

void register_config(const ParametersValue& parameters, const fields::ProtocolParserConfig& config,
                     std::string_view name, std::span<const serial::Value> values) {
  if (auto added = parameters.inner.write()->add_protocol_config(config, name, values); !added)
    raise_parameters_error(chain_of(added.error()));
}

// The parser configuration is made anew by calling `builtin` on each registration, and a failure
// to make it is raised before the parameters are touched.
void register_builtin(const ParametersValue& parameters,
                      std::expected<fields::ProtocolParserConfig, ErrorChain> (*builtin)(), std::string_view name,
                      const std::vector<std::string>& tokens) {
  auto config = builtin();
  if (!config) raise_parameters_error(config.error());
  // The whole token list is one value, an array: tokens "A" and "B" give the single value ["A",
  // "B"], not two text values.
  const serial::Value values[] = {token_list(tokens)};
  register_config(parameters, *config, name, values);
}

void add_uniswap_v3_protocol(ParametersValue& parameters, std::string_view name, std::string token0,
                             std::string token1) {
  register_builtin(parameters, &fields::uniswap_v3_parser_config, name, {std::move(token0), std::move(token1)});
}

// The registered name is fixed here, while the other protocol methods take it from the caller.
void add_compound_v2_protocol(ParametersValue& parameters, const std::vector<std::string>& tokens) {
  register_builtin(parameters, &fields::compound_v2_parser_config, "compound_v2", tokens);
}

// A configuration read from text, checked, then registered with the Python values
// of its components.
void add_text_protocol(const ParametersValue& parameters,
                       std::expected<fields::ProtocolParserConfig, serial::Error> config,
                       py::BindingErrorKind read_failure, std::string_view name, const std::vector<py::Ref>& params) {
  // The caller's `read_failure` tells a YAML error from a JSON one; it is raised before any of
  // `params` is converted.
  if (!config)
    py::raise(py::binding_error_into_pyerr(py::BindingLayerError::wrap(read_failure, config.error().text())));
  std::vector<serial::Value> values;
  // All values are converted, in order, before anything is registered: if the third of three
  // cannot be converted, the parameters stay as they were.
  for (const py::Ref& param : params) {
    auto value = py_to_value(param.get());
    if (!value)
      py::raise(
          py::binding_error_into_pyerr(py::BindingLayerError::wrap(py::BindingErrorKind::PyConversion, value.error())));
    values.push_back(*std::move(value));
  }
  register_config(parameters, *config, name, values);
}

void add_yaml_protocol(ParametersValue& parameters, std::string_view config, std::string_view name,
                       const std::vector<py::Ref>& params) {
  add_text_protocol(parameters, fields::ProtocolParserConfig::from_yaml(config), py::BindingErrorKind::Yaml, name,
                    params);
}

void add_json_protocol(ParametersValue& parameters, std::string_view config, std::string_view name,
                       const std::vector<py::Ref>& params) {
  add_text_protocol(parameters, fields::ProtocolParserConfig::from_json(config), py::BindingErrorKind::Json, name,
                    params);
}

void add_common(ParametersValue& parameters, std::vector<std::string> tokens) {
  // The views point into the strings of `tokens`, so that vector must stay alive and unchanged
  // until install_tokens returns.
  std::vector<std::string_view> views(tokens.begin(), tokens.end());
  if (auto installed = parameters.inner.write()->install_tokens(views); !installed)
    raise_parameters_error(chain_of(installed.error()));
}

auto parameters_block = py::block<parameters_class>(
    py::method<"add_uniswap_v3_protocol", &add_uniswap_v3_protocol, "name", "token0", "token1">(),
    py::method<"add_compound_v2_protocol", &add_compound_v2_protocol, "tokens">(),
    py::method<"add_yaml_protocol", &add_yaml_protocol, "config", "name", "params">(),
    py::method<"add_json_protocol", &add_json_protocol, "config", "name", "params">(),
    py::method<"add_common", &add_common, "tokens">());

}  // namespace
}  // namespace kvq::python
