#include "class_decl.hpp"

#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "kvq/base/panic.hpp"
#include "py_error.hpp"

namespace kvq::py {
namespace {

PyObject* no_constructor(PyTypeObject* subtype, PyObject*, PyObject*) {
  const char* name = subtype->tp_name;
  if (const char* dot = std::strrchr(name, '.')) name = dot + 1;
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", name);
  return nullptr;
}

// Integer indexing of a class that only declares mapping access.
PyObject* item_by_index(PyObject* self, Py_ssize_t index) {
  PyObject* key = PyLong_FromSsize_t(index);
  if (key == nullptr) return nullptr;
  PyObject* result = Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key);
  Py_DECREF(key);
  return result;
}

int assign_by_index(PyObject* self, Py_ssize_t index, PyObject* value) {
  PyObject* key = PyLong_FromSsize_t(index);
  if (key == nullptr) return -1;
  int status = Py_TYPE(self)->tp_as_mapping->mp_ass_subscript(self, key, value);
  Py_DECREF(key);
  return status;
}

void merge_property(std::vector<PyGetSetDef>& properties, const PyGetSetDef& item) {
  for (PyGetSetDef& existing : properties) {
    if (std::strcmp(existing.name, item.name) == 0) {
      if (item.get != nullptr) existing.get = item.get;
      if (item.set != nullptr) existing.set = item.set;
      if (existing.doc == nullptr) existing.doc = item.doc;
      return;
    }
  }
  properties.push_back(item);
}

}  // namespace

void register_block(ClassDecl& decl, MethodBlock& block) {
  MethodBlock* head = decl.registered.load(std::memory_order_relaxed);
  do {
    block.next = head;
  } while (!decl.registered.compare_exchange_weak(head, &block, std::memory_order_release, std::memory_order_relaxed));
}

const std::string& class_doc(ClassDecl& decl) {
  if (decl.doc_cell) return *decl.doc_cell;
  std::string doc = decl.text_signature != nullptr
                        ? fmt::format("{}{}\n--\n\n{}", decl.name, decl.text_signature, decl.doc)
                        : std::string(decl.doc);
  if (doc.find('\0') != std::string::npos) raise_value_error("class doc cannot contain nul bytes");
  if (!decl.doc_cell) decl.doc_cell = std::move(doc);
  return *decl.doc_cell;
}

PyObject* create_type_object(ClassDecl& decl) {
  try {
    const std::string& doc = class_doc(decl);
    // The tables live as long as the type, i.e. for the process.
    auto* methods = new std::vector<PyMethodDef>();
    auto* properties = new std::vector<PyGetSetDef>();
    auto* slots = new std::vector<PyType_Slot>();
    bool has_new = false;
    bool has_get_item = false;
    bool has_set_item = false;
    if (!doc.empty()) slots->push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});

    auto read_block = [&](const MethodBlock& block) {
      for (const PyType_Slot& slot : block.slots) {
        slots->push_back(slot);
        has_new |= slot.slot == Py_tp_new;
        has_get_item |= slot.slot == Py_mp_subscript;
        has_set_item |= slot.slot == Py_mp_ass_subscript;
      }
      for (const PyMethodDef& method : block.methods) methods->push_back(method);
      for (const PyGetSetDef& property : block.properties) merge_property(*properties, property);
    };
    read_block(decl.own);
    for (MethodBlock* block = decl.registered.load(std::memory_order_acquire); block != nullptr; block = block->next)
      read_block(*block);

    if (!methods->empty()) {
      methods->push_back({nullptr, nullptr, 0, nullptr});
      slots->push_back({Py_tp_methods, methods->data()});
    }
    if (!properties->empty()) {
      properties->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
      slots->push_back({Py_tp_getset, properties->data()});
    }
    if (has_get_item) slots->push_back({Py_sq_item, reinterpret_cast<void*>(&item_by_index)});
    if (has_set_item) slots->push_back({Py_sq_ass_item, reinterpret_cast<void*>(&assign_by_index)});
    slots->push_back({Py_tp_base, &PyBaseObject_Type});
    if (!has_new) slots->push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
    slots->push_back({Py_tp_dealloc, reinterpret_cast<void*>(decl.dealloc)});
    slots->push_back({0, nullptr});

    auto* full_name = new std::string(fmt::format("{}.{}", decl.module != nullptr ? decl.module : "builtins", decl.name));
    unsigned int flags = Py_TPFLAGS_DEFAULT | (decl.subclassable ? Py_TPFLAGS_BASETYPE : 0);
    PyType_Spec spec{full_name->c_str(), static_cast<int>(decl.basic_size), 0, flags, slots->data()};
    PyObject* type = PyType_FromSpec(&spec);
    if (type != nullptr) return type;
  } catch (const ErrorAlreadySet&) {
  }
  // Keep the cause and report the class by name.
  PyErr cause = PyErr::fetch();
  Ref cause_value = std::move(cause).value();
  PyObject* error = PyObject_CallFunction(PyExc_RuntimeError, "s",
                                          fmt::format("An error occurred while initializing class {}", decl.name).c_str());
  if (error == nullptr) return nullptr;
  PyException_SetCause(error, cause_value.release());
  PyErr_SetObject(PyExc_RuntimeError, error);
  Py_DECREF(error);
  return nullptr;
}

PyObject* type_object_or_error(ClassDecl& decl) {
  return decl.type_cell.get_or_create([&] { return create_type_object(decl); });
}

PyTypeObject* type_object(ClassDecl& decl) {
  PyObject* type = type_object_or_error(decl);
  if (type == nullptr) {
    PyErr_PrintEx(0);
    kvq::panic(fmt::format("failed to create type object for {}", decl.name));
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace kvq::py
