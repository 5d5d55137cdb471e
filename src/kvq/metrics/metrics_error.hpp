#pragma once
// The error value of the time-series tools and financial metrics: a fixed
// message text, passed to callers unchanged. The kind names the failure so
// callers can react to it without matching texts.
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace kvq::metrics {

class MetricsError {
 public:
  enum class Kind {
    InvalidNegativeSampling,
    LengthIntegrity,
    TimestampsNotIncreasing,
    CheatingSampling,
    IncompatibleSampling,
    WindowNotMultipleOfSampling,
    SamplingTooShort,
    NegativeWindow,
    TooManyBuckets,
    ShouldNotBeEmpty,
    UnknownBlockchain,
  };

  static MetricsError invalid_negative_sampling();
  static MetricsError length_integrity(std::size_t values, std::size_t timestamps);
  static MetricsError timestamps_not_increasing();
  static MetricsError cheating_sampling(std::string_view declared, std::string_view computed);
  static MetricsError incompatible_sampling();
  static MetricsError window_not_multiple_of_sampling();
  static MetricsError sampling_too_short();
  static MetricsError negative_window();
  static MetricsError too_many_buckets();
  static MetricsError should_not_be_empty();
  static MetricsError unknown_blockchain(std::string_view text);

  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const MetricsError&, const MetricsError&) = default;

 private:
  MetricsError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

}  // namespace kvq::metrics
