#pragma once
// How the built-in pool factory takes in the values it builds from: each is
// checked against the factory's schema, read into its record, and held to the
// record's rules. A failed schema check is the report; a value that passes but
// does not read is "Invalid JSON after validation" with the reader's error; a
// record that breaks a rule fails with its printed findings, one line each.
#include <expected>

#include "kvq/base/error_chain.hpp"
#include "kvq/config/common_config.hpp"
#include "kvq/serial/value.hpp"
#include "kvq/uniswap_v3/protocol_config.hpp"

namespace kvq::config {

// An entry of "protocols_to_simulate".
std::expected<uniswap_v3::UniswapV3Protocol, ErrorChain> read_uniswap_v3_simulation_entry(serial::Value entry);

// An entry of "protocols_to_replay": the real pools to replay.
std::expected<uniswap_v3::Pools<uniswap_v3::UniswapV3HistoricalState>, ErrorChain> read_uniswap_v3_backtest_entry(
    serial::Value entry);

// The common section as the factory receives it; findings under "common".
std::expected<CommonConfig, ErrorChain> read_common_section(serial::Value common);

}  // namespace kvq::config
