#include "native_thread_hooks.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bind/declare.hpp"
#include "bind/gil.hpp"
#include "bind/interrupt.hpp"
#include "bind/module_decl.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/log/log.hpp"
#include "module/log_wait_hook.hpp"
#include "protocols/any_py_class.hpp"

namespace kvq::test_hooks {
namespace {

// Runs `work` on a new native thread and waits for it with the interpreter lock let go.
template <class Work>
void on_native_thread(Work&& work) {
  const py::ReleasedGil released;
  std::thread worker(std::forward<Work>(work));
  worker.join();
}

void log_on_native_thread(std::uint64_t lines, std::uint64_t length) {
  python::release_interpreter_lock_while_the_log_waits();
  const std::string text(length, 'n');
  on_native_thread([&] {
    for (std::uint64_t line = 0; line < lines; ++line) KVQ_INFO("kvq::test_hooks", "native line {} {}", line, text);
  });
}

std::uint64_t check_interrupt_on_native_thread(std::uint64_t times) {
  py::install_interrupt_check();
  std::uint64_t pending = 0;
  on_native_thread([&] {
    for (std::uint64_t i = 0; i < times; ++i) pending += kvq::interrupt_pending() ? 1 : 0;
  });
  return pending;
}

void release_on_native_thread(PyObject* object, std::uint64_t holders) {
  std::vector<python::AnyPyClass> held;
  held.reserve(holders);
  for (std::uint64_t i = 0; i < holders; ++i) held.emplace_back(py::Ref::borrow(object));
  on_native_thread([&] { std::vector<python::AnyPyClass>().swap(held); });
  const python::PythonLock lock;
}

// Whether this thread holds the lock before, while and after it lets the lock go as the
// library does around native work.
std::vector<bool> holds_lock_around_a_release() {
  std::vector<bool> answers{py::holds_interpreter_lock()};
  {
    const py::ReleasedGil released;
    answers.push_back(py::holds_interpreter_lock());
  }
  answers.push_back(py::holds_interpreter_lock());
  return answers;
}

// Whether this thread holds the lock while the current state is its own in a new
// interpreter, as native code that runs a subinterpreter makes it.
bool holds_lock_in_a_new_interpreter() {
  PyThreadState* const own = PyThreadState_Get();
  PyThreadState* const other = Py_NewInterpreter();
  if (other == nullptr) py::raise_runtime_error("no interpreter");
  const bool held = py::holds_interpreter_lock();
  Py_EndInterpreter(other);
  PyThreadState_Swap(own);
  return held;
}

std::array native_thread_functions{
    py::function<"log_on_native_thread", &log_on_native_thread, "lines", "length">(),
    py::function<"check_interrupt_on_native_thread", &check_interrupt_on_native_thread, "times">(),
    py::function<"release_on_native_thread", &release_on_native_thread, "object", "holders">(),
    py::function<"holds_lock_around_a_release", &holds_lock_around_a_release>(),
    py::function<"holds_lock_in_a_new_interpreter", &holds_lock_in_a_new_interpreter>(),
};

}  // namespace

void add_native_thread_hooks(PyObject* module, const char* name) {
  for (py::FunctionDecl& function : native_thread_functions) py::add_function(module, name, function);
}

}  // namespace kvq::test_hooks
