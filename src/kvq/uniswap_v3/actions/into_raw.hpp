#pragma once
// A user-level action into the raw action the pool executes, against the pool's
// decimals, tick spacing, current price and positions. Pure: the same action on the
// same state gives the same result.
#include <expected>

#include "kvq/core/eth_address.hpp"
#include "kvq/uniswap_v3/actions/amount_conversion.hpp"
#include "kvq/uniswap_v3/actions/pool_view.hpp"
#include "kvq/uniswap_v3/actions/raw_action.hpp"
#include "kvq/uniswap_v3/actions/user_action.hpp"

namespace kvq::uniswap_v3 {

// `sender` is the request's sender; the action's `from`, when given, acts instead of
// it (also for the position a ratio refers to).
std::expected<RawUniswapV3Action, ConversionError> into_raw(const PyUniswapV3Action& action, const PoolView& pool,
                                                            const core::EthAddr& sender);

}  // namespace kvq::uniswap_v3
