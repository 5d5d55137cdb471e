#pragma once
// A mint's range written far from the price its pool starts at: both prices more than
// a factor of 10 above or below it. It builds and runs, but the position starts out of
// range, holds one token only and earns no fee until the price travels that far; a
// range written as the inverse of the pool's price (in a simulation the pool starts at
// its spot's s0, so an inverted s0 makes every range miss) is the likely slip, and
// the warning names it where the inverse is near.
#include <optional>

#include "kvq/sim/action_judge.hpp"
#include "kvq/uniswap_v3/actions/user_action.hpp"
#include "kvq/uniswap_v3/state/pool_params.hpp"

namespace kvq::uniswap_v3 {

// The warning at args.price_lower of a mint by prices so far from `params`' starting
// price; none for any other action.
std::optional<sim::ActionFinding> distant_range(const PyUniswapV3Action& action, const PoolParams& params);

}  // namespace kvq::uniswap_v3
