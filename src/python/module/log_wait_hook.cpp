#include "module/log_wait_hook.hpp"

#include "bind/gil.hpp"
#include "kvq/log/wait_hook.hpp"

namespace kvq::python {
namespace {

void* release_if_held() noexcept { return py::holds_interpreter_lock() ? PyEval_SaveThread() : nullptr; }

void take_back(void* released) noexcept {
  if (released != nullptr) PyEval_RestoreThread(static_cast<PyThreadState*>(released));
}

constexpr log::WaitHook kInterpreterLockHook{.step_aside = &release_if_held, .step_back = &take_back};

}  // namespace

void release_interpreter_lock_while_the_log_waits() noexcept { log::set_wait_hook(&kInterpreterLockHook); }

}  // namespace kvq::python
