/*
 * Checks the figures drawn from a pool's metrics collector against three references: a JSON table
 * of expected values, the evaluator run without a plan, and the integers of a pool that has really
 * traded. Table turns the JSON into a collector, an address book and spots, and hands out contexts
 * over them. observe and field_value leave what they compute in the context's values, where the
 * tests look it up by key. Tests that change a Table do so step by step, each step building on the
 * last, and take a new context after a change.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "kvq/uniswap_v3/metrics/pool_metrics.hpp"
#include "uniswap_v3/fake_spots.hpp"
#include "uniswap_v3/pool_harness.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

#include "kvq/serial/json.hpp"
#include "kvq/uniswap_v3/math/sqrt_price_math.hpp"
#include "kvq/uniswap_v3/metrics/chosen_metrics_plan.hpp"
#include "kvq/uniswap_v3/metrics/pool_metrics_plan.hpp"

namespace kvq::uniswap_v3 {
namespace {

using wideint::I24;
using AgentKind = FieldAgentUniswapV3::Kind;
using PoolKind = FieldUniswapV3::Kind;

using testing::FakeSpots;

// The text is the hexadecimal bit pattern of the double, not a decimal number, so no rounding
// comes between the fixture and the comparison: "3ff0000000000000" gives exactly 1.0.
double f64(const serial::Value& v) { return std::bit_cast<double>(std::stoull(std::string(v.as_text()), nullptr, 16)); }

// Reads a hexadecimal integer of up to 64 digits behind a two-character prefix. Left padding to 64
// digits lets the text be cut into four pieces of 16. More than 64 digits would wrap the unsigned
// padding count.
wideint::U256 wide(const serial::Value& v) {
  std::string hex(v.as_text().substr(2));
  hex.insert(0, 64 - hex.size(), '0');
  std::uint64_t limbs[4];
  // The text starts with the most significant digits while limbs[0] is the least significant,
  // hence 3 - i. "0x10" pads to 62 zeros and "10": the last piece, i = 3, puts 16 in limbs[0] and
  // the other limbs are 0.
  for (int i = 0; i < 4; ++i) limbs[3 - i] = std::stoull(hex.substr(static_cast<std::size_t>(i) * 16, 16), nullptr, 16);
  return wideint::U256::from_limbs(limbs[0], limbs[1], limbs[2], limbs[3]);
}
// Keeps the low 128 bits and drops anything above them without an error, so the fixture's value
// has to fit.
wideint::u128 u128_of(const serial::Value& v) { return wide(v).low128(); }
// Going through a double loses nothing here, since a double holds every 32-bit integer exactly.
I24 tick_of(const serial::Value& v) { return I24(static_cast<std::int32_t>(v.to_double())); }
core::ArcStr text(const serial::Value& v) { return core::ArcStr(v.as_text()); }

// The WETH/USDC pool of pool_metrics_table.json (written by gen_pool_metrics.py), with
// every value an observation of all its fields must yield.
struct Table {
  // Kept after construction because the tests read the expected values from it.
  serial::Value doc;
  // Starts as an empty collector and is then filled member by member, so whatever the constructor
  // below does not set keeps the value empty_collector() gave it.
  UniswapV3MetricsCollector collector = testing::empty_collector();
  sim::AddressBook book;
  std::vector<core::ArcStr> agents;
  // Held by pointer because the spots need the pool's tokens, which are known only once the
  // document has been read. Tests also change prices through it, and a NaN there plays the part of
  // a missing spot.
  std::unique_ptr<FakeSpots> spots;
  sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  std::uint64_t block = 0;

  // Needs KVQ_FIXTURES to be set in the environment, because a std::string cannot be built from a
  // null pointer. The tokens are read before the spots that are keyed by them, and each agent's
  // address before the positions stored under it.
  Table() {
    std::ifstream in(std::string(std::getenv("KVQ_FIXTURES")) + "/uniswap_v3/pool_metrics_table.json");
    std::stringstream text_in;
    text_in << in.rdbuf();
    doc = *serial::read_json(text_in.str());
    const auto& tokens = *doc.find("tokens");
    const auto& decimals = *doc.find("decimals");
    collector.id = core::ArcStr("pool");
    collector.fee = 3000;
    collector.tick_spacing = I24(60);
    collector.tokens = {*core::TokenSymbol::create(tokens.items()[0].as_text()),
                        *core::TokenSymbol::create(tokens.items()[1].as_text())};
    collector.token_decimals = {static_cast<std::uint8_t>(decimals.items()[0].to_double()),
                                static_cast<std::uint8_t>(decimals.items()[1].to_double())};
    collector.last_sqrt_price_x96 = *wideint::U160::try_from(wide(*doc.find("sqrt_price_x96")));
    collector.last_tick = tick_of(*doc.find("tick"));
    collector.last_liquidity = u128_of(*doc.find("liquidity"));
    // The net liquidity is stored as text and parsed as a signed 64-bit integer. Reading it as a
    // JSON number would pass it through a double, which stops being exact for integers above 2^53.
    for (const auto& t : doc.find("ticks")->items())
      collector.ticks_liquidity_net[tick_of(t.items()[0])] =
          static_cast<wideint::i128>(std::stoll(std::string(t.items()[1].as_text())));
    const auto pair = [](const serial::Value& v) { return Pair<double>{f64(v.items()[0]), f64(v.items()[1])}; };
    collector.total_volume = pair(*doc.find("total_volume"));
    collector.total_fee = pair(*doc.find("total_fee"));
    const auto& lvr = *doc.find("lvr");
    collector.lvr = ProtocolLvr{static_cast<std::uint64_t>(lvr.find("last_block")->to_double()),
                                f64(*lvr.find("last_price")), f64(*lvr.find("last_price_before")),
                                f64(*lvr.find("current_vol_delta")), f64(*lvr.find("volatility"))};
    block = static_cast<std::uint64_t>(doc.find("observed_block")->to_double());
    spots = std::make_unique<FakeSpots>(collector.tokens, pair(*doc.find("spots")));
    for (const auto& agent : doc.find("agents")->items()) {
      const core::ArcStr name = text(*agent.find("name"));
      // The address is derived from the name alone, so a test can reach an agent's positions by
      // calling address_from_name with the same name.
      const core::EthAddr owner = sim::address_from_name(name.as_str());
      agents.push_back(name);
      book.agent_addrs.insert_or_assign(*core::Identifier::create(name.as_str()), owner);
      for (const auto& p : agent.find("positions")->items()) {
        const TickRange range{tick_of(*p.find("lower")), tick_of(*p.find("upper"))};
        PositionMetrics r;
        // A label lives in two places: in the record, and in the owner's index from label to
        // range. Both are set here, and a test that changes a label has to keep the two in step
        // unless the mismatch is what it is after.
        if (!p.find("label")->is_null()) {
          r.label = text(*p.find("label"));
          collector.labeled_positions.get_or_insert_with(owner, [] { return RangesByLabel{}; })
              .insert_or_assign(*r.label, range);
        }
        r.liquidity = u128_of(*p.find("liquidity"));
        const auto amounts = [](const serial::Value& v) {
          return Pair<wideint::u128>{u128_of(v.items()[0]), u128_of(v.items()[1])};
        };
        r.tokens_owed = amounts(*p.find("tokens_owed"));
        r.fees_owed = amounts(*p.find("fees_owed"));
        r.fees_collected = amounts(*p.find("fees_collected"));
        for (const auto& t : p.find("tranches")->items())
          r.il_open_positions.push_back({f64(t.items()[0]), u128_of(t.items()[1])});
        r.abs_pl_num = f64(*p.find("abs_pl_num"));
        r.price_range = pair(*p.find("price_range"));
        r.sqrt_price_range = pair(*p.find("sqrt_price_range"));
        r.initial_sqrt_price = f64(*p.find("initial_sqrt_price"));
        // The fixture gives two figures for this member, which fill the first and the third place;
        // the middle one starts at zero.
        r.lvr = PositionLvr{f64(p.find("lvr")->items()[0]), 0.0, f64(p.find("lvr")->items()[1])};
        // The record is moved from here, so this comes last, after its label has been used for the
        // index. The owner's map is made on the first position and reused for later ones.
        collector.positions.get_or_insert_with(owner, [] { return PositionMetricsByRange{}; })
            .insert_or_assign(range, std::move(r));
      }
    }
  }

  // Each call gives a context with no values in it yet. That matters because a value already kept
  // in a context can serve a later request, so a test that wants a figure worked out afresh, or
  // after a change of state, takes a new context.
  ObservationContext context() const {
    return ObservationContext{sim::ClockReading(time, block), book, agents, *spots};
  }
};

// Finds a kind by building one field of each kind in turn and comparing names. Kinds that require
// a token or a position get a placeholder, index 0 or label "x", just so the field can be built;
// the caller puts the real token and label in its own key.
template <class Field>
typename Field::Kind kind_named(std::string_view name, std::size_t kinds) {
  for (std::size_t k = 0; k < kinds; ++k) {
    const auto kind = static_cast<typename Field::Kind>(k);
    if constexpr (std::is_same_v<Field, FieldUniswapV3>) {
      if (FieldUniswapV3(kind, FieldUniswapV3::token_use(kind) == TokenUse::Required
                                   ? std::optional(fields::WhitelistIndex{0})
                                   : std::nullopt)
              .field_name() == name)
        return kind;
    } else {
      const std::optional<core::ArcStr> label =
          FieldAgentUniswapV3::position_required(kind) ? std::optional(core::ArcStr("x")) : std::nullopt;
      const auto token = FieldAgentUniswapV3::token_use(kind) == TokenUse::Required
                             ? std::optional(fields::WhitelistIndex{0})
                             : std::nullopt;
      if (FieldAgentUniswapV3(kind, token, label).field_name() == name) return kind;
    }
  }
  // ADD_FAILURE marks the test as failed without stopping it, so the search still has to return
  // something: the kind whose value is 0. Results after this message may therefore concern the
  // wrong field.
  ADD_FAILURE() << "no field " << name;
  return {};
}

// A null agent marks one of the pool's own fields, and a position is read for agent fields alone.
// Null tokens and positions become empty optionals, which is a different key from token 0: the
// total and the token0 figure are separate values.
UniswapV3MetricKey key_of(const serial::Value& e) {
  std::optional<fields::WhitelistIndex> token;
  if (!e.find("token")->is_null())
    token = fields::WhitelistIndex{static_cast<std::uint64_t>(e.find("token")->to_double())};
  const std::string_view name = e.find("field")->as_text();
  if (e.find("agent")->is_null())
    return FieldUniswapV3(kind_named<FieldUniswapV3>(name, FieldUniswapV3::kKinds), token);
  std::optional<core::ArcStr> position;
  if (!e.find("position")->is_null()) position = text(*e.find("position"));
  return AgentMetricKey{
      text(*e.find("agent")),
      FieldAgentUniswapV3(kind_named<FieldAgentUniswapV3>(name, FieldAgentUniswapV3::kKinds), token, position)};
}

std::string case_name(const serial::Value& e) {
  return fmt::format("{} {} token {} position {}", e.find("agent")->is_null() ? "pool" : e.find("agent")->as_text(),
                     e.find("field")->as_text(), e.find("token")->is_null() ? -1 : e.find("token")->to_double(),
                     e.find("position")->is_null() ? "-" : e.find("position")->as_text());
}

// Leaving out the token or the label asks for another figure, not for a default one: without a
// label the key stands for the agent as a whole, without a token for the figure not split by
// token.
AgentMetricKey agent_key(std::string_view agent, AgentKind kind, std::optional<std::uint64_t> token = std::nullopt,
                         std::optional<std::string_view> position = std::nullopt) {
  std::optional<fields::WhitelistIndex> t;
  if (token) t = fields::WhitelistIndex{*token};
  std::optional<core::ArcStr> p;
  if (position) p = core::ArcStr(*position);
  return AgentMetricKey{core::ArcStr(agent), FieldAgentUniswapV3(kind, t, p)};
}

const core::IdentifierOrAddr& pool_id() {
  static const core::IdentifierOrAddr id = *core::IdentifierOrAddr::from_str("pool");
  return id;
}

// Observing everything yields exactly the values worked out independently, bit for bit:
// every pool and agent field, and every input kept on the way.
TEST(PoolMetrics, ObservingEverythingMatchesTheIndependentFigures) {
  const Table table;
  ObservationContext ctx = table.context();
  auto observed = observe(table.collector, pool_id(), sim::ObservationSelection::all(), ctx);
  ASSERT_TRUE(observed) << observed.error().to_string();
  const auto& expected = table.doc.find("expected")->items();
  // The loop below proves that each expected key is present; the equal counts prove that nothing
  // beyond them was produced. Neither check is enough alone.
  EXPECT_EQ(ctx.values.size(), expected.size());
  EXPECT_EQ(observed->size(), expected.size());
  for (const auto& e : expected) {
    const double* got = ctx.values.find(key_of(e));
    ASSERT_NE(got, nullptr) << case_name(e);
    // Comparing bit patterns is stricter than comparing doubles: 0.0 and -0.0 count as different,
    // and a NaN matches a NaN of the same bits.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(f64(*e.find("value"))))
        << case_name(e) << ": " << *got << " vs " << f64(*e.find("value"));
  }
  // Handed back as decimals of the same values, under the pool's id.
  const fields::SimulationField spot{
      fields::ProtocolField{fields::DynField::make<FieldUniswapV3>(PoolKind::DexSpot), pool_id()}};
  ASSERT_NE(observed->find(spot), nullptr);
  EXPECT_TRUE(
      observed->find(spot)->identical(decimal::Decimal::from_f64(*ctx.values.find(FieldUniswapV3(PoolKind::DexSpot)))));
}

// Chosen fields: a label the agent lacks leaves its field out, an unknown agent or token
// ends the observation, and a labelled figure is the position's own (in token1).
TEST(PoolMetrics, ChosenFields) {
  const Table table;
  const auto field = [](const AgentMetricKey& k) {
    return fields::SimulationField(
        fields::AgentProtocolField{fields::DynField::make<FieldAgentUniswapV3>(k.field), pool_id(), k.agent});
  };
  // Builds the selection from the keys and observes with the caller's context, so that the caller
  // can choose between a fresh context and one that already holds values.
  const auto observe_only = [&](std::initializer_list<AgentMetricKey> keys, ObservationContext& ctx) {
    fields::FieldSet set;
    for (const auto& k : keys) set.insert(field(k));
    return observe(table.collector, pool_id(), sim::ObservationSelection::only(set), ctx);
  };

  ObservationContext ctx = table.context();
  // The label "nope" does not exist, and the request still succeeds: the missing label costs that
  // one field and not the other, valid one.
  auto observed = observe_only({agent_key("alice", AgentKind::NetPosition, std::nullopt, "nope"),
                                agent_key("alice", AgentKind::TotalFeesRelativeToLvr)},
                               ctx);
  ASSERT_TRUE(observed) << observed.error().to_string();
  EXPECT_EQ(observed->find(field(agent_key("alice", AgentKind::NetPosition, std::nullopt, "nope"))), nullptr);
  // The ratio brings its inputs with it.
  EXPECT_NE(observed->find(field(agent_key("alice", AgentKind::TotalFees))), nullptr);
  EXPECT_NE(observed->find(field(agent_key("alice", AgentKind::LossVersusRebalancing))), nullptr);

  // The pool has two tokens, at indexes 0 and 1, so 2 is the first index out of range. It is tried
  // on a field without a label for two agents, and the error text lists the tokens that would have
  // been accepted.
  const struct {
    AgentMetricKey key;
    const char* error;
  } failing[] = {
      {agent_key("dave", AgentKind::ActiveLiquidity), "Unknown agent: dave"},
      {agent_key("bob", AgentKind::TokenAmount, 2), "Token must be one of (WETH,USDC)"},
      {agent_key("alice", AgentKind::FeesCollected, 2), "Token must be one of (WETH,USDC)"},
  };
  for (const auto& f : failing) {
    // A context for each case, so that values kept by one failing request cannot answer or alter
    // the next.
    ObservationContext fresh = table.context();
    auto failed = observe_only({f.key}, fresh);
    ASSERT_FALSE(failed) << f.error;
    EXPECT_EQ(failed.error().to_string(), f.error);
  }
}

// A labelled fee request without a token keeps its token values under its own label,
// so the agent's own total of one token, asked for afterwards, is still the sum over
// all its positions.
TEST(PoolMetrics, LabelledFeesNeverStandInForTheAgentTotal) {
  const Table table;
  // Observing everything in a context of its own supplies the reference figures; the requests
  // under test run in other contexts and cannot borrow from it.
  ObservationContext all = table.context();
  ASSERT_TRUE(observe(table.collector, pool_id(), sim::ObservationSelection::all(), all));

  ObservationContext ctx = table.context();
  // Asking without a token makes the evaluator work out the values per token on the way. The next
  // two checks show where they are kept: under token 0 with label "p1", and not under token 0
  // without a label, which is the key of the agent's total.
  ASSERT_TRUE(field_value(table.collector, ctx, agent_key("alice", AgentKind::FeesNotCollected, std::nullopt, "p1")));
  EXPECT_NE(ctx.values.find(agent_key("alice", AgentKind::FeesNotCollected, 0, "p1")), nullptr);
  EXPECT_EQ(ctx.values.find(agent_key("alice", AgentKind::FeesNotCollected, 0)), nullptr);
  auto total0 = field_value(table.collector, ctx, agent_key("alice", AgentKind::FeesNotCollected, 0));
  ASSERT_TRUE(total0);
  EXPECT_EQ(*total0, *all.values.find(agent_key("alice", AgentKind::FeesNotCollected, 0)));
  // Guards the test itself: if p1 held all of alice's uncollected token0 fees, the total and the
  // labelled figure would be equal and a mix-up of the two keys would go unseen. The fixture must
  // give her such fees in another position too.
  EXPECT_NE(*total0, *ctx.values.find(agent_key("alice", AgentKind::FeesNotCollected, 0, "p1")));

  // A labelled token1 figure is the position's own, as the sum keeps it.
  ObservationContext one = table.context();
  auto net = field_value(table.collector, one, agent_key("alice", AgentKind::NetPosition, std::nullopt, "p1"));
  ASSERT_TRUE(net);
  EXPECT_EQ(*net, *all.values.find(agent_key("alice", AgentKind::NetPosition, std::nullopt, "p1")));
}

// Two labels of one range name one position: observing everything hands the older
// label every figure the newer one gets, each the same value, as asking for either
// label alone does.
TEST(PoolMetrics, EveryLabelOfARangeReportsItsPosition) {
  Table table;
  const core::EthAddr alice = sim::address_from_name("alice");
  // After these lines both "p1" and "p1_again" lead to the same range in the index, while the
  // record itself carries just the newer label. Code that went by the record's label alone would
  // miss "p1".
  const TickRange range = *table.collector.labeled_positions.find(alice)->find(core::ArcStr("p1"));
  PositionMetrics* record = table.collector.positions.find(alice)->find(range);
  record->label = core::ArcStr("p1_again");
  table.collector.labeled_positions.find(alice)->insert_or_assign(*record->label, range);

  ObservationContext ctx = table.context();
  ASSERT_TRUE(observe(table.collector, pool_id(), sim::ObservationSelection::all(), ctx));
  // Without this count the loop would pass unchecked if no figure carried the newer label. The
  // last line requires 3 + 9 + 4 = 16 of them.
  std::size_t newer = 0;
  for (const std::size_t at : ctx.values.order()) {
    // Keys hold either a pool field or an agent field; get_if gives null for the pool's, which
    // have no label to look at.
    const auto* agent = std::get_if<AgentMetricKey>(&ctx.values.keys().key(at));
    if (agent == nullptr || agent->field.position() != core::ArcStr("p1_again")) continue;
    ++newer;
    const AgentMetricKey older{agent->agent,
                               FieldAgentUniswapV3(agent->field.kind(), agent->field.token(), core::ArcStr("p1"))};
    SCOPED_TRACE(older.field.field_name());
    const double* kept = ctx.values.find(older);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(*kept, ctx.values.value_at(at));
    // A context of its own makes the older label's figure be worked out from the collector, not
    // read back from the values that the full observation has just kept.
    ObservationContext alone = table.context();
    EXPECT_EQ(field_value(table.collector, alone, older), *kept);
  }
  // The labelled figures: three of the position's own, eight summed, two fees per token.
  EXPECT_EQ(newer, 3u + 9u + 4u);
}

TEST(PoolMetrics, DegenerateInputs) {
  Table table;
  // No initialised ticks: nothing held, nothing locked.
  UniswapV3MetricsCollector empty = table.collector;
  // Works on a copy, so that the table still has its ticks for the second half of the test.
  empty.ticks_liquidity_net.clear();
  ObservationContext ctx = table.context();
  EXPECT_EQ(field_value(empty, ctx, FieldUniswapV3(PoolKind::TotalValueLocked)), 0.0);
  EXPECT_EQ(*ctx.values.find(FieldUniswapV3(PoolKind::TotalHoldings, fields::WhitelistIndex{1})), 0.0);

  // A value without a decimal form comes back absent; a missing spot is the oracle's error.
  table.collector.total_volume.first = std::nan("");
  // The volume per token needs no price, so observing it succeeds although this spot is missing.
  // TotalFees is a figure in the numeraire and does need the spot, which is why it fails in the
  // same context.
  table.spots->spots_.second = std::nan("");
  ObservationContext nan_ctx = table.context();
  fields::FieldSet set;
  set.insert(fields::ProtocolField{
      fields::DynField::make<FieldUniswapV3>(PoolKind::TotalVolume, fields::WhitelistIndex{0}), pool_id()});
  auto observed = observe(table.collector, pool_id(), sim::ObservationSelection::only(set), nan_ctx);
  ASSERT_TRUE(observed);
  // The field is still in the result, with a NaN decimal as its value, and is not left out as a
  // field with an unknown label would be.
  ASSERT_EQ(observed->size(), 1u);
  EXPECT_TRUE((*observed->begin()).second.is_nan());
  auto no_spot = field_value(table.collector, nan_ctx, FieldUniswapV3(PoolKind::TotalFees));
  ASSERT_FALSE(no_spot);
  EXPECT_EQ(no_spot.error().report.to_string(), "no spot for USDC");
}

// The pool observes everything by a plan made for the shape of its agents' positions
// and labels. As the state moves and the shape changes, it hands back what the
// evaluator does, field for field and bit for bit, and fails as it does; the plan
// answers only while the shape is the one it was made for.
TEST(PoolMetrics, ThePlanObservesEverythingAsTheEvaluatorAsTheShapeChanges) {
  Table table;
  // The keys and the plan outlive the single contexts, which just point to them. That is what lets
  // a plan made in one step be tried in the next, after the state has changed.
  MetricKeys keys;
  AllMetricsPlan plan;
  const auto with_plan = [&] {
    ObservationContext ctx = table.context();
    ctx.keys = &keys;
    ctx.plan = &plan;
    return ctx;
  };
  // Leaves the context's plan and keys unset, so this result comes from the evaluator and serves
  // as the reference.
  const auto evaluated = [&] {
    ObservationContext ctx = table.context();
    return observe(table.collector, pool_id(), sim::ObservationSelection::all(), ctx);
  };
  const core::EthAddr alice = sim::address_from_name("alice");
  const core::EthAddr bob = sim::address_from_name("bob");
  const core::EthAddr carol = sim::address_from_name("carol");
  // Copies alice's first record, so she must have at least one position. The label is cleared
  // because the copy has another range, and the fees are shifted so that the copy does not simply
  // repeat her figures. A label, when given, goes into both the record and the owner's index.
  const auto add_position = [&](const core::EthAddr& owner, TickRange range, std::optional<std::string_view> label) {
    PositionMetrics record = table.collector.positions.find(alice)->begin()->second;
    record.label.reset();
    record.fees_owed.first += 12345;
    if (label) {
      record.label = core::ArcStr(*label);
      table.collector.labeled_positions.get_or_insert_with(owner, [] { return RangesByLabel{}; })
          .insert_or_assign(*record.label, range);
    }
    table.collector.positions.get_or_insert_with(owner, [] { return PositionMetricsByRange{}; })
        .insert_or_assign(range, std::move(record));
  };

  const struct {
    const char* change;
    // Whether the plan left by the step before must still answer once the change is made. It is
    // false for the first step because no plan has been made yet.
    bool same_shape;
    std::function<void()> apply;
  } steps[] = {
      {"first observation", false, [] {}},
      {"nothing", true, [] {}},
      {"the price and the pool's volumes", true,
       [&] {
         // The square root price is derived again from the moved tick, so that the two describe
         // the same price.
         table.collector.last_tick = I24(table.collector.last_tick.value() + 7);
         table.collector.last_sqrt_price_x96 = *get_sqrt_ratio_at_tick(table.collector.last_tick);
         table.collector.total_volume.first += 1.25;
         table.spots->spots_.second *= 1.01;
       }},
      {"a tick initialised, and the pool's holdings with it", true,
       [&] {
         // What is added at the lower tick is taken off at the upper one, as the two ends of a
         // position do, so the added liquidity ends where its range ends.
         table.collector.ticks_liquidity_net[I24(-200400)] = 700'000'000'000'000;
         table.collector.ticks_liquidity_net[I24(-199500)] -= 700'000'000'000'000;
       }},
      {"a tick moved, as many ticks as before", true,
       [&] {
         // Relies on the step before, which made this tick; extracting a key that is absent would
         // give an empty node with no key to set. The number of ticks does not change, so a plan
         // that noticed only a new count would go on using the old tick.
         auto moved = table.collector.ticks_liquidity_net.extract(I24(-200400));
         moved.key() = I24(-200460);
         table.collector.ticks_liquidity_net.insert(std::move(moved));
       }},
      {"fees whose sum passes 128 bits", true,
       [&] {
         // Any two of these largest 128-bit values add up to more than 128 bits, so a sum kept in
         // that width would differ from the evaluator's.
         for (auto& [range, record] : *table.collector.positions.find(alice))
           record.fees_owed.first = ~wideint::u128{0};
       }},
      {"an unlabelled position", false, [&] { add_position(carol, TickRange{I24(-600), I24(600)}, std::nullopt); }},
      {"a first position", false, [&] { add_position(bob, TickRange{I24(-600), I24(600)}, std::nullopt); }},
      {"a labelled position", false, [&] { add_position(alice, TickRange{I24(-1200), I24(1200)}, "p9"); }},
      {"a relabelled position", false,
       [&] {
         PositionMetrics* record = table.collector.positions.find(alice)->find(TickRange{I24(-1200), I24(1200)});
         record->label = core::ArcStr("p9b");
         table.collector.labeled_positions.find(alice)->remove(core::ArcStr("p9"));
         table.collector.labeled_positions.find(alice)->insert_or_assign(*record->label,
                                                                         TickRange{I24(-1200), I24(1200)});
       }},
      {"a newer label on the same range", false,
       [&] {
         // Unlike the step before, the old label stays in the index. Two labels now lead to one
         // range, and the record names the newer.
         PositionMetrics* record = table.collector.positions.find(alice)->find(TickRange{I24(-1200), I24(1200)});
         record->label = core::ArcStr("p9c");
         table.collector.labeled_positions.find(alice)->insert_or_assign(*record->label,
                                                                         TickRange{I24(-1200), I24(1200)});
       }},
      {"two owners' positions in each other's places", false,
       [&] {
         // Both owners are removed and put back, bob first and now with two ranges, so a plan that
         // remembered positions by their place would read one owner's record for the other.
         table.collector.positions.remove(carol);
         table.collector.positions.remove(bob);
         add_position(bob, TickRange{I24(-600), I24(600)}, std::nullopt);
         add_position(bob, TickRange{I24(-1800), I24(1800)}, std::nullopt);
         add_position(carol, TickRange{I24(-600), I24(600)}, std::nullopt);
       }},
      {"an agent moved to the end of the address book", false,
       [&] {
         // No name, address or position changes here, just the order of the agents. The plan must
         // still refuse, so that order is part of the shape.
         const core::Identifier name = *core::Identifier::create("alice");
         table.book.agent_addrs.remove(name);
         table.book.agent_addrs.insert_or_assign(name, alice);
       }},
      {"an agent's name given another's address", false,
       [&] { table.book.agent_addrs.insert_or_assign(*core::Identifier::create("bob"), carol); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    // Asks the plan directly before the pool observes, since observing with a stale plan replaces
    // it. The separate context keeps this trial from leaving values in the one observed next.
    EXPECT_EQ(plan.run(table.collector, with_plan()).has_value(), step.same_shape);
    ObservationContext ctx = with_plan();
    auto observed = observe(table.collector, pool_id(), sim::ObservationSelection::all(), ctx);
    auto expected = evaluated();
    ASSERT_TRUE(observed && expected);
    ASSERT_EQ(observed->size(), expected->size());
    // Walks both results in step, so the order of the fields must agree as well as their values.
    // The sizes were compared first because the loop watches just the end of the expected result.
    for (auto got = observed->begin(), want = expected->begin(); want != expected->end(); ++got, ++want) {
      EXPECT_EQ((*got).first, (*want).first);
      EXPECT_TRUE((*got).second.identical((*want).second))
          << (*got).second.to_string() << " vs " << (*want).second.to_string();
    }
    // By now the observation must have left a plan that fits the current shape, whether it kept
    // the old one or made a new one.
    EXPECT_TRUE(plan.run(table.collector, with_plan()).has_value());
  }

  // A label whose position is gone, or a spot missing: the evaluator's failure.
  const struct {
    const char* change;
    std::function<void()> apply;
  } failing[] = {
      {"a label without its position",
       [&] { table.collector.positions.find(alice)->remove(TickRange{I24(-1200), I24(1200)}); }},
      {"no spot", [&] { table.spots->spots_.first = std::nan(""); }},
  };
  // These changes also pile up in the table: the label is still without its position when the spot
  // goes missing. The two runs are therefore compared with each other and not with a fixed
  // message.
  for (const auto& f : failing) {
    SCOPED_TRACE(f.change);
    f.apply();
    ObservationContext ctx = with_plan();
    auto observed = observe(table.collector, pool_id(), sim::ObservationSelection::all(), ctx);
    auto expected = evaluated();
    // Fails if either of the two succeeds, so both have to report an error before the texts are
    // compared.
    ASSERT_FALSE(observed || expected);
    EXPECT_EQ(observed.error().to_string(), expected.error().to_string());
  }
}

// Chosen fields that are all the pool's own are observed by a plan kept for the
// choice. As the state moves and the choice changes, the pool hands back what the
// evaluator does, inputs and all, bit for bit, and fails as it does; the plan answers
// only the choice it was made for, and a choice it cannot plan leaves it as it was.
TEST(PoolMetrics, TheChosenPlanObservesThePoolsFieldsAsTheEvaluatorAsTheChoiceChanges) {
  Table table;
  MetricKeys keys;
  ChosenMetricsPlan plan;
  // Sets chosen_plan and not plan: a selection of single fields is served by this plan, a
  // selection of everything by the other.
  const auto with_plan = [&] {
    ObservationContext ctx = table.context();
    ctx.keys = &keys;
    ctx.chosen_plan = &plan;
    return ctx;
  };
  const auto pool_field = [](PoolKind kind, std::optional<std::uint64_t> token = std::nullopt) {
    std::optional<fields::WhitelistIndex> t;
    if (token) t = fields::WhitelistIndex{*token};
    return fields::SimulationField(fields::ProtocolField{fields::DynField::make<FieldUniswapV3>(kind, t), pool_id()});
  };
  const auto choice = [](std::initializer_list<fields::SimulationField> chosen) {
    fields::FieldSet set;
    for (const auto& f : chosen) set.insert(f);
    return set;
  };
  // The steps below point to these sets, so they have to live as long as the steps do.
  const fields::FieldSet spot = choice({pool_field(PoolKind::DexSpot)});
  const fields::FieldSet locked = choice({pool_field(PoolKind::TotalValueLocked), pool_field(PoolKind::Liquidity)});
  const fields::FieldSet fees_and_tick =
      choice({pool_field(PoolKind::TotalFees), pool_field(PoolKind::CurrentTick), pool_field(PoolKind::TotalVolume, 1),
              pool_field(PoolKind::TotalVolumeNumeraire)});
  const fields::FieldSet with_an_agent =
      choice({pool_field(PoolKind::DexSpot),
              fields::AgentProtocolField{
                  fields::DynField::make<FieldAgentUniswapV3>(AgentKind::NetPosition, std::nullopt, std::nullopt),
                  pool_id(), core::ArcStr("alice")}});
  // Bob has no label "later" at first, so the evaluator leaves that field out. A later step makes
  // the position, and the same choice then has to bring the figure; a plan that had fixed the
  // first answer would miss it.
  const fields::FieldSet with_a_missing_label =
      choice({pool_field(PoolKind::DexSpot),
              fields::AgentProtocolField{fields::DynField::make<FieldAgentUniswapV3>(AgentKind::Liquidity, std::nullopt,
                                                                                     core::ArcStr("later")),
                                         pool_id(), core::ArcStr("bob")}});
  const auto move_price = [&](int ticks) {
    table.collector.last_tick = I24(table.collector.last_tick.value() + ticks);
    table.collector.last_sqrt_price_x96 = *get_sqrt_ratio_at_tick(table.collector.last_tick);
  };

  const struct {
    const char* change;
    const fields::FieldSet* chosen;
    bool planned;  // whether the plan answers before the pool observes
    std::function<void()> apply;
  } steps[] = {
      {"first observation", &spot, false, [] {}},
      {"the price", &spot, true, [&] { move_price(11); }},
      {"other fields, with inputs", &locked, false, [] {}},
      {"the price, a tick and the spots", &locked, true,
       [&] {
         move_price(-5);
         table.collector.ticks_liquidity_net[I24(-200400)] = 700'000'000'000'000;
         table.collector.ticks_liquidity_net[I24(-199500)] -= 700'000'000'000'000;
         table.spots->spots_.first *= 1.02;
       }},
      {"fields in the numeraire and per token", &fees_and_tick, false, [] {}},
      {"the volumes and fees", &fees_and_tick, true,
       [&] {
         table.collector.total_volume.second += 3.5;
         table.collector.total_fee.first += 0.25;
       }},
      {"an agent's field among them", &with_an_agent, false, [] {}},
      {"the choice before again", &fees_and_tick, true, [&] { move_price(3); }},
      {"an agent's labelled field, its position not there yet", &with_a_missing_label, false, [] {}},
      {"that position made", &with_a_missing_label, false,
       [&] {
         // Makes the labelled position that the choice has been asking for. The plan must still
         // not answer, because the choice contains an agent's field.
         const core::EthAddr bob = sim::address_from_name("bob");
         const TickRange range{I24(-600), I24(600)};
         PositionMetrics record = table.collector.positions.find(sim::address_from_name("alice"))->begin()->second;
         record.label = core::ArcStr("later");
         table.collector.labeled_positions.get_or_insert_with(bob, [] { return RangesByLabel{}; })
             .insert_or_assign(*record.label, range);
         table.collector.positions.get_or_insert_with(bob, [] { return PositionMetricsByRange{}; })
             .insert_or_assign(range, std::move(record));
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply();
    const sim::ObservationSelection selection = sim::ObservationSelection::only(*step.chosen);
    // The two choices with an agent's field are expected to find no plan. The step that goes back
    // to fees_and_tick right after one of them expects an answer at once, which shows that the
    // unplannable choice did not overwrite the plan.
    EXPECT_EQ(plan.run(table.collector, with_plan(), *step.chosen).has_value(), step.planned);
    ObservationContext ctx = with_plan();
    auto observed = observe(table.collector, pool_id(), selection, ctx);
    // Without keys or a plan, this context makes the evaluator do the work, giving the reference
    // for the same selection.
    ObservationContext plain = table.context();
    auto expected = observe(table.collector, pool_id(), selection, plain);
    ASSERT_TRUE(observed && expected);
    ASSERT_EQ(observed->size(), expected->size());
    for (auto got = observed->begin(), want = expected->begin(); want != expected->end(); ++got, ++want) {
      EXPECT_EQ((*got).first, (*want).first);
      EXPECT_TRUE((*got).second.identical((*want).second))
          << (*got).second.to_string() << " vs " << (*want).second.to_string();
    }
  }

  // A token the pool lacks, or a spot missing: the evaluator's failure.
  const fields::FieldSet no_token = choice({pool_field(PoolKind::TotalHoldings, 2)});
  const struct {
    const char* change;
    const fields::FieldSet* chosen;
    std::function<void()> apply;
  } failing[] = {
      {"a token the pool lacks", &no_token, [] {}},
      {"no spot", &locked, [&] { table.spots->spots_.second = std::nan(""); }},
  };
  for (const auto& f : failing) {
    SCOPED_TRACE(f.change);
    f.apply();
    const sim::ObservationSelection selection = sim::ObservationSelection::only(*f.chosen);
    ObservationContext ctx = with_plan();
    auto observed = observe(table.collector, pool_id(), selection, ctx);
    ObservationContext plain = table.context();
    auto expected = observe(table.collector, pool_id(), selection, plain);
    ASSERT_FALSE(observed || expected);
    EXPECT_EQ(observed.error().to_string(), expected.error().to_string());
  }
}

TEST(PoolMetrics, AliasesFeedTheAgentTotals) {
  // Comparing whole vectors fixes the number and the order of the aliases too, so adding one means
  // changing this list.
  EXPECT_EQ(metric_alias_texts("pool"), (std::vector<std::string>{"*.pool.total_fees -> *.all.total_fees",
                                                                  "*.pool.net_position -> *.all.total_holding"}));
}

}  // namespace
}  // namespace kvq::uniswap_v3

namespace kvq::uniswap_v3 {
namespace {

using testing::raw_burn;
using testing::raw_collect;
using testing::raw_swap;
using wideint::I256;
using wideint::U160;
using wideint::U256;

// Turns an amount in smallest units into whole tokens: 2500000 with 6 decimals gives 2.5. It
// multiplies by the reciprocal, which can differ from a division in the last bit; that matters
// because the collected fees are compared for exact equality. The amount must not be negative.
double whole(const decimal::Decimal& amount, int decimals) {
  return static_cast<double>(*amount.to_u128()) * (1.0 / std::pow(10.0, decimals));
}

// The pool itself keeps the collector: one labelled mint in the first block, two swaps,
// a collect and a burn, then every field observed. The figures agree with what the pool
// and the wallets show, computed here from the pool's own integers.
TEST(PoolMetrics, ARealPoolAnswersFromWhatItRecorded) {
  // Tick 0 is a raw price of 1, in the middle of the range from -600 to 600 that is minted below.
  const U160 start = *get_sqrt_ratio_at_tick(I24(0));
  testing::PoolHarness pool(testing::empty_pool(start, I24(60), 3000));
  const auto lp = pool.add_wallet("lp", 1'000'000'000'000'000'000, 1'000'000'000'000'000'000);
  const auto trader = pool.add_wallet("trader", 1'000'000'000'000'000'000, 1'000'000'000'000'000'000);
  const wideint::u128 minted = 50'000'000'000'000'000ULL;
  const wideint::u128 left = minted - minted / 2;  // after burning half
  ASSERT_TRUE(
      pool.run({RawMint{std::nullopt, PrefixTick{{I24(-600)}, {I24(600)}}, {minted}, core::ArcStr("p")}}, lp, 0));
  // The fee is taken from the token paid in, so one swap in each direction earns the position fees
  // in both tokens. Against a liquidity of 5e16 these amounts move the price by roughly 20 ticks
  // or less, so it stays inside the range.
  ASSERT_TRUE(pool.run(raw_swap(true, I256(40'000'000'000'000ULL)), trader, 1));
  ASSERT_TRUE(pool.run(raw_swap(false, I256(60'000'000'000'000ULL)), trader, 2));
  // Taken right before the collect, so the difference afterwards is what that one call paid out.
  const decimal::Decimal before0 = pool.holding(lp, 0);
  const decimal::Decimal before1 = pool.holding(lp, 1);
  // The largest 128-bit value asks for everything owed, without having to know the amount.
  const wideint::u128 all = ~wideint::u128{0};
  ASSERT_TRUE(pool.run(raw_collect(-600, 600, all, all), lp, 3));
  const double collected0 = whole(pool.holding(lp, 0) - before0, 6);
  const double collected1 = whole(pool.holding(lp, 1) - before1, 18);
  ASSERT_TRUE(pool.run(raw_burn(-600, 600, minted / 2), lp, 4));

  const UniswapV3MetricsCollector& collector = pool.state().metrics_collector;
  const testing::FakeSpots spots(collector.tokens, {1.0, 2000.0});
  const sim::SimulationTime time{0, std::nullopt, sim::SimulationBlockProvider{}};
  const std::vector<core::ArcStr> agents{core::ArcStr("lp"), core::ArcStr("trader")};
  // Block 6 lies after the last action, in block 4, so the observation comes later than all that
  // was recorded.
  ObservationContext ctx{sim::ClockReading(time, 6), pool.book(), agents, spots};
  ASSERT_TRUE(observe(collector, pool_id(), sim::ObservationSelection::all(), ctx));
  // A missing key is reported and yields NaN, so the comparison that uses it fails too and no null
  // pointer is read.
  const auto value = [&](const UniswapV3MetricKey& key) {
    const double* v = ctx.values.find(key);
    EXPECT_NE(v, nullptr);
    return v != nullptr ? *v : std::nan("");
  };

  // The first block has no time before it: the loss figures stay finite.
  EXPECT_TRUE(std::isfinite(value(agent_key("lp", AgentKind::LossVersusRebalancing))));
  EXPECT_GT(value(agent_key("lp", AgentKind::LossVersusRebalancing)), 0.0);
  EXPECT_TRUE(std::isfinite(value(agent_key("lp", AgentKind::TotalFeesRelativeToLvr))));
  // Fees collected are what reached the wallet (nothing was burned before the collect).
  EXPECT_GT(collected0, 0.0);
  EXPECT_EQ(value(agent_key("lp", AgentKind::FeesCollected, 0)), collected0);
  EXPECT_EQ(value(agent_key("lp", AgentKind::FeesCollected, 1)), collected1);
  // Liquidity scales with the square root of the product of both tokens' units: with 6 and 18
  // decimals that is 10^-((6 + 18) / 2) = 1e-12. The remaining 2.5e16 thus shows as 25000.
  EXPECT_EQ(value(agent_key("lp", AgentKind::Liquidity, std::nullopt, "p")), static_cast<double>(left) * 1e-12);
  // What the position holds is what the pool's own amount math gives for its liquidity.
  const Slot0& now = pool.state().slot0;
  // With the price inside the range, token0 covers the part from the price up to tick 600 and
  // token1 the part from tick -600 up to the price. Outside the range these two calls would not
  // describe the holding. The last argument rounds down.
  const auto held0 = get_amount0_delta(now.sqrt_price_x96, *get_sqrt_ratio_at_tick(I24(600)), left, false);
  const auto held1 = get_amount1_delta(*get_sqrt_ratio_at_tick(I24(-600)), now.sqrt_price_x96, left, false);
  const double amount0 = static_cast<double>(held0->low128()) * 1e-6;
  const double amount1 = static_cast<double>(held1->low128()) * 1e-18;
  // Comparing the quotient with 1 makes the tolerance relative, so one bound suits both tokens
  // despite their different sizes.
  EXPECT_NEAR(value(agent_key("lp", AgentKind::TokenAmount, 0)) / amount0, 1.0, 1e-9);
  EXPECT_NEAR(value(agent_key("lp", AgentKind::TokenAmount, 1)) / amount1, 1.0, 1e-9);
  // Its only position is all the pool holds.
  EXPECT_NEAR(value(FieldUniswapV3(PoolKind::TotalHoldings, fields::WhitelistIndex{0})) / amount0, 1.0, 1e-9);
  EXPECT_NEAR(value(FieldUniswapV3(PoolKind::TotalHoldings, fields::WhitelistIndex{1})) / amount1, 1.0, 1e-9);
  EXPECT_EQ(value(FieldUniswapV3(PoolKind::CurrentTick)), static_cast<double>(now.tick.value()));
  // The trader holds no position: every summed figure is 0.
  EXPECT_EQ(value(agent_key("trader", AgentKind::NetPosition)), 0.0);
  // Fees and loss are both 0 for the trader, and a plain 0 / 0 would be NaN, which equals nothing.
  // The ratio has to come out as 0 in this case.
  EXPECT_EQ(value(agent_key("trader", AgentKind::TotalFeesRelativeToLvr)), 0.0);
}

}  // namespace
}  // namespace kvq::uniswap_v3
