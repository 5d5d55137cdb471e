#pragma once
// A back-test agent's holding of a token the back-test does not know (no address
// under backtest_environment.token_addresses) and the oracle cannot price: the run
// values it 0 in every figure of the agent's worth, without a word at run time. Most
// often a symbol written for another one, or a spot entry left out.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/spot/spot_oracle.hpp"

namespace kvq::engine {

// A warning at "agents[i].wallet.TOKEN" for each such holding, agents and wallets in
// document order; nothing for a simulation.
void warn_unvalued_backtest_holdings(const config::ConfigVersion& config, const spot::SpotOracle& oracle,
                                     DocumentWarnings& warnings);

}  // namespace kvq::engine
