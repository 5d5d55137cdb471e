/*
 * Builds each error from a kind and its text in one place. Three of the texts carry details of the
 * failure, the others are constant. Equality compares kind and message, so two errors of one kind
 * with different details are unequal.
 */
#include "kvq/metrics/metrics_error.hpp"

#include <fmt/format.h>

namespace kvq::metrics {

// resample_timeseries returns this for a zero period as well as a negative one.
MetricsError MetricsError::invalid_negative_sampling() {
  return {Kind::InvalidNegativeSampling, "Invalid negative sampling"};
}

MetricsError MetricsError::length_integrity(std::size_t values, std::size_t timestamps) {
  return {Kind::LengthIntegrity,
          fmt::format("Length integrity failed, values: {}, timestamps: {}", values, timestamps)};
}

MetricsError MetricsError::timestamps_not_increasing() {
  return {Kind::TimestampsNotIncreasing, "Timestamps should be in increasing order"};
}

MetricsError MetricsError::cheating_sampling(std::string_view declared, std::string_view computed) {
  return {Kind::CheatingSampling,
          fmt::format("Cheating sampling in timeseries; described as {} but computed as {}", declared, computed)};
}

MetricsError MetricsError::incompatible_sampling() { return {Kind::IncompatibleSampling, "Incompatible sampling"}; }

MetricsError MetricsError::window_not_multiple_of_sampling() {
  return {Kind::WindowNotMultipleOfSampling, "rolling window duration must be an exact number of sampling period"};
}

MetricsError MetricsError::sampling_too_short() {
  return {Kind::SamplingTooShort, "sampling period must be at least one millisecond"};
}

MetricsError MetricsError::negative_window() {
  return {Kind::NegativeWindow, "rolling window duration must not be negative"};
}

// The number is the signed 32-bit maximum that resample_timeseries tests against, so a new limit
// there needs a new text here.
MetricsError MetricsError::too_many_buckets() {
  return {Kind::TooManyBuckets, "resampling would produce more than 2147483647 points"};
}

// resample_timeseries returns this when no point is left for a bucket date; an empty series is
// handled earlier there.
MetricsError MetricsError::should_not_be_empty() { return {Kind::ShouldNotBeEmpty, "Should not be empty"}; }

MetricsError MetricsError::unknown_blockchain(std::string_view text) {
  return {Kind::UnknownBlockchain, fmt::format("Cannot convert string '{}' into Blockchain id", text)};
}

}  // namespace kvq::metrics
