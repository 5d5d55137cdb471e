// The spot oracle: which configured pairs make an oracle, the tokens and paths it
// keeps, lookups through a pair's own source, an opposite source and a path, the
// custom-path rule, and the builder's checks in their order.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq/spot/spot_oracle.hpp"
#include "kvq/spot/spot_oracle_builder.hpp"
#include "spot/oracle_sources.hpp"

namespace kvq::spot {
namespace {

using test::constant;
using test::custom;
using test::sym;

// Builds small oracles from constant, custom, random and historical sources and checks what they
// answer. Creation accepts sources whose pairs join the tokens, numeraire included, into one tree.
// A lookup then uses the pair's own source, the inverse of the opposite one, or the product of the
// factors along the stored path. Refresh is what moves the random sources, while a custom path is
// evaluated at the block asked for. The builder adds checks for mandatory tokens and repeated
// pairs before the graph is judged.
const sim::SimulationTime kSimulatedBlocks{};  // simulated blocks from block 0

std::vector<SpotProcess> constants(const std::vector<std::pair<std::string, double>>& pairs) {
  std::vector<SpotProcess> out;
  for (const auto& [p, v] : pairs) out.push_back(constant(p, v));
  return out;
}

// The numeraire has to occur in one of the pairs unless there are none, or creation fails.
SpotOracle oracle(const std::vector<std::pair<std::string, double>>& pairs, std::string_view numeraire = "A") {
  auto made = SpotOracle::create(sym(numeraire), ExecutionMode::Simulation, constants(pairs));
  EXPECT_TRUE(made) << made.error().to_string();
  return std::move(*made);
}

// Puts a price or an error into one string, so a test can compare either. The error gives only its
// outermost message; causes need alternate().
std::string spot_text(const sim::Result<double>& spot) {
  return spot ? std::to_string(*spot) : spot.error().to_string();
}

std::vector<std::string> texts(const std::vector<core::TokenSymbol>& symbols) {
  std::vector<std::string> out;
  for (const auto& s : symbols) out.emplace_back(s.as_str());
  return out;
}

TEST(SpotOracleGraph, OnlyOneTreeOverTheTokensMakesAnOracle) {
  struct Case {
    const char* what;
    std::vector<std::string> pairs;
    const char* numeraire;
    bool builds;
  };
  // Edges are counted without direction, so A/B with B/A is one edge over two tokens and still a
  // tree. The last case has four edges over four tokens, one too many. The numeraire counts as a
  // token, so Z in no pair is a component of its own.
  const Case cases[] = {
      {"chain", {"A/B", "B/C", "C/D"}, "A", true},
      {"star, numeraire in the middle", {"B/A", "C/A", "A/D"}, "A", true},
      {"numeraire alone, no sources", {}, "A", true},
      {"one pair both ways is one edge", {"A/B", "B/A"}, "A", true},
      {"cycle", {"A/B", "B/C", "C/A"}, "A", false},
      {"two components", {"A/B", "C/D"}, "A", false},
      {"numeraire in no pair", {"A/B"}, "Z", false},
      {"cycle hanging off a tree", {"A/B", "B/C", "C/D", "D/B"}, "A", false},
  };
  for (const auto& c : cases) {
    std::vector<SpotProcess> sources;
    // The price plays no part here, since only the shape of the graph decides.
    for (const auto& p : c.pairs) sources.push_back(constant(p, 1.0));
    auto made = SpotOracle::create(sym(c.numeraire), ExecutionMode::Backtest, std::move(sources));
    EXPECT_EQ(made.has_value(), c.builds) << c.what;
    if (!made) {
      EXPECT_EQ(made.error().to_string(), "Spot Oracle pairs do not form a single acyclic graph") << c.what;
    }
  }
}

TEST(SpotOracleGraph, TokensSortedByBytesAndPathsForEveryUnservedPair) {
  // Upper case before lower case, a prefix before what extends it.
  const auto o2 = SpotOracle::create(sym("USDC"), ExecutionMode::Simulation,
                                     constants({{"USDC/a", 1}, {"USDC.e/USDC", 1}, {"WETH/USDC.e", 1}}));
  ASSERT_TRUE(o2);
  // The order is that of byte values: W is 0x57 and a is 0x61, so WETH comes before a.
  EXPECT_EQ(texts(std::vector(o2->tokens().begin(), o2->tokens().end())),
            (std::vector<std::string>{"USDC", "USDC.e", "WETH", "a"}));

  // Served pairs (either way) have no path; every other ordered pair has one.
  std::vector<std::string> keys;
  // Four tokens make twelve ordered pairs. Three sources serve six of them, counting both
  // directions, which leaves the six listed below.
  for (const auto& [key, path] : o2->paths())
    keys.push_back(std::string(key.base.as_str()) + "/" + std::string(key.quote.as_str()));
  // Sorting keeps the comparison independent of the order in which the map is walked.
  std::ranges::sort(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"USDC.e/a", "USDC/WETH", "WETH/USDC", "WETH/a", "a/USDC.e", "a/WETH"}));
  const auto& paths = o2->paths();
  // A path names both of its ends, so its three steps take four tokens. The lookup uses a pair of
  // texts without building a key.
  EXPECT_EQ(texts(paths.find(PairText{"WETH", "a"})->second),
            (std::vector<std::string>{"WETH", "USDC.e", "USDC", "a"}));
  EXPECT_EQ(texts(paths.find(PairText{"a", "WETH"})->second),
            (std::vector<std::string>{"a", "USDC", "USDC.e", "WETH"}));
}

