/*
 * Runs the golden cases of one shared case file through the configuration readers, pairing a name
 * with the `read_as` instance for its type and leaving the comparison to `check_golden_cases`.
 */
#include <gtest/gtest.h>

#include "config/golden_cases.hpp"
#include "kvq/uniswap_v3/factory/protocol_config.hpp"

namespace {

using namespace kvq::uniswap_v3;
using kvq::test::read_as;

// The name is a key separate from the C++ type: `BacktestPools` is read as
// `Pools<UniswapV3HistoricalState>`.
TEST(ProtocolConfig, GoldenReadingCases) {
  kvq::test::check_golden_cases("uniswap_v3_entries.cases",
                                {
                                    {"UniswapV3Protocol", &read_as<UniswapV3Protocol>},
                                    {"UniswapV3InitialBalance", &read_as<UniswapV3InitialBalance>},
                                    {"BacktestPools", &read_as<Pools<UniswapV3HistoricalState>>},
                                    {"TransactionGenerationParams", &read_as<TransactionGenerationParams>},
                                    {"FrequencyDistribution", &read_as<FrequencyDistribution>},
                                    {"ValueDistribution", &read_as<ValueDistribution>},
                                });
}

}  // namespace
