/*
 * Moves a stochastic price through time. advance takes one normal draw, turns the time since the
 * last step into years and lets overload resolution pick the `step` for the process held. The
 * result replaces `s0`, so the next step starts from it and value() reads it back.
 */
#include "kvq/spot/stochastic_process.hpp"

#include <cmath>

#include "kvq/metrics/time.hpp"

namespace kvq::spot {

namespace {

// Years between two Unix seconds; the difference is taken exactly, so times
// read from a document cannot overflow it.
double years_between(std::int64_t from, std::int64_t to) {
  const auto seconds = static_cast<__int128>(to) - from;
  return static_cast<double>(seconds) / static_cast<double>(metrics::kSecondsPerYear);
}

// The result does not depend on `s0`, so draws do not accumulate; the unnamed time step keeps the
// call in advance the same for all three processes.
double step(WGNProcess& p, double z, double) { return p.config.mean * (1.0 + p.config.vol * z); }

double step(GBMProcess& p, double z, double dt) {
  const auto& c = p.config;
  return c.s0 * std::exp((c.mean - c.vol * c.vol / 2.0) * dt + c.vol * std::sqrt(dt) * z);
}

double step(OUProcess& p, double z, double dt) {
  const auto& c = p.config;
  return c.s0 + c.mean * (c.mean - c.s0) * dt + c.vol * std::sqrt(dt) * z;
}

}  // namespace

const core::TokenSymbolPair& StochasticProcess::pair() const {
  return std::visit([](const auto& p) -> const core::TokenSymbolPair& { return p.config.pair; }, process_);
}

double StochasticProcess::value() const {
  return std::visit([](const auto& p) { return p.config.s0; }, process_);
}

std::int64_t StochasticProcess::current_timestamp() const {
  return std::visit([](const auto& p) { return p.current_timestamp; }, process_);
}

// `timestamp` must not lie before the last step: a negative dt makes the square root in the Gbm
// and OU steps NaN, and the stored value with it.
double StochasticProcess::advance(NormalProcess& normal, std::int64_t timestamp) {
  const double z = normal.draw();
  return std::visit(
      [&](auto& p) {
        // The elapsed time has to be read before current_timestamp is overwritten below.
        const double next = step(p, z, years_between(p.current_timestamp, timestamp));
        p.config.s0 = next;
        p.current_timestamp = timestamp;
        return next;
      },
      process_);
}

}  // namespace kvq::spot
