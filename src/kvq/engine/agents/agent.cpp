#include "kvq/engine/agents/agent.hpp"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

#include "kvq/engine/agents/agent_codec.hpp"
#include "kvq/engine/agents/missing_position_cause.hpp"
#include "kvq/engine/run/observer_outputs.hpp"
#include "kvq/engine/state/shared_state.hpp"
#include "kvq/engine/texts/lang_error_report.hpp"
#include "kvq/fields/observed_values.hpp"
#include "kvq/lang/eval_context.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/sim/simulation_time.hpp"

namespace kvq::engine {

namespace {

// The first due event: events due at `block` form the tail from here.
template <class It>
It first_due(It begin, It end, std::uint64_t block) {
  return std::partition_point(begin, end, [block](const AgentEvent& e) { return e.execute_at > block; });
}

// The block of the event standing before the due tail from `due`: the next one due.
template <class It>
sim::NextBlock block_before(It begin, It due) {
  if (due == begin) return std::nullopt;
  return std::prev(due)->execute_at;
}

// Moves each event from `tail` on in front of the first event before it that stands
// after it, in turn: the order a stable sort gives the sorted events before `tail`
// with the tail's appended. `placed` gets the places the moved events end up at, in
// their order.
void merge_tail(std::vector<AgentEvent>& events, std::vector<AgentEvent>::iterator tail,
                std::vector<std::size_t>& placed) {
  placed.clear();
  for (auto it = tail; it != events.end(); ++it) {
    const auto at = std::upper_bound(events.begin(), it, *it, schedule_before);
    const auto place = static_cast<std::size_t>(at - events.begin());
    // The events placed before stand between `at` and `it` when at or after `place`.
    for (std::size_t& earlier : placed) earlier += earlier >= place ? 1 : 0;
    placed.push_back(place);
    std::rotate(at, it, std::next(it));
  }
}

// Keeps the events from `tail` on that `advance` moves to a new block (in their
// order, at the end of the list), drops the others, and merges the kept ones back,
// their places into `placed`.
template <class Advance>
void reschedule_tail(std::vector<AgentEvent>& events, std::vector<AgentEvent>::iterator tail, Advance advance,
                     std::vector<std::size_t>& placed) {
  auto kept = tail;
  for (auto it = tail; it != events.end(); ++it) {
    const std::optional<std::uint64_t> block = advance(*it);
    if (!block) continue;
    it->execute_at = *block;
    if (it != kept) *kept = std::move(*it);
    ++kept;
  }
  events.erase(kept, events.end());
  merge_tail(events, tail, placed);
}

// The initialised condition of an action that reads a field over a window, whose
// windows the run keeps history for; none otherwise.
const std::shared_ptr<const lang::InitializedCondition>* windowed_condition(const AgentAction& action) {
  const auto* shared = action.condition ? action.condition->shared() : nullptr;
  if (shared == nullptr || *shared == nullptr ||
      std::ranges::none_of((*shared)->fields, [](const lang::RequiredMetric& metric) {
        return metric.kind == lang::RequiredMetric::Kind::Timeseries;
      }))
    return nullptr;
  return shared;
}

}  // namespace

bool schedule_before(const AgentEvent& a, const AgentEvent& b) noexcept {
  if (a.execute_at != b.execute_at) return a.execute_at > b.execute_at;
  return a.name.as_str() < b.name.as_str();
}

std::uint64_t next_occurrence(std::uint64_t execute_at, std::uint64_t repeat) noexcept {
  return repeat > sim::kLastBlock - execute_at ? sim::kLastBlock : execute_at + repeat;
}

void prepare_schedule(std::vector<AgentEvent>& events, std::uint64_t start) {
  std::stable_sort(events.begin(), events.end(), schedule_before);
  // Events before the start are those due at the block before it.
  if (start == 0) return;
  std::vector<std::size_t> placed;
  reschedule_tail(
      events, first_due(events.begin(), events.end(), start - 1),
      [start](const AgentEvent& e) -> std::optional<std::uint64_t> {
        if (!e.repeat || *e.repeat == 0) return std::nullopt;
        // The whole periods that reach the start, rounded up; the sum saturates.
        const std::uint64_t repeat = *e.repeat;
        const std::uint64_t gap = start - e.execute_at;
        const std::uint64_t periods = gap / repeat + (gap % repeat != 0 ? 1 : 0);
        const auto target =
            static_cast<unsigned __int128>(e.execute_at) + static_cast<unsigned __int128>(periods) * repeat;
        return target > sim::kLastBlock ? sim::kLastBlock : static_cast<std::uint64_t>(target);
      },
      placed);
}

Agent::Agent(core::Identifier agent_name, core::EthAddr address, std::vector<core::TokenSymbol> wallet_tokens,
             std::vector<AgentEvent> schedule)
    : name(std::move(agent_name)), wallet(address), tokens(std::move(wallet_tokens)), events(std::move(schedule)) {}

sim::NextBlock Agent::next_block_after(std::uint64_t block) const {
  return block_before(events.begin(), first_due(events.begin(), events.end(), block));
}

std::span<const AgentEvent> Agent::due_events(std::uint64_t block) const {
  const auto due = first_due(events.begin(), events.end(), block);
  return {due, events.end()};
}

sim::Result<void> Agent::fire_due(const sim::ClockReading& clock, const lang::SealedParameters& parameters,
                                  const ObserverOutputs& outputs, const PositionFailures& failures,
                                  std::vector<sim::TxRequest>& requests) const {
  const std::span<const AgentEvent> due = due_events(clock.block());
  if (due.empty()) return {};
  const lang::EvalContext context(clock.time(), outputs.observed_block, parameters.registry(), outputs.history);
  for (const AgentEvent& event : due) {
    for (const AgentAction& action : event.actions) {
      if (action.condition) {
        auto holds = action.condition->evaluate(parameters, context);
        if (!holds)
          return std::unexpected(lang_error_report(with_missing_position_cause(
              std::move(holds.error()), *action.condition, parameters.registry(), failures)));
        if (!*holds) continue;
      }
      requests.push_back(action.request);
    }
  }
  return {};
}

void Agent::consume_due(std::uint64_t block, bool failed) {
  handed_out_.block.reset();
  handed_out_.taken.clear();
  handed_out_.dropped.clear();
  const auto due = first_due(events.begin(), events.end(), block);
  if (due == events.end()) return;
  if (failed) {
    events.erase(due, events.end());
    return;
  }
  // Mostly one repeating event is due, and a period later it is still the next one
  // due: it moves on where it stands.
  if (std::next(due) == events.end() && due->repeat) {
    const std::uint64_t was_at = due->execute_at;
    due->execute_at = next_occurrence(was_at, *due->repeat);
    if (due == events.begin() || !schedule_before(*due, *std::prev(due))) {
      handed_out_.taken.push_back({was_at, static_cast<std::size_t>(due - events.begin())});
      handed_out_.block = block;
      return;
    }
    due->execute_at = was_at;
  }
  reschedule_tail(
      events, due,
      [this](AgentEvent& e) -> std::optional<std::uint64_t> {
        handed_out_.taken.push_back({e.execute_at, e.repeat ? 0 : HandedOut::kDropped});
        if (e.repeat) return next_occurrence(e.execute_at, *e.repeat);
        handed_out_.dropped.push_back(std::move(e));
        return std::nullopt;
      },
      handed_out_.placed);
  auto place = handed_out_.placed.begin();
  for (HandedOut::Taken& taken : handed_out_.taken)
    if (taken.place != HandedOut::kDropped) taken.place = *place++;
  handed_out_.block = block;
}

void Agent::take_back(std::uint64_t block, std::vector<sim::TxRequest> /*handed_out*/) {
  if (handed_out_.block != block) return;
  handed_out_.block.reset();
  // The events put back after their period leave their places; the others then stand
  // in their order, and the due events were their tail.
  std::vector<AgentEvent> put_back;
  std::vector<std::size_t> places;
  for (const HandedOut::Taken& taken : handed_out_.taken) {
    if (taken.place == HandedOut::kDropped) continue;
    put_back.push_back(std::move(events[taken.place]));
    places.push_back(taken.place);
  }
  std::ranges::sort(places, std::greater<>());
  for (const std::size_t place : places) events.erase(events.begin() + static_cast<std::ptrdiff_t>(place));
  auto next_put_back = put_back.begin();
  auto next_dropped = handed_out_.dropped.begin();
  for (const HandedOut::Taken& taken : handed_out_.taken) {
    AgentEvent& event = taken.place == HandedOut::kDropped ? *next_dropped++ : *next_put_back++;
    event.execute_at = taken.was_at;
    events.push_back(std::move(event));
  }
  handed_out_.taken.clear();
  handed_out_.dropped.clear();
}

std::string Agent::debug_text() const {
  auto json = serial::write_json(write_body({}), serial::JsonStyle::Compact);
  return "Agent " + json.value_or(std::string("{}"));
}

sim::Result<std::optional<sim::GeneratorBatch>> Agent::next(const sim::ClockReading& clock, SharedState& state,
                                                            const ObserverOutputs& outputs) {
  sim::GeneratorBatch batch;
  auto fired = fire_due(clock, state.parameters, outputs, state.position_failures, batch.requests);
  consume_due(clock.block(), !fired.has_value());
  if (!fired) return std::unexpected(std::move(fired.error()));
  batch.next_block = next_block_after(clock.block());
  return batch;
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
    event.expected_data.assign(read.begin(), read.end());
  }
  return {};
}

