/*
 * Declares the Python class kvq_sdk.FieldDesc and attaches its three properties, each read
 * straight from a member of FieldDescValue; the block gives it no constructor.
 */
#include "tessarul/field_desc.hpp"

#include "bind/declare.hpp"

namespace kvq::python {

constinit py::ClassDecl<FieldDescValue> field_desc_class{{.name = "FieldDesc", .module = "kvq_sdk"}};

namespace {

auto field_desc_block = py::block<field_desc_class>(py::property<"name", &FieldDescValue::name>(),
                                                    py::property<"doc", &FieldDescValue::doc>(),
                                                    py::property<"type", &FieldDescValue::type>());

}  // namespace
}  // namespace kvq::python
