#include "user_warnings.hpp"

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "kvq/base/user_warnings.hpp"
#include "py_error.hpp"

namespace kvq::py {
namespace {

// Warns with each text; the exception a filter raised in place of one, if any (the
// texts after it are dropped, as a failed call drops the rest of its work).
std::optional<PyErr> warn_all(const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    // A text that is no UTF-8 (a path of the environment) still reaches the user.
    const Ref message = Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
    if (!message || PyErr_WarnFormat(PyExc_RuntimeWarning, 1, "%U", message.get()) < 0) return PyErr::fetch();
  }
  return std::nullopt;
}

}  // namespace

bool give_user_warnings() noexcept {
  std::vector<std::string> texts;
  try {
    texts = take_user_warnings();
  } catch (const std::exception&) {  // out of memory: the warnings are in the log already
    return true;
  }
  if (texts.empty()) return true;
  if (PyErr_Occurred() == nullptr) {
    std::optional<PyErr> raised = warn_all(texts);
    if (!raised) return true;
    std::move(*raised).restore();
    return false;
  }
  PyErr failure = PyErr::fetch();
  std::optional<PyErr> raised = warn_all(texts);
  Ref exception = std::move(failure).value();
  if (!exception) return true;  // cannot happen: a fetched exception is an object
  if (raised) {
    Ref context = std::move(*raised).value();
    if (context) PyException_SetContext(exception.get(), context.release());
    PyErr_Clear();
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
  return true;
}

}  // namespace kvq::py
