/*
 * Offers the version texts and the log activation as PyMethodDef entries for the C API. Each
 * function returns an owned py::Ref, and py::noargs_entry makes from it, at compile time, the C
 * function pointer that the entry needs.
 */
#include "module_functions.hpp"

#include "bind/binding_error.hpp"
#include "bind/convert.hpp"
#include "bind/functions.hpp"
#include "log_activation.hpp"
#include "version_text.hpp"

namespace kvq::python {
namespace {

py::Ref version(PyObject*) { return py::to_py("0.6.7"); }

py::Ref full_version(PyObject*) { return py::to_py(version_text(simulator_build_record())); }

py::Ref market_data_full_version(PyObject*) { return py::to_py(version_text(market_data_build_record())); }

// A Python function has to return an object, so success gives None.
py::Ref activate_log(PyObject*) {
  if (auto installed = activate_log_from_environment(); !installed)
    py::raise(py::binding_error_into_pyerr(std::move(installed.error())));
  return py::none();
}

}  // namespace

// CPython reads the part up to `--` and the blank line as the signature and shows only the rest as
// the docstring. The name before the parenthesis has to match the entry's name for that.
PyMethodDef version_function{"version", py::noargs_entry<&version>, METH_NOARGS,
                             "version()\n--\n\nReturn the version of the library"};
PyMethodDef full_version_function{"full_version", py::noargs_entry<&full_version>, METH_NOARGS,
                                  "full_version()\n--\n\nFull version and build info\n\n"
                                  "Return all build details about the library."};
PyMethodDef activate_log_function{"activate_log", py::noargs_entry<&activate_log>, METH_NOARGS,
                                  "activate_log()\n--\n\n"};
PyMethodDef market_data_full_version_function{"full_version", py::noargs_entry<&market_data_full_version>,
                                              METH_NOARGS, "full_version()\n--\n\n"};

}  // namespace kvq::python
