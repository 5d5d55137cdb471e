/*
 * Binds functions without arguments to Python through py::function, which takes the Python name
 * and the C++ function as template arguments. The version functions only return text, while
 * activate_log raises a Python error when the installation fails.
 */
#include "module/module_functions.hpp"

#include "bind/binding_error.hpp"
#include "bind/declare.hpp"
#include "module/log_activation.hpp"
#include "module/version_text.hpp"

namespace kvq::python {
namespace {

// The same number stands in simulator_build_record, so a version change has to touch both, or
// version() and full_version() would disagree.
std::string_view version() { return "0.6.7"; }

std::string full_version() { return version_text(simulator_build_record()); }

std::string market_data_full_version() { return version_text(market_data_build_record()); }

void activate_log() {
  if (auto installed = activate_log_from_environment(); !installed)
    py::raise(py::binding_error_into_pyerr(installed.error()));
}

}  // namespace

py::FunctionDecl version_function = py::function<"version", &version>("Return the version of the library");
py::FunctionDecl full_version_function = py::function<"full_version", &full_version>(
    "Full version and build info\n\nReturn all build details about the library.");
py::FunctionDecl activate_log_function = py::function<"activate_log", &activate_log>();
py::FunctionDecl market_data_full_version_function = py::function<"full_version", &market_data_full_version>();

}  // namespace kvq::python