// Sources are found from the symbols' kept hashes, sources are stored under the
// hashes of their texts: the two must agree, or lookups miss.
TEST(SpotOracleLookup, APairOfSymbolsHashesAndComparesAsItsTexts) {
  const std::pair<std::string_view, std::string_view> pairs[] = {
      {"WETH", "USDC"}, {"USDC", "WETH"}, {"A", "B"}, {"wstETH", "rETH"}, {"WRAPPED_TOKEN_WITH_A_LONG_NAME", "X"}};
  for (const auto& [base, quote] : pairs) {
    const auto b = sym(base), q = sym(quote);
    const PairKey key{sym(base), sym(quote)};  // texts of their own, not shared with b and q
    // A hash lookup searches only where the hash points, so two forms that compare equal must also
    // hash equally.
    EXPECT_EQ(PairHash{}(PairSymbols{b, q}), PairHash{}(PairText{base, quote})) << base << "/" << quote;
    EXPECT_TRUE(PairEqual{}(key, PairSymbols{b, q})) << base << "/" << quote;
    // Direction is part of the key. A lookup that finds nothing for a pair has to ask again for
    // the opposite pair.
    EXPECT_FALSE(PairEqual{}(key, PairSymbols{q, b})) << base << "/" << quote;
  }
}

TEST(SpotOracleLookup, OwnOppositeAndPathSources) {
  // A/B = 2 and C/B = 4: A in C goes A→B (2) then B→C (1/4).
  const auto o = oracle({{"A/B", 2.0}, {"C/B", 4.0}});
  struct Case {
    const char* a;
    const char* b;
    double spot;
  };
  // The path cases are written as products of factors, the way the oracle combines them: C in A is
  // 4 times 1/2, which is 2.
  const Case cases[] = {
      {"A", "B", 2.0},
      {"B", "A", 0.5},
      {"C", "B", 4.0},
      {"B", "C", 0.25},
      {"A", "C", 2.0 * (1 / 4.0)},
      {"C", "A", 4.0 * (1 / 2.0)},
      {"A", "A", 1.0},
      {"Q", "Q", 1.0},  // a token in itself, known or not
  };
  for (const auto& c : cases) {
    auto spot = o.get_spot(sym(c.a), sym(c.b), kSimulatedBlocks, 7);
    ASSERT_TRUE(spot) << c.a << "/" << c.b << ": " << spot.error().to_string();
    EXPECT_EQ(*spot, c.spot) << c.a << "/" << c.b;
  }
  // This is the price of C in the numeraire A, again 4 times 1/2 through B.
  EXPECT_EQ(o.get_token_numeraire_spot(sym("C"), kSimulatedBlocks, 0).value(), 2.0);
  // A pair without a source of its own is not priced by get_pair_spot.
  EXPECT_EQ(o.get_pair_spot(sym("A"), sym("C"), kSimulatedBlocks, 0).error().to_string(),
            "Spot error: No data source found for pair A/C");
}

