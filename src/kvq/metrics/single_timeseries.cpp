/*
 * Checks the rules of a series where points come in and derives simple returns from it. The
 * factories check before they construct, push compares each new instant with the one before it,
 * and check_integrity repeats the whole check over the stored points. The conversion to returns
 * starts with that repeat, so it works on matched, increasing instants.
 */
#include "kvq/metrics/single_timeseries.hpp"

#include "kvq/base/try.hpp"

namespace kvq::metrics {

namespace {

std::expected<void, MetricsError> check_series(std::span<const Instant> timestamps, std::span<const double> values,
                                               const std::optional<Duration>& sampling) {
  if (timestamps.size() != values.size())
    return std::unexpected(MetricsError::length_integrity(values.size(), timestamps.size()));
  for (std::size_t i = 1; i < timestamps.size(); ++i) {
    if (!(timestamps[i - 1] < timestamps[i])) return std::unexpected(MetricsError::timestamps_not_increasing());
  }
  if (!sampling) return {};
  const auto computed = SingleTimeseries::computed_sampling(timestamps);
  // A missing computed sampling has two causes, told apart by size: a lone point agrees with every
  // declared sampling, while three unevenly spaced points agree with none.
  const bool agrees = computed ? *computed == *sampling : timestamps.size() < 2;
  if (!agrees)
    return std::unexpected(MetricsError::cheating_sampling(debug_sampling(sampling), debug_sampling(computed)));
  return {};
}

std::expected<void, MetricsError> check_declared_sampling(const std::optional<Duration>& sampling) {
  if (sampling && sampling->count() <= 0) return std::unexpected(MetricsError::invalid_negative_sampling());
  return {};
}

}  // namespace

std::expected<SingleTimeseries, MetricsError> SingleTimeseries::create(std::vector<Instant> timestamps,
                                                                       std::vector<double> values,
                                                                       std::optional<Duration> sampling) {
  KVQ_TRY(check_declared_sampling(sampling));
  KVQ_TRY(check_series(timestamps, values, sampling));
  return SingleTimeseries(std::move(timestamps), std::move(values), sampling);
}

std::expected<SingleTimeseries, MetricsError> SingleTimeseries::with_capacity(std::optional<Duration> sampling,
                                                                              std::size_t n) {
  KVQ_TRY(check_declared_sampling(sampling));
  SingleTimeseries series({}, {}, sampling);
  series.timestamps_.reserve(n);
  series.values_.reserve(n);
  return series;
}

std::optional<Duration> SingleTimeseries::computed_sampling(std::span<const Instant> timestamps) {
  if (timestamps.size() < 2) return std::nullopt;
  const Duration first = timestamps[1] - timestamps[0];
  // Every later gap is held against the first: instants at 0, 60 and 120 s give 60 s, but 0, 60
  // and 180 s give none.
  for (std::size_t i = 2; i < timestamps.size(); ++i) {
    if (timestamps[i] - timestamps[i - 1] != first) return std::nullopt;
  }
  return first;
}

// The first point may fall anywhere. After it, a declared sampling, already checked to be
// positive, also keeps the instants increasing.
void SingleTimeseries::push(Instant timestamp, double value) {
  if (sampling_ && !timestamps_.empty() && timestamp != timestamps_.back() + *sampling_)
    panic("pushed point does not follow the series' sampling");
  timestamps_.push_back(timestamp);
  values_.push_back(value);
}

std::expected<void, MetricsError> SingleTimeseries::check_integrity() const {
  return check_series(timestamps_, values_, sampling_);
}

std::expected<void, MetricsError> SingleTimeseries::check_sampling(Duration sampling) const {
  if (sampling_ != sampling) return std::unexpected(MetricsError::incompatible_sampling());
  return {};
}

std::expected<LentOrOwnedSeries, MetricsError> SingleTimeseries::returns() const {
  KVQ_TRY(check_integrity());
  // The empty case is split off because size() - 1 would wrap around to a huge unsigned count. A
  // single point gives an empty result.
  const std::size_t count = values_.empty() ? 0 : values_.size() - 1;
  std::vector<double> returns;
  returns.reserve(count);
  // Going from 100 to 110 gives about 0.1. A previous value of zero is not an error here: the
  // division yields infinity or NaN.
  for (std::size_t i = 1; i < values_.size(); ++i) returns.push_back(values_[i] / values_[i - 1] + (-1.0));
  // Taking the last instants dates each return at the later of its two points.
  const auto stamps = fit_to_end(std::span<const Instant>(timestamps_), count);
  // Dropping the first point keeps the instants increasing and evenly spaced.
  return LentOrOwnedSeries::owned(
      SingleTimeseries(std::vector<Instant>(stamps.begin(), stamps.end()), std::move(returns), sampling_));
}

}  // namespace kvq::metrics
