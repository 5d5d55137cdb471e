#pragma once
// The engine's cached market-data call, shared by every engine operation that reads
// market data: the argument description names the call (and its cache file), the
// cached call answers it from the cache file, live, or both as the cache action
// says, logs it, and any failure comes back as the engine's `Generic` error.
//
//   auto args = cached::token_info(Blockchain::Ethereum, descriptor);
//   return cached_call<cached::TokenInfoResult>(source.config(), cached::kTokenInfo, args,
//       [&](const ConnectionDescriptor& connection) { return token_info(connection, ...); });
//
// The live query receives the configuration's connection descriptor and returns
// the result or the data library's error; it runs at most once, on the calling
// thread (a worker of the simulator runtime when the engine waits on the call).
#include <expected>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cached_query.hpp"
#include "kvq/sim/simulator_error.hpp"

namespace kvq::market_data {

// The data library's error as the engine's `Generic`: it prints "Generic error: "
// and the whole chain, messages joined by ": ", since the outermost message alone
// ("Failed to send request") does not say what failed; the chain's own outermost
// message stays what the call log shows, and its messages stay links of their own
// where the error is carried as a chain (a build error).
sim::SimulatorError generic_error(const ErrorChain& error);

template <class T, class Live>
std::expected<T, sim::SimulatorError> cached_call(const TessarulConfig& config, std::string_view call_name,
                                                  const cached::Args& arguments, Live&& live_query) {
  auto result = cached_query<T>(config, call_name, arguments, std::forward<Live>(live_query));
  if (!result) return std::unexpected(generic_error(result.error()));
  return std::move(*result);
}

}  // namespace kvq::market_data