TEST(SpotOracleLookup, ReversedSourceGivesTheInverse) {
  const auto o = oracle({{"USDC/WETH", 0.0005}}, "USDC");
  // The expected value is the same division the lookup performs, so exact equality can be asked
  // for.
  EXPECT_EQ(o.get_spot(sym("WETH"), sym("USDC"), kSimulatedBlocks, 0).value(), 1 / 0.0005);
  EXPECT_EQ(o.get_spot(sym("USDC"), sym("WETH"), kSimulatedBlocks, 0).value(), 0.0005);
}

TEST(SpotOracleLookup, UnknownPairsNameThePairAsAsked) {
  const auto o = oracle({}, "A");
  EXPECT_EQ(spot_text(o.get_spot(sym("A"), sym("B"), kSimulatedBlocks, 0)),
            "Spot error: No data source found for pair A/B");
  const auto o2 = oracle({{"A/B", 2.0}});
  // B is known and X is not, yet the message names the whole pair in the order asked.
  EXPECT_EQ(spot_text(o2.get_spot(sym("B"), sym("X"), kSimulatedBlocks, 0)),
            "Spot error: No data source found for pair B/X");
}

TEST(SpotOracleLookup, FailingOwnSourceIsTheCauseAndPathFactorsFailAsThemselves) {
  // A custom source without points can be created and fails only when it is read.
  auto made = SpotOracle::create(sym("A"), ExecutionMode::Simulation, {custom("A/B", {}), constant("C/B", 4.0)});
  ASSERT_TRUE(made);
  // The source is stored as A/B and asked for as B/A. The message keeps the caller's direction,
  // and the interpolation failure appears only as the cause.
  auto direct = made->get_spot(sym("B"), sym("A"), kSimulatedBlocks, 0);
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().to_string(), "Spot error: No data source found for pair B/A");
  EXPECT_EQ(direct.error().alternate(),
            "Spot error: No data source found for pair B/A: Spot error: Timestamp out of bounds for interpolation");
  // Through a path the failing factor's own error comes back.
  EXPECT_EQ(spot_text(made->get_spot(sym("C"), sym("A"), kSimulatedBlocks, 0)),
            "Spot error: Timestamp out of bounds for interpolation");
}

