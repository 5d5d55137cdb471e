#pragma once
// What the pool refuses of an action whatever its state, once the action reads and
// converts: each judged by the pool's own check of it (types/range_check.hpp, the
// spacing the tick bitmap requires), at the keys the document wrote, with the pool's
// text as the finding's cause.
#include <optional>

#include "kvq/sim/action_judge.hpp"
#include "kvq/uniswap_v3/actions/action_payload.hpp"
#include "kvq/uniswap_v3/state/pool_params.hpp"

namespace kvq::uniswap_v3 {

// `raw`: the action as the pool runs it; `written`: as the document reads, the same
// action when written raw.
//   - a mint's or burn's bound beyond the usable ticks ("TLM", "TUM"),
//   - a mint of some liquidity at a tick off the pool's spacing (the bitmap's
//     condition, after the spacing and the nearest usable ticks),
//   - a swap's price limit no price a pool can hold takes ("SPL").
std::optional<sim::ActionFinding> refused_whatever_state(const RawUniswapV3Action& raw, const UserOrRaw& written,
                                                         const PoolParams& params);

// A mint's or burn's two prices that become one tick, a range the pool refuses ("TLU")
// whatever its state: at the prices written, with the tick they became. `action` is
// such a mint or burn by prices.
sim::ActionFinding one_tick_range(const PyUniswapV3Action& action, const PoolParams& params);

}  // namespace kvq::uniswap_v3
