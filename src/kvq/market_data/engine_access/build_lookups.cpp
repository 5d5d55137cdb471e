/*
 * Answers lookups from the maps of one build and makes the cached call only for a key not yet
 * present. Each path gets the source first, turns its failure into a generic error inside the ask
 * helpers, and stores the outcome, whether value or error, before returning a copy. The maps and
 * the source are changed without a lock, so one object must not be used by two threads at once.
 */
#include "kvq/market_data/engine_access/build_lookups.hpp"

#include <utility>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"

namespace kvq::market_data {
namespace {

using MaybeSource = std::expected<TessarulDataSource, ErrorChain>;

std::expected<cached::TokenInfoResult, sim::SimulatorError> ask_token_info(const MaybeSource& data,
                                                                           const std::string& symbol) {
  if (!data) return std::unexpected(generic_error(data.error()));
  return data->token_info_task(symbol);
}

std::expected<PoolInfoAnswer, sim::SimulatorError> ask_pool_info(const MaybeSource& data, const core::EthAddr& pool) {
  if (!data) return std::unexpected(generic_error(data.error()));
  return uniswap_v3_pool_info_cached(data->config(), Asset{pool});
}

}  // namespace

std::expected<TessarulDataSource, ErrorChain> BuildLookups::source() {
  // The provider's failure is stored like a success, so the provider is not called again.
  if (!source_) source_.emplace(provider_());
  return *source_;
}

std::expected<cached::TokenInfoResult, sim::SimulatorError> BuildLookups::token_info(std::string_view symbol) {
  if (const auto known = tokens_.find(symbol); known != tokens_.end()) return known->second;
  return tokens_.emplace(std::string(symbol), ask_token_info(source(), std::string(symbol))).first->second;
}

std::expected<cached::TokenInfoResult, sim::SimulatorError> BuildLookups::token_info(const StateRuntime& runtime,
                                                                                     std::string_view symbol) {
  if (const auto known = tokens_.find(symbol); known != tokens_.end()) return known->second;
  // source() runs on the asking thread while the capture is built, so the worker does not touch
  // `source_`. The map is written only after block_on has returned.
  auto answer =
      runtime.block_on([data = source(), symbol = std::string(symbol)] { return ask_token_info(data, symbol); });
  return tokens_.emplace(std::string(symbol), std::move(answer)).first->second;
}

std::expected<PoolInfoAnswer, sim::SimulatorError> BuildLookups::pool_info(const core::EthAddr& pool) {
  if (const auto known = pools_.find(pool); known != pools_.end()) return known->second;
  return pools_.emplace(pool, ask_pool_info(source(), pool)).first->second;
}

std::expected<PoolInfoAnswer, sim::SimulatorError> BuildLookups::pool_info(const StateRuntime& runtime,
                                                                           const core::EthAddr& pool) {
  if (const auto known = pools_.find(pool); known != pools_.end()) return known->second;
  // The task captures copies of the source and the address, not `this`; the answer is stored by
  // the asking thread.
  auto answer = runtime.block_on([data = source(), pool] { return ask_pool_info(data, pool); });
  return pools_.emplace(pool, std::move(answer)).first->second;
}

}  // namespace kvq::market_data
