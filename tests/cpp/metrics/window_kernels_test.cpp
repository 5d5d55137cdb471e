// The window kernels through each lane type with their points and their results
// at every 8-byte offset of a buffer aligned for the widest machine vector: a
// series may start at any point of its buffer, so a pack may count on a
// double's alignment only. Every lane must give the bits of the scalar kernel
// over its own window (a NaN only has to be a NaN).
#include "kvq/metrics/detail/window_kernels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kvq/metrics/detail/lane_pack.hpp"

namespace kvq::metrics::detail {
namespace {

constexpr std::size_t kLength = 5;
constexpr std::size_t kKernels = 4;
constexpr std::size_t kMaxLanes = 16;
constexpr std::size_t kOffsets = 8;  // doubles: every 8-byte offset of a 64-byte line

// Each kernel over lanes_of<V> windows of kLength points from xs, the results of
// kernel k at out[k * lanes_of<V> + lane].
template <typename V>
[[gnu::always_inline]] inline void run_kernels(const double* xs, double* out) {
  constexpr std::size_t n = lanes_of<V>;
  store(out, AnnualizedReturnKernel{1.5}.operator()<V>(xs, kLength));
  store(out + n, DeviationKernel<false>{2.0}.operator()<V>(xs, kLength));
  store(out + 2 * n, DeviationKernel<true>{2.0}.operator()<V>(xs, kLength));
  store(out + 3 * n, DrawdownKernel{}.operator()<V>(xs, kLength));
}

[[gnu::flatten]] void run_baseline(const double* xs, double* out) { run_kernels<LanePack<Double2, 4>>(xs, out); }

#if defined(__x86_64__)
[[gnu::flatten, gnu::target("avx2")]] void run_avx2(const double* xs, double* out) {
  run_kernels<LanePack<Double4, 4>>(xs, out);
}
#endif

bool same_bits(double got, double want) {
  return std::isnan(want) ? std::isnan(got) : std::bit_cast<std::uint64_t>(got) == std::bit_cast<std::uint64_t>(want);
}

// Returns and prices alike: signs mixed so that the downside deviation has
// windows with fewer and with more than two negatives.
double point(std::size_t i) { return (i % 3 == 0 ? -0.01 : 0.02) * static_cast<double>(i % 7 + 1); }

void expect_every_offset(void (*run)(const double*, double*), std::size_t lanes) {
  alignas(64) double in[kOffsets + kMaxLanes + kLength];
  alignas(64) double out[kOffsets + kKernels * kMaxLanes];
  for (std::size_t from = 0; from < kOffsets; ++from) {
    for (std::size_t to = 0; to < kOffsets; ++to) {
      for (std::size_t i = 0; i < std::size(in); ++i) in[i] = point(i + from);
      run(in + from, out + to);
      for (std::size_t lane = 0; lane < lanes; ++lane) {
        double want[kKernels];
        run_kernels<double>(in + from + lane, want);
        for (std::size_t k = 0; k < kKernels; ++k) {
          const double got = out[to + k * lanes + lane];
          EXPECT_TRUE(same_bits(got, want[k]))
              << "points at +" << from * 8 << " bytes, results at +" << to * 8 << " bytes, kernel " << k << " lane "
              << lane << ": " << got << " vs " << want[k];
        }
      }
    }
  }
}

TEST(WindowKernels, BaselinePacksReadAndWriteAtEveryEightByteOffset) {
  expect_every_offset(run_baseline, lanes_of<LanePack<Double2, 4>>);
}

#if defined(__x86_64__)
TEST(WindowKernels, Avx2PacksReadAndWriteAtEveryEightByteOffset) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "the processor has no AVX2";
  expect_every_offset(run_avx2, lanes_of<LanePack<Double4, 4>>);
}
#endif

}  // namespace
}  // namespace kvq::metrics::detail