sim::Result<sim::NextBlock> Agent::required_observables(const lang::SealedParameters&, const sim::ClockReading& clock,
                                                        fields::FieldSet& required) {
  const auto due = first_due(events.begin(), events.end(), clock.block());
  for (const AgentEvent& event : std::span(due, events.end()))
    for (const fields::SimulationField& field : event.expected_data) required.insert(field);
  return block_before(events.begin(), due);
}

sim::Result<void> Agent::add_series_windows(const lang::SealedParameters& parameters,
                                            lang::SeriesWindows& windows) const {
  for (const AgentEvent& event : events) {
    for (const AgentAction& action : event.actions) {
      const auto* condition = windowed_condition(action);
      if (condition == nullptr) continue;
      if (auto added = (*condition)->condition.add_series_windows(parameters, windows); !added)
        return std::unexpected(lang_error_report(added.error()));
    }
  }
  return {};
}

sim::NextBlock Agent::list_requirements(const sim::ClockReading& clock, sim::RequirementsInputs& inputs) const {
  const auto due = first_due(events.begin(), events.end(), clock.block());
  for (const AgentEvent& event : std::span(due, events.end()))
    for (const fields::SimulationField& field : event.expected_data) inputs.fields.push_back(&field);
  for (const AgentEvent& event : events)
    for (const AgentAction& action : event.actions)
      if (const auto* condition = windowed_condition(action)) inputs.windowed.push_back(condition);
  return block_before(events.begin(), due);
}

}  // namespace kvq::engine
