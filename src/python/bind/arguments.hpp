#pragma once
// Matching a fast call's positional and keyword arguments to a function's parameters,
// with the interpreter's usual messages ("f() missing 1 required positional argument:
// 'x'" ...), and wrapping a parameter's conversion error as "argument 'x': ...".
#include <span>
#include <string>

#include "py_error.hpp"

namespace kvq::py {

class ClassDeclBase;

struct Parameter {
  const char* name;
  bool required = true;
};

struct FunctionSignature {
  const ClassDeclBase* owner;  // the class of a method; null for module functions
  const char* function_name;
  std::span<const Parameter> parameters;  // positional-or-keyword, in order

  // "Class.function()" or "function()", as the messages name it.
  std::string display_name() const;
};

// Fills `out[i]` with the borrowed argument for parameter i (null when an optional
// parameter was not given). Raises TypeError on a missing, surplus, repeated or
// unknown argument.
void extract_arguments(const FunctionSignature& signature, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                       PyObject** out);

// Turns a pending TypeError into "argument '{name}': {message}" (cause kept).
void rewrap_argument_error(const char* name);

// Converts a parameter's value with `convert`; a TypeError it raises comes back as
// TypeError "argument '{name}': {message}" (other errors pass unchanged).
template <class Convert>
auto convert_argument(const char* name, Convert&& convert) -> decltype(convert()) {
  try {
    return convert();
  } catch (const ErrorAlreadySet&) {
    rewrap_argument_error(name);
    throw;
  }
}

// The conversion error's text for a value of the wrong class: "'{}' object cannot be
// converted to '{}'".
std::string cannot_convert_text(PyObject* value, const char* target_name);
// The conversion error for a value of the wrong class.
[[noreturn]] void raise_cannot_convert(PyObject* value, const char* target_name);

}  // namespace kvq::py
