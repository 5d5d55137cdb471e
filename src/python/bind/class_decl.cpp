/*
 * Builds a Python heap type from a static class description and the blocks registered for it.
 * `register_block` links blocks into a lock-free list; `type_tables` later walks that list once
 * and flattens it into the arrays that `PyType_FromSpec` reads. Blocks therefore have to be
 * registered before the type is first requested, because the finished type is kept in the class's
 * cell. `type_object_or_error` leaves a failure pending as a Python error, while `type_object`
 * prints it and panics.
 */
#include "class_decl.hpp"

#include <fmt/format.h>

#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "kvq/base/panic.hpp"
#include "py_error.hpp"

namespace kvq::py {
namespace {

// Installed when no block supplies `Py_tp_new`. Without it the type would inherit `object`'s
// constructor and hand out instances whose native value was never constructed. The message uses
// the part after the last dot: "pkg.Foo" is reported as "Foo".
PyObject* no_constructor(PyTypeObject* subtype, PyObject*, PyObject*) {
  const char* name = subtype->tp_name;
  if (const char* dot = std::strrchr(name, '.')) name = dot + 1;
  PyErr_Format(PyExc_TypeError, "No constructor defined for %s", name);
  return nullptr;
}

// Integer indexing of a class that only declares mapping access.
PyObject* item_by_index(PyObject* self, Py_ssize_t index) {
  // The index is boxed because the mapping slot takes an object key. The key is released whether
  // or not the lookup succeeds, and a null result passes on with its error pending.
  PyObject* key = PyLong_FromSsize_t(index);
  if (key == nullptr) return nullptr;
  PyObject* result = Py_TYPE(self)->tp_as_mapping->mp_subscript(self, key);
  Py_DECREF(key);
  return result;
}

// A null `value` means deletion in both slot conventions, so it is forwarded as it is.
int assign_by_index(PyObject* self, Py_ssize_t index, PyObject* value) {
  PyObject* key = PyLong_FromSsize_t(index);
  if (key == nullptr) return -1;
  int status = Py_TYPE(self)->tp_as_mapping->mp_ass_subscript(self, key, value);
  Py_DECREF(key);
  return status;
}

// A getter and a setter for one name may come from separate items, but a type holds one descriptor
// per name. For "x", an item with only `get` and another with only `set` become one entry with
// both. On conflict the later accessor wins, while the first non-null doc stays.
void merge_property(std::vector<PyGetSetDef>& properties, const PropertyItem& item) {
  for (PyGetSetDef& existing : properties) {
    if (std::strcmp(existing.name, item.name) == 0) {
      if (item.get != nullptr) existing.get = item.get;
      if (item.set != nullptr) existing.set = item.set;
      if (existing.doc == nullptr) existing.doc = item.doc;
      return;
    }
  }
  properties.push_back({item.name, item.get, item.set, item.doc, nullptr});
}

// The tables a type points into; they live as long as the type, i.e. for the process.
struct TypeTables {
  std::string full_name;
  std::deque<std::string> method_docs;  // a deque keeps each text where it is
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> properties;
  std::vector<PyType_Slot> slots;
};

std::unique_ptr<TypeTables> type_tables(ClassDeclBase& decl, const std::string& doc) {
  auto tables = std::make_unique<TypeTables>();
  tables->full_name =
      fmt::format("{}.{}", decl.options.module != nullptr ? decl.options.module : "builtins", decl.options.name);
  std::vector<PyType_Slot>& slots = tables->slots;
  bool has_new = false;
  bool has_get_item = false;
  bool has_set_item = false;
  // The slot stores a pointer into `doc`, so the string has to outlive the building of the type.
  if (!doc.empty()) slots.push_back({Py_tp_doc, const_cast<char*>(doc.c_str())});

  // The acquire load pairs with the release in `register_block`, making each block's contents
  // visible before they are read. The walk goes from the newest block to the oldest.
  for (MethodBlock* block = decl.registered.load(std::memory_order_acquire); block != nullptr; block = block->next) {
    for (const PyType_Slot& slot : block->slots) {
      slots.push_back(slot);
      has_new |= slot.slot == Py_tp_new;
      has_get_item |= slot.slot == Py_mp_subscript;
      has_set_item |= slot.slot == Py_mp_ass_subscript;
    }
    for (const MethodItem& method : block->methods) {
      const std::string& method_text = tables->method_docs.emplace_back(method_doc(method));
      tables->methods.push_back({method.name, method.function, method.flags, method_text.c_str()});
    }
    for (const PropertyItem& property : block->properties) merge_property(tables->properties, property);
  }

  // The table's address is taken only after the terminating entry is added, since a later
  // `push_back` could move the array and leave the slot pointing at freed memory.
  if (!tables->methods.empty()) {
    tables->methods.push_back({nullptr, nullptr, 0, nullptr});
    slots.push_back({Py_tp_methods, tables->methods.data()});
  }
  if (!tables->properties.empty()) {
    tables->properties.push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
    slots.push_back({Py_tp_getset, tables->properties.data()});
  }
  // Added only when the mapping slot exists, because the helper calls that slot without a null
  // check.
  if (has_get_item) slots.push_back({Py_sq_item, reinterpret_cast<void*>(&item_by_index)});
  if (has_set_item) slots.push_back({Py_sq_ass_item, reinterpret_cast<void*>(&assign_by_index)});
  slots.push_back({Py_tp_base, &PyBaseObject_Type});
  if (!has_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(&no_constructor)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(decl.dealloc)});
  // This test must match the one that sets `Py_TPFLAGS_HAVE_GC` in `create_type_object`: a
  // collected type needs its traversal function.
  if (decl.traverse != nullptr) {
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(decl.traverse)});
    slots.push_back({Py_tp_clear, reinterpret_cast<void*>(decl.clear)});
  }
  slots.push_back({0, nullptr});
  return tables;
}

}  // namespace

