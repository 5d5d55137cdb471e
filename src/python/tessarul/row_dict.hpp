#pragma once
// The to_dict() of the single-row result classes: property names to values, in the
// order the names are added.
#include <utility>

#include "bind/convert.hpp"

namespace kvq::python {

class RowDict {
 public:
  RowDict() : dict_(py::check(PyDict_New())) {}

  template <class T>
  RowDict& add(const char* name, const T& value) {
    py::check_status(PyDict_SetItemString(dict_.get(), name, py::to_python(value).get()));
    return *this;
  }

  py::Ref finish() { return std::move(dict_); }

 private:
  py::Ref dict_;
};

}  // namespace kvq::python
