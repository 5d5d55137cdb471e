#include "kvq/market_data/engine_access/build_lookups.hpp"

#include <utility>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/engine_access/pool_calls.hpp"

namespace kvq::market_data {

std::expected<TessarulDataSource, ErrorChain> BuildLookups::source() {
  if (!source_) source_.emplace(provider_());
  return *source_;
}

std::expected<cached::TokenInfoResult, sim::SimulatorError> BuildLookups::token_info(std::string_view symbol) {
  if (const auto known = tokens_.find(symbol); known != tokens_.end()) return known->second;
  auto answer = [&]() -> std::expected<cached::TokenInfoResult, sim::SimulatorError> {
    auto data = source();
    if (!data) return std::unexpected(generic_error(data.error()));
    return data->token_info_task(std::string(symbol));
  }();
  return tokens_.emplace(std::string(symbol), std::move(answer)).first->second;
}

std::expected<PoolInfoAnswer, sim::SimulatorError> BuildLookups::pool_info(const core::EthAddr& pool) {
  if (const auto known = pools_.find(pool); known != pools_.end()) return known->second;
  auto answer = [&]() -> std::expected<PoolInfoAnswer, sim::SimulatorError> {
    auto data = source();
    if (!data) return std::unexpected(generic_error(data.error()));
    return uniswap_v3_pool_info_cached(data->config(), Asset{pool});
  }();
  return pools_.emplace(pool, std::move(answer)).first->second;
}

}  // namespace kvq::market_data
