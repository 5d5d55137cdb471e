#pragma once
// kvq_sdk.PanicException: how a broken invariant reaches Python. It derives from
// BaseException so that `except Exception` in user code does not swallow it.
#include <string>

#include "ref.hpp"

namespace kvq::py {

// The class, made by the package's private module on first use and kept for the
// process (borrowed reference; see exception_classes.hpp).
PyObject* panic_exception_class();
// Sets a PanicException carrying `message` as the pending exception.
void set_panic(const std::string& message);

}  // namespace kvq::py
