/*
 * Reads a pickled wallet state into a C++ wallet and pickles that again, so Python can compare the
 * two states.
 */
#include "pickled_hooks.hpp"

#include "bind/declare.hpp"
#include "bind/module_decl.hpp"
#include "wallet/pickled_wallet.hpp"

namespace kvq::test_hooks {
namespace {

py::Ref wallet_state(PyObject* state) {
  auto wallet = python::unpickled_wallet(state);
  // The dereference below relies on this call not returning.
  if (!wallet) py::raise_value_error(wallet.error());
  return python::pickled_wallet(*wallet);
}

py::FunctionDecl wallet_state_function = py::function<"wallet_state", &wallet_state, "state">();

}  // namespace

void add_pickled_hooks(PyObject* module, const char* name) { py::add_function(module, name, wallet_state_function); }

}  // namespace kvq::test_hooks
