#pragma once
// Turning the numbers of one stochastic configuration entry into its process.
// The caller resolves the entry (and fetches the pair's pool information); this
// part checks the numbers, runs the fixed white-noise calibration and starts the
// process at the block before the simulation's first.
#include <cstdint>
#include <expected>
#include <string>

#include "kvq/core/token_symbol.hpp"
#include "kvq/metrics/metrics_error.hpp"
#include "kvq/spot/stochastic_process.hpp"

namespace kvq::spot {

// An entry's three numbers as floats: an absent decimal is NaN.
struct ProcessParams {
  double s0;
  double mean;  // the drift for Brownian motion
  double vol;
};

// Why a process could not be built: "InitializationError: negative values",
// "CalibrationError: no volatility computed" or "MetricsError: {the failure}".
class ProcessBuildError {
 public:
  enum class Kind : std::uint8_t { InitializationError, CalibrationError, MetricsError };

  static ProcessBuildError negative_values() { return {Kind::InitializationError, "negative values"}; }
  static ProcessBuildError no_volatility() { return {Kind::CalibrationError, "no volatility computed"}; }
  static ProcessBuildError metrics(const metrics::MetricsError& e) { return {Kind::MetricsError, e.message()}; }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string to_string() const;

  friend bool operator==(const ProcessBuildError&, const ProcessBuildError&) = default;

 private:
  ProcessBuildError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

// The process of kind `kind` for `pair`, started at Unix second `start_timestamp`.
// White noise and Brownian motion refuse a negative number (NaN passes).
std::expected<StochasticProcess, ProcessBuildError> build_process(ProcessKind kind, core::TokenSymbolPair pair,
                                                                  ProcessParams params, std::int64_t start_timestamp);

// The numbers of a white-noise entry given in its calibrated form: level and
// start 5.0, the volatility of a flat three-day daily series.
std::expected<ProcessParams, ProcessBuildError> calibrated_wgn_params();

}  // namespace kvq::spot
