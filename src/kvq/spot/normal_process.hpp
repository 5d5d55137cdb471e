#pragma once
// The seeded source of normal variates behind every stochastic spot source.
#include "kvq/spot/pcg64.hpp"
#include "kvq/spot/process_config.hpp"

namespace kvq::spot {

struct NormalProcess {
  static constexpr std::uint64_t kSeed = 42;

  Pcg64 rng;
  NormalProcessConfig config;
  bool use_antithetic_variates = true;

  // What every stochastic source starts from: seed 42, mean 0, std 1, antithetic.
  static NormalProcess standard() { return {Pcg64::from_seed(kSeed), {0.0, 1.0}, true}; }

  // mean + s * std * z, z standard normal, s = -1 with antithetic variates. A
  // std that is not finite (only a hand-written state can hold one) gives NaN or
  // infinite draws; the generator moves on all the same.
  double draw();

  friend bool operator==(const NormalProcess&, const NormalProcess&) = default;
};

}  // namespace kvq::spot
