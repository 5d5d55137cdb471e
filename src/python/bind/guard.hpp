#pragma once
// Every native function the interpreter calls runs inside `guarded`: a pending
// Python error passes through, a panic becomes kvq_sdk.PanicException, an interrupt
// raises the kept KeyboardInterrupt (or SystemExit), and no C++ exception ever
// unwinds into the interpreter. The one unwind that passes is the runtime's own, when
// the interpreter ends the thread (gil.hpp): it is no error, and it leaves through the
// interpreter's frames as it does from Python code.
#include <cxxabi.h>

#include <exception>
#include <new>
#include <type_traits>

#include "deferred_drops.hpp"
#include "interrupt.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/base/user_warnings.hpp"
#include "panic_exception.hpp"
#include "py_error.hpp"
#include "user_warnings.hpp"

namespace kvq::py {

// `body` returns the result for the interpreter (a new reference, or null/-1 with an
// error set); `failed` is what to return when an exception escapes the body. The
// warnings native code kept for the user during the call are given on the way out
// (user_warnings.hpp); one a filter turns into an exception fails the call.
template <class Result, class Body>
Result guarded(Result failed, Body&& body) {
  Result result = failed;
  try {
    result = body();
  } catch (const abi::__forced_unwind&) {
    throw;
  } catch (const ErrorAlreadySet&) {  // NOLINT(bugprone-empty-catch): the Python error is already set
  } catch (const kvq::Interrupted&) {
    restore_interrupt();
  } catch (const kvq::Panic& panic) {
    set_panic(panic.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    set_panic(error.what());
  } catch (...) {
    set_panic("unknown native exception");
  }
  // What the call's engine code dropped where no unwind could pass, before the call
  // returns (deferred_drops.hpp).
  drop_left_here_if_any();
  if (kvq::user_warnings_posted() && !give_user_warnings()) [[unlikely]] {
    if constexpr (std::is_same_v<Result, PyObject*>) Py_XDECREF(result);
    result = failed;
  }
  return result;
}

template <class Body>
PyObject* guarded_object(Body&& body) {
  return guarded<PyObject*>(nullptr, [&]() -> PyObject* { return body().release(); });
}

}  // namespace kvq::py
