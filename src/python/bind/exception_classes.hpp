#pragma once
// The package's exception and warning classes are made by its private Python module
// kvq_sdk._exceptions, which keeps one class of each name per process and teaches them
// to pickle: an instance unpickles to the receiving process's own class of that name,
// so a process pool's worker hands its failure to the parent whole. The classes stay
// off the module's attributes (its names are fixed), and every native module that
// raises them (the extension, the test hooks) gets the very same class objects.
#include "ref.hpp"

namespace kvq::py {

// The class `kvq_sdk.<name>` deriving from `base`, with `doc` (none: null), made on
// the first call in the process (new reference; null with an error pending when the
// private module cannot be imported or the class cannot be made).
PyObject* package_exception_class(const char* name, PyObject* base, const char* doc);

// Makes every class of the package now, so that a process that never raised one can
// unpickle it: the extension calls it while it loads. Throws ErrorAlreadySet.
void create_exception_classes();

}  // namespace kvq::py
