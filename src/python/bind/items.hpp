#pragma once
// What a declaration contributes to a class or module, as plain data: methods with
// their parameters, properties and raw type slots. Blocks of items are registered to
// their class at load time; the type builder turns them into the interpreter's tables.
#include <span>
#include <string>

#include "arguments.hpp"

namespace kvq::py {

struct MethodItem {
  const char* name;
  PyCFunction function;
  int flags;                              // METH_NOARGS or METH_FASTCALL | METH_KEYWORDS, maybe | METH_STATIC
  bool takes_self;                        // shown as "$self" in the text signature
  std::span<const Parameter> parameters;  // positional-or-keyword, in order
  const char* doc;                        // "" for none
};

// A getter and a setter of one name, wherever they are declared, form one
// read-write property; a getter alone a read-only one.
struct PropertyItem {
  const char* name;
  getter get;
  setter set;
  const char* doc;  // null for none
};

struct MethodBlock {
  std::span<const MethodItem> methods;
  std::span<const PropertyItem> properties;
  std::span<const PyType_Slot> slots;
  MethodBlock* next = nullptr;  // the class's list of registered blocks, newest first
};

// A module-level function and the method definition built from it when it is first
// added (the interpreter keeps pointing at the definition).
struct FunctionDecl {
  MethodItem item;
  PyMethodDef definition{};
  std::string doc{};
};

// The doc text the interpreter reads the text signature from:
// "name($self, a, b=None)\n--\n\n" followed by the method's own doc text.
std::string method_doc(const MethodItem& item);

}  // namespace kvq::py
