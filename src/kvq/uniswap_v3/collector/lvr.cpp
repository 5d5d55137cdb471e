#include "kvq/uniswap_v3/collector/lvr.hpp"

#include <bit>
#include <chrono>
#include <cmath>
#include <limits>

#include "kvq/uniswap_v3/collector/collector_math.hpp"

namespace kvq::uniswap_v3 {

static_assert(kEwmaWeight == 0.06000000000000005);

namespace {

constexpr double kNegligibleAverage = 1e-170;

// Fractions of a second are dropped from each instant before the difference.
std::int64_t seconds_between(sim::UtcTime from, sim::UtcTime to) {
  using std::chrono::floor;
  using std::chrono::seconds;
  return (floor<seconds>(to) - floor<seconds>(from)).count();
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

std::uint64_t previous_block(std::uint64_t block) { return block == 0 ? 0 : block - 1; }

// Whether two states give the same variance sums: the same start and average.
bool same_sum_inputs(const ProtocolLvr& a, const ProtocolLvr& b) {
  return a.last_block == b.last_block &&
         std::bit_cast<std::uint64_t>(a.volatility) == std::bit_cast<std::uint64_t>(b.volatility) &&
         std::bit_cast<std::uint64_t>(a.current_vol_delta) == std::bit_cast<std::uint64_t>(b.current_vol_delta);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

std::int64_t block_seconds(const sim::ClockReading& clock) {
  const sim::SimulationTime& time = clock.time();
  return seconds_between(time.timestamp_at(previous_block(clock.block())), time.timestamp_at(clock.block()));
}

double start_block(ProtocolLvr& state, std::uint64_t block) {
  state.last_price_before = state.last_price;
  // Exponents past 63 bits decay the average to 0 either way.
  const std::uint64_t gap = distance(block, state.last_block) - 1;
  const auto exponent =
      static_cast<std::int64_t>(std::min<std::uint64_t>(gap, std::numeric_limits<std::int64_t>::max()));
  state.volatility =
      (kEwmaWeight * state.current_vol_delta + kEwmaDecay * state.volatility) * powi(kEwmaDecay, exponent);
  return state.last_price;
}

double integrated_variance(const ProtocolLvr& state, const sim::SimulationTime& time, std::uint64_t block) {
  VarianceMemo memo;
  return integrated_variance(state, time, block, memo);
}

double integrated_variance(const ProtocolLvr& state, const sim::SimulationTime& time, std::uint64_t block,
                           VarianceMemo& memo) {
  const std::uint64_t steps = distance(block, state.last_block) + 1;
  const bool reusable =
      memo.steps != 0 && memo.steps <= steps && memo.time == &time && same_sum_inputs(memo.record, state);
  if (!reusable) memo = {&time, state, 0, state.volatility, 0.0, time.timestamp_at(state.last_block), memo.duration};
  for (std::uint64_t i = memo.steps; i < steps; ++i) {
    // Past the first step the average only decays (down to the smallest subnormal, where
    // 0.94 × it rounds back to itself, never to 0). Below 1e-170 each further step is
    // (years × a) × a with years < 3e11 (2^63 seconds), under half the smallest subnormal,
    // so it rounds to ±0 and leaves the sum as it is: nothing more to add.
    if (i > 0 && std::fabs(memo.average) < kNegligibleAverage) break;
    const sim::UtcTime now = time.timestamp_at(saturating_add(state.last_block, i + 1));
    const std::int64_t dt = seconds_between(memo.previous, now);
    memo.previous = now;
    memo.average = kEwmaDecay * memo.average + (i == 0 ? kEwmaWeight * state.current_vol_delta : -0.0);
    memo.sum += years(dt) * memo.average * memo.average;
  }
  memo.steps = steps;
  return memo.sum;
}

LvrStep accruing_lvr_step(const ProtocolLvr& pool, const sim::ClockReading& clock, VarianceMemo* memo) {
  const std::uint64_t block = clock.block();
  const double variance = memo != nullptr ? integrated_variance(pool, clock.time(), previous_block(block), *memo)
                                          : integrated_variance(pool, clock.time(), previous_block(block));
  return {true, std::sqrt(pool.last_price) * variance};
}

}  // namespace kvq::uniswap_v3
