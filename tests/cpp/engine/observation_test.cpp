// Observation: fields grouped by protocol and observed only from the sources mapped
// to it, aggregation sums (absent terms, missing sources, empty lists), collecting
// everything with fields reported twice, merging by kept plans, and sources that
// cannot be observed.
#include "kvq/engine/observation/observation.hpp"
#include "kvq/engine/texts/field_debug.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kvq/base/panic.hpp"
#include "kvq/fields/observable_description.hpp"

#include "engine/named_field.hpp"
#include "engine/shared_state_fixture.hpp"
#include "engine/stub_generator.hpp"
#include "engine/stub_protocol.hpp"

namespace kvq::engine {
namespace {

using decimal::Decimal;
using fields::SimulationField;

using testing::NamedField;

using testing::id_of;
SimulationField base(const char* name) { return fields::BaseField{fields::DynField::make<NamedField>(name)}; }
SimulationField of(const char* protocol, const char* name) {
  return fields::ProtocolField{fields::DynField::make<NamedField>(name), id_of(protocol)};
}
Decimal dec(const char* text) { return *Decimal::from_str(text); }

// A protocol reporting fixed values: all of them, or those selected.
class FixedProtocol final : public testing::StubProtocol, public sim::Observable {
 public:
  FixedProtocol(const char* id, std::vector<std::pair<SimulationField, Decimal>> values, bool observable = true)
      : StubProtocol(id), values_(std::move(values)), observable_(observable) {}

  std::unique_ptr<sim::Protocol> clone() const override { return std::make_unique<FixedProtocol>(*this); }
  const sim::Observable* as_observable() const override { return observable_ ? this : nullptr; }
  sim::Observable* as_observable() override { return observable_ ? this : nullptr; }
  std::string_view type_tag() const override { return "FixedProtocol"; }

  sim::Result<void> register_parameters(lang::Parameters&) override { return {}; }
  sim::Result<fields::ObservableDescription> describe(const lang::Parameters&) const override { return {}; }
  sim::Result<fields::ObservedValues> observe(const sim::ObservationSelection& selection, const sim::ClockReading&,
                                              const sim::SharedStateRef&) override {
    // As the pool does: laid out like the last observation while the fields agree.
    fields::ObservedValuesBuilder out(kept_, values_.size());
    for (const auto& [field, value] : values_)
      if (selection.is_all() || selection.fields().contains(field)) out.insert(field, value);
    for (const auto& [field, value] : doubles_)
      if (selection.is_all() || selection.fields().contains(field)) out.insert_f64(field, value);
    return std::move(out).finish();
  }

  std::vector<std::pair<SimulationField, Decimal>> values_;
  std::vector<std::pair<SimulationField, double>> doubles_;  // computed as doubles, after `values_`

 private:
  bool observable_;
  fields::LayoutPtr kept_;
};

struct ObservationWorld {
  sim::SimulationTime time{100, std::nullopt, sim::SimulationBlockProvider{}};
  std::vector<sim::TxGeneratorPtr> generators;
  ObservableMapping mapping;
  Aggregations aggregations;
  SharedState state = testing::empty_shared_state();

  void add(std::unique_ptr<FixedProtocol> protocol, bool mapped = true) {
    const auto id = protocol->id();
    if (mapped) mapping.insert_or_assign(id, {ObservableSource{ObservableSource::Protocol{id}}});
    testing::add_protocol(state, std::move(protocol));
  }
  ObservationMemo memo;
  bool planned = false;  // observing everything by kept plans, as a simulator does

