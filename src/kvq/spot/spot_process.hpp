#pragma once
// One price source of the oracle: a stochastic process, a custom path or a pool's
// recorded exchange rates. Each prices its own (base, quote) pair.
#include <cstdint>
#include <expected>
#include <variant>

#include "kvq/serial/codec.hpp"
#include "kvq/sim/simulation_time.hpp"
#include "kvq/spot/custom_spot_oracle.hpp"
#include "kvq/spot/historical_spot_oracle.hpp"
#include "kvq/spot/pair_key.hpp"
#include "kvq/spot/spot_oracle_error.hpp"
#include "kvq/spot/stochastic_spot_oracle.hpp"

namespace kvq::spot {

// Whole seconds since the Unix epoch of the block's timestamp on the clock.
std::int64_t unix_seconds_at(const sim::SimulationTime& time, std::uint64_t block);

// The custom path's value at the block's timestamp: a point's value at its own
// second, linear between two points, flat after the last one and extrapolated
// from the first two before the first one. A path without points is
// TimestampOutOfBounds.
std::expected<double, SpotOracleError> interpolate_custom_spot(const CustomSpotOracle& custom,
                                                               const sim::SimulationTime& time, std::uint64_t block);

struct SpotProcess {
  std::variant<StochasticSpotOracle, CustomSpotOracle, HistoricalSpotOracle> source;

  // The pair it prices: a custom path's tokens, a historical source's pool pair, a
  // stochastic process's configured pair (the pair it was built for, whatever the
  // orientation of the pool that describes it).
  PairKey pair() const;

  // Its value at the block: a stochastic process's current value whatever the block.
  std::expected<double, SpotOracleError> value_at(const sim::SimulationTime& time, std::uint64_t block) const;

  // The per-block step: a stochastic process moves to the block's time, a
  // historical source takes what its cache brings, a custom path stays.
  std::expected<void, sim::SimulatorError> refresh(const sim::SimulationTime& time, std::uint64_t block);
};

}  // namespace kvq::spot

// {"Stochastic": …}, {"Custom": …} or {"Historical": …}.
template <>
struct kvq::serial::Codec<kvq::spot::SpotProcess> {
  static std::expected<kvq::spot::SpotProcess, Error> read(Reader& r);
  static Value write(const kvq::spot::SpotProcess& x, const WriteContext& w);
};
