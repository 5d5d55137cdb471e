// What the generators are lent as the observations' layouts change from block to
// block: a field no longer observed leaves, one observed again comes back last, a
// new layout with the same fields keeps their places, and a copy of the history
// records on its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq/engine/run/run_step.hpp"

#include "kvq/fields/reserved_scopes.hpp"

#include "engine/named_field.hpp"

namespace kvq::engine {
namespace {

using decimal::Decimal;

fields::SimulationField named(const std::string& name) {
  return fields::BaseField{fields::DynField::make<testing::NamedField>(name)};
}

fields::LayoutPtr layout_of(const std::vector<std::string>& names) {
  auto layout = std::make_shared<fields::ObservedLayout>();
  for (const std::string& name : names) layout->append(named(name));
  return layout;
}

// Each field of `layout` valued at `block` plus its place in the layout.
StepObservations step_over(const fields::LayoutPtr& layout, std::uint64_t block) {
  fields::ObservedNumbers values;
  for (std::size_t i = 0; i < layout->size(); ++i) values.push_back(Decimal(static_cast<std::int64_t>(block + i)));
  return StepObservations{fields::ObservedValues(layout, std::move(values)), block, {}};
}

// "field=block:value ..." in the history's order.
std::string rendered(const lang::FieldHistory& history) {
  std::string out;
  for (const auto& [field, series] : history.entries()) {
    out += std::get<fields::BaseField>(field.value()).field->debug_text();
    for (const lang::BlockValue& point : series)
      out += "=" + std::to_string(point.block) + ":" + point.value.to_string();
    out += " ";
  }
  return out;
}

TEST(RecordObservations, TheHistoryFollowsTheLayoutsAsTheyChange) {
  const auto registry = fields::registry_with_reserved_scopes();
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const lang::SeriesWindows no_windows;
  const fields::LayoutPtr xy = layout_of({"x", "y"});
  struct Step {
    const char* name;
    fields::LayoutPtr layout;
    std::string expected;
  };
  const std::vector<Step> steps = {
      {"first", xy, "x=1:1 y=1:2 "},
      {"same layout", xy, "x=2:2 y=2:3 "},
      {"y no longer observed", layout_of({"x"}), "x=3:3 "},
      {"y back, last", layout_of({"y", "x"}), "x=4:5 y=4:4 "},
      {"the first layout again", xy, "x=5:5 y=5:6 "},
      {"another layout with the same fields", layout_of({"x", "y"}), "x=6:6 y=6:7 "},
      {"nothing observed", layout_of({}), ""},
      {"the first layout after nothing", xy, "x=8:8 y=8:9 "},
      {"a new field first", layout_of({"z", "x", "y"}), "x=9:10 y=9:11 z=9:9 "},
  };
  ObserverOutputs outputs;
  std::uint64_t block = 1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    record_observations(outputs, step_over(s.layout, block), no_windows, time, registry);
    EXPECT_EQ(rendered(outputs.history), s.expected);
    EXPECT_EQ(outputs.observed_block, block);
    ++block;
  }

  // A copy records on its own, the original keeps what it held.
  ObserverOutputs copy = outputs;
  record_observations(copy, step_over(xy, 20), no_windows, time, registry);
  EXPECT_EQ(rendered(copy.history), "x=20:20 y=20:21 ");
  EXPECT_EQ(rendered(outputs.history), "x=9:10 y=9:11 z=9:9 ");
  record_observations(outputs, step_over(xy, 21), no_windows, time, registry);
  EXPECT_EQ(rendered(outputs.history), "x=21:21 y=21:22 ");
}

}  // namespace
}  // namespace kvq::engine
