#include <cmath>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/rolling_steps.hpp"
#include "kvq/metrics/rolling_window.hpp"

namespace kvq::metrics {

namespace {

// max and min that ignore a NaN operand: a NaN on one side yields the other.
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

// The first value's own drawdown (0) never enters the minimum.
double window_drawdown(std::span<const double> xs) {
  if (xs.size() == 1) return 0.0;
  double peak = max_skipping_nan(xs[0], xs[1]);
  double drawdown = (xs[1] - peak) / peak;
  for (std::size_t k = 2; k < xs.size(); ++k) {
    peak = max_skipping_nan(peak, xs[k]);
    drawdown = min_skipping_nan(drawdown, (xs[k] - peak) / peak);
  }
  return drawdown;
}

}  // namespace

std::expected<SingleTimeseries, MetricsError> rolling_max_drawdown(const ValuesView& view,
                                                                   Duration sampling, Duration window) {
  if (auto ok = detail::check_view(view, sampling); !ok) return std::unexpected(ok.error());
  const SingleTimeseries values = view.values();
  auto prepared = prepare_rolling_window(values, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  if (prepared->length == 0) return std::move(prepared->output);

  SingleTimeseries& out = prepared->output;
  for (const auto& w : values.rolling_windows(prepared->length)) out.push(w.timestamps.back(), window_drawdown(w.values));
  return std::move(out);
}

}  // namespace kvq::metrics
