#pragma once
// kvq_sdk.DocumentWarning: how a warning about what the user wrote (a value clamped,
// an event that never runs, an input ignored) reaches Python, through the standard
// `warnings` module, so that its filters apply: shown once per place by default,
// turned into an exception by `-W error`, recorded by `catch_warnings(record=True)`.
// A subclass of UserWarning created on first use, like the exception classes, and
// like them not an attribute of the module: the module's names are fixed; a filter
// takes UserWarning, or the message, which begins with the document path.
#include <string_view>

#include "ref.hpp"

namespace kvq::py {

// The class, created on first use and kept for the process (borrowed reference).
PyObject* document_warning_class();
// Gives `text` to `warnings.warn` under that class, attributed to the Python code that
// called the method. Throws ErrorAlreadySet when a filter turned it into an exception
// (or the class could not be made): that exception is pending.
void warn_document(std::string_view text);
// The same under the warning class `category` (the package's other warnings).
void warn_as(PyObject* category, std::string_view text);

}  // namespace kvq::py
