#pragma once
#include "bind/ref.hpp"

namespace kvq::test_hooks {

// Adds kwarg(kind, kwargs, name): the required keyword `name` of `kwargs` converted
// as "text", "u8", "float" or "texts".
void add_kwarg_hooks(PyObject* module, const char* name);

}  // namespace kvq::test_hooks
