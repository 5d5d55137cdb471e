#pragma once
// A process-wide cell holding a class object created on first use. The interpreter
// lock may be released while the class is being created, so a second thread can
// create one too: the first stored wins and the other is released.
#include "ref.hpp"

namespace kvq::py {

class ClassCell {
 public:
  // Returns the stored class (borrowed), creating it with `create` (a new reference,
  // or null with an error pending) if the cell is empty. Null when creation failed.
  template <class Create>
  PyObject* get_or_create(Create&& create) {
    if (object_ != nullptr) return object_;
    PyObject* made = create();
    if (made == nullptr) return nullptr;
    if (object_ == nullptr) {
      object_ = made;  // kept for the life of the process
    } else {
      Py_DECREF(made);
    }
    return object_;
  }

 private:
  PyObject* object_ = nullptr;
};

}  // namespace kvq::py
