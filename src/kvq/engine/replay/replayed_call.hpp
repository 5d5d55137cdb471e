#pragma once
// A real pool call turned into the request that replays it: the raw pool action in
// the pool's own units, acting for the call's recipient, or for the account named
// "--unknown--" when the call carries none (a burn never does: its owner is not in
// the data). The replay's entries are queued by block.
#include <cstdint>
#include <expected>
#include <utility>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/eth_address.hpp"
#include "kvq/core/identifier.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_call.hpp"
#include "kvq/market_data/queries/uniswap_v3_pool_calls/pool_calls_row.hpp"
#include "kvq/sim/simulator_error.hpp"
#include "kvq/sim/tx_request.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"

namespace kvq::engine {

// The call's recipient, or the address derived from "--unknown--".
core::EthAddr acting_address(const market_data::UniswapV3PoolCall& call);

// Values carried over unchanged, except the swap's price limit, which keeps its low
// 160 bits; a mint has no token id.
uniswap_v3::RawUniswapV3Action into_raw_action(const market_data::UniswapV3PoolCall& call);

// One replayed call: its block, its transaction's index in the block, and the request.
struct QueuedRequest {
  std::uint64_t block_number = 0;
  std::uint32_t trace_index = 0;
  sim::TxRequest request;
};

// Where a replay's requests go: the simulated pool that executes them, and their
// source, "0x" and the real pool's 40 lower-case digits, one text every request shares.
struct ReplayTarget {
  ReplayTarget(core::IdentifierOrAddr pool_name, const core::EthAddr& pool)
      : protocol(std::move(pool_name)), source(pool.to_string()) {}

  core::IdentifierOrAddr protocol;
  core::ArcStr source;
};

// The row's request for the target: sender the acting address, order 0. A row that is
// no pool call fails with the JSON error of its reading.
std::expected<QueuedRequest, sim::SimulatorError> queued_request(const ReplayTarget& target,
                                                                 const market_data::UniswapV3PoolCallsRowData& row);

}  // namespace kvq::engine