  ObservationScope scope() {
    return ObservationScope{time, generators, mapping, aggregations, state, planned ? &memo : nullptr};
  }
  sim::Result<StepObservations> required(std::initializer_list<SimulationField> fields, std::uint64_t block = 120) {
    fields::FieldSet set;
    extend_required(set, std::vector<SimulationField>(fields));
    auto s = scope();
    return observe_required(s, group_by_protocol(set), block);
  }
  sim::Result<StepObservations> all(std::uint64_t block = 120) {
    auto s = scope();
    return collect_all_observables(s, block);
  }
};

// Every field of a step and its value, in the step's order, or the step's error.
std::string rendered_fields(const sim::Result<StepObservations>& step) {
  if (!step) return step.error().to_string();
  std::string out;
  for (const auto& [field, value] : step->observables) out += debug_string(field) + "=" + value.to_string() + "; ";
  return out;
}

// Sources "a" and "b", empty until a test fills them, added to each world in turn; "b"
// mapped to itself only when `b_mapped`. Gives them world by world, "a" before "b".
std::vector<FixedProtocol*> add_sources_a_and_b(std::initializer_list<ObservationWorld*> worlds, bool b_mapped) {
  std::vector<FixedProtocol*> sources;
  for (ObservationWorld* w : worlds) {
    auto a = std::make_unique<FixedProtocol>("a", std::vector<std::pair<SimulationField, Decimal>>{});
    auto b = std::make_unique<FixedProtocol>("b", std::vector<std::pair<SimulationField, Decimal>>{});
    sources.push_back(a.get());
    sources.push_back(b.get());
    w->add(std::move(a));
    w->add(std::move(b), b_mapped);
  }
  return sources;
}

std::string text_of(const StepObservations& step, const SimulationField& field) {
  const Decimal* value = step.observables.find(field);
  return value == nullptr ? "missing" : value->to_string();
}

TEST(Observation, GroupsByProtocolAndObservesOnlyMappedSources) {
  fields::FieldSet set;
  extend_required(set, std::vector{of("a", "x"), base("total"), of("b", "y"), of("a", "z"), of("a", "x")});
  const GroupedFields grouped = group_by_protocol(set).groups();
  ASSERT_EQ(grouped.size(), 3u);
  EXPECT_EQ(grouped.find(id_of("a"))->size(), 2u);
  EXPECT_EQ(grouped.find(std::nullopt)->size(), 1u);

  ObservationWorld w;
  w.add(std::make_unique<FixedProtocol>(
      "a", std::vector<std::pair<SimulationField, Decimal>>{{of("a", "x"), dec("1.5")}, {of("a", "z"), dec("2")}}));
  // "b" reports a value but has no entry in the mapping: no value, no error.
  w.add(
      std::make_unique<FixedProtocol>("b", std::vector<std::pair<SimulationField, Decimal>>{{of("b", "y"), dec("9")}}),
      false);
  const auto step = w.required({of("a", "x"), of("b", "y")}, 130);
  ASSERT_TRUE(step) << step.error().alternate();
  EXPECT_EQ(step->observables.size(), 1u);
  EXPECT_EQ(text_of(*step, of("a", "x")), "1.5");
  EXPECT_EQ(step->block, 130u);
  EXPECT_EQ(step->time, w.time.timestamp_at(130));
}

TEST(Observation, AggregationSumsTheirSourcesWhenRequired) {
  struct Case {
    const char* name;
    std::vector<SimulationField> sources;
    std::string expected;  // the target's text, or the error
  };
  const std::vector<Case> cases = {
      {"present terms", {of("a", "x"), of("a", "z")}, "3.5"},
      {"an absent term", {of("a", "x"), of("a", "nan"), of("a", "z")}, "NaN"},
      {"an absent term before a missing one",
       {of("a", "nan"), of("a", "gone")},
       "expected metric ProtocolField { field: gone, protocol: Identifier(\"a\") } which does not exist"},
      {"no sources", {}, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ObservationWorld w;
    w.add(std::make_unique<FixedProtocol>(
        "a", std::vector<std::pair<SimulationField, Decimal>>{
                 {of("a", "x"), dec("1.5")}, {of("a", "z"), dec("2")}, {of("a", "nan"), Decimal::nan()}}));
    w.aggregations.insert_or_assign(base("total"), c.sources);
    // Required: the sources come along as the run loop adds them.
    fields::FieldSet set;
    set.insert(base("total"));
    extend_required(set, c.sources);
    auto s = w.scope();
    const auto step = observe_required(s, group_by_protocol(set), 120);
    EXPECT_EQ(step ? text_of(*step, base("total")) : step.error().to_string(), c.expected);
  }

  // Not required: not computed here, but computed when everything is collected.
  ObservationWorld w;
  w.add(std::make_unique<FixedProtocol>("a",
                                        std::vector<std::pair<SimulationField, Decimal>>{{of("a", "x"), dec("1.5")}}));
  w.aggregations.insert_or_assign(base("total"), std::vector{of("a", "x")});
  const auto required = w.required({of("a", "x")});
  ASSERT_TRUE(required);
  EXPECT_EQ(text_of(*required, base("total")), "missing");
  const auto all = w.all();
  ASSERT_TRUE(all);
  EXPECT_EQ(text_of(*all, base("total")), "1.5");
}

TEST(Observation, CollectingAllAcceptsAFieldTwiceOnlyWithEqualValues) {
  struct Case {
    const char* first;
    const char* second;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"1.0", "1.00", "1.0"},
      {"1", "2", "metric ProtocolField { field: x, protocol: Identifier(\"a\") } is defined twice with values 1 and 2"},
      {"NaN", "NaN",
       "metric ProtocolField { field: x, protocol: Identifier(\"a\") } is defined twice with values NaN and NaN"},
  };
  for (const Case& c : cases) {
    for (const bool planned : {false, true}) {
      SCOPED_TRACE(c.second);
      SCOPED_TRACE(planned);
      ObservationWorld w;
      w.planned = planned;
      w.add(std::make_unique<FixedProtocol>(
          "a", std::vector<std::pair<SimulationField, Decimal>>{{of("a", "x"), dec(c.first)}}));
      w.add(std::make_unique<FixedProtocol>(
          "b", std::vector<std::pair<SimulationField, Decimal>>{{of("a", "x"), dec(c.second)}}));
      // Neither a protocol nor a generator without the observable view takes part.
      w.add(std::make_unique<FixedProtocol>(
                "c", std::vector<std::pair<SimulationField, Decimal>>{{of("a", "x"), dec("7")}}, false),
            false);
      w.generators.push_back(std::make_unique<testing::StubGenerator>("quiet"));
      const auto step = w.all();
      EXPECT_EQ(step ? text_of(*step, of("a", "x")) : step.error().to_string(), c.expected);
    }
  }
}

// Steps observed by kept plans give what working everything out afresh gives, while
// the sources' layouts stay, change, and carry a field twice.
TEST(Observation, CollectingAllByKeptPlansAgreesWithAFreshMerge) {
  using Values = std::vector<std::pair<SimulationField, Decimal>>;
  struct Step {
    const char* name;
    Values a, b;
  };
  const std::vector<Step> steps = {
      {"first", {{of("a", "x"), dec("1")}, {of("a", "z"), dec("2")}}, {{of("b", "y"), dec("3")}}},
      {"same layouts", {{of("a", "x"), dec("4")}, {of("a", "z"), dec("5")}}, {{of("b", "y"), dec("6")}}},
      {"a field reported by both, equal",
       {{of("a", "x"), dec("1")}},
       {{of("a", "x"), dec("1.0")}, {of("b", "y"), dec("2")}}},
      {"a target reported too, and a new field",
       {{of("a", "x"), dec("1")}, {base("total"), dec("100")}},
       {{of("b", "w"), dec("8")}, {of("b", "y"), Decimal::nan()}}},
      {"back to the first layouts", {{of("a", "x"), dec("7")}, {of("a", "z"), dec("8")}}, {{of("b", "y"), dec("9")}}},
      {"a field reported by both, unequal",
       {{of("a", "x"), dec("1")}},
       {{of("a", "x"), dec("2")}, {of("b", "y"), dec("2")}}},
      {"a summed field missing", {{of("a", "z"), dec("1")}}, {{of("b", "y"), dec("2")}}},
  };
  ObservationWorld fresh, planned;
  planned.planned = true;
  const std::vector<FixedProtocol*> sources = add_sources_a_and_b({&fresh, &planned}, true);
  for (ObservationWorld* w : {&fresh, &planned}) {
    w->aggregations.insert_or_assign(base("total"), std::vector{of("a", "x"), of("b", "y")});
    w->aggregations.insert_or_assign(base("twice"), std::vector{base("total"), base("total")});
  }
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      sources[0]->values_ = sources[2]->values_ = step.a;
      sources[1]->values_ = sources[3]->values_ = step.b;
      EXPECT_EQ(rendered_fields(planned.all()), rendered_fields(fresh.all()));
    }
  }
  EXPECT_EQ(rendered_fields(planned.all()),
            "expected metric ProtocolField { field: x, protocol: Identifier(\"a\") } which does not exist");
}

