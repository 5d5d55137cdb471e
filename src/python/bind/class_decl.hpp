#pragma once
// A Python class described once, statically: name, module, doc text, constructor
// signature and subclassing, plus what follows from its native type (instance size,
// deallocation, and traversal and clearing for classes that hold Python objects).
// The blocks registered for it add methods, properties and type slots. Its type
// object is built from the description on first use and kept for the process.
//
// The typed form, ClassDecl<T>, lives in instance.hpp; this is the part the type
// builder reads.
#include <atomic>
#include <optional>
#include <string>

#include "class_cell.hpp"
#include "items.hpp"

namespace kvq::py {

struct ClassOptions {
  const char* name;
  const char* module = nullptr;          // null: the class reports "builtins"
  const char* doc = "";                  // "" for none
  const char* text_signature = nullptr;  // constructor parameters, e.g. "(parameters, name)"; null: no constructor
  bool subclassable = false;
};

class ClassDeclBase {
 public:
  ClassDeclBase(const ClassDeclBase&) = delete;
  ClassDeclBase& operator=(const ClassDeclBase&) = delete;

  ClassOptions options;
  Py_ssize_t basic_size;
  destructor dealloc;
  traverseproc traverse;  // null unless instances hold Python objects
  inquiry clear;          // likewise

  std::atomic<MethodBlock*> registered{nullptr};
  ClassCell type_cell{};
  std::optional<std::string> doc_cell{};

 protected:
  constexpr ClassDeclBase(ClassOptions class_options, Py_ssize_t size, destructor dealloc_function,
                          traverseproc traverse_function, inquiry clear_function)
      : options(class_options),
        basic_size(size),
        dealloc(dealloc_function),
        traverse(traverse_function),
        clear(clear_function) {}
  ~ClassDeclBase() = default;
};

// Adds a block to the class (an atomic prepend; safe to call from any thread).
void register_block(ClassDeclBase& decl, MethodBlock& block);

// The assembled doc text: "Name(signature)\n--\n\ndoc" for classes with a
// constructor, the doc alone otherwise. ValueError when it holds a NUL byte.
const std::string& class_doc(ClassDeclBase& decl);

// Builds the type object (new reference), or null with the error pending, wrapped as
// RuntimeError "An error occurred while initializing class {}".
PyObject* create_type_object(ClassDeclBase& decl);

// The class's type object (borrowed), created on first use. A failure is printed to
// stderr and the call stops with the panic "failed to create type object for {}".
PyTypeObject* type_object(ClassDeclBase& decl);

// The type object through the fallible path, for adding the class to a module.
PyObject* type_object_or_error(ClassDeclBase& decl);

}  // namespace kvq::py