void register_block(ClassDeclBase& decl, MethodBlock& block) {
  MethodBlock* head = decl.registered.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads `head`, so the link is set again on each attempt. A block may be
    // registered only once: adding the current head again would link it to itself and the walk
    // would not end.
    block.next = head;
  } while (!decl.registered.compare_exchange_weak(head, &block, std::memory_order_release, std::memory_order_relaxed));
}

const std::string& class_doc(ClassDeclBase& decl) {
  if (decl.doc_cell) return *decl.doc_cell;
  const ClassOptions& options = decl.options;
  // Name "Foo", signature "(a, b)" and doc "Bar." give "Foo(a, b)\n--\n\nBar."; the interpreter
  // splits at that marker to fill `__text_signature__` and `__doc__`.
  std::string doc = options.text_signature != nullptr
                        ? fmt::format("{}{}\n--\n\n{}", options.name, options.text_signature, options.doc)
                        : std::string(options.doc);
  if (doc.find('\0') != std::string::npos) raise_value_error("class doc cannot contain nul bytes");
  if (!decl.doc_cell) decl.doc_cell = std::move(doc);
  return *decl.doc_cell;
}

PyObject* create_type_object(ClassDeclBase& decl) {
  try {
    std::unique_ptr<TypeTables> tables = type_tables(decl, class_doc(decl));
    unsigned int flags = Py_TPFLAGS_DEFAULT | (decl.options.subclassable ? Py_TPFLAGS_BASETYPE : 0) |
                         (decl.traverse != nullptr ? Py_TPFLAGS_HAVE_GC : 0);
    PyType_Spec spec{tables->full_name.c_str(), static_cast<int>(decl.basic_size), 0, flags, tables->slots.data()};
    PyObject* type = PyType_FromSpec(&spec);
    // On null the tables are freed on leaving the block, and control joins the path of a thrown
    // error below.
    if (type != nullptr) {
      (void)tables.release();  // the type points into them from now on
      return type;
    }
  } catch (const ErrorAlreadySet&) {  // NOLINT(bugprone-empty-catch): the Python error is set; it becomes the cause
  }
  // Keep the cause and report the class by name.
  PyErr cause = PyErr::fetch();
  // Fetching has cleared the pending error, so the constructor call below starts with none set.
  Ref cause_value = std::move(cause).value();
  PyObject* error = PyObject_CallFunction(
      PyExc_RuntimeError, "s", fmt::format("An error occurred while initializing class {}", decl.options.name).c_str());
  if (error == nullptr) return nullptr;
  // `PyException_SetCause` takes over the reference, hence `release`; `PyErr_SetObject` takes its
  // own, so `error` is still released afterwards.
  PyException_SetCause(error, cause_value.release());
  PyErr_SetObject(PyExc_RuntimeError, error);
  Py_DECREF(error);
  return nullptr;
}

// A failed creation leaves the cell empty, so the next call tries again.
PyObject* type_object_or_error(ClassDeclBase& decl) {
  return decl.type_cell.get_or_create([&] { return create_type_object(decl); });
}

PyTypeObject* type_object(ClassDeclBase& decl) {
  PyObject* type = type_object_or_error(decl);
  if (type == nullptr) {
    // Printing comes first because the panic text names only the class, not the cause.
    PyErr_PrintEx(0);
    kvq::panic(fmt::format("failed to create type object for {}", decl.options.name));
  }
  return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace kvq::py
