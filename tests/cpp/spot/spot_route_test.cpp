// A pair's spot read along a kept route: the same value, or the same error, as a plain
// look-up, and never a value of an oracle or a pair other than the one asked.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvq/spot/spot_oracle.hpp"
#include "spot/oracle_sources.hpp"

namespace kvq::spot {
namespace {

using test::constant;
using test::custom;
using test::sym;

const sim::SimulationTime kFromBlockZero{};

std::string outcome(const sim::Result<double>& spot) { return spot ? std::to_string(*spot) : spot.error().alternate(); }

TEST(SpotRoute, EveryKindOfPairReadsAsAPlainLookUp) {
  // A/B served as it is, B/A by its opposite, C/B failing, D/B a path through A.
  auto made = SpotOracle::create(sym("B"), ExecutionMode::Simulation,
                                 {constant("A/B", 2.0), custom("C/B", {}), constant("D/A", 3.0)});
  ASSERT_TRUE(made);
  const fields::SpotPrices& prices = *made;
  const sim::ClockReading clock(kFromBlockZero, 4);
  const std::pair<const char*, const char*> pairs[] = {{"A", "B"}, {"B", "A"}, {"C", "B"}, {"B", "C"},
                                                       {"D", "B"}, {"B", "D"}, {"A", "A"}, {"X", "B"}};
  for (const auto& [base, quote] : pairs) {
    const auto b = sym(base), q = sym(quote);
    fields::SpotRoute route;
    // The first look-up makes the route, the second reads along it.
    for (int time = 0; time < 2; ++time)
      EXPECT_EQ(outcome(prices.routed_spot(b, q, clock, route)), outcome(prices.spot(b, q, clock)))
          << base << "/" << quote << " look-up " << time;
  }
}

TEST(SpotRoute, ARouteKeptFromAnotherOracleOrPairIsMadeAgain) {
  auto made = SpotOracle::create(
      sym("USDC"), ExecutionMode::Simulation,
      {test::stochastic(ProcessKind::Gbm, "WETH/USDC", {1800.0, 0.1, 0.5}), constant("DAI/USDC", 0.5)});
  ASSERT_TRUE(made);
  SpotOracle first = *made;
  const sim::ClockReading clock(kFromBlockZero, 10);
  const auto weth = sym("WETH"), usdc = sym("USDC"), dai = sym("DAI");
  fields::SpotRoute route;
  ASSERT_EQ(first.routed_spot(weth, usdc, clock, route).value(), 1800.0);

  // A copy moved on by a step prices WETH apart from the oracle the route was made by.
  SpotOracle copy = first;
  ASSERT_TRUE(copy.refresh(kFromBlockZero, 10));
  const double stepped = copy.spot(weth, usdc, clock).value();
  ASSERT_NE(stepped, 1800.0);
  EXPECT_EQ(copy.routed_spot(weth, usdc, clock, route).value(), stepped);
  EXPECT_EQ(first.routed_spot(weth, usdc, clock, route).value(), 1800.0);

  // An oracle assigned over the one the route was made by.
  first = copy;
  EXPECT_EQ(first.routed_spot(weth, usdc, clock, route).value(), stepped);

  // The same route asked for another pair, then the opposite one.
  EXPECT_EQ(first.routed_spot(dai, usdc, clock, route).value(), 0.5);
  EXPECT_EQ(first.routed_spot(usdc, weth, clock, route).value(), 1 / stepped);
}

}  // namespace
}  // namespace kvq::spot
