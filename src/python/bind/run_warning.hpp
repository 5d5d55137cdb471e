#pragma once
// kvq_sdk.RunWarning: how a run tells what it did otherwise than its document asked (an
// action that failed at every one of its firings, so never ran), through the standard
// `warnings` module when the run ends, so that its filters apply as to DocumentWarning:
// shown once per place by default, turned into an exception by `-W error`, recorded by
// `catch_warnings(record=True)`. A UserWarning subclass created on first use, like the
// package's exception classes, and like them not an attribute of the module.
#include <string_view>

#include "ref.hpp"

namespace kvq::py {

// The class, created on first use and kept for the process (borrowed reference).
PyObject* run_warning_class();
// Gives `text` to `warnings.warn` under that class, attributed to the Python code that
// called the method. Throws ErrorAlreadySet when a filter turned it into an exception
// (or the class could not be made): that exception is pending.
void warn_run(std::string_view text);

}  // namespace kvq::py
