#include "document_warning.hpp"

#include "class_cell.hpp"
#include "exception_classes.hpp"
#include "py_error.hpp"

namespace kvq::py {

PyObject* document_warning_class() {
  static ClassCell cell;
  return cell.get_or_create([] {
    return package_exception_class("DocumentWarning", PyExc_UserWarning,
                                   "What a simulation document asks that the run does otherwise than written.");
  });
}

void warn_document(std::string_view text) {
  PyObject* category = document_warning_class();
  if (category == nullptr) throw ErrorAlreadySet{};
  warn_as(category, text);
}

void warn_as(PyObject* category, std::string_view text) {
  const Ref message = check(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
  // Stack level 1: the frame of the Python code that called into the module. The text
  // goes in as an object, whole, whatever it holds.
  check_status(PyErr_WarnFormat(category, 1, "%U", message.get()));
}

}  // namespace kvq::py
