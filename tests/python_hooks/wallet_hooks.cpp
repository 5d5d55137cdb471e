/*
 * Converts a Python wallet to its engine form and wraps that result for Python again, so whatever
 * either conversion loses or alters shows up as a difference between the argument and the returned
 * wallet.
 */
#include "wallet_hooks.hpp"

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "wallet/token_metadata.hpp"
#include "wallet/wallet.hpp"

namespace kvq::test_hooks {
namespace {

py::Ref wallet_engine_round_trip(PyObject* wallet) { return python::wrap_wallet(python::wallet_from_py(wallet)); }

py::FunctionDecl round_trip_function = py::function<"wallet_engine_round_trip", &wallet_engine_round_trip, "wallet">();

}  // namespace

void add_wallet_hooks(PyObject* module, const char* name) {
  py::add_class(module, python::token_metadata_class);
  py::add_class(module, python::wallet_class);
  py::add_function(module, name, round_trip_function);
}

}  // namespace kvq::test_hooks
