#pragma once
// An agent's holding of a token the run cannot value: no spot entry prices it (nor is
// it the numeraire), and in a back-test the back-test does not know it either (no
// address under backtest_environment.token_addresses). A back-test values it 0 in
// every figure of the agent's worth, a simulation leaves it out of them and gives it
// no series, both without a word at run time. Most often a symbol written for another
// one, or a spot entry left out.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/spot/spot_oracle.hpp"

namespace kvq::engine {

// A warning at "agents[i].wallet.TOKEN" for each such holding, agents and wallets in
// document order.
void warn_unvalued_holdings(const config::ConfigVersion& config, const spot::SpotOracle& oracle,
                            DocumentWarnings& warnings);

}  // namespace kvq::engine
