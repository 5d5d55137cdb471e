#include "module_decl.hpp"

#include "arguments.hpp"
#include "kvq/base/panic.hpp"
#include "py_error.hpp"

namespace kvq::py {

Ref create_module(ModuleDecl& decl) {
  std::int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id < 0) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    throw ErrorAlreadySet{};
  }
  std::int64_t expected = -1;
  if (!decl.interpreter.compare_exchange_strong(expected, id) && expected != id) {
    PyErr_SetString(PyExc_ImportError, "kvq_sdk does not support being imported into subinterpreters");
    throw ErrorAlreadySet{};
  }
  if (decl.module_cell != nullptr) return Ref::borrow(decl.module_cell);

  // A size of 0 rather than -1: for -1 the interpreter keeps a copy of the module's
  // dict and serves later imports (in any interpreter) from it without calling the
  // init function, so the refusal above would never run.
  decl.definition =
      PyModuleDef{PyModuleDef_HEAD_INIT, decl.name, decl.doc, 0, nullptr, nullptr, nullptr, nullptr, nullptr};
  Ref module = check(PyModule_Create2(&decl.definition, 1013));
  decl.body(module.get(), decl.name);
  decl.module_cell = Ref(module).release();  // kept for the life of the process
  return module;
}

void add_name(PyObject* module, const char* name, PyObject* value) {
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw ErrorAlreadySet{};
    PyErr_Clear();
    all = check(PyList_New(0));
    check_status(PyObject_SetAttrString(module, "__all__", all.get()));
  } else if (!PyList_Check(all.get())) {
    raise_cannot_convert(all.get(), "PyList");
  }
  Ref text = check(PyUnicode_FromString(name));
  if (PyList_Append(all.get(), text.get()) < 0) kvq::panic("could not append __name__ to __all__");
  check_status(PyObject_SetAttrString(module, name, value));
}

void add_class(PyObject* module, ClassDeclBase& decl) {
  PyObject* type = type_object_or_error(decl);
  if (type == nullptr) throw ErrorAlreadySet{};
  add_name(module, decl.options.name, type);
}

void add_submodule(PyObject* module, ModuleDecl& decl) {
  Ref submodule = create_module(decl);
  add_name(module, decl.name, submodule.get());
}

void add_function(PyObject* module, const char* module_name, FunctionDecl& decl) {
  if (decl.definition.ml_name == nullptr) {  // the function objects keep pointing at it
    decl.doc = method_doc(decl.item);
    decl.definition = {decl.item.name, decl.item.function, decl.item.flags, decl.doc.c_str()};
  }
  Ref name = check(PyUnicode_FromString(module_name));
  Ref function = check(PyCFunction_NewEx(&decl.definition, module, name.get()));
  add_name(module, decl.item.name, function.get());
}

}  // namespace kvq::py
