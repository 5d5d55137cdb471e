/*
 * Turns a native failure message into a pending Python exception, whose class later calls share.
 */
#include "panic_exception.hpp"

#include "class_cell.hpp"
#include "exception_classes.hpp"

namespace kvq::py {

PyObject* panic_exception_class() {
  static ClassCell cell;
  return cell.get_or_create([] {
    return package_exception_class("PanicException", PyExc_BaseException,
                                   "A broken internal invariant stopped the call.");
  });
}

void set_panic(const std::string& message) {
  PyObject* type = panic_exception_class();
  if (type == nullptr) return;  // the failure to create it is pending instead
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  // When the text cannot be made, for instance from invalid UTF-8, the decoding error stays
  // pending, so an error is set either way.
  if (text) PyErr_SetObject(type, text.get());
}

}  // namespace kvq::py
