#pragma once
// FieldDesc: one column of a column result class, as describe() reports it.
#include <optional>
#include <string>

#include "bind/instance.hpp"

namespace kvq::python {

struct FieldDescValue {
  std::string name;
  std::optional<std::string> doc;  // no column carries one
  std::string type;
};

extern py::ClassDecl<FieldDescValue> field_desc_class;

}  // namespace kvq::python
