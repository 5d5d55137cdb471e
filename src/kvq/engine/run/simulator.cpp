#include "kvq/engine/run/simulator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/base/expects.hpp"
#include "kvq/base/interrupt.hpp"
#include "kvq/engine/run/run_step.hpp"
#include "kvq/engine/state/transaction_execution.hpp"
#include "kvq/sim/request_order.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {
namespace {

// The next block always lies after `block`: a wish for it or an earlier one would
// process the same block again, or go back in time. A processed block is never the
// largest block number (the run ends there), so the one after it exists.
sim::NextBlock after(sim::NextBlock wish, std::uint64_t block) {
  if (wish && *wish <= block) return block + 1;
  return wish;
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// A step's output is dated by the clock; a block it cannot date is an error, never
// a step shown at a stand-in time.
sim::Result<std::optional<StepObservations>> output(sim::Result<StepObservations> step,
                                                    const sim::SimulationTime& time) {
  if (!step) return std::unexpected(std::move(step.error()));
  auto at = time.try_timestamp_at(step->block);
  if (!at) return std::unexpected(std::move(at.error()));
  step->time = *at;
  return std::move(*step);
}

// Why `requests` are not in execution order (sim::order_requests), as a message;
// none when they are. Any NaN stands first or last: a non-finite order is written
// as null in JSON and reads back as a NaN whose sign no longer tells which end it
// belongs to.
std::optional<std::string> execution_order_fault(const std::vector<sim::TxRequest>& requests) {
  const std::size_t count = requests.size();
  std::size_t i = 0;
  while (i < count && std::isnan(requests[i].order)) ++i;
  for (; i + 1 < count; ++i) {
    const double before = requests[i].order;
    const double order = requests[i + 1].order;
    const bool after_last_nan = std::isnan(before) && !std::isnan(order);
    const bool descends =
        !std::isnan(before) && !std::isnan(order) && sim::total_order_key(order) < sim::total_order_key(before);
    if (after_last_nan || descends)
      return fmt::format(
          "`mem_pool` is out of execution order: its request {} of {} (`order` {}) follows one of `order` {}; "
          "owed requests run by ascending `order`",
          i + 2, count, order, before);
  }
  return std::nullopt;
}

// The observation steps still to come when the run goes on to its stop block, as far
// as the interval tells (an error may end it sooner), capped at what is worth
// reserving room for; 0 when unknown.
std::size_t observation_steps_left(const Simulator& s) {
  constexpr std::uint64_t kMaxReservedSteps = std::uint64_t{1} << 22;
  const sim::SimulationTime& time = s.time;
  const std::uint64_t interval = s.observe_all_interval;
  if (interval == 0 || !time.stop_block) return 0;
  const std::uint64_t start = time.start_block;
  const std::uint64_t stop = *time.stop_block;
  if (stop < start) return 0;
  const std::uint64_t from = std::max(s.current_block, start);
  // Observation blocks lie a whole number of intervals after the start block.
  const std::uint64_t first = (from - start) / interval + ((from - start) % interval != 0 ? 1 : 0);
  const std::uint64_t last = (stop - start) / interval;
  const std::uint64_t steps = (last >= first ? last - first + 1 : 0) + (s.owed_output ? 1 : 0);
  return static_cast<std::size_t>(std::min<std::uint64_t>(steps, kMaxReservedSteps));
}

}  // namespace

ObservationScope Simulator::observation_scope() {
  return ObservationScope{time, generators, observable_mapping, aggregations, shared_state, &observation_memo};
}

sim::Result<std::optional<StepObservations>> Simulator::observe_output(ObservationScope& scope, std::uint64_t block) {
  // Owed until made or failed: an interrupt (thrown, or raised by user code and
  // reported as an error) leaves it for the next call, which makes it first; any
  // other error is the step's outcome and the run moves on.
  owed_output = block;
  sim::Result<std::optional<StepObservations>> made;
  if (collect_all_observables) {
    made = output(engine::collect_all_observables(scope, block), time);
  } else {
    auto after_block =
        needs_after.at(generators, aggregations, shared_state.parameters, sim::ClockReading(time, block));
    made = after_block ? output(observe_required(scope, (*after_block)->grouped, block), time)
                       : std::unexpected(std::move(after_block.error()));
  }
  if (made || !interrupt_pending()) owed_output.reset();
  return made;
}

void Simulator::run_requests(std::uint64_t block) {
  // Owed until all have run: an exception (an interrupt, a panic) keeps the one it
  // stopped, undone, and those after it. Each runs where it lies in the pool, so
  // keeping it costs nothing while nothing stops it.
  owed_requests = block;
  const sim::ClockReading clock(time, block);
  std::vector<sim::TxRequest>& requests = mem_pool.tx;
  std::size_t done = 0;
  bool broken = false;
  try {
    // A failed request is already logged and undone; the block goes on without it,
    // keeping why it failed should it have been opening a labelled position, and
    // counting it against its action, as one that took nothing is.
    for (; done < requests.size(); ++done) {
      const sim::TxRequest& request = requests[done];
      FiringOutcome firing;
      firing.ran = execute_transaction(shared_state, request, clock, &broken, &firing.took_nothing);
      if (!firing.ran)
        shared_state.position_failures.record(shared_state.address_book, shared_state.protocols, request, block,
                                              firing.ran.error());
      if (firing.failed())
        shared_state.action_failures.failed(request, block, firing, shared_state.address_book, shared_state.protocols);
      else
        shared_state.action_failures.ran(request);
    }
  } catch (...) {
    if (broken) {
      // Run again on top of the writes an undo left, the stopped request would count
      // twice: nothing stays owed, and the simulator refuses from now on.
      broken_by = broken_simulator(std::current_exception());
      requests.clear();
      owed_requests.reset();
      throw;
    }
    requests.erase(requests.begin(), requests.begin() + static_cast<std::ptrdiff_t>(done));
    throw;
  }
  requests.clear();
  owed_requests.reset();
}

void Simulator::keep_step_owed(std::uint64_t block) {
  refuse_if_broken();
  KVQ_EXPECTS(!owed_output && !owed_requests && mem_pool.tx.empty() && is_observation_block(block));
  owed_output = block;
}

void Simulator::refuse_if_broken() const {
  if (broken_by) std::rethrow_exception(broken_by);
}

std::optional<std::string> Simulator::owed_block_fault(std::string_view field, std::uint64_t block) const {
  if (block < time.start_block)
    return fmt::format("`{}` names block {}, before the period's start block {}", field, block, time.start_block);
  if (time.stop_block && block > *time.stop_block)
    return fmt::format("`{}` names block {}, after the period's stop block {}", field, block, *time.stop_block);
  if (block >= current_block)
    return fmt::format("`{}` names block {}, not before `current_block` {}: only a processed block owes work", field,
                       block, current_block);
  if (const auto due = next_observation_block(block); due && *due < current_block)
    return fmt::format(
        "`{}` names block {}, but from it the run moves on to observation block {} at the latest, not to "
        "`current_block` {}: only the last processed block owes work",
        field, block, *due, current_block);
  return std::nullopt;
}

std::optional<std::string> Simulator::between_steps_fault() const {
  if (current_block < time.start_block)
    return fmt::format("`current_block` names block {}, before the period's start block {}", current_block,
                       time.start_block);
  // A period that ends before it starts keeps its run at the start block.
  if (const std::uint64_t end = std::max(time.start_block, time.end_block()); time.stop_block && current_block > end)
    return fmt::format("`current_block` names block {}, after block {} where the period's run ends (stop block {})",
                       current_block, end, *time.stop_block);
  const std::size_t requests = mem_pool.tx.size();
  if (owed_output && owed_requests)
    return fmt::format(
        "`owed_output` (block {}) and `owed_requests` (block {}) are both set: an output is owed only once its "
        "block's requests all ran",
        *owed_output, *owed_requests);
  if (owed_requests) {
    if (auto fault = owed_block_fault("owed_requests", *owed_requests)) return fault;
  }
  if (owed_output) {
    if (auto fault = owed_block_fault("owed_output", *owed_output)) return fault;
    if (!is_observation_block(*owed_output))
      return observe_all_interval == 0
                 ? fmt::format(
                       "`owed_output` names block {}, but `observe_all_interval` 0 makes no block an "
                       "observation block",
                       *owed_output)
                 : fmt::format(
                       "`owed_output` names block {}, not an observation block: one lies every {} blocks "
                       "from the start block {}",
                       *owed_output, observe_all_interval, time.start_block);
  }
  if (owed_requests && requests == 0)
    return fmt::format("`owed_requests` names block {} but `mem_pool` holds no request", *owed_requests);
  if (!owed_requests && requests > 0)
    return fmt::format(
        "`mem_pool` holds {} {} but `owed_requests` names no block: between steps the mem pool holds only the "
        "requests an interrupt left owed",
        requests, requests == 1 ? "request" : "requests");
  return execution_order_fault(mem_pool.tx);
}

bool Simulator::is_observation_block(std::uint64_t block) const {
  return observe_all_interval != 0 && distance(block, time.start_block) % observe_all_interval == 0;
}

std::optional<std::uint64_t> Simulator::next_observation_block(std::uint64_t block) const {
  if (observe_all_interval == 0) return std::nullopt;
  const std::uint64_t due = block + (observe_all_interval - distance(block, time.start_block) % observe_all_interval);
  // Past the largest block number nothing is due: the end of the period comes first.
  if (due <= block) return std::nullopt;
  return due;
}

sim::Result<std::optional<StepObservations>> Simulator::next() {
  refuse_if_broken();
  ObservationScope scope = observation_scope();
  if (owed_output) {
    throw_if_interrupted();
    return observe_output(scope, *owed_output);
  }
  if (owed_requests) {
    throw_if_interrupted();
    const std::uint64_t block = *owed_requests;
    run_requests(block);
    if (is_observation_block(block)) return observe_output(scope, block);
  }
  while (true) {
    // Before the end test too: an interrupt raised in a request of the last block
    // still stops the run rather than waiting for a later call.
    throw_if_interrupted();
    const std::uint64_t block = current_block;
    if (time.is_finished(block)) return std::nullopt;
    const sim::ClockReading clock(time, block);

    if (auto refreshed = shared_state.spot_oracle.refresh(time, block); !refreshed)
      return std::unexpected(std::move(refreshed.error()));

    auto before = needs_before.at(generators, aggregations, shared_state.parameters, clock);
    if (!before) return std::unexpected(std::move(before.error()));
    const Requirements& required = (*before)->requirements;
    auto observed = observe_required(scope, (*before)->grouped, observed_block_before(block));
    if (!observed) return std::unexpected(std::move(observed.error()));

    record_observations(outputs, *observed, required.windows, time, shared_state.parameters.registry());
    observation_memo.give_back(std::move(observed->observables));
    auto wish = fill(mem_pool, generators, clock, shared_state, outputs);
    if (!wish) return std::unexpected(std::move(wish.error()));

    // The next block is settled before the requests run: requests an interrupt
    // leaves owed belong to a block the run has moved past.
    const sim::NextBlock next_block =
        sim::min_optional_block(sim::min_optional_block(required.next_block, *wish), next_observation_block(block));
    current_block = sim::cap_next_block(after(next_block, block), time);
    run_requests(block);
    if (is_observation_block(block)) return observe_output(scope, block);
  }
}

sim::Result<MetricSeries> Simulator::collect_metric_series() {
  MetricSeries series;
  series.expect_steps(observation_steps_left(*this));
  while (true) {
    auto step = next();
    if (!step) return std::unexpected(std::move(step.error()));
    std::optional<StepObservations>& made = *step;
    if (!made.has_value()) return series;
    series.append(*made);
    observation_memo.give_back(std::move(made->observables));
  }
}

Simulator clone(const Simulator& simulator) {
  simulator.refuse_if_broken();
  Simulator copy{.observe_all_interval = simulator.observe_all_interval,
                 .collect_all_observables = simulator.collect_all_observables,
                 .time = simulator.time,
                 .mem_pool = simulator.mem_pool,
                 .observable_mapping = simulator.observable_mapping,
                 .shared_state = engine::clone(simulator.shared_state),
                 .current_block = simulator.current_block,
                 .aggregations = simulator.aggregations,
                 .outputs = simulator.outputs,
                 .owed_output = simulator.owed_output,
                 .owed_requests = simulator.owed_requests};
  copy.generators.reserve(simulator.generators.size());
  for (const sim::TxGeneratorPtr& generator : simulator.generators) copy.generators.push_back(generator->clone());
  return copy;
}

}  // namespace kvq::engine
