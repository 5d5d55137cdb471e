/*
 * Fetches exception classes from a private Python module by name, and can create the whole set in
 * one pass.
 */
#include "exception_classes.hpp"

#include "binding_error.hpp"
#include "document_warning.hpp"
#include "panic_exception.hpp"
#include "py_error.hpp"
#include "run_warning.hpp"

namespace kvq::py {

PyObject* package_exception_class(const char* name, PyObject* base, const char* doc) {
  const Ref classes = Ref::steal(PyImport_ImportModule("kvq_sdk._exceptions"));
  if (!classes) return nullptr;
  // The "z" format passes a null `doc` as None.
  return PyObject_CallMethod(classes.get(), "_exception_class", "sOz", name, base, doc);
}

void create_exception_classes() {
  // Evaluation stops at the first null, leaving that class's error pending for ErrorAlreadySet.
  if (panic_exception_class() == nullptr || document_warning_class() == nullptr || run_warning_class() == nullptr)
    throw ErrorAlreadySet{};
  for (int kind = 0; kind < binding_error_kind_count; ++kind) exception_class(static_cast<BindingErrorKind>(kind));
}

}  // namespace kvq::py
