#pragma once
// A series of (UTC instant, double) points with strictly increasing instants and
// an optional declared sampling that, when present, equals the spacing of the
// instants. Every constructor establishes these invariants.
#include <algorithm>
#include <cstddef>
#include <expected>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/metrics/timeseries_view.hpp"

namespace kvq::metrics {

// One rolling window: equally long runs of instants and values.
struct SeriesWindow {
  std::span<const Instant> timestamps;
  std::span<const double> values;
};

// The last `n` elements of `slice`; asking for more than it holds is a broken
// invariant of the caller.
template <typename T>
std::span<const T> fit_to_end(std::span<const T> slice, std::size_t n) {
  if (slice.size() < n) panic("assertion failed: slice.len() >= expected_len");
  return slice.subspan(slice.size() - n);
}

class SingleTimeseries final : public ReturnsAndValuesView {
 public:
  // Validates the sampling (strictly positive when declared) and the integrity.
  static std::expected<SingleTimeseries, MetricsError> create(std::vector<Instant> timestamps,
                                                              std::vector<double> values,
                                                              std::optional<Duration> sampling);
  // An empty series with room for `n` points, to be filled with push.
  static std::expected<SingleTimeseries, MetricsError> with_capacity(std::optional<Duration> sampling, std::size_t n);

  // The common spacing of the instants; none for fewer than two or uneven spacing.
  static std::optional<Duration> computed_sampling(std::span<const Instant> timestamps);

  const std::optional<Duration>& sampling() const { return sampling_; }
  std::span<const double> value_data() const { return values_; }

  // Appends a point; with a declared sampling it must follow the last point by
  // exactly that sampling (the caller guarantees it).
  void push(Instant timestamp, double value);

  // The (instant, value) pairs in order.
  auto iter() const {
    const std::size_t n = std::min(timestamps_.size(), values_.size());
    return std::views::iota(std::size_t{0}, n) | std::views::transform([this](std::size_t i) {
             return std::pair<Instant, double>{timestamps_[i], values_[i]};
           });
  }

  // Every run of `n` consecutive points, from the first point on.
  auto rolling_windows(std::size_t n) const {
    if (n == 0) panic("window size must be non-zero");
    const std::size_t available = std::min(timestamps_.size(), values_.size());
    const std::size_t count = available >= n ? available - n + 1 : 0;
    return std::views::iota(std::size_t{0}, count) | std::views::transform([this, n](std::size_t i) {
             return SeriesWindow{std::span<const Instant>(timestamps_).subspan(i, n),
                                 std::span<const double>(values_).subspan(i, n)};
           });
  }

  std::size_t len() const override { return values_.size(); }
  std::span<const Instant> timestamps() const override { return timestamps_; }
  std::expected<void, MetricsError> check_integrity() const override;
  std::expected<void, MetricsError> check_sampling(Duration sampling) const override;
  std::expected<LentOrOwnedSeries, MetricsError> returns() const override;
  SingleTimeseries values() const override { return *this; }

 private:
  SingleTimeseries(std::vector<Instant> timestamps, std::vector<double> values, std::optional<Duration> sampling)
      : sampling_(sampling), timestamps_(std::move(timestamps)), values_(std::move(values)) {}

  std::optional<Duration> sampling_;
  std::vector<Instant> timestamps_;
  std::vector<double> values_;
};

// A series either lent by a view or built for the caller.
class LentOrOwnedSeries {
 public:
  static LentOrOwnedSeries lent(const SingleTimeseries& series) { return LentOrOwnedSeries(&series); }
  static LentOrOwnedSeries owned(SingleTimeseries series) { return LentOrOwnedSeries(std::move(series)); }

  const SingleTimeseries& get() const { return owned_ ? *owned_ : *lent_; }
  const SingleTimeseries& operator*() const { return get(); }
  const SingleTimeseries* operator->() const { return &get(); }

 private:
  explicit LentOrOwnedSeries(const SingleTimeseries* lent) : lent_(lent) {}
  explicit LentOrOwnedSeries(SingleTimeseries owned) : owned_(std::move(owned)) {}

  const SingleTimeseries* lent_ = nullptr;
  std::optional<SingleTimeseries> owned_;
};

}  // namespace kvq::metrics
