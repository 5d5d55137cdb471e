#pragma once
// Modules described statically and created once per process (single-phase
// initialisation): a second import returns the same module without running its body
// again, and a second interpreter is refused.
#include <atomic>
#include <cstdint>

#include "class_decl.hpp"
#include "items.hpp"
#include "ref.hpp"

namespace kvq::py {

struct ModuleDecl {
  const char* name;
  const char* doc;
  // Adds the contents; raises on failure. `name` is the declared name, which the
  // module's functions report as their `__module__`.
  void (*body)(PyObject* module, const char* name);
  std::atomic<std::int64_t> interpreter{-1};
  PyObject* module_cell = nullptr;
  PyModuleDef definition{};
};

// Creates (or returns) the module of `decl`; raises on failure.
Ref create_module(ModuleDecl& decl);

// Appends `name` to the module's `__all__` (creating the list) and sets the attribute
// to `value` (borrowed).
void add_name(PyObject* module, const char* name, PyObject* value);
void add_class(PyObject* module, ClassDeclBase& decl);
void add_submodule(PyObject* module, ModuleDecl& decl);
// A built-in function bound to the module, reporting `module_name` as its `__module__`.
void add_function(PyObject* module, const char* module_name, FunctionDecl& decl);

}  // namespace kvq::py
