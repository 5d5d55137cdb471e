#include "signal_hooks.hpp"

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bind/convert.hpp"
#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "bind/module_decl.hpp"

namespace kvq::test_hooks {
namespace {

struct Armed {
  std::string site;
  std::uint64_t block = 0;
  std::int64_t calls_left = 0;
};

// Guarded by the interpreter lock.
std::optional<Armed> armed;

void arm_signal(std::string_view site, std::int64_t nth, std::optional<std::uint64_t> block) {
  if (!block) {
    armed.reset();
    return;
  }
  armed = Armed{std::string(site), *block, nth};
}

// Whether this call of `site` is the armed one; its clock is `clock`.
bool is_armed_call(std::string_view site, PyObject* clock) {
  if (!armed || armed->site != site) return false;
  py::Ref block = py::check(PyObject_CallMethod(clock, "current_block", nullptr));
  if (py::from_python<std::uint64_t>(block.get()) != armed->block) return false;
  if (--armed->calls_left > 0) return false;
  armed.reset();
  return true;
}

// `self`: (function, site, clock_position). No Python code runs between the
// function's return and the return to the caller, so the signal is still pending
// when native code goes on.
PyObject* call_then_signal(PyObject* self, PyObject* args) {
  return py::guarded_object([&] {
    PyObject* function = PyTuple_GET_ITEM(self, 0);
    const std::string site = py::from_python<std::string>(PyTuple_GET_ITEM(self, 1));
    const auto clock_position = py::from_python<std::int64_t>(PyTuple_GET_ITEM(self, 2));
    py::Ref result = py::check(PyObject_Call(function, args, nullptr));
    if (clock_position < PyTuple_GET_SIZE(args) && is_armed_call(site, PyTuple_GET_ITEM(args, clock_position)))
      (void)PyErr_SetInterruptEx(SIGINT);
    return result;
  });
}

PyMethodDef call_then_signal_def{"call_then_signal", &call_then_signal, METH_VARARGS, nullptr};

py::Ref signal_after(PyObject* function, std::string_view site, std::int64_t clock_position) {
  py::Ref self = py::check(Py_BuildValue("(Os#L)", function, site.data(), static_cast<Py_ssize_t>(site.size()),
                                         static_cast<long long>(clock_position)));
  py::Ref call = py::check(PyCFunction_New(&call_then_signal_def, self.get()));
  return py::check(PyInstanceMethod_New(call.get()));
}

py::FunctionDecl signal_after_function =
    py::function<"signal_after", &signal_after, "function", "site", "clock_position">();
py::FunctionDecl arm_signal_function = py::function<"arm_signal", &arm_signal, "site", "nth", "block">();

}  // namespace

void add_signal_hooks(PyObject* module, const char* name) {
  py::add_function(module, name, signal_after_function);
  py::add_function(module, name, arm_signal_function);
}

}  // namespace kvq::test_hooks
