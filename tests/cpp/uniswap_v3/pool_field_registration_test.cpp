/*
 * Registers pools by name and checks that the name then answers for the pool's own fields and for
 * an agent's fields in that pool, each limited to the tokens given for it. Names go in as text,
 * are parsed by the registry and rendered back, so one string comparison covers both directions.
 * The registry's JSON text serves as a picture of its whole state: it must survive a save and
 * restore, and stay the same when a name is refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fields/parse_text.hpp"
#include "kvq/fields/reserved_scopes.hpp"
#include "kvq/fields/simulator_registry_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"
#include "uniswap_v3/registered_pool_fields.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::fields::SimulatorRegistry;
using kvq::fields::Whitelist;
using kvq::fields::testing::parse_text;
using kvq::uniswap_v3::register_pool_field_parsers;

Whitelist tokens(std::vector<std::string_view> symbols) {
  // EXPECT rather than ASSERT, since ASSERT returns without a value and can't be used in a
  // function that returns one.
  Whitelist w;
  EXPECT_TRUE(w.add_texts(symbols));
  return w;
}

SimulatorRegistry registry_with_alice() {
  SimulatorRegistry r = kvq::fields::registry_with_reserved_scopes();
  EXPECT_TRUE(r.add_agent("alice"));
  return r;
}

// The canonical text of a name after it went through the registry.
std::string canonical(const SimulatorRegistry& r, std::string_view text) {
  // Failures come back as text too, with a prefix for the stage, so expected errors and expected
  // names are compared in the same way.
  auto field = parse_text(r, text);
  if (!field) return "error: " + field.error();
  auto name = r.field_name(*field);
  return name ? *name : "render error: " + name.error().message;
}

TEST(PoolFieldRegistration, BothParsersAnswerUnderThePoolName) {
  SimulatorRegistry r = registry_with_alice();
  ASSERT_TRUE(register_pool_field_parsers(r, "my_pool", tokens({"WETH", "USDC"}), tokens({"WETH", "USDC"})));
  ASSERT_TRUE(register_pool_field_parsers(r, "0xAbCdEf0123456789abcdef0123456789ABCDEF01", tokens({"DAI", "USDC"}),
                                          tokens({"DAI", "USDC"})));
  EXPECT_EQ(canonical(r, R"(my_pool.total_volume:{"USDC"})"), R"(my_pool.total_volume:{token="USDC"})");
  EXPECT_EQ(canonical(r, R"(alice.my_pool.token_amount:{position="p1", "WETH"})"),
            R"(alice.my_pool.token_amount:{position="p1", token="WETH"})");
  // An address is found whatever its letter case and comes back in the case it was registered
  // with.
  EXPECT_EQ(canonical(r, R"(0xabcdef0123456789abcdef0123456789abcdef01.total_holdings:{token="DAI"})"),
            R"(0xAbCdEf0123456789abcdef0123456789ABCDEF01.total_holdings:{token="DAI"})");
  // DAI is allowed for the other pool only, so this fails if the pools shared one whitelist.
  EXPECT_EQ(canonical(r, R"(my_pool.total_volume:{token="DAI"})"),
            "error: Error parsing field: Error in option token:");

  // Saved and restored with the registry.
  auto json = ks::to_json(r);
  ASSERT_TRUE(json);
  auto back = ks::from_json<SimulatorRegistry>(*json);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*ks::to_json(*back), *json);
  EXPECT_EQ(canonical(*back, "alice.my_pool.fees_collected"), "alice.my_pool.fees_collected");
}

TEST(PoolFieldRegistration, RefusedNamesLeaveTheRegistryUnchanged) {
  SimulatorRegistry r = registry_with_alice();
  ASSERT_TRUE(register_pool_field_parsers(r, "my_pool", tokens({"WETH", "USDC"}), tokens({"WETH", "USDC"})));
  const std::string before = *ks::to_json(r);
  const std::string bad_identifier = kvq::core::IdentifierOrAddr::from_str("1pool").error().to_string();
  struct Case {
    std::string name;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"all", "Cannot add all protocol with reserved word 'all'"},
      {"variables", "Cannot add variables protocol with reserved word 'variables'"},
      {"common", "Cannot add common protocol with reserved word 'common'"},
      {"my_pool", "Protocol already exists my_pool"},
      {"1pool", bad_identifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refused call brings a whitelist of DAI alone. Had it replaced the parsers of my_pool,
    // the WETH field parsed after the loop would no longer be accepted.
    auto added = register_pool_field_parsers(r, c.name, tokens({"DAI"}), tokens({"DAI"}));
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().to_string(), c.error);
    EXPECT_EQ(*ks::to_json(r), before);
  }
  // The first pair of parsers stays.
  EXPECT_EQ(canonical(r, R"(my_pool.total_fees:{"WETH"})"), R"(my_pool.total_fees:{token="WETH"})");
}

}  // namespace