// Required fields observed by kept plans give what inserting field by field gives, a
// field two sources report keeping the later value; steps laid out alike share one
// layout, which is what lets the series kept from them skip their lookups.
TEST(Observation, RequiredByKeptPlansAgreesWithAFieldByFieldMerge) {
  using Values = std::vector<std::pair<SimulationField, Decimal>>;
  struct Step {
    const char* name;
    Values a, b;
  };
  const std::vector<Step> steps = {
      {"first", {{of("a", "x"), dec("1")}, {of("a", "z"), dec("2")}}, {{of("a", "y"), dec("3")}}},
      {"same layouts", {{of("a", "x"), dec("4")}, {of("a", "z"), dec("5")}}, {{of("a", "y"), dec("6")}}},
      {"a field both report",
       {{of("a", "x"), dec("1")}, {of("a", "z"), dec("2")}},
       {{of("a", "x"), dec("7")}, {of("a", "y"), Decimal::nan()}}},
      {"back to the first layouts", {{of("a", "x"), dec("7")}, {of("a", "z"), dec("8")}}, {{of("a", "y"), dec("9")}}},
  };
  ObservationWorld fresh, planned;
  planned.planned = true;
  const std::vector<FixedProtocol*> sources = add_sources_a_and_b({&fresh, &planned}, false);
  for (ObservationWorld* w : {&fresh, &planned}) {
    w->mapping.insert_or_assign(id_of("a"), {ObservableSource{ObservableSource::Protocol{id_of("a")}},
                                             ObservableSource{ObservableSource::Protocol{id_of("b")}}});
  }
  const auto observe = [](ObservationWorld& w) { return w.required({of("a", "x"), of("a", "y"), of("a", "z")}); };
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      SCOPED_TRACE(step.name);
      sources[0]->values_ = sources[2]->values_ = step.a;
      sources[1]->values_ = sources[3]->values_ = step.b;
      EXPECT_EQ(rendered_fields(observe(planned)), rendered_fields(observe(fresh)));
    }
  }
  const auto before = observe(planned);
  const auto after = observe(planned);
  ASSERT_TRUE(before && after);
  EXPECT_EQ(before->observables.layout().get(), after->observables.layout().get());
}

