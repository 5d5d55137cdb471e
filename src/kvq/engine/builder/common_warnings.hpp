#pragma once
// What the common section asks that the run does otherwise than a user likely meant,
// though it is a run as written: a simulation whose end lies before its start runs no
// block, and `block_step_metrics: 0` observes nothing; either gives no series at all
// (`{}`), which is also the sign of an ended run, so neither shows for what it is.
#include "kvq/config/config_file.hpp"
#include "kvq/engine/builder/document_warnings.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

// Whether the period holds no block: its last block lies before its first.
bool period_is_empty(const sim::SimulationTime& time);

// Whether the whole period, written by timestamps, lies before the chain's first block:
// it then runs on block 0 alone.
bool period_before_first_block(const config::CommonConfig& common, const sim::SimulationTime& time);

// A warning at the period's end ("common.timestamp_end" or "common.block_number_end")
// when the period is empty, one at "common.timestamp_start" when the period starts
// before the chain's first block (it is then taken from block 0), and one at
// "common.block_step_metrics" when it is 0 or longer than the period (one point).
void warn_common_settings(const config::ConfigVersion& config, const sim::SimulationTime& time,
                          DocumentWarnings& warnings);

}  // namespace kvq::engine
