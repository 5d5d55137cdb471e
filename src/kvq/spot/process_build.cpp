/*
 * Makes a process from three plain numbers, or says why it cannot. build_process refuses negatives
 * for the two seeded kinds and hands them a generator, while an OU process leaves early with
 * neither. calibrated_wgn_params supplies numbers of the same shape by running a flat series
 * through the metrics code, whose failures come back wrapped as MetricsError.
 */
#include "kvq/spot/process_build.hpp"

#include <chrono>

#include "kvq/metrics/financial_metrics.hpp"
#include "kvq/metrics/single_timeseries.hpp"

namespace kvq::spot {

std::string ProcessBuildError::to_string() const {
  switch (kind_) {
    case Kind::InitializationError: return "InitializationError: " + detail_;
    case Kind::CalibrationError: return "CalibrationError: " + detail_;
    case Kind::MetricsError: break;
  }
  return "MetricsError: " + detail_;
}

std::expected<StochasticProcess, ProcessBuildError> build_process(ProcessKind kind, core::TokenSymbolPair pair,
                                                                  ProcessParams params, std::int64_t start_timestamp) {
  const auto [s0, mean, vol] = params;
  switch (kind) {
    case ProcessKind::Wgn:
    case ProcessKind::Gbm:
      // A comparison with NaN is false, so an absent number gets through, as does 0; -0.1 in any
      // of the three is refused.
      if (s0 < 0.0 || mean < 0.0 || vol < 0.0) return std::unexpected(ProcessBuildError::negative_values());
      break;
    case ProcessKind::OU: return StochasticProcess(OUProcess{{std::move(pair), s0, mean, vol}, start_timestamp});
  }
  // The seed is a constant, so each white-noise or Brownian process built here starts from the
  // same generator state, whatever its pair.
  const Pcg64 rng = Pcg64::from_seed(WGNProcess::kSeed);
  if (kind == ProcessKind::Wgn)
    return StochasticProcess(WGNProcess{rng, {std::move(pair), s0, mean, vol}, start_timestamp});
  return StochasticProcess(GBMProcess{rng, {std::move(pair), s0, mean, vol}, start_timestamp});
}

std::expected<ProcessParams, ProcessBuildError> calibrated_wgn_params() {
  using std::chrono::seconds;
  constexpr double kLevel = 5.0;
  constexpr seconds kDay{86'400};
  // 2015-07-30 15:26:13 UTC, the first block's time.
  const metrics::Instant first{seconds{1'438'269'973}};
  std::vector<metrics::Instant> times{first, first + kDay, first + 2 * kDay};
  // Taken before the next line moves times away.
  auto sampling = metrics::SingleTimeseries::computed_sampling(times);
  auto series = metrics::SingleTimeseries::create(std::move(times), {kLevel, kLevel, kLevel}, sampling);
  if (!series) return std::unexpected(ProcessBuildError::metrics(series.error()));
  // A window of three days less one sampling step.
  auto vol = metrics::rolling_volatility(*series, kDay, 3 * kDay - kDay);
  if (!vol) return std::unexpected(ProcessBuildError::metrics(vol.error()));
  // front() on an empty vector is undefined, so an empty result has to leave first.
  if (vol->value_data().empty()) return std::unexpected(ProcessBuildError::no_volatility());
  return ProcessParams{kLevel, kLevel, vol->value_data().front()};
}

}  // namespace kvq::spot
