#pragma once
// One kernel per window statistic, written once for a lane type V (see
// lane_pack.hpp): lane j evaluates the window that starts j points after the
// first, so step k of every lane reads neighbouring points with one load. Each
// lane performs exactly the scalar sequence of IEEE operations of a plain loop
// over its window (no reassociation; the component is compiled without
// contraction into FMA).
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#include "kvq/metrics/detail/lane_pack.hpp"

namespace kvq::metrics::detail {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Product of (1 + r) from 1.0, annualised with the exponent 1 / years.
struct AnnualizedReturnKernel {
  double exponent;

  template <typename V>
  [[gnu::always_inline]] V operator()(const double* x, std::size_t l) const {
    const V one = splat<V>(1.0);
    V growth = one;
    for (std::size_t k = 0; k < l; ++k) growth = growth * (one + load<V>(x + k));
    const double e = exponent;
    return each_lane(growth, [e](double g) { return std::pow(g, e) + (-1.0); });
  }
};

// sqrt(sum((x - mean)^2) / (n - 1)) / root_years over the points counted, n
// being their count: every point for the volatility, the strictly negative ones
// for the downside volatility. A point left out adds +0.0, which leaves both
// sums unchanged, as neither is ever -0.0: the first starts from +0.0 and then
// only takes negative numbers, the second only takes squares.
template <bool kNegativesOnly>
struct DeviationKernel {
  double root_years;

  template <typename V>
  [[gnu::always_inline]] V operator()(const double* x, std::size_t l) const {
    const V zero = splat<V>(0.0);
    V n = splat<V>(kNegativesOnly ? 0.0 : static_cast<double>(l));
    V sum = zero;
    if constexpr (kNegativesOnly) {
      const V one = splat<V>(1.0);
      for (std::size_t k = 0; k < l; ++k) {
        const V r = load<V>(x + k);
        const auto negative = r < zero;
        sum = add_where(negative, sum, r);
        n = add_where(negative, n, one);
      }
    } else {
      if (l < 2) return splat<V>(kNaN);
      for (std::size_t k = 0; k < l; ++k) sum = sum + load<V>(x + k);
    }
    const V mean = sum / n;
    V squares = zero;
    for (std::size_t k = 0; k < l; ++k) {
      const V r = load<V>(x + k);
      const V d = r - mean;
      if constexpr (kNegativesOnly) {
        squares = add_where(r < zero, squares, d * d);
      } else {
        squares = squares + d * d;
      }
    }
    const V variance = squares / (n - splat<V>(1.0));
    const V deviation = each_lane(variance, [](double v) { return std::sqrt(v); }) / splat<V>(root_years);
    if constexpr (kNegativesOnly) {
      return select(n < splat<V>(2.0), splat<V>(kNaN), deviation);
    } else {
      return deviation;
    }
  }
};

// max and min that ignore a NaN operand: a NaN on one side yields the other.
// One lane branches on the NaNs (rare, so well predicted) rather than carry
// the extra selections along the running peak.
template <typename V>
[[gnu::always_inline]] inline V max_skipping_nan(const V& a, const V& b) {
  if constexpr (std::is_same_v<V, double>) {
    if (a != a) return b;
    if (b != b) return a;
    return b > a ? b : a;
  } else {
    return select(a != a, b, select(b != b, a, select(b > a, b, a)));
  }
}

template <typename V>
[[gnu::always_inline]] inline V min_skipping_nan(const V& a, const V& b) {
  if constexpr (std::is_same_v<V, double>) {
    if (a != a) return b;
    if (b != b) return a;
    return b < a ? b : a;
  } else {
    return select(a != a, b, select(b != b, a, select(b < a, b, a)));
  }
}

// The largest fall from the running peak; the first point's own drawdown (0)
// never enters the minimum.
struct DrawdownKernel {
  template <typename V>
  [[gnu::always_inline]] V operator()(const double* x, std::size_t l) const {
    if (l == 1) return splat<V>(0.0);
    const V second = load<V>(x + 1);
    V peak = max_skipping_nan(load<V>(x), second);
    V drawdown = (second - peak) / peak;
    for (std::size_t k = 2; k < l; ++k) {
      const V xk = load<V>(x + k);
      peak = max_skipping_nan(peak, xk);
      drawdown = min_skipping_nan(drawdown, (xk - peak) / peak);
    }
    return drawdown;
  }
};

}  // namespace kvq::metrics::detail
