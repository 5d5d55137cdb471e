// The shared state's document form (written and read back byte for byte, the handles
// re-bound to this process, the reader's texts) and its debug texts, which never show
// the market-data client's secrets.
#include <gtest/gtest.h>

#include "kvq/engine/state/shared_state.hpp"
#include "kvq/engine/state/shared_state_codec.hpp"
#include "kvq/engine/state/shared_state_debug.hpp"
#include "kvq/revertible/empty_state.hpp"
#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/serial/json.hpp"
#include "kvq/uniswap_v3/pool/pool.hpp"

#include "engine/shared_state_fixture.hpp"
#include "uniswap_v3/empty_pool.hpp"

namespace kvq::engine {
namespace {

using testing::add_wallet;

// One pool and one wallet, enough to give the address book, protocols and protocol states entries
// to write. The pool goes by the id "pool", which the debug texts below rely on.
SharedState pool_world() {
  SharedState state = testing::empty_shared_state();
  // Uniswap v3 keeps the square root of the price with 96 fractional bits, so 2^96 stands for a
  // square root of 1 and hence a price of 1.
  const auto price_one = *wideint::U160::try_from(wideint::U256::pow2(96));
  testing::add_protocol(state, std::make_unique<uniswap_v3::UniswapV3>(
                                   uniswap_v3::testing::empty_pool(price_one, wideint::I24(60), 3000)));
  add_wallet(state, "alice", {{"USDC", 5}, {"WETH", 7}});
  return state;
}

// Turns the reader's error into a report holding its text, so the tests can search the message.
sim::Result<SharedState> read(const std::string& json) {
  auto state = serial::from_json<SharedState>(json);
  if (!state) return std::unexpected(sim::ErrorReport::msg(state.error().text()));
  return std::move(*state);
}

// The written document with one member replaced (by raw JSON text) or, with an
// empty replacement, removed.
std::string with_member(const std::string& json, const std::string& key, const std::string& replacement) {
  // The members are copied one by one to keep their order, and a replaced member stays in its old
  // place. A key the document does not have changes nothing; it is not added.
  const auto doc = *serial::read_json(json);
  serial::Value out = serial::Value::map();
  for (std::size_t i = 0; i < doc.member_count(); ++i) {
    if (doc.key(i).as_text() != key) {
      out.insert(doc.key(i), doc.member(i));
    } else if (!replacement.empty()) {
      // The replacement is parsed as JSON, so a string value must bring its own quotes, as in
      // "\"whatever\"".
      out.insert(doc.key(i), *serial::read_json(replacement));
    }
  }
  return *serial::write_json(out);
}

// The array form: the document's first `n` member values.
std::string first_values(const std::string& json, std::size_t n) {
  // Values are taken by position, so the result depends on the order in which the writer puts the
  // members; n must not exceed their number.
  const auto doc = *serial::read_json(json);
  serial::Value out = serial::Value::array();
  for (std::size_t i = 0; i < n; ++i) out.push(doc.member(i));
  return *serial::write_json(out);
}

TEST(SharedStateDocument, ReadsBackToTheSameBytesWithThisProcesssRuntime) {
  const SharedState state = pool_world();
  const std::string json = testing::to_json(state);
  // The runtime is only a marker in the document, and a missing client is written as null rather
  // than left out.
  EXPECT_NE(json.find(R"("runtime":"StateRuntime","tessarul_client":null,)"), std::string::npos);
  EXPECT_EQ(json.find(R"({"address_book":)"), 0u);

  auto back = read(json);
  ASSERT_TRUE(back) << back.error().to_string();
  EXPECT_EQ(testing::to_json(*back), json);
  // The marker carries no runtime, so the state read back has to take this process's own.
  EXPECT_TRUE(back->runtime == *market_data::simulator_runtime());
  EXPECT_FALSE(back->tessarul_client);
  EXPECT_EQ(back->parameters.signature(), state.parameters.signature());

  // A deep copy writes the same document and shares nothing mutable.
  const SharedState copy = clone(state);
  EXPECT_EQ(testing::to_json(copy), json);
  // Equal documents alone would not show a deep copy; the pool's state must also be another
  // object, or a change to the copy would reach the original.
  EXPECT_NE(copy.protocol_states.begin()->second.get(), state.protocol_states.begin()->second.get());
}

// Each case edits one good document and gives part of the error expected, or nothing where reading
// must succeed. The object form may lack the market-data key, while the array form needs all seven
// values, since there a value is known only by its position.
TEST(SharedStateDocument, ReaderForms) {
  const std::string json = testing::to_json(pool_world());
  struct Case {
    const char* name;
    std::string document;
    std::string error;  // empty: reads
  };
  const std::string address_key = R"({"0xAbCdEf0123456789abcdef0123456789ABCDEF01":{"EmptyState":null}})";
  // In the case with two members removed, the error must name `protocols` and not `spot_oracle`:
  // the reader reports the first missing field.
  const std::vector<Case> cases = {
      {"no market-data key", with_member(json, "tessarul_client", ""), ""},
      {"seven values", first_values(json, 7), ""},
      {"any text as the runtime", with_member(json, "runtime", R"("whatever")"), ""},
      {"null as the runtime", with_member(json, "runtime", "null"), "invalid type: null, expected a string"},
      {"an address as a state id", with_member(json, "protocol_states", address_key), ""},
      {"a state id that is no id", with_member(json, "protocol_states", R"({"not an id":{"EmptyState":null}})"),
       "does not match pattern"},
      {"an unknown protocol tag", with_member(json, "protocols", R"({"pool":{"Nope":null}})"),
       "unknown variant `Nope`, expected"},
      {"protocols missing before later keys", with_member(with_member(json, "protocols", ""), "spot_oracle", ""),
       "missing field `protocols`"},
      {"six values", first_values(json, 6), "invalid length 6, expected struct SharedState with 7 elements"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto state = read(c.document);
    if (c.error.empty()) {
      EXPECT_TRUE(state) << state.error().to_string();
    } else {
      ASSERT_FALSE(state);
      // Only a part is searched for, as the full message may carry more, such as the list of known
      // variants after "expected".
      EXPECT_NE(state.error().to_string().find(c.error), std::string::npos) << state.error().to_string();
    }
  }
  // The table shows only that the address key reads; here the key must also have become an address
  // and not an identifier.
  const auto address = read(with_member(json, "protocol_states", address_key));
  ASSERT_TRUE(address);
  EXPECT_TRUE(address->protocol_states.begin()->first.is_address());
}

// A null client reads without any configuration, as the round trip shows. A marker asks for the
// process's own client instead, so the same document fails where none is configured.
TEST(SharedStateDocument, AMarketDataMarkerNeedsTheProcesssConfiguration) {
  // No TESSARUL_CONFIG in the test environment: the stored load failure is the error.
  const auto state = read(with_member(testing::to_json(pool_world()), "tessarul_client", R"("TessarulDataSource")"));
  ASSERT_FALSE(state);
  EXPECT_NE(state.error().to_string().find("TESSARUL_CONFIG"), std::string::npos) << state.error().to_string();
}

TEST(SharedStateDebug, ShowsEveryFieldAndHidesSecrets) {
  SharedState state = pool_world();
  EXPECT_EQ(debug_string(state).find("SharedState { address_book: AddressBook { "), 0u);
  // The protocol's state appears by its type name only, while the protocol itself is printed with
  // its contents.
  EXPECT_NE(debug_string(state).find(", protocol_states: {Identifier(\"pool\"): UniswapV3State}, protocols: "
                                     "{Identifier(\"pool\"): "),
            std::string::npos);
  // The start date is the epoch because the fixture builds its parameters from a default time.
  EXPECT_NE(debug_string(state).find(", runtime: StateRuntime(AsyncRuntime), tessarul_client: None, parameters: "
                                     "SealedParameters { internal: Parameters { start_date: 1970-01-01T00:00:00Z"),
            std::string::npos);

  // Held through a non-const pointer, so the same configuration can be given another kind of
  // connection further down.
  auto config = std::make_shared<market_data::TessarulConfig>();
  config->connection_descriptor = market_data::EndpointDescriptor{"https://data.example/graphql", "key-s3cr3t"};
  state.tessarul_client = market_data::TessarulDataSource(config);
  const std::string text = debug_string(state);
  EXPECT_NE(text.find("tessarul_client: Some(TessarulDataSource("), std::string::npos);
  // The mask must be there as well: the key's absence alone would also hold if the connection were
  // not printed at all.
  EXPECT_NE(text.find("***"), std::string::npos);
  // Searches for a fragment of the key, so a text showing only part of it around that fragment
  // fails too.
  EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
  // An observation's view, as a Python generator's trace shows it.
  const std::string view = debug_string(state.as_ref());
  // The view has its own debug text, so hiding the key is checked there separately.
  EXPECT_EQ(view.find("SharedStateRef { address_book: AddressBook { "), 0u);
  EXPECT_NE(view.find("tessarul_client: Some(TessarulDataSource("), std::string::npos);
  EXPECT_EQ(view.find("s3cr3t"), std::string::npos);

  // A direct database connection holds a password instead of a key, and that has to stay hidden as
  // well.
  config->connection_descriptor = market_data::DirectConnectionDescriptor{
      market_data::DBConnectionDescriptor{"db", 5432, "u", "pa55word", "d", {}, {}, {}}, std::nullopt};
  // The client is made anew from the changed configuration, so the check does not depend on what
  // the earlier one kept.
  state.tessarul_client = market_data::TessarulDataSource(config);
  EXPECT_EQ(debug_string(state).find("pa55word"), std::string::npos);
}

}  // namespace
}  // namespace kvq::engine

namespace kvq::engine {
namespace {

// Follows a state from builder to finished form: handles are taken when the builder is made,
// protocol states are added to it, and the conversion then brings in the parameters and the
// oracle.
TEST(BuilderSharedState, TakesTheProcesssHandlesAndBecomesTheSharedState) {
  sim::AddressBook book;
  const auto alice =
      *sim::create_wallet(book, testing::ident("alice"), wallet::Wallet{{}, {}, {}, testing::ident("alice"), {}, {}});
  spot::SpotOracleBuilder oracle{{}, {}, testing::symbol("USDC"), spot::ExecutionMode::Simulation};

  // Market data wanted but not configured in this process: its stored load failure.
  market_data::BuildLookups process_market_data;
  // The book is not moved here, as the second attempt still needs it with alice's wallet inside.
  const auto with_data = make_builder_shared_state(book, oracle, &process_market_data);
  ASSERT_FALSE(with_data);
  EXPECT_NE(with_data.error().alternate().find("TESSARUL_CONFIG"), std::string::npos) << with_data.error().alternate();

  // A null lookup means no market data is wanted, so the builder is made without any configuration
  // and its client stays empty.
  auto builder = make_builder_shared_state(std::move(book), oracle, nullptr);
  ASSERT_TRUE(builder) << builder.error().alternate();
  EXPECT_TRUE(builder->runtime == *market_data::simulator_runtime());
  EXPECT_EQ(debug_string(*builder).find("BuilderSharedState { address_book: AddressBook { "), 0u);
  EXPECT_NE(debug_string(*builder).find(", runtime: StateRuntime(AsyncRuntime), protocol_states: {}, protocols: {}, "
                                        "spot_oracle_builder: SpotOracleBuilder { mandatory_tokens: [], numeraire: "),
            std::string::npos);
  EXPECT_NE(debug_string(*builder).find(", tessarul_client: None }"), std::string::npos);

  // Added only after the debug checks, which expect both protocol maps to be empty.
  builder->protocol_states.insert_or_assign(core::IdentifierOrAddr(testing::ident("p")),
                                            std::make_unique<revertible::EmptyState>());
  // The builder is given up by the move; its address book and protocol states must arrive in the
  // result, which the checks below confirm through alice's address and the single state.
  const SharedState state = into_shared_state(
      std::move(*builder), testing::empty_shared_state().parameters,
      spot::SpotOracle(spot::SpotOracleRecord{testing::symbol("USDC"), spot::ExecutionMode::Simulation, {}, {}, {}}));
  EXPECT_NE(state.address_book.wallets.find(alice), nullptr);
  EXPECT_EQ(state.protocol_states.size(), 1u);
  EXPECT_FALSE(state.tessarul_client);
}

}  // namespace
}  // namespace kvq::engine
