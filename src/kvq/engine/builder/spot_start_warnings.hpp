#pragma once
// A spot source that starts far from a pool of its pair: a start written as the
// inverse of the pool's price (WETH per USDC beside a pool in USDC per WETH) builds,
// and the run then trades the pool towards a market that is not there. A start that
// differs from the pool's price by more than a factor of 10 is a warning naming both.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/sim/shared_state_views.hpp"

namespace kvq::engine {

// A warning at each spot entry's `s0` (gbm, ou; a wgn's `mean`, the level it draws
// around) for each pool of
// `protocols` over the entry's two tokens whose starting price, in the entry's
// quote per its base, is more than 10 times above or below it.
void warn_of_spot_starts_far_from_pools(const config::ConfigVersion& config, const sim::Protocols& protocols,
                                        DocumentWarnings& warnings);

}  // namespace kvq::engine
