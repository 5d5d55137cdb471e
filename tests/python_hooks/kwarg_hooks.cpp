/*
 * Lets Python drive the binding layer's keyword extraction: `kind` selects the C++ type, and the
 * extracted value is converted back to Python, so both directions of the conversion are exercised.
 */
#include "kwarg_hooks.hpp"

#include <string>
#include <vector>

#include "bind/declare.hpp"
#include "bind/kwargs.hpp"
#include "bind/module_decl.hpp"

namespace kvq::test_hooks {
namespace {

py::Ref kwarg(std::string_view kind, PyObject* kwargs, const std::string& name) {
  const char* key = name.c_str();
  if (kind == "text") return py::to_python(py::extract_kwarg<std::string>(kwargs, key));
  if (kind == "u8") return py::to_python(py::extract_kwarg<std::uint8_t>(kwargs, key));
  if (kind == "float") return py::to_python(py::extract_kwarg<double>(kwargs, key));
  // Any kind not matched above lands here, not just "texts".
  return py::to_python(py::extract_kwarg<std::vector<std::string>>(kwargs, key));
}

py::FunctionDecl kwarg_function = py::function<"kwarg", &kwarg, "kind", "kwargs", "name">();

}  // namespace

void add_kwarg_hooks(PyObject* module, const char* name) { py::add_function(module, name, kwarg_function); }

}  // namespace kvq::test_hooks
