/*
 * Gathers one step's values from protocols and generators and then adds the aggregation targets,
 * which are sums over values already gathered. One path asks the sources mapped to the required
 * fields and lets a later source replace an earlier value; the other asks each observable for
 * everything and refuses a field reported with two different values. When the scope has a memo,
 * protocol places, merge slots and sum positions are planned once and reused while their keys
 * match; without it, fields are looked up one by one.
 */
#include "kvq/engine/observation/observation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "kvq/base/panic.hpp"
#include "kvq/engine/texts/field_debug.hpp"

namespace kvq::engine {
namespace {

constexpr const char* kMissingGenerator = "Generator went unexpectedly missing during runtime";
constexpr const char* kMissingProtocol = "protocols should always exist in shared state if they exist in the simulator";

// The result points into the field itself and must not outlive it. Null means a base field, which
// belongs to no protocol; group_by_protocol turns that into the empty key.
const core::IdentifierOrAddr* protocol_of(const fields::SimulationField& field) {
  struct Visit {
    const core::IdentifierOrAddr* operator()(const fields::BaseField&) const { return nullptr; }
    const core::IdentifierOrAddr* operator()(const fields::ProtocolField& f) const { return &f.protocol; }
    const core::IdentifierOrAddr* operator()(const fields::AgentProtocolField& f) const { return &f.protocol; }
  };
  return std::visit(Visit{}, field.value());
}

sim::Result<fields::ObservedValues> observe_with(sim::Observable& observable, ObservationScope& scope,
                                                 const sim::ObservationSelection& selection, std::uint64_t block) {
  return observable.observe(selection, sim::ClockReading(scope.time, block), scope.shared_state.as_ref());
}

// The target as the sum of its sources; an absent or overflowing term makes the sum
// absent.
sim::Result<void> add_target(ObservationScope& scope, fields::ObservedValues& values,
                             const fields::SimulationField& target,
                             const std::vector<fields::SimulationField>& sources) {
  decimal::Decimal sum;  // zero, of scale 0
  for (const fields::SimulationField& source : sources) {
    // Targets inserted earlier are found here too, so a target may sum another one that stands
    // before it in the table.
    auto value = check_metric_exists(values.find(source), scope.shared_state.parameters, source);
    if (!value) return std::unexpected(std::move(value.error()));
    sum = sum + **value;
  }
  values.insert(target, sum);
  return {};
}

// The protocol under `id`, looked for first at `place`, which then holds where it is.
sim::ProtocolPtr* find_protocol(sim::Protocols& protocols, const core::IdentifierOrAddr& id, std::size_t& place) {
  // A place at or past the number of protocols means that none is known yet; callers start with
  // the size for that reason. A remembered place is used after its id has been compared, so a
  // protocol that moved is found again by the lookup below.
  if (place < protocols.size()) {
    auto& [at, protocol] = *(protocols.begin() + static_cast<std::ptrdiff_t>(place));
    if (at == id) return &protocol;
  }
  const std::optional<std::size_t> found = protocols.position(id);
  if (!found) return nullptr;
  place = *found;
  return &(protocols.begin() + static_cast<std::ptrdiff_t>(place))->second;
}

// `observe_source`, a protocol source looked for first at `place` among the shared
// state's protocols, and remembered there: a run's protocols keep their places.
sim::Result<fields::ObservedValues> observe_source_at(ObservationScope& scope,
                                                      const sim::ObservationSelection& selection, std::uint64_t block,
                                                      const ObservableSource& source, std::size_t& place) {
  if (const auto* generator = std::get_if<ObservableSource::Generator>(&source.value)) {
    // A generator or protocol that is gone contradicts the simulator's own setup and panics,
    // whereas one that exists but cannot be observed is returned as an ordinary error.
    if (generator->index >= scope.generators.size()) panic(kMissingGenerator);
    sim::TxGenerator& g = *scope.generators[generator->index];
    sim::Observable* observable = g.as_observable();
    if (observable == nullptr)
      return std::unexpected(sim::ErrorReport::msg(fmt::format("Generator {} is not an observable", g.id().as_str())));
    return observe_with(*observable, scope, selection, block);
  }
  if (const auto* protocol = std::get_if<ObservableSource::Protocol>(&source.value)) {
    sim::ProtocolPtr* p = find_protocol(scope.shared_state.protocols, protocol->id, place);
    if (p == nullptr) panic(kMissingProtocol);
    sim::Observable* observable = (*p)->as_observable();
    if (observable == nullptr)
      return std::unexpected(
          sim::ErrorReport::msg(fmt::format("Protocol {} is not an observable", protocol->id.as_str())));
    return observe_with(*observable, scope, selection, block);
  }
  // A base field is computed by aggregation, so its source yields no values instead of an error.
  return fields::ObservedValues{};
}

// The aggregation targets at `positions` of the table, in that order.
sim::Result<void> add_targets(ObservationScope& scope, fields::ObservedValues& values,
                              std::span<const std::size_t> positions) {
  for (const std::size_t position : positions) {
    const auto& [target, sources] = *(scope.aggregations.begin() + static_cast<std::ptrdiff_t>(position));
    if (auto added = add_target(scope, values, target, sources); !added) return added;
  }
  return {};
}

// Every aggregation target, in table order.
sim::Result<void> add_all_targets(ObservationScope& scope, fields::ObservedValues& values) {
  for (const auto& [target, sources] : scope.aggregations)
    if (auto added = add_target(scope, values, target, sources); !added) return added;
  return {};
}

// Where each group of `required` is observed from and which targets it requires.
RequiredPlan plan_required(const ObservationScope& scope, const RequiredGroups& required) {
  // Static because the plan stores pointers to these lists, and a plan kept by the memo lives on
  // after this call.
  static const std::vector<ObservableSource> kBaseSources{ObservableSource{ObservableSource::BaseField{}}};
  static const std::vector<ObservableSource> kNoSources;
  // The stamp and the two table addresses are the key by which the memo is later asked for this
  // plan.
  RequiredPlan plan{required.stamp(), &scope.observable_mapping, &scope.aggregations, {}, {}, {}};
  plan.sources.reserve(required.groups().size());
  for (const auto& [key, group] : required.groups()) {
    const std::vector<ObservableSource>* sources = &kBaseSources;
    if (key) {
      sources = scope.observable_mapping.find(*key);
      // A protocol without a mapping is observed from nowhere, which is not an error at this
      // point.
      if (sources == nullptr) sources = &kNoSources;
    }
    plan.sources.push_back(sources);
    // One place per source, all starting as "not known"; observe_required fills them in as it
    // finds the protocols.
    plan.places.insert(plan.places.end(), sources->size(), scope.shared_state.protocols.size());
    const std::vector<std::size_t> more = required_targets(scope.aggregations, group);
    plan.targets.insert(plan.targets.end(), more.begin(), more.end());
  }
  // Each group's positions are sorted, but the groups follow one another: 4, 7 from one and 2 from
  // the next become 2, 4, 7. Table order matters because a target may sum an earlier target, which
  // must have been inserted by then.
  std::ranges::sort(plan.targets);
  return plan;
}

StepObservations step_at(ObservationScope& scope, fields::ObservedValues values, std::uint64_t block) {
  return StepObservations{std::move(values), block, scope.time.timestamp_at(block)};
}

sim::ErrorReport defined_twice(const fields::SimulationField& field, const decimal::Decimal& stored,
                               const decimal::Decimal& value) {
  return sim::ErrorReport::msg(fmt::format("metric {} is defined twice with values {} and {}", debug_string(field),
                                           stored.to_string(), value.to_string()));
}

// NaN stands for an absent value and agrees with nothing, not even another NaN, so a field that
// two sources both report as absent is refused as defined twice.
bool agree(const decimal::Decimal& stored, const decimal::Decimal& value) {
  return !stored.is_nan() && !value.is_nan() && stored == value;
}

// Keeps the first value of a field; a later one must equal it.
sim::Result<void> merge_once(fields::ObservedValues& into, const fields::ObservedValues& values) {
  into.reserve(into.size() + values.size());
  for (const auto& [field, value] : values) {
    const decimal::Decimal* stored = into.find(field);
    if (stored == nullptr) {
      into.insert(field, value);
      continue;
    }
    if (!agree(*stored, value)) return std::unexpected(defined_twice(field, *stored, value));
  }
  return {};
}

// Merges `values` into `into` by `plan`, the one kept for their two layouts: the
// values moved, no field looked up, with room for `more` values after them, in a
// buffer of the memo's (the one `into` had given back to it).
// `both(merged, slot, i)` settles a field both report, its value in `into` at `slot`
// and in `values` at `i`.
template <class Both>
sim::Result<void> merge_by_plan(ObservationMemo& memo, const MergePlan& plan, fields::ObservedValues& into,
                                const fields::ObservedValues& values, std::size_t more, Both both) {
  // Divides the plan's slots: below it lies a field `into` already holds, from it on a new one.
  // With three values held and incoming slots 1, 3, 4, the first is settled by `both` and the
  // other two are appended as one run.
  const std::size_t before = into.size();
  fields::ObservedNumbers merged = memo.take_buffer();
  merged.reserve(plan.merged->size() + more);
  merged.append_from(into.numbers(), 0, before);
  // The old numbers must be copied before this line gives them up. If `both` then refuses a value,
  // the function returns before `into` is filled again, so a caller must not use `into` after an
  // error.
  memo.give_back(std::move(into));
  const fields::ObservedNumbers& incoming = values.numbers();
  for (std::size_t i = 0; i < incoming.size();) {
    if (plan.slots[i] >= before) {
      // New fields land in their order at the end: a run of them moves at once.
      std::size_t end = i + 1;
      while (end < incoming.size() && plan.slots[end] >= before) ++end;
      merged.append_from(incoming, i, end);
      i = end;
      continue;
    }
    if (auto settled = both(merged, plan.slots[i], i); !settled) return settled;
    ++i;
  }
  into = memo.lay_out(plan.merged, std::move(merged));
  return {};
}

// `merge_once` by the kept plan: the fields both report checked.
sim::Result<void> merge_planned(ObservationMemo& memo, fields::ObservedValues& into,
                                const fields::ObservedValues& values, std::size_t more) {
  const MergePlan& plan = memo.merge(into.layout(), values.layout());
  const fields::ObservedNumbers& incoming = values.numbers();
  return merge_by_plan(
      memo, plan, into, values, more,
      [&](const fields::ObservedNumbers& merged, std::size_t slot, std::size_t i) -> sim::Result<void> {
        if (agree(merged.decimal(slot), incoming.decimal(i))) return {};
        // The numbers carry no field names, so the name for the message comes from the incoming
        // layout at the same index.
        return std::unexpected(defined_twice((*plan.b)[i], merged.decimal(slot), incoming.decimal(i)));
      });
}

// Each field of `values` into `into`, a field both hold taking the later value in
// its place: by the kept plan when there is a memo, field by field otherwise.
void insert_all(ObservationMemo* memo, fields::ObservedValues& into, const fields::ObservedValues& values) {
  if (memo == nullptr) {
    for (const auto& [field, value] : values) into.insert(field, value);
    return;
  }
  // Settling a shared field by overwriting it cannot fail, which is why the result of the merge
  // below is dropped.
  const fields::ObservedNumbers& incoming = values.numbers();
  (void)merge_by_plan(*memo, memo->merge(into.layout(), values.layout()), into, values, 0,
                      [&](fields::ObservedNumbers& merged, std::size_t slot, std::size_t i) -> sim::Result<void> {
                        merged.set_from(slot, incoming, i);
                        return {};
                      });
}

// Where every target's sources and sum lie in observations of `from`'s layout; none
// when a source is missing, which the plain path reports.
std::optional<AggregationPlan> plan_aggregations(const Aggregations& aggregations, const fields::LayoutPtr& from) {
  AggregationPlan plan{from, &aggregations, std::make_shared<fields::ObservedLayout>(), {}};
  fields::ObservedLayout& summed = *plan.summed;
  summed.reserve(from->size() + aggregations.size());
  // The observed fields come first and in their old order, so a position in the observed values is
  // the same position in the summed layout.
  for (std::size_t i = 0; i < from->size(); ++i) summed.append((*from)[i]);
  plan.targets.reserve(aggregations.size());
  for (const auto& [target, sources] : aggregations) {
    AggregationPlan::Target planned{{}, 0};
    planned.sources.reserve(sources.size());
    for (const fields::SimulationField& source : sources) {
      // The search covers targets appended so far. With a, b observed and targets t = a + b, then
      // u = t + a, the layout grows to a, b, t, u and u's sources are 2 and 0. A source that is a
      // later target, not itself observed, is not found and ends the plan.
      const auto at = summed.position(source);
      if (!at) return std::nullopt;
      planned.sources.push_back(*at);
    }
    const auto at = summed.position(target);
    // A target that was also observed overwrites its own slot; another one gets the next slot at
    // the end, which the append below then creates.
    planned.slot = at ? *at : summed.size();
    if (!at) summed.append(target);
    plan.targets.push_back(std::move(planned));
  }
  return plan;
}

// Every aggregation target by the plan kept for the values' layout; false when no
// plan can be made.
bool add_planned_aggregations(ObservationScope& scope, fields::ObservedValues& values) {
  // The plan depends on the layout and the aggregation table, so a step with other fields gets a
  // plan of its own.
  const AggregationPlan* plan = scope.memo->aggregation(values.layout(), &scope.aggregations);
  if (plan == nullptr) {
    auto made = plan_aggregations(scope.aggregations, values.layout());
    if (!made) return false;
    plan = &scope.memo->keep(std::move(*made));
  }
  // The numbers are taken out after the plan is certain. A return of false above therefore leaves
  // `values` whole for the caller's plain path.
  fields::ObservedNumbers summed = scope.memo->take_numbers(std::move(values));
  summed.reserve(plan->summed->size());
  for (const AggregationPlan::Target& target : plan->targets) {
    // A lone term the sum gives back unchanged is kept in its own form.
    if (target.sources.size() == 1 && summed.sums_to_itself(target.sources[0])) {
      // New slots were handed out in table order, so a slot not below the current size is exactly
      // the next one, and pushing lands the value there.
      if (target.slot < summed.size())
        summed.set_from(target.slot, summed, target.sources[0]);
      else
        summed.push_back_from(summed, target.sources[0]);
      continue;
    }
    // Zero plus a first term that gives it back is that term: the sum starts there.
    auto source = target.sources.begin();
    decimal::Decimal sum;  // zero, of scale 0
    if (source != target.sources.end() && summed.sums_to_itself(*source)) sum = summed.decimal(*source++);
    // Adds what remains after the possible head start. With a = 1 and b = 2, t = a + b is pushed
    // as 3 at slot 2, and u = t + a then reads it from there and gives 4. A target without sources
    // stays zero.
    for (; source != target.sources.end(); ++source) sum = sum + summed.decimal(*source);
    if (target.slot < summed.size())
      summed.set(target.slot, sum);
    else
      summed.push_back(sum);
  }
  values = scope.memo->lay_out(plan->summed, std::move(summed));
  return true;
}

}  // namespace

void extend_required(fields::FieldSet& required, std::span<const fields::SimulationField> fields) {
  for (const fields::SimulationField& field : fields) required.insert(field);
}

// Fields that are no aggregation target are passed over. The result is in table order, whatever
// order the set is walked in.
std::vector<std::size_t> required_targets(const Aggregations& aggregations, const fields::FieldSet& required) {
  std::vector<std::size_t> positions;
  if (aggregations.empty()) return positions;
  for (const fields::SimulationField& field : required)
    if (const auto position = aggregations.position(field)) positions.push_back(*position);
  std::ranges::sort(positions);
  return positions;
}

RequiredGroups::RequiredGroups(GroupedFields groups) : groups_(std::move(groups)) {
  // One counter serves all constructions, so two sets of groups built separately get different
  // stamps and the memo can tell their plans apart without comparing fields. Relaxed order is
  // enough, as the number alone must be unique and no other data is published through it. The
  // first stamp is 1.
  static std::atomic<std::uint64_t> made{0};
  stamp_ = made.fetch_add(1, std::memory_order_relaxed) + 1;
}

RequiredGroups group_by_protocol(const fields::FieldSet& required) {
  GroupedFields grouped;
  for (const fields::SimulationField& field : required) {
    std::optional<core::IdentifierOrAddr> key;
    if (const core::IdentifierOrAddr* protocol = protocol_of(field)) key = *protocol;
    fields::FieldSet* group = grouped.find(key);
    if (group == nullptr) {
      grouped.insert_or_assign(key, fields::FieldSet{});
      // Looked up again so that the pointer leads to the stored set and not to the temporary that
      // was passed in.
      group = grouped.find(key);
    }
    group->insert(field);
  }
  return RequiredGroups(std::move(grouped));
}

sim::Result<fields::ObservedValues> observe_source(ObservationScope& scope, const sim::ObservationSelection& selection,
                                                   std::uint64_t block, const ObservableSource& source) {
  // Starts with no known place and drops the one found, so a single call costs a full lookup.
  std::size_t place = scope.shared_state.protocols.size();
  return observe_source_at(scope, selection, block, source, place);
}

sim::Result<StepObservations> observe_required(ObservationScope& scope, const RequiredGroups& required,
                                               std::uint64_t block) {
  // Owns the plan when there is no memo; declared out here so that `plan` stays valid until the
  // sums are done.
  std::optional<RequiredPlan> unkept;
  RequiredPlan* plan = scope.memo == nullptr
                           ? nullptr
                           : scope.memo->required(required.stamp(), &scope.observable_mapping, &scope.aggregations);
  if (plan == nullptr) {
    RequiredPlan made = plan_required(scope, required);
    plan = scope.memo == nullptr ? &unkept.emplace(std::move(made)) : &scope.memo->keep(std::move(made));
  }
  fields::ObservedValues values;
  // Both iterators run beside the groups: `sources` moves once per group, `place` once per source.
  // With two sources in the first group and one in the second, the places used are 0, 1 and then
  // 2. The plan must therefore come from these same groups, which the stamp ensures.
  auto sources = plan->sources.begin();
  auto place = plan->places.begin();
  for (const auto& [key, group] : required.groups()) {
    const auto selection = sim::ObservationSelection::only(group);
    for (const ObservableSource& source : **sources++) {
      auto observed = observe_source_at(scope, selection, block, source, *place++);
      if (!observed) return std::unexpected(std::move(observed.error()));
      // The first values are taken over whole, which spares a merge; later ones go through
      // insert_all, where the later source wins.
      if (values.empty()) {
        values = std::move(*observed);
        continue;
      }
      if (!observed->empty()) insert_all(scope.memo, values, *observed);
    }
  }
  // The sums read what was observed above and nothing else, so a target whose source was not
  // observed fails the step.
  auto summed = add_targets(scope, values, plan->targets);
  if (!summed) return std::unexpected(std::move(summed.error()));
  return step_at(scope, std::move(values), block);
}

sim::Result<StepObservations> collect_all_observables(ObservationScope& scope, std::uint64_t block) {
  const auto everything = sim::ObservationSelection::all();
  fields::ObservedValues values;
  const auto take = [&](sim::Observable* observable) -> sim::Result<void> {
    // A protocol or generator that cannot be observed is skipped here, while observe_source
    // reports it as an error, since there it was asked for by name.
    if (observable == nullptr) return {};
    auto observed = observe_with(*observable, scope, everything, block);
    if (!observed) return std::unexpected(std::move(observed.error()));
    // Each field once already: the first values need no merging.
    if (values.empty()) {
      values = std::move(*observed);
      return {};
    }
    if (observed->empty()) return {};
    // Room for the sums, added last.
    if (scope.memo != nullptr) return merge_planned(*scope.memo, values, *observed, scope.aggregations.size());
    return merge_once(values, *observed);
  };
  // Protocols go before generators, so their fields come first in the merged order and a
  // generator's value is the one checked against what is stored.
  for (auto& [id, protocol] : scope.shared_state.protocols) {
    auto done = take(protocol->as_observable());
    if (!done) return std::unexpected(std::move(done.error()));
  }
  for (sim::TxGeneratorPtr& generator : scope.generators) {
    auto done = take(generator->as_observable());
    if (!done) return std::unexpected(std::move(done.error()));
  }
  // When no plan can be made the values are still untouched, and the plain path below sums them
  // again and names the missing source in its error.
  if (scope.memo != nullptr && !values.empty() && add_planned_aggregations(scope, values))
    return step_at(scope, std::move(values), block);
  values.reserve(values.size() + scope.aggregations.size());
  auto summed = add_all_targets(scope, values);
  if (!summed) return std::unexpected(std::move(summed.error()));
  return step_at(scope, std::move(values), block);
}

// On success the pointer is not null, so callers may dereference it directly. The field's
// registered name goes into the message, or its debug text when the registry cannot name it.
sim::Result<const decimal::Decimal*> check_metric_exists(const decimal::Decimal* value,
                                                         const lang::SealedParameters& parameters,
                                                         const fields::SimulationField& field) {
  if (value != nullptr) return value;
  auto name = parameters.field_name(field);
  return std::unexpected(sim::ErrorReport::msg(
      fmt::format("expected metric {} which does not exist", name ? *name : debug_string(field))));
}

// Turns the null of a failed table lookup into an error that names the target; a list that was
// found is handed back as the same pointer, not copied.
sim::Result<const std::vector<fields::SimulationField>*> check_aggregation_target(
    const std::vector<fields::SimulationField>* sources, const fields::SimulationField& target) {
  if (sources != nullptr) return sources;
  return std::unexpected(
      sim::ErrorReport::msg(fmt::format("expected {} to exist as aggregation target", debug_string(target))));
}

}  // namespace kvq::engine
