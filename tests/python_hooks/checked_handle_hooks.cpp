// kvq_checked_hooks: a test-only module whose handles are a checked build's (the whole
// module is compiled with KVQ_CHECK_PRECONDITIONS, and shares no code with the package
// or the other hook module), to show what such a build does where a thread that does not
// hold the interpreter lock leaves a reference while the interpreter runs on: a leak.
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "bind/ref.hpp"
#include "kvq/base/panic.hpp"

namespace {

namespace py = kvq::py;

// Drops a handle on a new list on a native thread (no Python state: it holds no lock)
// and returns what stopped the drop, or None.
PyObject* drop_on_a_native_thread(PyObject*, PyObject*) {
  py::Ref list = py::Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  std::optional<std::string> stopped;
  std::thread worker([&] {
    try {
      [[maybe_unused]] const py::Ref dropped = std::move(list);
    } catch (const kvq::Panic& panic) {
      stopped = panic.what();
    }
  });
  worker.join();
  if (!stopped) Py_RETURN_NONE;
  return PyUnicode_FromString(stopped->c_str());
}

PyMethodDef methods[] = {
    {"drop_on_a_native_thread", &drop_on_a_native_thread, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef definition{
    PyModuleDef_HEAD_INIT, "kvq_checked_hooks", nullptr, -1, methods, nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_kvq_checked_hooks() { return PyModule_Create(&definition); }
