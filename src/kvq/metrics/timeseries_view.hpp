#pragma once
// The views through which the financial metrics read a series: as values, as
// returns, or both. A series that already holds returns lends itself instead of
// being converted again.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>

#include "kvq/metrics/metrics_error.hpp"
#include "kvq/metrics/time.hpp"

namespace kvq::metrics {

class SingleTimeseries;
class LentOrOwnedSeries;

class TimeseriesView {
 public:
  virtual ~TimeseriesView() = default;

  virtual std::size_t len() const = 0;
  bool is_empty() const { return len() == 0; }
  virtual std::span<const Instant> timestamps() const = 0;
  virtual std::expected<void, MetricsError> check_integrity() const = 0;
  // Passes only when the series declares exactly this sampling.
  virtual std::expected<void, MetricsError> check_sampling(Duration sampling) const = 0;
};

class ReturnsView : public virtual TimeseriesView {
 public:
  // The simple returns of the series, lent when the series already holds them.
  virtual std::expected<LentOrOwnedSeries, MetricsError> returns() const = 0;
};

class ValuesView : public virtual TimeseriesView {
 public:
  // A copy of the value series.
  virtual SingleTimeseries values() const = 0;
};

// A view that reads as both returns and values (the Calmar ratio needs both).
class ReturnsAndValuesView : public ReturnsView, public ValuesView {};

}  // namespace kvq::metrics
