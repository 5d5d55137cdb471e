#pragma once
// A Python class described once, statically: name, module, doc text, constructor
// signature, subclassing, and the method blocks that contribute its methods,
// properties and type slots. Its type object is built from the description on first
// use and kept for the life of the process.
#include <atomic>
#include <optional>
#include <span>
#include <string>

#include "class_cell.hpp"

namespace kvq::py {

// One group of class items. A getter and a setter of one name, wherever they are
// declared, form one read-write property.
struct MethodBlock {
  std::span<PyMethodDef> methods;
  std::span<PyGetSetDef> properties;
  std::span<PyType_Slot> slots;
  MethodBlock* next = nullptr;  // the list of registered blocks, newest first
};

struct ClassDecl {
  const char* name;
  const char* module;          // null: the class reports "builtins"
  const char* doc;             // "" for none
  const char* text_signature;  // constructor parameters, e.g. "(parameters, name)"; null: no constructor
  bool subclassable;
  Py_ssize_t basic_size;
  destructor dealloc;
  MethodBlock own{};  // items declared with the class itself; read before the registered blocks

  std::atomic<MethodBlock*> registered{nullptr};
  ClassCell type_cell{};
  std::optional<std::string> doc_cell{};
};

// Adds a block to the class (an atomic prepend; safe to call from any thread).
void register_block(ClassDecl& decl, MethodBlock& block);

// The assembled doc text: "Name(signature)\n--\n\ndoc" for classes with a
// constructor, the doc alone otherwise. ValueError when it holds a NUL byte.
const std::string& class_doc(ClassDecl& decl);

// Builds the type object (new reference), or null with the error pending, wrapped as
// RuntimeError "An error occurred while initializing class {}".
PyObject* create_type_object(ClassDecl& decl);

// The class's type object (borrowed), created on first use. A failure is printed to
// stderr and the call stops with the panic "failed to create type object for {}".
PyTypeObject* type_object(ClassDecl& decl);

// The type object through the fallible path, for adding the class to a module.
PyObject* type_object_or_error(ClassDecl& decl);

}  // namespace kvq::py
