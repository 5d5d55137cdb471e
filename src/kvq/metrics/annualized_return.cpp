#include "kvq/base/try.hpp"
#include "kvq/metrics/detail/rolling_steps.hpp"
#include "kvq/metrics/detail/rolling_window.hpp"
#include "kvq/metrics/financial_metrics.hpp"

namespace kvq::metrics {

namespace detail {

std::expected<SingleTimeseries, MetricsError> annualized_over_returns(const SingleTimeseries& returns,
                                                                      Duration sampling, Duration window) {
  auto prepared = KVQ_TRY(prepare_rolling_window(returns, sampling, window));
  if (prepared.length == 0) return std::move(prepared.output);
  const std::size_t l = prepared.length;

  // A series without a declared sampling reaches here unchecked; its windows
  // must still end one sampling apart to form a sampled result.
  const auto stamps = returns.timestamps();
  for (std::size_t i = l; i < stamps.size(); ++i) {
    if (stamps[i] - stamps[i - 1] != sampling) return std::unexpected(MetricsError::incompatible_sampling());
  }

  push_rolling(prepared.output, returns, l, {WindowStatistic::Kind::annualized_return, 1.0 / years_of(window)});
  return std::move(prepared.output);
}

}  // namespace detail

std::expected<SingleTimeseries, MetricsError> annualized_return(const ReturnsView& view, Duration sampling,
                                                                Duration window) {
  return detail::annualized_over_returns(*KVQ_TRY(view.returns()), sampling, window);
}

}  // namespace kvq::metrics