// Groupings that change from step to step and come back are each observed from
// their own sources, with their own targets, as when nothing is kept.
TEST(Observation, RequiredByKeptPlansFollowsTheGroupingAsItChanges) {
  ObservationWorld fresh, planned;
  planned.planned = true;
  const std::vector<FixedProtocol*> sources = add_sources_a_and_b({&fresh, &planned}, true);
  for (std::size_t i = 0; i < sources.size(); i += 2) {
    sources[i]->values_ = {{of("a", "x"), dec("1")}, {of("a", "z"), dec("2")}};
    sources[i + 1]->values_ = {{of("b", "y"), dec("3")}};
  }
  for (ObservationWorld* w : {&fresh, &planned})
    w->aggregations.insert_or_assign(base("total"), std::vector{of("a", "x"), of("b", "y")});
  const std::vector<std::vector<SimulationField>> groupings = {
      {of("a", "x")},
      {of("b", "y")},
      {of("a", "z"), of("b", "y")},
      {base("total"), of("a", "x"), of("b", "y")},
  };
  std::vector<fields::FieldSet> sets(groupings.size());
  std::vector<RequiredGroups> kept;
  for (std::size_t i = 0; i < groupings.size(); ++i) {
    extend_required(sets[i], groupings[i]);
    kept.push_back(group_by_protocol(sets[i]));
  }
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < groupings.size(); ++i) {
      SCOPED_TRACE(i);
      auto by_plan = planned.scope();
      auto afresh = fresh.scope();
      EXPECT_EQ(rendered_fields(observe_required(by_plan, kept[i], 120)),
                rendered_fields(observe_required(afresh, group_by_protocol(sets[i]), 120)));
    }
  }
}

