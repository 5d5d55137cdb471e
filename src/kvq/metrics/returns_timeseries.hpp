#pragma once
// A series that already holds simple returns: read as returns it lends itself,
// so the metrics never convert it a second time.
#include <utility>

#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::metrics {

class ReturnsTimeseries final : public ReturnsView {
 public:
  explicit ReturnsTimeseries(SingleTimeseries returns) : series_(std::move(returns)) {}

  const SingleTimeseries& series() const { return series_; }

  std::size_t len() const override { return series_.len(); }
  std::span<const Instant> timestamps() const override { return series_.timestamps(); }
  std::expected<void, MetricsError> check_integrity() const override { return series_.check_integrity(); }
  std::expected<void, MetricsError> check_sampling(Duration sampling) const override {
    return series_.check_sampling(sampling);
  }
  std::expected<LentOrOwnedSeries, MetricsError> returns() const override { return LentOrOwnedSeries::lent(series_); }

 private:
  SingleTimeseries series_;
};

}  // namespace kvq::metrics
