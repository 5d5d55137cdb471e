/*
 * Runs an agent's schedule of block-timed events, turning due ones into transaction requests. The
 * event list is kept sorted with the latest block first, so whatever is due at a block is a tail
 * that binary search finds and one erase removes. A call to next evaluates the conditions of that
 * tail, then drops or reschedules its events, then reports the next block to wake at. Conditions
 * are set up by initialize, which also records the fields each event reads so that
 * required_observables can ask for them beforehand.
 */
#include "kvq/engine/agent.hpp"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "kvq/engine/agent_codec.hpp"
#include "kvq/engine/lang_error_report.hpp"
#include "kvq/engine/observer_outputs.hpp"
#include "kvq/engine/shared_state.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/serial/json.hpp"

namespace kvq::engine {

namespace {

constexpr std::uint64_t kLastBlock = std::numeric_limits<std::uint64_t>::max();

// The first due event: events due at `block` form the tail from here.
template <class It>
It first_due(It begin, It end, std::uint64_t block) {
  // Binary search is valid only while the list is in descending block order; an unsorted list
  // would give a wrong split.
  return std::partition_point(begin, end, [block](const AgentEvent& e) { return e.execute_at > block; });
}

// Puts `event` after every event that does not stand after it, as a stable sort of
// the list with the event appended would.
void insert_in_schedule(std::vector<AgentEvent>& events, AgentEvent event) {
  auto at = std::upper_bound(events.begin(), events.end(), event, schedule_before);
  events.insert(at, std::move(event));
}

}  // namespace

bool schedule_before(const AgentEvent& a, const AgentEvent& b) noexcept {
  // The later block sorts first; events of one block go by ascending name, which is also the order
  // they fire in.
  if (a.execute_at != b.execute_at) return a.execute_at > b.execute_at;
  return a.name.as_str() < b.name.as_str();
}

std::uint64_t next_occurrence(std::uint64_t execute_at, std::uint64_t repeat) noexcept {
  // Comparing against the room left avoids wrapping: with execute_at 100 and repeat 50 the result
  // is 150, while a repeat larger than kLastBlock - 100 gives kLastBlock.
  return repeat > kLastBlock - execute_at ? kLastBlock : execute_at + repeat;
}

void prepare_schedule(std::vector<AgentEvent>& events, std::uint64_t start) {
  std::stable_sort(events.begin(), events.end(), schedule_before);
  // Events before the start are the tail below `start`, i.e. due at start - 1.
  if (start == 0) return;
  const auto late = first_due(events.begin(), events.end(), start - 1);
  std::vector<AgentEvent> moved;
  for (auto it = late; it != events.end(); ++it) {
    // A late event without a usable period is dropped by the erase below; skipping zero here also
    // keeps the division below defined.
    if (!it->repeat || *it->repeat == 0) continue;
    const std::uint64_t repeat = *it->repeat;
    // The whole periods that reach the start, rounded up; the sum saturates.
    const std::uint64_t gap = start - it->execute_at;
    // For execute_at 10, repeat 7 and start 25, the gap is 15, so periods is 2 + 1 = 3 and the
    // event moves to block 31.
    const std::uint64_t periods = gap / repeat + (gap % repeat != 0 ? 1 : 0);
    const auto target = static_cast<unsigned __int128>(it->execute_at) +
                        static_cast<unsigned __int128>(periods) * static_cast<unsigned __int128>(repeat);
    it->execute_at = target > kLastBlock ? kLastBlock : static_cast<std::uint64_t>(target);
    moved.push_back(std::move(*it));
  }
  // The late tail goes before anything is reinserted, because inserting may invalidate the
  // iterator and needs a sorted list.
  events.erase(late, events.end());
  for (auto& event : moved) insert_in_schedule(events, std::move(event));
}

Agent::Agent(core::Identifier agent_name, core::EthAddr address, std::vector<core::TokenSymbol> wallet_tokens,
             std::vector<AgentEvent> schedule)
    : name(std::move(agent_name)), wallet(address), tokens(std::move(wallet_tokens)), events(std::move(schedule)) {}

sim::NextBlock Agent::next_block_after(std::uint64_t block) const {
  const auto due = first_due(events.begin(), events.end(), block);
  // Everything is due or the list is empty, so no later block is left to wake for.
  if (due == events.begin()) return std::nullopt;
  return std::prev(due)->execute_at;
}

std::span<const AgentEvent> Agent::due_events(std::uint64_t block) const {
  const auto due = first_due(events.begin(), events.end(), block);
  return {due, events.end()};
}

sim::Result<std::vector<sim::TxRequest>> Agent::fire_due(const sim::ClockReading& clock,
                                                         const lang::SealedParameters& parameters,
                                                         const ObserverOutputs& metrics) const {
  std::vector<sim::TxRequest> requests;
  const lang::EvalContext context(clock.time(), metrics.observed_block, parameters.registry(), metrics.history);
  for (const AgentEvent& event : due_events(clock.block())) {
    for (const AgentAction& action : event.actions) {
      if (action.condition) {
        auto holds = action.condition->evaluate(parameters, context);
        // The first condition that fails to evaluate abandons the whole batch, including requests
        // already collected.
        if (!holds) return std::unexpected(lang_error_report(holds.error()));
        if (!*holds) continue;
      }
      requests.push_back(action.request);
    }
  }
  return requests;
}

void Agent::consume_due(std::uint64_t block, bool failed) {
  const auto due = first_due(events.begin(), events.end(), block);
  std::vector<AgentEvent> again;
  // After a failure the due events are erased without being rescheduled, repeating ones included.
  if (!failed) {
    for (auto it = due; it != events.end(); ++it) {
      if (!it->repeat) continue;
      it->execute_at = next_occurrence(it->execute_at, *it->repeat);
      again.push_back(std::move(*it));
    }
  }
  events.erase(due, events.end());
  for (auto& event : again) insert_in_schedule(events, std::move(event));
}

std::string Agent::debug_text() const {
  auto json = serial::write_json(write_body({}), serial::JsonStyle::Compact);
  return "Agent " + json.value_or(std::string("{}"));
}

sim::Result<std::optional<sim::GeneratorBatch>> Agent::next(const sim::ClockReading& clock, SharedState& state,
                                                            const ObserverOutputs& metrics) {
  auto requests = fire_due(clock, state.parameters, metrics);
  // Consuming comes before the error return, so a failed batch is not retried, and before
  // next_block_after, so rescheduled events count towards the next wake-up.
  consume_due(clock.block(), !requests.has_value());
  if (!requests) return std::unexpected(std::move(requests.error()));
  return sim::GeneratorBatch{std::move(*requests), next_block_after(clock.block())};
}

serial::Value Agent::write_body(const serial::WriteContext& w) const { return serial::Codec<Agent>::write(*this, w); }

sim::Result<void> Agent::initialize(const lang::SealedParameters& parameters) {
  for (AgentEvent& event : events) {
    fields::FieldSet read;
    for (AgentAction& action : event.actions) {
      if (!action.condition) continue;
      if (auto done = action.condition->init(parameters); !done)
        return std::unexpected(lang_error_report(done.error()));
      for (const lang::RequiredMetric& metric : action.condition->initialized()->fields) read.insert(metric.field);
    }
    // Replaces the earlier list, so initializing again does not pile up fields.
    event.expected_data.assign(read.begin(), read.end());
  }
  return {};
}

sim::Result<sim::NextBlock> Agent::required_observables(const lang::SealedParameters&, const sim::ClockReading& clock,
                                                        fields::FieldSet& required) {
  // Adds to the caller's set without clearing it, and leaves the schedule untouched for the later
  // call to next.
  for (const AgentEvent& event : due_events(clock.block()))
    for (const fields::SimulationField& field : event.expected_data) required.insert(field);
  return next_block_after(clock.block());
}

}  // namespace kvq::engine
