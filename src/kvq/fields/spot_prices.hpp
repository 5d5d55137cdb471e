#pragma once
// What observing the core fields needs of the spot oracle: its token list (in
// order), its numeraire and the spot of one token in another at a block. The
// spot oracle implements it.
#include <span>

#include "kvq/core/token_symbol.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::fields {

class SpotPrices {
 public:
  virtual ~SpotPrices() = default;

  // The order gives the order of the default market-spot fields.
  virtual std::span<const core::TokenSymbol> tokens() const = 0;
  // The quote token of net positions.
  virtual const core::TokenSymbol& numeraire() const = 0;
  // The spot of `base` expressed in `quote` at the clock's block: 1 for the same
  // token; an error when the oracle has no way to price the pair.
  virtual sim::Result<double> spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                   const sim::ClockReading& clock) const = 0;
};

}  // namespace kvq::fields