// A kept plan finds a protocol that moved among the shared state's protocols.
TEST(Observation, RequiredByKeptPlansFindsAProtocolThatMoved) {
  ObservationWorld w;
  w.planned = true;
  const std::vector<FixedProtocol*> sources = add_sources_a_and_b({&w}, true);
  sources[0]->values_ = {{of("a", "x"), dec("1")}};
  sources[1]->values_ = {{of("a", "x"), dec("2")}};
  fields::FieldSet set;
  set.insert(of("a", "x"));
  const RequiredGroups grouped = group_by_protocol(set);
  auto s = w.scope();
  EXPECT_EQ(rendered_fields(observe_required(s, grouped, 120)),
            "ProtocolField { field: x, protocol: Identifier(\"a\") }=1; ");
  // "a" taken out and put back last: "b" now holds its place.
  auto a = w.state.protocols.remove(id_of("a"));
  ASSERT_TRUE(a);
  w.state.protocols.insert_or_assign(id_of("a"), std::move(a->first));
  EXPECT_EQ(rendered_fields(observe_required(s, grouped, 120)),
            "ProtocolField { field: x, protocol: Identifier(\"a\") }=1; ");
}

// Collecting everything by kept plans sums a lone term, and a term twice, to exactly
// what adding them to zero gives, whichever form the term came in: the same digits
// and scale, the same double read out, a zero without its sign, NaN for no value.
TEST(Observation, CollectingAllByKeptPlansSumsTermsAsAddingThemToZero) {
  struct Case {
    const char* name;
    std::optional<Decimal> decimal;  // none: the double below
    double f64 = 0.0;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<Case> cases = {
      {"a decimal with trailing zeros", dec("1.500")},
      {"a negative decimal", dec("-2.25")},
      {"a negative zero decimal", dec("-0.00")},
      {"a zero decimal", dec("0")},
      {"a NaN decimal", Decimal::nan()},
      {"a double", std::nullopt, 0.1},
      {"a negative double", std::nullopt, -2.5},
      {"a whole double", std::nullopt, 123456789.0},
      {"a negative zero double", std::nullopt, -0.0},
      {"a tiny double", std::nullopt, -1e-12},
      {"a huge double", std::nullopt, 1e30},
      {"a NaN double", std::nullopt, nan},
  };
  const auto render = [](const sim::Result<StepObservations>& step, const SimulationField& target) {
    if (!step) return step.error().to_string();
    const fields::ObservedValues& values = step->observables;
    const std::size_t at = *values.layout()->position(target);
    return values.find(target)->to_string() + " " +
           std::to_string(std::bit_cast<std::uint64_t>(values.numbers().f64(at)));
  };
  const auto rendered = [](const Decimal& sum) {
    return sum.to_string() + " " + std::to_string(std::bit_cast<std::uint64_t>(sum.to_f64()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> seen;
    for (const bool planned : {false, true}) {
      ObservationWorld w;
      w.planned = planned;
      auto a = std::make_unique<FixedProtocol>("a", std::vector<std::pair<SimulationField, Decimal>>{});
      if (c.decimal)
        a->values_ = {{of("a", "x"), *c.decimal}};
      else
        a->doubles_ = {{of("a", "x"), c.f64}};
      w.add(std::move(a));
      w.aggregations.insert_or_assign(base("total"), std::vector{of("a", "x")});
      w.aggregations.insert_or_assign(base("twice"), std::vector{of("a", "x"), of("a", "x")});
      // Twice: the second step runs by the plans the first one made.
      (void)w.all();
      const auto step = w.all();
      seen.push_back(render(step, base("total")) + "; " + render(step, base("twice")));
    }
    const Decimal term = c.decimal ? *c.decimal : Decimal::from_f64(c.f64);
    const Decimal sum = Decimal::from_f64(0.0) + term;
    EXPECT_EQ(seen[0], rendered(sum) + "; " + rendered(sum + term));
    EXPECT_EQ(seen[1], seen[0]);
  }
}

// Steps given back once read, as a simulator gives its steps back, pass the owners of
// their layouts on to the next steps laid out alike, for everything (merged, then
// summed) and for the required fields (merged): a steady run counts no owner anew,
// an atomic write where other threads run. Steps laid out anew every time, more
// layouts than owners are kept for, still come out as when nothing is kept.
TEST(Observation, StepsGivenBackPassTheOwnersOfTheirLayoutsOn) {
  ObservationWorld fresh, planned;
  planned.planned = true;
  const std::vector<FixedProtocol*> sources = add_sources_a_and_b({&fresh, &planned}, true);
  for (ObservationWorld* w : {&fresh, &planned})
    w->aggregations.insert_or_assign(base("total"), std::vector{of("a", "x"), of("b", "y")});
  const auto set_values = [&](const char* extra, const char* value) {
    for (std::size_t i = 0; i < sources.size(); i += 2) {
      sources[i]->values_ = {{of("a", "x"), dec(value)}, {of("a", extra), dec("1")}};
      sources[i + 1]->values_ = {{of("b", "y"), dec("2")}, {of("b", extra), dec("3")}};
    }
  };
  struct Kind {
    const char* name;
    // The sources' fields besides "x" and "y" are named `extra`.
    sim::Result<StepObservations> (*observe)(ObservationWorld&, const char* extra);
  };
  const std::vector<Kind> kinds = {
      {"everything", [](ObservationWorld& w, const char*) { return w.all(); }},
      {"required",
       [](ObservationWorld& w, const char* extra) {
         return w.required({of("a", "x"), of("b", "y"), of("a", extra), of("b", extra)});
       }},
  };
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    set_values("w", "1");
    auto first = kind.observe(planned, "w");
    ASSERT_TRUE(first) << first.error().alternate();
    const fields::LayoutPtr layout = first->observables.layout();
    planned.memo.give_back(std::move(first->observables));
    const long owners = layout.use_count();
    set_values("w", "4");
    auto second = kind.observe(planned, "w");
    ASSERT_TRUE(second) << second.error().alternate();
    EXPECT_EQ(second->observables.layout(), layout);
    EXPECT_EQ(layout.use_count(), owners);
    EXPECT_EQ(rendered_fields(second), rendered_fields(kind.observe(fresh, "w")));
    planned.memo.give_back(std::move(second->observables));

    const std::vector<std::string> extras = {"e0", "e1", "e2", "e3", "e4", "e5", "e6", "e7", "e8", "e9", "w"};
    for (const std::string& extra : extras) {
      SCOPED_TRACE(extra);
      set_values(extra.c_str(), "5");
      auto step = kind.observe(planned, extra.c_str());
      EXPECT_EQ(rendered_fields(step), rendered_fields(kind.observe(fresh, extra.c_str())));
      if (step) planned.memo.give_back(std::move(step->observables));
    }
  }
}

TEST(Observation, SourcesThatCannotBeObserved) {
  ObservationWorld w;
  w.add(std::make_unique<FixedProtocol>("a", std::vector<std::pair<SimulationField, Decimal>>{}, false));
  w.generators.push_back(std::make_unique<testing::StubGenerator>("quiet"));
  auto s = w.scope();
  fields::FieldSet none;
  const auto selection = sim::ObservationSelection::only(none);
  const auto generator = observe_source(s, selection, 1, ObservableSource{ObservableSource::Generator{0}});
  ASSERT_FALSE(generator);
  EXPECT_EQ(generator.error().to_string(), "Generator quiet is not an observable");
  const auto protocol = observe_source(s, selection, 1, ObservableSource{ObservableSource::Protocol{id_of("a")}});
  ASSERT_FALSE(protocol);
  EXPECT_EQ(protocol.error().to_string(), "Protocol a is not an observable");
  const auto base_source = observe_source(s, selection, 1, ObservableSource{ObservableSource::BaseField{}});
  ASSERT_TRUE(base_source);
  EXPECT_TRUE(base_source->empty());

  EXPECT_THROW((void)observe_source(s, selection, 1, ObservableSource{ObservableSource::Generator{1}}), Panic);
  EXPECT_THROW((void)observe_source(s, selection, 1, ObservableSource{ObservableSource::Protocol{id_of("zz")}}), Panic);
}

TEST(Observation, AggregationTargetCheckNamesTheField) {
  const std::vector<SimulationField> sources;
  EXPECT_TRUE(check_aggregation_target(&sources, base("total")));
  const auto missing = check_aggregation_target(nullptr, base("total"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "expected BaseField { field: total } to exist as aggregation target");
}

}  // namespace
}  // namespace kvq::engine
