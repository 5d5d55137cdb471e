/*
 * Checks the two messages for a metric that cannot be found, both of which name the field as the
 * registry would write it and fall back to the field's debug text when the registry cannot.
 */
#include <gtest/gtest.h>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/metric_lookup_errors.hpp"
#include "kvq/fields/reserved_scopes.hpp"

namespace {

using namespace kvq::fields;

// The token is given as its position in the registry's whitelist, not by its symbol.
SimulationField holdings(std::uint64_t token) {
  return AgentProtocolField{DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings({token})),
                            *kvq::core::IdentifierOrAddr::from_str("all"), kvq::core::ArcStr("alice")};
}

TEST(MetricLookupErrors, NameTheFieldByItsCanonicalText) {
  SimulatorRegistry r = registry_with_reserved_scopes();
  // With WETH as the single whitelisted token, position 0 has a name and position 5, used at the
  // end, has none.
  ASSERT_TRUE(extend_whitelists(r, std::vector<std::string_view>{"WETH"}));
  ASSERT_TRUE(r.add_agent("alice"));
  EXPECT_EQ(missing_metric_message(r, holdings(0)),
            R"(Metric name alice.all.wallet_holdings:{token="WETH"} does not exist in simulation)");
  // The first number is the block asked for and the second the last block that had the metric.
  EXPECT_EQ(stale_metric_message(r, holdings(0), 12, 7),
            R"(No metric alice.all.wallet_holdings:{token="WETH"} available in block BlockNumber(12), )"
            "last available in block BlockNumber(7)");
  // A field this registry cannot name is still reported.
  EXPECT_EQ(missing_metric_message(r, holdings(5)),
            "Metric name WalletHoldings { token: 5 } does not exist in simulation");
}

}  // namespace
