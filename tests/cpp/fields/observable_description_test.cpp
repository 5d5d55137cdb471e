/*
 * Checks what the core observables description declares for a registry with the reserved scopes,
 * and the error it gives when the scope "all" is absent.
 */
#include <gtest/gtest.h>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/observable_description.hpp"
#include "kvq/fields/reserved_scopes.hpp"

namespace {

using namespace kvq::fields;
using Kind = AgentAnyProtocolField::Kind;

// Builds the expected aggregation entry for one figure under the scope "all"; kind must be a
// figure without parameters.
AggregationField per_agent(Kind kind) {
  return {*kvq::core::IdentifierOrAddr::from_str("all"),
          DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(kind)), true};
}

TEST(ObservableDescription, TheAgentsDeclareTheirScopesAndTotals) {
  auto d = core_observables_description(registry_with_reserved_scopes());
  ASSERT_TRUE(d) << d.error().to_string();
  // The size is asserted first, since the indexing below would otherwise run past a shorter list.
  ASSERT_EQ(d->protocol_ids.size(), 3u);
  EXPECT_EQ(d->protocol_ids[0].as_str(), "all");
  EXPECT_EQ(d->protocol_ids[1].as_str(), "common");
  EXPECT_EQ(d->protocol_ids[2].as_str(), "variables");
  // Vectors are compared, so the order of the entries counts as well as their content.
  EXPECT_EQ(d->aggregation_targets, (std::vector{per_agent(Kind::TotalFees), per_agent(Kind::TotalHolding)}));
  EXPECT_EQ(d->aggregation_outputs,
            (std::vector{AggregationFieldMapping{per_agent(Kind::NetPosition), per_agent(Kind::TotalHolding)}}));
}

// This registry is built from a global field parser alone, so looking up "all" fails, and that
// failure is the outermost message.
TEST(ObservableDescription, ARegistryWithoutTheScopeIsReported) {
  auto d = core_observables_description(SimulatorRegistry(std::make_unique<GlobalFieldParser>()));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().messages().front(), "Unknown protocol all");
}

}  // namespace
