/*
 * Exposes token metadata to Python as a record of two texts and a small integer, and carries it to
 * and from the engine's types by copying. Construction fills a fresh value through a field table;
 * unpickling makes an empty record first and then hands the saved bytes to `__setstate__`. The
 * symbol is not checked here, so a record can hold a text that a wallet later refuses.
 */
#include "wallet/token_metadata.hpp"

#include <fmt/format.h>

#include <array>
#include <string>

#include "bind/declare.hpp"
#include "bind/guard.hpp"
#include "values/pickled_state.hpp"
#include "values/record_constructor.hpp"
#include "wallet/pickled_token_metadata.hpp"

namespace kvq::python {

using Metadata = wallet::TokenMetadataArgs;

constinit py::ClassDecl<Metadata> token_metadata_class{
    {.name = "TokenMetadata", .module = "kvq_sdk", .text_signature = "(*args, **kwargs)", .subclassable = true}};

py::Ref wrap_token_metadata(const wallet::TokenMetadata& metadata) {
  return py::wrap(token_metadata_class, Metadata{std::string(metadata.name.as_str()),
                                                 std::string(metadata.symbol.as_str()), metadata.decimals});
}

// The fields are copied while the temporary borrow lives, so the result outlasts it and later
// edits to the Python object do not reach the copy.
Metadata extract_token_metadata(PyObject* object) { return *py::instance_of(token_metadata_class, object)->borrow(); }

namespace {

// Entries stand in the positional order name, symbol, decimals. Decimals are held in 8 unsigned
// bits, so 255 is the largest value.
constexpr std::array<ConstructorField<Metadata>, 3> kMetadataFields{{
    {"name", [](Metadata& m, PyObject* v) { m.name = py::from_python<std::string>(v); }},
    {"symbol", [](Metadata& m, PyObject* v) { m.symbol = py::from_python<std::string>(v); }},
    {"decimals", [](Metadata& m, PyObject* v) { m.decimals = py::from_python<std::uint8_t>(v); }},
}};

// Without arguments: empty texts and 0 decimals, the record that unpickling fills.
PyObject* token_metadata_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guarded_object([&] {
    Metadata metadata;
    // The result is not tested: a call without arguments must succeed with the defaults, because
    // unpickling starts from such a record.
    read_constructor_arguments(
        metadata, args, kwargs, kMetadataFields,
        "TokenMetadata requires either 3 positional arguments (name, symbol, decimals) or keyword arguments");
    return py::construct_instance(type, std::move(metadata));
  });
}

PyObject* token_metadata_repr(PyObject* self) {
  return py::guarded_object([&] {
    auto metadata = py::instance_of(token_metadata_class, self)->borrow();
    return py::to_py(fmt::format("TokenMetadata(name={}, symbol={}, decimals={})", metadata->name, metadata->symbol,
                                 metadata->decimals));
  });
}

py::Ref get_metadata_state(const Metadata& metadata) { return state_bytes(pickle_token_metadata(metadata)); }

void set_metadata_state(Metadata& metadata, PyObject* state) {
  restore_state(metadata, state, &unpickle_token_metadata);
}

auto token_metadata_block = py::block<token_metadata_class>(
    py::type_slot(Py_tp_new, &token_metadata_new), py::type_slot(Py_tp_repr, &token_metadata_repr),
    py::property<"name", &Metadata::name>(), py::property<"symbol", &Metadata::symbol>(),
    py::property<"decimals", &Metadata::decimals>(), py::method<"__getstate__", &get_metadata_state>(),
    py::method<"__setstate__", &set_metadata_state, "state">());

}  // namespace
}  // namespace kvq::python
