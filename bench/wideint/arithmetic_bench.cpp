// Products and divisions of the wide integers at the operand sizes the pool math uses.
#include <benchmark/benchmark.h>

#include <vector>

#include "kvq/wideint/division.hpp"
#include "kvq/wideint/uint512.hpp"

namespace {

using kvq::wideint::U256;
using kvq::wideint::U512;

// Values of `bits` bits from a fixed linear-congruential sequence.
std::vector<U256> values(unsigned bits, std::size_t count) {
  std::vector<U256> out;
  std::uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (std::size_t i = 0; i < count; ++i) {
    U256 v;
    for (auto& limb : v.limbs) limb = x = x * 6364136223846793005ULL + 1442695040888963407ULL;
    out.push_back((v >> (256 - bits)) | U256::pow2(bits - 1));
  }
  return out;
}

// Calls `call` with each index in turn, cycling over `count` inputs.
template <typename Call>
void cycle(benchmark::State& state, std::size_t count, Call call) {
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(call(i));
    if (++i == count) i = 0;
  }
}

void BM_mul_wide(benchmark::State& state) {
  const auto a = values(224, 64), b = values(160, 64);
  cycle(state, a.size(), [&](std::size_t i) { return mul_wide(a[i], b[i]); });
}
BENCHMARK(BM_mul_wide);

// A 384-bit product divided by a divisor of the given width.
void BM_divmod512(benchmark::State& state) {
  const unsigned divisor_bits = static_cast<unsigned>(state.range(0));
  const auto a = values(224, 64), b = values(160, 64), d = values(divisor_bits, 64);
  std::vector<U512> products;
  for (std::size_t i = 0; i < a.size(); ++i) products.push_back(mul_wide(a[i], b[i]));
  cycle(state, products.size(), [&](std::size_t i) { return divmod(products[i], d[i]); });
}
BENCHMARK(BM_divmod512)->Arg(20)->Arg(64)->Arg(128)->Arg(160)->Arg(256);

void BM_divmod256(benchmark::State& state) {
  const auto a = values(224, 64), d = values(160, 64);
  cycle(state, a.size(), [&](std::size_t i) { return divmod(a[i], d[i]); });
}
BENCHMARK(BM_divmod256);

}  // namespace
