#pragma once
// A pool takes a token amount in the token's smallest units, cutting off the digits
// below one: an amount written below one unit (`amount0_in: 1e-20` of an 18-decimal
// token) is 0 to the pool, and the action fails at every run with the pool's own text.
// Such an amount builds, with a warning naming its field.
#include <vector>

#include "kvq/serial/value.hpp"
#include "kvq/sim/action_judge.hpp"
#include "kvq/uniswap_v3/state/pool_params.hpp"

namespace kvq::uniswap_v3 {

// A finding at `args.<argument>` for each token amount of the action's `args` above 0
// that the pool's conversion turns into 0 smallest units of its token.
std::vector<sim::ActionFinding> amounts_below_one_unit(const serial::Value& payload, const PoolParams& params);

}  // namespace kvq::uniswap_v3
