/*
 * Carries packed state between C++ text and Python `bytes`: state_bytes copies into a new object,
 * while the two readers return a view into an existing one and differ in whether a wrong type is
 * thrown or returned as text.
 */
#include "values/pickled_state.hpp"

#include "bind/arguments.hpp"
#include "bind/convert.hpp"

namespace kvq::python {

py::Ref state_bytes(std::string_view packed) {
  return py::check(PyBytes_FromStringAndSize(packed.data(), static_cast<Py_ssize_t>(packed.size())));
}

std::string_view state_content_or_raise(PyObject* state) {
  if (!PyBytes_Check(state)) py::raise_cannot_convert(state, "PyBytes");
  return {PyBytes_AS_STRING(state), static_cast<std::size_t>(PyBytes_GET_SIZE(state))};
}

std::expected<std::string_view, std::string> state_content(PyObject* state) {
  if (PyBytes_Check(state)) return state_content_or_raise(state);
  // The text is the binding layer's own: raise it and take the message back.
  try {
    py::raise_cannot_convert(state, "PyBytes");
  } catch (const py::ErrorAlreadySet&) {
    // Only the error's str() text is kept.
    py::Ref error = py::PyErr::fetch().value();
    py::Ref text = py::check(PyObject_Str(error.get()));
    return std::unexpected(std::string(py::as_str(text.get())));
  }
}

}  // namespace kvq::python
