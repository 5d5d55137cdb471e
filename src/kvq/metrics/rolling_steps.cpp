#include "kvq/metrics/rolling_steps.hpp"

#include <cmath>

namespace kvq::metrics::detail {

std::expected<void, MetricsError> check_view(const TimeseriesView& view, Duration sampling) {
  if (auto ok = view.check_integrity(); !ok) return ok;
  return view.check_sampling(sampling);
}

double sample_deviation(std::span<const double> xs) {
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

std::expected<ReturnWindows, MetricsError> prepare_return_windows(const ReturnsView& view, Duration sampling,
                                                                  Duration window) {
  if (auto ok = check_view(view, sampling); !ok) return std::unexpected(ok.error());
  auto returns = view.returns();
  if (!returns) return std::unexpected(returns.error());
  auto prepared = prepare_rolling_window(**returns, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  return ReturnWindows{std::move(*returns), std::move(*prepared)};
}

}  // namespace kvq::metrics::detail