TEST(SpotOracleLookup, CustomPathBeforeInsideAndAfterItsPoints) {
  using test::kGenesisSeconds;
  // Points at blocks 2 and 4 (24 s and 48 s after block 0).
  const auto path = custom("A/B", {{kGenesisSeconds + 24, 1.0}, {kGenesisSeconds + 48, 2.0}});
  // The rule is tested on the source itself, without an oracle around it.
  const auto& c = std::get<CustomSpotOracle>(path.source);
  struct Case {
    std::uint64_t block;
    double value;
  };
  // Before the first point the first segment is extended backwards: block 1 is 12 s, halfway to
  // the point at 24 s, and the slope of 1.0 per 24 s gives 0.5. After the last point its value is
  // held.
  const Case cases[] = {{0, 0.0}, {1, 0.5}, {2, 1.0}, {3, 1.5}, {4, 2.0}, {5, 2.0}, {1000, 2.0}};
  for (const auto& k : cases)
    EXPECT_EQ(interpolate_custom_spot(c, kSimulatedBlocks, k.block).value(), k.value) << k.block;

  // One point gives no slope, so its value holds before and after it.
  const CustomSpotOracle one{test::pair("A/B"), {{kGenesisSeconds + 24, 3.0}}};
  // With both points on one second there is no length to divide by, and the earlier entry's value
  // is the answer.
  const CustomSpotOracle same_second{test::pair("A/B"), {{kGenesisSeconds, 3.0}, {kGenesisSeconds, 5.0}}};
  // Block 0 lies midway between the repeated second and the last point. Starting from the later
  // entry gives (5 + 7) / 2 = 6, while the earlier one would give 5.
  const CustomSpotOracle twice_then_more{
      test::pair("A/B"), {{kGenesisSeconds - 12, 3.0}, {kGenesisSeconds - 12, 5.0}, {kGenesisSeconds + 12, 7.0}}};
  EXPECT_EQ(interpolate_custom_spot(one, kSimulatedBlocks, 0).value(), 3.0);
  EXPECT_EQ(interpolate_custom_spot(one, kSimulatedBlocks, 9).value(), 3.0);
  EXPECT_EQ(interpolate_custom_spot(same_second, kSimulatedBlocks, 0).value(), 3.0);
  // Between the later point of a repeated second and the next point.
  EXPECT_EQ(interpolate_custom_spot(twice_then_more, kSimulatedBlocks, 0).value(), 6.0);
  EXPECT_EQ(interpolate_custom_spot(CustomSpotOracle{test::pair("A/B"), {}}, kSimulatedBlocks, 0).error().to_string(),
            "Timestamp out of bounds for interpolation");
}

TEST(SpotOracleRefresh, StochasticSourcesHoldTheirValueUntilTheNextRefresh) {
  auto made = SpotOracle::create(
      sym("USDC"), ExecutionMode::Simulation,
      {test::stochastic(ProcessKind::Gbm, "WETH/USDC", {1800.0, 0.1, 0.5}), constant("USDC/DAI", 1.0)});
  ASSERT_TRUE(made);
  auto& o = *made;
  EXPECT_EQ(o.get_spot(sym("WETH"), sym("USDC"), kSimulatedBlocks, 0).value(), 1800.0);
  // Asking for a later block does not move the process; without a refresh the starting value
  // stays.
  EXPECT_EQ(o.get_spot(sym("WETH"), sym("USDC"), kSimulatedBlocks, 500).value(), 1800.0);

  // The same step as the process itself takes: one draw, to block 10's time.
  auto expected = test::stochastic(ProcessKind::Gbm, "WETH/USDC", {1800.0, 0.1, 0.5});
  // A separate source with equal parameters takes the same step by itself and supplies the
  // expected price. This works only while equal parameters give equal draws.
  ASSERT_TRUE(expected.refresh(kSimulatedBlocks, 10));
  ASSERT_TRUE(o.refresh(kSimulatedBlocks, 10));
  const double stepped = expected.value_at(kSimulatedBlocks, 0).value();
  EXPECT_NE(stepped, 1800.0);
  // Block 3 lies before the refreshed block and still gives the stepped price, because the block
  // in the question does not affect a random source.
  EXPECT_EQ(o.get_spot(sym("WETH"), sym("USDC"), kSimulatedBlocks, 3).value(), stepped);
  EXPECT_EQ(o.get_spot(sym("WETH"), sym("DAI"), kSimulatedBlocks, 99).value(), stepped * 1.0);
  EXPECT_EQ(o.get_spot(sym("USDC"), sym("WETH"), kSimulatedBlocks, 99).value(), 1 / stepped);
}

