#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/rolling_steps.hpp"
#include "kvq/metrics/rolling_window.hpp"

namespace kvq::metrics {

std::expected<SingleTimeseries, MetricsError> rolling_sharpe_ratio(const ReturnsView& view,
                                                                   Duration sampling, Duration window,
                                                                   double risk_free_rate) {
  if (auto ok = detail::check_view(view, sampling); !ok) return std::unexpected(ok.error());
  auto returns = view.returns();
  if (!returns) return std::unexpected(returns.error());
  auto prepared = prepare_rolling_window(**returns, sampling, window);
  if (!prepared) return std::unexpected(prepared.error());
  if (prepared->length == 0) return std::move(prepared->output);
  const std::size_t l = prepared->length;

  // The returns are the view's own, so annualising them again would only repeat the work.
  auto annualized = detail::annualized_over_returns(**returns, sampling, window);
  if (!annualized) return std::unexpected(annualized.error());

  const auto windows = (*returns)->rolling_windows(l);
  const auto yearly = annualized->value_data();
  const std::size_t count = std::min<std::size_t>(windows.size(), yearly.size());
  const double root_years = std::sqrt(years_of(window));
  SingleTimeseries& out = prepared->output;
  for (std::size_t i = 0; i < count; ++i) {
    const auto w = windows[i];
    const double value = l < 2 ? std::numeric_limits<double>::quiet_NaN()
                               : (yearly[i] - risk_free_rate) /
                                     (detail::sample_deviation(w.values) / root_years);
    out.push(w.timestamps.back(), value);
  }
  return std::move(out);
}

}  // namespace kvq::metrics
