#pragma once
// What observing the core fields needs of the spot oracle: its token list (in
// order), its numeraire and the spot of one token in another at a block. The
// spot oracle implements it.
#include <cstdint>
#include <span>

#include "kvq/core/arc_str.hpp"
#include "kvq/core/token_symbol.hpp"
#include "kvq/sim/error_report.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::fields {

// Where an oracle finds one pair's spot, kept by a caller that prices that pair again
// and again (a plan, at every observation) so that later look-ups skip the search. A
// route made by another oracle object (a replaced or cloned one included), or for
// other symbols, or none yet, is made again at its next look-up.
struct SpotRoute {
  std::uint64_t oracle = 0;      // the oracle object that made it; 0 for none
  core::ArcStr base, quote;      // the texts of the symbols it was made for
  const void* source = nullptr;  // that oracle's entry for the pair; none when it has no source of its own
  bool inverted = false;         // the entry prices (quote, base)
};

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
  // The same spot as `spot`, found along `route` (made or made again here when it is not
  // this oracle's). By default a plain look-up that leaves the route alone.
  virtual sim::Result<double> routed_spot(const core::TokenSymbol& base, const core::TokenSymbol& quote,
                                          const sim::ClockReading& clock, SpotRoute& /*route*/) const {
    return spot(base, quote, clock);
  }
};

}  // namespace kvq::fields