// A block processed again refreshes the oracle again: the prices stay where the first
// refresh of the block put them, and a historical source that fails leaves the
// stochastic ones unmoved until the refresh succeeds. Then the paths go on as if the
// block had been refreshed once.
TEST(SpotOracleRefresh, ABlockRefreshedAgainMovesNoPrice) {
  // Block 100,000 begins the historical source's second window, fetched then.
  constexpr std::uint64_t kBlock = 100'000;
  const spot::ExchangeRates rows{test::rate(10, 1.0), test::rate(kBlock, 1.5)};
  // Each oracle gets its own rates object, so a failure scripted for one cannot reach another.
  const auto make = [&](const std::shared_ptr<test::ScriptedRates>& rates) {
    auto historical =
        HistoricalSpotOracle::start(test::pool_info("USDT/USDC"), rates, kSimulatedBlocks, test::runtime());
    EXPECT_TRUE(historical) << historical.error().to_string();
    auto made = SpotOracle::create(
        sym("USDC"), ExecutionMode::Simulation,
        {SpotProcess{std::move(*historical)}, test::stochastic(ProcessKind::Gbm, "WETH/USDC", {1800.0, 0.1, 0.5}),
         test::stochastic(ProcessKind::Wgn, "EURC/USDC", {1.1, 1.1, 0.2}),
         test::stochastic(ProcessKind::OU, "DAI/USDC", {1.0, 0.2, 0.1})});
    EXPECT_TRUE(made) << made.error().to_string();
    return std::move(*made);
  };
  // The prices are kept as bit patterns, so equal vectors mean identical doubles for the four
  // tokens.
  const auto prices = [](const SpotOracle& o, std::uint64_t block) {
    std::vector<std::uint64_t> bits;
    for (const char* token : {"WETH", "EURC", "DAI", "USDT"})
      bits.push_back(
          std::bit_cast<std::uint64_t>(o.get_spot(sym(token), sym("USDC"), kSimulatedBlocks, block).value()));
    return bits;
  };

  // This oracle is refreshed once per block and supplies the three reference states: before block
  // 100,000, at it and one block later.
  SpotOracle once = make(std::make_shared<test::ScriptedRates>(rows));
  const auto at_start = prices(once, kBlock);
  ASSERT_TRUE(once.refresh(kSimulatedBlocks, kBlock));
  const auto at_block = prices(once, kBlock);
  ASSERT_TRUE(once.refresh(kSimulatedBlocks, kBlock + 1));
  const auto after = prices(once, kBlock + 1);

  for (const int failed_fetches : {0, 1}) {
    SCOPED_TRACE(failed_fetches == 0 ? "refreshed twice" : "a historical failure first");
    const auto rates = std::make_shared<test::ScriptedRates>(rows);
    SpotOracle o = make(rates);
    // The failure is scripted after the oracle is made, so it falls on the fetch during the
    // refresh and not on the start of the historical source.
    rates->fail_next(failed_fetches);
    for (int failure = 0; failure < failed_fetches; ++failure) {
      ASSERT_FALSE(o.refresh(kSimulatedBlocks, kBlock));
      // The random sources must not have stepped before the failure came back. If they had, the
      // retry would step them twice.
      EXPECT_EQ(prices(o, kBlock), at_start);
    }
    for (int refresh = 0; refresh < 2; ++refresh) {
      ASSERT_TRUE(o.refresh(kSimulatedBlocks, kBlock));
      EXPECT_EQ(prices(o, kBlock), at_block);
    }
    // The next block reveals hidden draws: prices could agree at block 100,000 while a generator
    // had already run ahead.
    ASSERT_TRUE(o.refresh(kSimulatedBlocks, kBlock + 1));
    EXPECT_EQ(prices(o, kBlock + 1), after);
  }
}

