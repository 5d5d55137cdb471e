#pragma once
// Impermanent-loss tranches of a position: each liquidity added is kept with the price
// it was added at; removing liquidity takes the newest tranches first and books, for
// the part removed, its value now minus what the tokens it held when added are worth
// now (a loss is negative), converted into the numeraire.
#include "kvq/sim/error_report.hpp"
#include "kvq/uniswap_v3/metrics_collector.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::uniswap_v3 {

// Applies a liquidity change of `change` at price `price` (token0 in token1, whole
// tokens) to `record`'s tranches and `abs_pl_num`; `numeraire_spot` is the price of one
// whole token1 in the numeraire. A change of 0 adds an empty tranche. Removing more than
// the tranches hold fails with "expected liquidity position but was missing", the
// record then part-changed (the caller works on a copy).
sim::Result<void> update_il_open_positions(PositionMetrics& record, wideint::i128 change, std::uint8_t decimals0,
                                           std::uint8_t decimals1, double price, double numeraire_spot);

}  // namespace kvq::uniswap_v3
