#include "kvq/spot/ziggurat.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

#include "kvq/spot/detail/ziggurat_tables.hpp"

namespace kvq::spot {

namespace {

using detail::kZigF;
using detail::kZigR;
using detail::kZigX;

constexpr std::uint64_t kExponentOne = 0x3FF0000000000000ULL;  // 1.0
constexpr std::uint64_t kExponentTwo = 0x4000000000000000ULL;  // 2.0

// u in [-1, 1): the float in [2, 4) whose mantissa is the top 52 bits, minus 3.
double signed_unit(std::uint64_t bits) { return std::bit_cast<double>(kExponentTwo | (bits >> 12)) - 3.0; }

// An open (0, 1) value: the float in [1, 2) from the top 52 bits, minus (1 - 2^-53).
double open_unit(std::uint64_t bits) { return std::bit_cast<double>(kExponentOne | (bits >> 12)) - (1.0 - 0x1.0p-53); }

// A closed-open [0, 1) value from the top 53 bits.
double half_open_unit(std::uint64_t bits) { return static_cast<double>(bits >> 11) * 0x1.0p-53; }

double density(double x) { return std::exp(-x * x / 2.0); }

// Beyond R, by Marsaglia's exponential rejection; `u` gives the side.
double tail(Pcg64& rng, double u) {
  double a = 0;
  double y = 0;
  do {
    a = std::log(open_unit(rng.next_u64())) / kZigR;
    y = std::log(open_unit(rng.next_u64()));
  } while (-2.0 * y < a * a);
  return u < 0.0 ? a - kZigR : kZigR - a;
}

}  // namespace

double standard_normal(Pcg64& rng) {
  for (;;) {
    const std::uint64_t bits = rng.next_u64();
    const std::size_t i = bits & 0xFF;
    const double u = signed_unit(bits);
    const double x = u * kZigX[i];
    if (std::abs(x) < kZigX[i + 1]) return x;
    if (i == 0) return tail(rng, u);
    const double w = half_open_unit(rng.next_u64());
    if (kZigF[i + 1] + w * (kZigF[i] - kZigF[i + 1]) < density(x)) return x;
  }
}

}  // namespace kvq::spot
