#include "kvq/market_data/engine_access/tessarul_data_source.hpp"

#include <utility>

namespace kvq::market_data {

std::expected<TessarulDataSource, ErrorChain> TessarulDataSource::from_process() {
  auto config = tessarul_config();
  if (!config) return std::unexpected(std::move(config.error()));
  return TessarulDataSource(std::move(*config));
}

}  // namespace kvq::market_data
