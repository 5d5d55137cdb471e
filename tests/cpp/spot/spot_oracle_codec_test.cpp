// The oracle's saved form: written and read back it continues exactly where it
// stopped, values that were not numbers included; malformed sources and keys fail
// with the reader's texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq/serial/io.hpp"
#include "kvq/spot/spot_oracle.hpp"
#include "spot/oracle_sources.hpp"

namespace kvq::spot {
namespace {

// Builds a spot oracle, turns it into JSON text with serial::to_json, reads that text back with
// serial::from_json and compares the two oracles. The first two tests refresh the original and the
// restored copy with the same blocks and compare their prices bit by bit, so state that steers
// later draws has to survive along with the current prices. The others pin what becomes of NaN and
// infinity, and the error text for malformed input. A default SimulationTime serves as the clock
// throughout.
const sim::SimulationTime kTime{};
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The sources form the chain WETH - USDC - DAI - USDT, so USDT has a USDC price only through DAI.
// Each call builds a new oracle that has not been refreshed.
SpotOracle sample_oracle() {
  auto made = SpotOracle::create(test::sym("USDC"), ExecutionMode::Backtest,
                                 {test::stochastic(ProcessKind::Gbm, "WETH/USDC", {1800.0, 0.1, 0.5}),
                                  test::stochastic(ProcessKind::OU, "DAI/USDC", {1.0, 0.2, 0.1}),
                                  test::custom("USDT/DAI", {{0, 1.0}, {test::kGenesisSeconds + 600, 2.0}})});
  EXPECT_TRUE(made);
  return std::move(*made);
}

TEST(SpotOracleCodec, RestoredOracleContinuesTheSamePath) {
  auto oracle = sample_oracle();
  // Five refreshes move the random processes off their starting values, so a copy that merely
  // restarted from its parameters would differ below.
  for (std::uint64_t block = 1; block <= 5; ++block) ASSERT_TRUE(oracle.refresh(kTime, block));
  const auto saved = serial::to_json(oracle);
  ASSERT_TRUE(saved);
  // The prefix is exactly 86 characters and ends at the comma after the tokens array. It fixes the
  // order of the first members and the sorted order of the tokens.
  EXPECT_EQ(saved->substr(0, 86),
            R"({"numeraire":"USDC","execution_mode":"Backtest","tokens":["DAI","USDC","USDT","WETH"],)");
  auto restored = serial::from_json<SpotOracle>(*saved);
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(serial::to_json(*restored).value(), *saved);

  for (std::uint64_t block = 6; block <= 9; ++block) {
    // Both oracles have to be refreshed with the same blocks, because a block skipped by one of
    // them would separate the paths.
    ASSERT_TRUE(oracle.refresh(kTime, block));
    ASSERT_TRUE(restored->refresh(kTime, block));
    for (const char* token : {"WETH", "DAI", "USDT"}) {
      const auto a = oracle.get_spot(test::sym(token), test::sym("USDC"), kTime, block);
      const auto b = restored->get_spot(test::sym(token), test::sym("USDC"), kTime, block);
      ASSERT_TRUE(a && b) << token;
      // Comparing bit patterns demands the identical double. Plain equality would take 0.0 and
      // -0.0 as the same value.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*a), std::bit_cast<std::uint64_t>(*b)) << token << " at " << block;
    }
  }
}

// Saved after a block's refresh and read back, the oracle knows the block: the block
// processed again moves no price, and the path goes on as the saved oracle's does.
TEST(SpotOracleCodec, ARestoredOracleIsNotMovedAgainByItsLastBlock) {
  auto oracle = sample_oracle();
  ASSERT_TRUE(oracle.refresh(kTime, 5));
  auto restored = serial::from_json<SpotOracle>(serial::to_json(oracle).value());
  ASSERT_TRUE(restored) << restored.error().text();
  // Only the restored copy repeats block 5 here. If it had lost the block it would step again and
  // be one draw ahead of the original.
  ASSERT_TRUE(restored->refresh(kTime, 5));
  // Block 5 is a repeat for both oracles, and block 6 is the first that may move them.
  for (const std::uint64_t block : {5, 6}) {
    ASSERT_TRUE(oracle.refresh(kTime, block));
    ASSERT_TRUE(restored->refresh(kTime, block));
    for (const char* token : {"WETH", "DAI"}) {
      const auto a = oracle.get_spot(test::sym(token), test::sym("USDC"), kTime, block);
      const auto b = restored->get_spot(test::sym(token), test::sym("USDC"), kTime, block);
      ASSERT_TRUE(a && b) << token;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(*a), std::bit_cast<std::uint64_t>(*b)) << token << " at " << block;
    }
  }
  // Documents written before the oracle kept its block read as never refreshed.
  std::string older = serial::to_json(sample_oracle()).value();
  // The erase relies on a new oracle writing this member as null. If the text were absent, find
  // would return npos and erase would throw.
  older.erase(older.find(R"(,"refreshed_block":null)"), std::string_view(R"(,"refreshed_block":null)").size());
  auto read = serial::from_json<SpotOracle>(older);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(read->record().refreshed_block, std::nullopt);
}

TEST(SpotOracleCodec, ValuesThatAreNotNumbersReadBackAsNaN) {
  auto made = SpotOracle::create(
      test::sym("A"), ExecutionMode::Simulation,
      {test::stochastic(ProcessKind::OU, "A/B", {kNaN, kInf, -kInf}), test::custom("C/A", {{0, kNaN}, {10, kInf}})});
  ASSERT_TRUE(made);
  const auto saved = serial::to_json(*made);
  ASSERT_TRUE(saved);
  // JSON has no literal for NaN or infinity, so both are written as null.
  EXPECT_NE(saved->find(R"("spots_data":[[0,null],[10,null]])"), std::string::npos) << *saved;
  auto restored = serial::from_json<SpotOracle>(*saved);
  ASSERT_TRUE(restored) << restored.error().text();
  // The text is stable although the values are not: the infinity at second 10 is written as null,
  // reads back as NaN and is written as null again.
  EXPECT_EQ(serial::to_json(*restored).value(), *saved);
  EXPECT_TRUE(std::isnan(restored->get_spot(test::sym("A"), test::sym("B"), kTime, 0).value()));
  EXPECT_TRUE(std::isnan(restored->get_spot(test::sym("C"), test::sym("A"), kTime, 0).value()));
}

TEST(SpotOracleCodec, ReaderTexts) {
  const std::string custom = R"({"tokens":"A/B","spots_data":[]})";
  // The head is valid and 66 characters long, so the columns expected below count on from there.
  const std::string head = R"({"numeraire":"A","execution_mode":"Simulation","tokens":["A","B"],)";
  struct Case {
    std::string json;
    const char* error;
  };
  // The column is that of the last character read when the error arises. In the Wgn case the head
  // ends at 66, the opening of processes reaches 86, and the five characters of the quoted name
  // end at 91.
  const Case cases[] = {
      {head + R"("processes":{"A/B":"Custom"},"paths":{}})", "invalid type: unit variant, expected newtype variant"},
      {head + R"("processes":{"A/B":{"Wgn":)" + custom + R"(}},"paths":{}})",
       "unknown variant `Wgn`, expected one of `Custom`, `Historical`, `Stochastic` at line 1 column 91"},
      {head + R"("processes":{"A/A":{"Custom":)" + custom + R"(}},"paths":{}})",
       "Tokens in token pair A/A cannot be the same at line 1 column 84"},
      {R"({"numeraire":"A","execution_mode":"Live","tokens":[],"processes":{},"paths":{}})",
       "unknown variant `Live`, expected `Simulation` or `Backtest` at line 1 column 40"},
      {R"({"numeraire":"A","execution_mode":"Simulation","tokens":[],"processes":{}})",
       "missing field `paths` at line 1 column 74"},
      {head + R"("processes":{"A/B":{"Custom":["A/B"]}},"paths":{}})",
       "invalid length 1, expected struct CustomSpotOracle with 2 elements at line 1 column 102"},
  };
  for (const auto& c : cases) {
    const auto read = serial::from_json<SpotOracle>(c.json);
    ASSERT_FALSE(read) << c.json;
    EXPECT_EQ(read.error().text(), c.error) << c.json;
  }

  // Array form, an extra key, and a key given twice keeping the later entry.
  const auto read = serial::from_json<SpotOracle>(
      R"(["A","Simulation",["A","B"],{"A/B":{"Custom":{"tokens":"A/B","spots_data":[[0,1]],"x":1}},)"
      R"("A/B":{"Custom":{"tokens":"A/B","spots_data":[[0,2]]}}},{}])");
  ASSERT_TRUE(read) << read.error().text();
  // The two entries differ only in their price, 1 or 2, so 2.0 shows that the later one was kept.
  EXPECT_EQ(read->get_spot(test::sym("A"), test::sym("B"), kTime, 0).value(), 2.0);
}

}  // namespace
}  // namespace kvq::spot
