#include "kvq/engine/builder/common_warnings.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kvq::engine {
namespace {

constexpr std::string_view kNoSeries = "so the run processes no block and gives no series ({})";

// The end as written, and what it is expected to be.
void warn_empty_period(const config::CommonConfig& common, DocumentWarnings& warnings) {
  if (const auto* span = std::get_if<config::BlockNumberSpan>(&common.form)) {
    warnings.add("common.block_number_end",
                 fmt::format("expected a block at or after block_number_start {}: {} is before it, {}",
                             span->block_number_start.value, span->block_number_end.value, kNoSeries));
    return;
  }
  // Both ends fall to the block at or before them, so only an end written before the
  // start leaves the period empty.
  const auto& span = std::get<config::TimestampSpan>(common.form);
  warnings.add("common.timestamp_end",
               fmt::format("expected an instant at or after timestamp_start {}: {} is before it, {}",
                           span.timestamp_start.seconds(), span.timestamp_end.seconds(), kNoSeries));
}

// Whether the period is written to start before the chain's first block (the genesis
// block of a simulation's clock): it then runs from block 0, dated after its start.
bool start_before_first_block(const config::CommonConfig& common, const sim::SimulationTime& time) {
  const auto* span = std::get_if<config::TimestampSpan>(&common.form);
  return span != nullptr && time.start_block == 0 && sim::UtcTime(span->timestamp_start.value) < time.timestamp_at(0);
}

// The start as written and the first block, and what the period becomes; an end before
// that block too leaves block 0 alone, which the events' own warnings would otherwise
// blame on them.
void warn_start_before_first_block(const config::CommonConfig& common, const sim::SimulationTime& time,
                                   DocumentWarnings& warnings) {
  if (!start_before_first_block(common, time)) return;
  const auto& span = std::get<config::TimestampSpan>(common.form);
  const sim::UtcTime first = time.timestamp_at(0);
  std::string message = fmt::format(
      "expected an instant at or after the chain's first block, block 0 at timestamp {} ({}): {} is before it, so "
      "the period is taken from block 0",
      std::chrono::floor<std::chrono::seconds>(first).time_since_epoch().count(), sim::to_rfc3339(first),
      span.timestamp_start.seconds());
  if (period_before_first_block(common, time))
    message +=
        fmt::format("; timestamp_end {} is before it too, so the period is block 0 alone and no event after it runs",
                    span.timestamp_end.seconds());
  warnings.add("common.timestamp_start", std::move(message));
}

// Observations fall on the period's first block and every `interval` blocks after it:
// one past the period's last block leaves the first alone, a series of one point.
void warn_interval_past_period(std::uint64_t interval, const sim::SimulationTime& time, DocumentWarnings& warnings) {
  if (!time.stop_block || *time.stop_block <= time.start_block) return;
  const std::uint64_t span = *time.stop_block - time.start_block;
  if (interval <= span) return;
  warnings.add("common.block_step_metrics",
               fmt::format("expected a number of blocks between two observations within the period's {} blocks "
                           "(block {} to block {}): {} observes the period's first block alone, so every series "
                           "holds one point ({} or fewer observes it more than once)",
                           span + 1, time.start_block, *time.stop_block, interval, span));
}

}  // namespace

bool period_before_first_block(const config::CommonConfig& common, const sim::SimulationTime& time) {
  return start_before_first_block(common, time) && time.stop_block == 0 &&
         sim::UtcTime(std::get<config::TimestampSpan>(common.form).timestamp_end.value) < time.timestamp_at(0);
}

bool period_is_empty(const sim::SimulationTime& time) { return time.stop_block && *time.stop_block < time.start_block; }

void warn_common_settings(const config::ConfigVersion& config, const sim::SimulationTime& time,
                          DocumentWarnings& warnings) {
  if (period_is_empty(time)) warn_empty_period(config.common, warnings);
  warn_start_before_first_block(config.common, time, warnings);
  const auto& interval = config.common.params().block_step_metrics;
  if (interval && interval->value == 0)
    warnings.add("common.block_step_metrics",
                 "expected a number of blocks from 1 between two observations: 0 observes nothing, so the run gives "
                 "no series ({})");
  if (interval) warn_interval_past_period(interval->value, time, warnings);
}

}  // namespace kvq::engine
