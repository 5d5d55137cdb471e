// The kvq_sdk extension module: what `import kvq_sdk` creates, in its fixed order.
#include "bind/exception_classes.hpp"
#include "bind/guard.hpp"
#include "bind/interrupt.hpp"
#include "bind/module_decl.hpp"
#include "kvq/log/log.hpp"
#include "module/log_wait_hook.hpp"
#include "module/module_functions.hpp"
#include "module/test_common.hpp"
#include "protocols/implementations.hpp"
#include "protocols/observable_description.hpp"
#include "protocols/protocol_factory_adapter.hpp"
#include "protocols/tx_request.hpp"
#include "shared_state/shared_state_handles.hpp"
#include "simulation/simulator.hpp"
#include "simulation/simulator_builder.hpp"
#include "tessarul/block_number_or_timestamp.hpp"
#include "tessarul/provider.hpp"
#include "values/metric_name.hpp"
#include "values/observation_outputs.hpp"
#include "values/parameters.hpp"
#include "values/simulation_clock.hpp"
#include "wallet/lp_token_univ3.hpp"
#include "wallet/state_erc721.hpp"
#include "wallet/token_metadata.hpp"
#include "wallet/wallet.hpp"

namespace kvq::python {
namespace {

void implementations_body(PyObject* module, const char* name) {
  py::add_function(module, name, uniswap_v3_native_factory_function);
}

void tessarul_body(PyObject* module, const char* name) {
  py::add_class(module, block_number_or_timestamp_class);
  // Python sees this function as `full_version`, the name the top-level module also uses. The two
  // do not clash, because this one is added to the submodule and reports the market-data record.
  py::add_function(module, name, market_data_full_version_function);
  py::add_class(module, tessarul_data_provider_class);
}

void test_common_body(PyObject* module, const char* name) {
  py::add_function(module, name, assert_protocol_native_function);
}

// Each declaration pairs a name with the body that fills the module. kvq_sdk_body hands them to
// add_submodule, so they have to stand above it.
py::ModuleDecl implementations_module{"implementations", "", &implementations_body};
py::ModuleDecl tessarul_module{"tessarul", "", &tessarul_body};
py::ModuleDecl test_common_module{"test_common", "", &test_common_body};

// Fills the top-level module: classes, then submodules, then functions, and last the set-up that
// concerns the process rather than the module object. No result is checked between the steps, so a
// step that throws skips all those after it.
void kvq_sdk_body(PyObject* module, const char* name) {
  py::add_class(module, protocol_factory_adapter_class);
  py::add_class(module, metric_name_class);
  py::add_class(module, observable_description_class);
  py::add_class(module, metrics_class);
  py::add_class(module, parameters_class);
  py::add_class(module, sealed_parameters_class);
  py::add_class(module, mut_builder_shared_state_class);
  py::add_class(module, mut_shared_state_class);
  py::add_class(module, ref_shared_state_class);
  py::add_class(module, revertible_shared_state_class);
  py::add_class(module, simulation_clock_class);
  py::add_class(module, simulation_time_class);
  py::add_class(module, simulator_class);
  py::add_class(module, simulator_builder_class);
  py::add_class(module, tx_request_class);
  py::add_class(module, lp_token_univ3_class);
  py::add_class(module, state_erc721_class);
  py::add_class(module, token_metadata_class);
  py::add_class(module, wallet_state_class);
  py::add_class(module, wallet_class);
  py::add_submodule(module, implementations_module);
  py::add_submodule(module, tessarul_module);
  py::add_submodule(module, test_common_module);
  py::add_function(module, name, version_function);
  py::add_function(module, name, full_version_function);
  py::add_function(module, name, activate_log_function);
  py::install_interrupt_check();
  // Comes before the trace line below, so that if writing that line has to wait, the importing
  // thread lets go of the interpreter lock meanwhile.
  release_interpreter_lock_while_the_log_waits();
  // Takes no `module`, unlike the additions above: the exception classes do not become attributes
  // of kvq_sdk.
  py::create_exception_classes();
  // Reached only when the steps above returned without throwing, so this line in a log means that
  // the body ran to its end.
  KVQ_TRACE("kvq_sdk::kvq_sdk", "Init kvq_sdk module");
}

py::ModuleDecl kvq_sdk_module{"kvq_sdk",
                              "This module is the python Binding API.\n"
                              "It's expose every public item available for python.",
                              &kvq_sdk_body};

}  // namespace
}  // namespace kvq::python

// The interpreter finds this function by its name: what follows `PyInit_` has to equal the name
// being imported, or the import fails. The work is handed to guarded_object as a lambda instead of
// being run directly, since a C++ exception must not cross into the interpreter's C code that
// calls this.
PyMODINIT_FUNC PyInit_kvq_sdk() {
  return kvq::py::guarded_object([] { return kvq::py::create_module(kvq::python::kvq_sdk_module); });
}
