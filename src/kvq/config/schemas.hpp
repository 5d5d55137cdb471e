#pragma once
// The draft-07 root schemas of the built-in pool factory's configuration values,
// against which the document's common section and each protocol entry are
// checked before they are read (schema_check.hpp). Each call generates its
// document anew; the same call gives the same bytes.
#include "kvq/serial/value.hpp"

namespace kvq::config {

// Title "CommonConfig": anyOf the timestamp form and the block-number form, each
// closed to keys other than its span and the ten settings.
serial::Value common_schema();
// Title "UniswapV3Protocol": a simulation entry.
serial::Value uniswap_v3_simulation_schema();
// Title "Pools_for_UniswapV3HistoricalState": a back-test entry.
serial::Value uniswap_v3_backtest_schema();

}  // namespace kvq::config