TEST(SpotOracleRefresh, SpotPricesReadsTheOracleAtTheClocksBlock) {
  using test::kGenesisSeconds;
  auto made = SpotOracle::create(sym("B"), ExecutionMode::Simulation,
                                 {custom("A/B", {{kGenesisSeconds, 1.0}, {kGenesisSeconds + 48, 5.0}})});
  ASSERT_TRUE(made);
  // The oracle is read through the interface that its users hold, where a clock reading carries
  // the block.
  const fields::SpotPrices& prices = *made;
  EXPECT_EQ(prices.numeraire().as_str(), "B");
  EXPECT_EQ(texts(std::vector(prices.tokens().begin(), prices.tokens().end())), (std::vector<std::string>{"A", "B"}));
  // The price climbs by 4 over 48 s, which is four blocks, so block 1 reads 1 + 1 = 2.
  EXPECT_EQ(prices.spot(sym("A"), sym("B"), sim::ClockReading(kSimulatedBlocks, 1)).value(), 2.0);
  EXPECT_EQ(prices.spot(sym("A"), sym("C"), sim::ClockReading(kSimulatedBlocks, 3)).error().to_string(),
            "Spot error: No data source found for pair A/C");
}

TEST(SpotOracleBuilderTest, MandatoryTokensThenRepeatsThenTheGraph) {
  struct Case {
    const char* what;
    std::vector<std::string> mandatory;
    std::vector<std::string> pairs;
    const char* result;  // empty when it builds
  };
  // The message gives the repeated pair as the repeating entry wrote it, then its reverse. A pair
  // given three times is still listed once in each direction. Mandatory tokens are checked in
  // their order, so X is named and Y is not reached.
  const Case cases[] = {
      {"covered tokens and the numeraire", {"A", "C", "A"}, {"A/B", "B/C"}, ""},
      {"numeraire alone, no process", {"A"}, {}, ""},
      {"first uncovered token", {"B", "X", "Y"}, {"A/B"}, "Missing mandatory token X"},
      {"mandatory before repeats", {"X"}, {"A/B", "B/A"}, "Missing mandatory token X"},
      {"A/B then B/A",
       {},
       {"A/B", "B/A"},
       "Duplicate processes: [TokenSymbolPair { base: TokenSymbol(\"B\"), quote: TokenSymbol(\"A\") }, "
       "TokenSymbolPair { base: TokenSymbol(\"A\"), quote: TokenSymbol(\"B\") }]"},
      {"one pair three times",
       {},
       {"A/B", "B/C", "A/B", "A/B"},
       "Duplicate processes: [TokenSymbolPair { base: TokenSymbol(\"A\"), quote: TokenSymbol(\"B\") }, "
       "TokenSymbolPair { base: TokenSymbol(\"B\"), quote: TokenSymbol(\"A\") }]"},
      {"A/B and A/C are no repeat", {}, {"A/B", "A/C"}, ""},
      {"repeats before the graph",
       {},
       {"A/B", "C/D", "D/C"},
       "Duplicate processes: [TokenSymbolPair { base: TokenSymbol(\"D\"), quote: TokenSymbol(\"C\") }, "
       "TokenSymbolPair { base: TokenSymbol(\"C\"), quote: TokenSymbol(\"D\") }]"},
      {"then the graph", {}, {"A/B", "C/D"}, "Spot Oracle pairs do not form a single acyclic graph"},
  };
  for (const auto& c : cases) {
    // Building moves from the builder, so each case starts with a new one.
    SpotOracleBuilder builder{{}, {}, sym("A"), ExecutionMode::Backtest};
    for (const auto& t : c.mandatory) builder.mandatory_tokens.push_back(sym(t));
    for (const auto& p : c.pairs) builder.processes.push_back(constant(p, 1.0));
    auto built = std::move(builder).build();
    // An empty string stands for success, which lets one comparison cover both outcomes.
    EXPECT_EQ(built ? std::string() : built.error().to_string(), c.result) << c.what;
    if (built) {
      EXPECT_EQ(built->execution_mode(), ExecutionMode::Backtest) << c.what;
    }
  }
}

}  // namespace
}  // namespace kvq::spot
