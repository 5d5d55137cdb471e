// The lane and thread evaluation of the window statistics against a plain loop
// over each window, compared bit for bit, for window counts around the pack
// widths and series long enough to be split into chunks. A NaN only has to be a
// NaN: which operand's sign and payload an operation on two NaNs passes on is
// the compiler's choice of operand order, in the plain loop as anywhere.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "kvq/metrics/detail/window_statistics.hpp"

namespace kvq::metrics::detail {
namespace {

using Kind = WindowStatistic::Kind;

// sqrt(sum((x - mean)^2) / (n - 1)), sums from 0.0 in index order.
double sample_deviation(const std::vector<double>& xs) {
  const auto n = static_cast<double>(xs.size());
  double sum = 0.0;
  for (double x : xs) sum += x;
  const double mean = sum / n;
  double squares = 0.0;
  for (double x : xs) {
    const double d = x - mean;
    squares += d * d;
  }
  return std::sqrt(squares / (n - 1.0));
}

double max_skipping_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b > a ? b : a;
}

double min_skipping_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return b < a ? b : a;
}

// One window evaluated the straightforward way.
double reference(WindowStatistic statistic, std::span<const double> w) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  switch (statistic.kind) {
    case Kind::annualized_return: {
      double growth = 1.0;
      for (double r : w) growth *= 1.0 + r;
      return std::pow(growth, statistic.parameter) + (-1.0);
    }
    case Kind::volatility: return w.size() < 2 ? kNaN : sample_deviation({w.begin(), w.end()}) / statistic.parameter;
    case Kind::downside_volatility: {
      std::vector<double> negatives;
      for (double r : w) {
        if (r < 0.0) negatives.push_back(r);
      }
      return negatives.size() < 2 ? kNaN : sample_deviation(negatives) / statistic.parameter;
    }
    case Kind::drawdown: {
      if (w.size() == 1) return 0.0;
      double peak = max_skipping_nan(w[0], w[1]);
      double drawdown = (w[1] - peak) / peak;
      for (std::size_t k = 2; k < w.size(); ++k) {
        peak = max_skipping_nan(peak, w[k]);
        drawdown = min_skipping_nan(drawdown, (w[k] - peak) / peak);
      }
      return drawdown;
    }
  }
  return kNaN;
}

const std::vector<WindowStatistic>& statistics() {
  static const std::vector<WindowStatistic> all = {
      {Kind::annualized_return, 1.0 / 0.75},
      {Kind::volatility, std::sqrt(0.75)},
      {Kind::downside_volatility, std::sqrt(0.75)},
      {Kind::drawdown},
  };
  return all;
}

std::string name_of(Kind kind) {
  switch (kind) {
    case Kind::annualized_return: return "annualized_return";
    case Kind::volatility: return "volatility";
    case Kind::downside_volatility: return "downside_volatility";
    case Kind::drawdown: return "drawdown";
  }
  return "?";
}

// Random returns (or prices: the statistics take any numbers) with, when
// `specials`, NaNs, infinities and signed zeros scattered through them.
std::vector<double> points(std::size_t n, bool specials, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 0.03);
  std::uniform_int_distribution<int> pick(0, 40);
  const double inf = std::numeric_limits<double>::infinity();
  const double odd[] = {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 0.0, -0.0, -1.0, 1e300, -1e-300};
  std::vector<double> xs(n);
  for (auto& x : xs) {
    const int p = pick(rng);
    x = specials && p < 8 ? odd[p] : step(rng);
  }
  return xs;
}

void expect_same_bits(WindowStatistic statistic, std::span<const double> xs, std::size_t length,
                      const std::string& where) {
  const auto got = rolling_statistic(statistic, xs, length);
  ASSERT_EQ(got.size(), xs.size() - length + 1) << where;
  int reported = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    const double want = reference(statistic, xs.subspan(i, length));
    const bool same = std::isnan(want) ? std::isnan(got[i])
                                       : std::bit_cast<std::uint64_t>(got[i]) == std::bit_cast<std::uint64_t>(want);
    if (!same && reported++ < 5) {
      ADD_FAILURE() << where << " " << name_of(statistic.kind) << " window " << i << ": " << got[i] << " vs " << want;
    }
  }
}

// Run with the best instruction set the machine has and with the baseline one.
class WindowStatisticsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { set_baseline_lanes_only(GetParam()); }
  void TearDown() override {
    set_window_threads(0);
    set_baseline_lanes_only(false);
  }
};

INSTANTIATE_TEST_SUITE_P(Lanes, WindowStatisticsTest, ::testing::Values(false, true),
                         [](const auto& lanes) { return lanes.param ? "Baseline" : "Best"; });

// Every window length and window count around the pack widths (8 lanes on the
// baseline, 16 with AVX2) so full packs, a scalar tail, and windows of one or
// two points all occur.
TEST_P(WindowStatisticsTest, PacksAndTailsMatchThePlainLoop) {
  const std::size_t lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 40};
  const std::size_t counts[] = {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47};
  for (bool specials : {false, true}) {
    const auto xs = points(200, specials, specials ? 7 : 3);
    for (std::size_t length : lengths) {
      for (std::size_t count : counts) {
        const std::span<const double> series(xs.data(), count + length - 1);
        for (const auto& statistic : statistics()) {
          expect_same_bits(statistic, series, length,
                           (specials ? "specials" : "plain") + std::string(" length ") + std::to_string(length) +
                               " count " + std::to_string(count));
        }
      }
    }
  }
}

// Long enough for several chunks: every chunk border lands between windows
// that must come out as the plain loop computes them, whatever the threads.
TEST_P(WindowStatisticsTest, ChunksAndThreadsDoNotChangeABit) {
  const auto xs = points(40'003, true, 11);
  for (std::size_t threads : {1, 3, 8}) {
    set_window_threads(threads);
    for (std::size_t length : {24, 97}) {
      for (const auto& statistic : statistics()) {
        expect_same_bits(statistic, xs, length, std::to_string(threads) + " threads, length " + std::to_string(length));
      }
    }
  }
}

TEST_P(WindowStatisticsTest, WholeSeriesWindowAndOnePointSeries) {
  const auto xs = points(1000, true, 5);
  for (const auto& statistic : statistics()) {
    expect_same_bits(statistic, xs, xs.size(), "whole series");
    expect_same_bits(statistic, std::span<const double>(xs).first(1), 1, "one point");
  }
}

}  // namespace
}  // namespace kvq::metrics::detail
