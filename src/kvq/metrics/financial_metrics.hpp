#pragma once
// Financial metrics over rolling windows of a regularly sampled series. Each
// returns one point per window, stamped with the instant of the window's last
// point, with the given sampling. Undefined results are NaN or infinite values,
// not errors. The summation and product orders are fixed (from 0.0 and 1.0, in
// index order, each window from its own points) so results are reproducible to
// the last bit.
#include <expected>

#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics {

// Compounded return of each window of returns, annualised over the window.
std::expected<SingleTimeseries, MetricsError> annualized_return(const ReturnsView& view, Duration sampling,
                                                                Duration window);

// Sample standard deviation of each window of returns over the square root of
// the window in years.
std::expected<SingleTimeseries, MetricsError> rolling_volatility(const ReturnsView& view, Duration sampling,
                                                                 Duration window);

// (annualised return - risk_free_rate) / volatility.
std::expected<SingleTimeseries, MetricsError> rolling_sharpe_ratio(const ReturnsView& view, Duration sampling,
                                                                   Duration window, double risk_free_rate);

// (annualised return - risk_free_rate) / the sample deviation of the window's
// negative returns around their own mean, annualised like the volatility.
std::expected<SingleTimeseries, MetricsError> rolling_sortino_ratio(const ReturnsView& view, Duration sampling,
                                                                    Duration window, double risk_free_rate);

// The largest fall from the running peak of each window of values, as a
// non-positive fraction of the peak.
std::expected<SingleTimeseries, MetricsError> rolling_max_drawdown(const ValuesView& view, Duration sampling,
                                                                   Duration window);

// (annualised return - risk_free_rate) / -(maximum drawdown over the values
// that end at the same instant).
std::expected<SingleTimeseries, MetricsError> rolling_calmar_ratio(const ReturnsAndValuesView& view, Duration sampling,
                                                                   Duration window, double risk_free_rate);

}  // namespace kvq::metrics
