#include "panic_exception.hpp"

#include "class_cell.hpp"

namespace kvq::py {

PyObject* panic_exception_class() {
  static ClassCell cell;
  return cell.get_or_create([] {
    return PyErr_NewExceptionWithDoc("kvq_sdk.PanicException", "A broken internal invariant stopped the call.",
                                     PyExc_BaseException, nullptr);
  });
}

void set_panic(const std::string& message) {
  PyObject* type = panic_exception_class();
  if (type == nullptr) return;  // the failure to create it is pending instead
  Ref text = Ref::steal(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (text) PyErr_SetObject(type, text.get());
}

}  // namespace kvq::py
