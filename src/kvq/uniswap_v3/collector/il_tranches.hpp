#pragma once
// Impermanent-loss tranches of a position: each liquidity added is kept with the price
// it was added at; removing liquidity takes the newest tranches first and books, for
// the part removed, its value now minus what the tokens it held when added are worth
// now (a loss is negative), converted into the numeraire.
#include <cstddef>
#include <optional>

#include "kvq/sim/error_report.hpp"
#include "kvq/uniswap_v3/collector/metrics_collector.hpp"
#include "kvq/wideint/int128.hpp"

namespace kvq::uniswap_v3 {

// What a liquidity change does to a record's tranches, to be applied by the caller
// (through the change log, without copying the list).
struct TrancheUpdate {
  double abs_pl_num = 0.0;                           // the record's realised loss after the change
  std::size_t taken = 0;                             // tranches removed whole, newest first
  std::optional<wideint::u128> newest_left;          // then what is left of the newest remaining one
  std::optional<ImpermanentLossOpenPosition> added;  // or the tranche a positive change adds
};

// What a liquidity change of `change` at price `price` (token0 in token1, whole tokens)
// does to the record's tranches; `numeraire_spot` is the price of one whole token1 in
// the numeraire. A change of 0 adds no tranche. Removing more than the tranches hold
// fails with "expected liquidity position but was missing".
sim::Result<TrancheUpdate> update_il_open_positions(const PositionMetrics& record, wideint::i128 change,
                                                    std::uint8_t decimals0, std::uint8_t decimals1, double price,
                                                    double numeraire_spot);

}  // namespace kvq::uniswap_v3
