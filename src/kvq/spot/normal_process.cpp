/*
 * Draws one standard normal value per call and scales it; the antithetic sign flips the deviation
 * but not the mean.
 */
#include "kvq/spot/normal_process.hpp"

#include "kvq/spot/ziggurat.hpp"

namespace kvq::spot {

double NormalProcess::draw() {
  double n = config.std * standard_normal(rng);
  if (use_antithetic_variates) n = -n;
  return config.mean + n;
}

}  // namespace kvq::spot
