#pragma once
// The historical clock's blocks from market data: one cached block call for the whole
// simulated interval, with neither limit nor offset, run on the simulator runtime
// while the calling thread waits.
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "kvq/base/error_chain.hpp"
#include "kvq/market_data/engine_access/tessarul_data_source.hpp"
#include "kvq/sim/block_source.hpp"

namespace kvq::market_data {

class TessarulBlockSource final : public sim::BlockSource {
 public:
  // Where the data-library configuration comes from: the process's, loaded on first
  // use, unless a caller (a test) hands another.
  using Connect = std::function<std::expected<TessarulDataSource, ErrorChain>()>;
  explicit TessarulBlockSource(Connect connect = TessarulDataSource::from_process) : connect_(std::move(connect)) {}

  // An unavailable configuration fails with `Tessarul` and the configuration's error
  // text, before any call is described or logged; the call's own failures are
  // `Generic`; a runtime that could not be created is `Async`.
  sim::Result<std::vector<sim::BlockInfo>> blocks_between(const sim::BlockOrTimestamp& begin,
                                                          const std::optional<sim::BlockOrTimestamp>& end) override;

 private:
  Connect connect_;
};

}  // namespace kvq::market_data
