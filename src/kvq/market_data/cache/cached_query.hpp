#pragma once
// A market-data query run through the cache with the process configuration: the
// argument description (which may have refused a user's text) names the call, the
// live query receives the configuration's connection descriptor.
#include <expected>
#include <string_view>
#include <utility>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/cache/cache_result.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"

namespace kvq::market_data {

template <class T, class Live>
std::expected<T, ErrorChain> cached_query(const TessarulConfig& config, std::string_view call_name,
                                          const cached::Args& arguments, Live&& live_query) {
  if (!arguments) return std::unexpected(arguments.error());
  warn_of_inherited_settings(config);
  return cache_result<T>(config.settings, call_name, *arguments,
                         [&] { return std::forward<Live>(live_query)(config.connection_descriptor); });
}

}  // namespace kvq::market_data
