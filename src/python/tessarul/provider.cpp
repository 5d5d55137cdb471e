/*
 * Defines the Python class TessarulDataProvider. Its constructor obtains the configuration and
 * then the runtime, and stores both in the instance, where run_query finds them on each query. The
 * class block ties Python names to the C++ functions; the argument names follow the order of the
 * C++ parameters after self, so a change of order in one must be made in the other. Failures are
 * raised through raise_provider_error.
 */
#include "tessarul/provider.hpp"

#include <optional>
#include <string>

#include "bind/binding_error.hpp"
#include "bind/constructor.hpp"
#include "bind/declare.hpp"
#include "tessarul/provider_methods.hpp"
#include "tessarul/provider_runtime.hpp"

namespace kvq::python {

// The signature is plain text shown by Python's help, so it must be kept in step with the
// constructor's argument by hand.
constinit py::ClassDecl<TessarulDataProviderValue> tessarul_data_provider_class{
    {.name = "TessarulDataProvider", .module = "kvq_sdk", .text_signature = "(config_path=None)"}};

void raise_provider_error(std::string text) {
  py::raise(py::binding_error_into_pyerr(
      py::BindingLayerError::wrap(py::BindingErrorKind::TessarulDataProvider, std::move(text))));
}

namespace {

// The first configuration loaded in the process wins; a failed load is kept.
TessarulDataProviderValue make(std::optional<std::string> config_path) {
  // The configuration comes first: if it fails, this call raises without asking for the runtime.
  // An omitted path or None selects the call without a path.
  auto config = config_path ? market_data::tessarul_config_with_path(*config_path) : market_data::tessarul_config();
  // Only the first message of the error chain is reported here, while a runtime failure below
  // gives the text of its chain.
  if (!config) raise_provider_error("Error initializing TessarulDataProvider: " + config.error().messages().front());
  auto runtime = tessarul_runtime();
  if (!runtime) {
    // The failure is wrapped here and its display is wrapped again by raise_provider_error, so the
    // final message holds one provider error inside another.
    auto stored = py::BindingLayerError::wrap(py::BindingErrorKind::TessarulDataProvider, runtime.error().to_string());
    raise_provider_error(stored.display());
  }
  // The values must stand in the order of the struct's members, runtime and then configuration.
  return {*std::move(runtime), *std::move(config)};
}

// The whole class: its constructor and its 18 query methods.
auto tessarul_data_provider_block = py::block<tessarul_data_provider_class>(
    py::constructor<tessarul_data_provider_class, &make, "config_path">(),
    py::method<"blocks_from_interval", &blocks_from_interval, "blockchain", "begin", "end">(),
    py::method<"token_info", &token_info, "blockchain", "token">(),
    py::method<"all_token_info", &all_token_info, "blockchain">(),
    py::method<"compound_v2_globals", &compound_v2_globals, "begin_block", "end_block", "begin", "end">(),
    py::method<"compound_v2_market_list", &compound_v2_market_list>(),
    py::method<"compound_v2_market_snapshot", &compound_v2_market_snapshot, "market", "exclusive_upper_bound",
               "at_block", "at">(),
    py::method<"compound_v2_market_borrow_index", &compound_v2_market_borrow_index, "market", "event_type", "at_block",
               "at">(),
    py::method<"compound_v2_market_calls", &compound_v2_market_calls, "markets", "begin", "end", "limit", "offset">(),
    py::method<"get_univ3_pool_info", &get_univ3_pool_info, "token0", "token1", "token0_address", "token1_address">(),
    py::method<"uniswap_v3_token_pair_pools", &uniswap_v3_token_pair_pools, "token0", "token1">(),
    py::method<"uniswap_v3_pool_info", &uniswap_v3_pool_info, "contract">(),
    py::method<"uniswap_v3_pool_slot0_data", &uniswap_v3_pool_slot0_data, "contract", "date">(),
    py::method<"uniswap_v3_pool_liquidity_positions", &uniswap_v3_pool_liquidity_positions, "contract", "timestamp">(),
    py::method<"uniswap_v3_pool_calls", &uniswap_v3_pool_calls, "contract", "begin", "end", "limit", "offset">(),
    py::method<"uniswap_v3_pool_exchange_rate", &uniswap_v3_pool_exchange_rate, "contract", "begin", "end", "limit",
               "offset">(),
    py::method<"get_spot_values", &get_spot_values, "pool_address", "begin", "end", "limit">(),
    py::method<"get_spot_values_at_timestamps", &get_spot_values_at_timestamps, "pool_address", "timestamps">(),
    py::method<"get_timestamps_from_interval", &get_timestamps_from_interval, "timestamp_start", "timestamp_end">());

}  // namespace
}  // namespace kvq::python
