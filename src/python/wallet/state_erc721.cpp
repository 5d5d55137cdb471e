/*
 * Registers a Python record of two texts: its constructor fills a fresh value through a field
 * table, and the repr and two properties read the stored instance. The table's order is the
 * positional order that the usage text promises.
 */
#include "wallet/state_erc721.hpp"

#include <fmt/format.h>

#include <array>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "values/record_constructor.hpp"

namespace kvq::python {

constinit py::ClassDecl<StateERC721Value> state_erc721_class{
    {.name = "StateERC721", .module = "kvq_sdk", .text_signature = "(*args, **kwargs)", .subclassable = true}};

namespace {

using Value = StateERC721Value;

constexpr std::array<ConstructorField<Value>, 2> kFields{{
    {"token_id", [](Value& s, PyObject* v) { s.token_id = py::from_python<std::string>(v); }},
    {"pool_name", [](Value& s, PyObject* v) { s.pool_name = py::from_python<std::string>(v); }},
}};

constexpr const char* kUsage =
    "StateERC721 requires either 2 positional arguments (token_id, pool_name) or keyword arguments";

// Unlike the pickled records, a call without arguments is refused too.
PyObject* state_erc721_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guarded_object([&] {
    Value value;
    // The value is complete before an instance is made, so a refused call or an argument that does
    // not convert leaves no half-filled object behind.
    if (!read_constructor_arguments(value, args, kwargs, kFields, kUsage)) py::raise_type_error(kUsage);
    return py::construct_instance(type, std::move(value));
  });
}

PyObject* state_erc721_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto state = py::instance_of(state_erc721_class, self)->borrow();
    // Texts go in unquoted: token_id 12 and pool_name abc print as StateERC721(token_id=12,
    // pool_name=abc).
    return py::to_py(fmt::format("StateERC721(token_id={}, pool_name={})", state->token_id, state->pool_name));
  });
}

auto state_erc721_block = py::block<state_erc721_class>(
    py::type_slot(Py_tp_new, &state_erc721_new), py::type_slot(Py_tp_repr, &state_erc721_repr),
    py::property<"token_id", &Value::token_id>(), py::property<"pool_name", &Value::pool_name>());

}  // namespace
}  // namespace kvq::python
