#include "kvq/engine/builder/common_warnings.hpp"

#include <fmt/format.h>

#include <string_view>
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

}  // namespace

bool period_is_empty(const sim::SimulationTime& time) { return time.stop_block && *time.stop_block < time.start_block; }

void warn_common_settings(const config::ConfigVersion& config, const sim::SimulationTime& time,
                          DocumentWarnings& warnings) {
  if (period_is_empty(time)) warn_empty_period(config.common, warnings);
  const auto& interval = config.common.params().block_step_metrics;
  if (interval && interval->value == 0)
    warnings.add("common.block_step_metrics",
                 "expected a number of blocks from 1 between two observations: 0 observes nothing, so the run gives "
                 "no series ({})");
}

}  // namespace kvq::engine
