#pragma once
// The price processes of the stochastic spot sources: white Gaussian noise
// around a level, geometric Brownian motion and Ornstein–Uhlenbeck. Each keeps
// its current value in its configuration's `s0` and the Unix second of its last
// step; a step takes exactly one normal draw, whatever time has passed.
#include <cstdint>
#include <variant>

#include "kvq/spot/normal_process.hpp"
#include "kvq/spot/pcg64.hpp"
#include "kvq/spot/process_config.hpp"

namespace kvq::spot {

// White noise and Brownian motion records carry a generator of their own,
// seeded with 0 and never drawn from: it is part of their saved state.
template <ProcessKind K>
struct SeededProcess {
  static constexpr std::uint64_t kSeed = 0;

  Pcg64 rng;
  ProcessConfig<K> config;
  std::int64_t current_timestamp;
};

using WGNProcess = SeededProcess<ProcessKind::Wgn>;
using GBMProcess = SeededProcess<ProcessKind::Gbm>;

struct OUProcess {
  OUProcessConfig config;
  std::int64_t current_timestamp;
};

class StochasticProcess {
 public:
  using Variant = std::variant<WGNProcess, GBMProcess, OUProcess>;

  explicit StochasticProcess(Variant process) : process_(std::move(process)) {}

  const Variant& get() const { return process_; }
  ProcessKind kind() const { return static_cast<ProcessKind>(process_.index()); }
  const core::TokenSymbolPair& pair() const;
  // The current value: the start value until the first step.
  double value() const;
  std::int64_t current_timestamp() const;

  // Steps to Unix second `timestamp`: draws once from `normal` (also when no
  // time has passed), stores and returns the new value.
  //   Wgn: mean * (1 + vol * Z)               (the time step is not used)
  //   Gbm: x * exp((mean - vol^2 / 2) * dt + vol * sqrt(dt) * Z)
  //   OU:  x + mean * (mean - x) * dt + vol * sqrt(dt) * Z
  // with dt the seconds since the last step over 365-day years.
  double advance(NormalProcess& normal, std::int64_t timestamp);

 private:
  Variant process_;
};

}  // namespace kvq::spot
