#pragma once
// Standard normal variates by the ziggurat method of Marsaglia and Tsang with
// 256 layers. Each draw usually takes one generator output; the outputs are
// turned into floats by filling the mantissa, so a seed gives the same variates
// bit for bit on every machine.
#include "kvq/spot/pcg64.hpp"

namespace kvq::spot {

double standard_normal(Pcg64& rng);

}  // namespace kvq::spot
