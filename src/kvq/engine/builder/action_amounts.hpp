#pragma once
// A pool takes a token amount in the token's smallest units, cutting off the digits
// below one: an amount written below one unit (`amount0_in: 1e-20` of an 18-decimal
// token) is 0 to the pool, and the action fails at every run with the pool's own text.
// Such an amount builds, with a warning naming its field.
#include <string_view>

#include "kvq/config/action.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

namespace kvq::engine {

// A warning for each token amount of the action's `args` above 0 that `pool`'s
// conversion turns into 0 smallest units.
void warn_of_amounts_below_one_unit(const config::Action& action, const uniswap_v3::UniswapV3& pool,
                                    std::string_view place, DocumentWarnings& warnings);

}  // namespace kvq::engine
