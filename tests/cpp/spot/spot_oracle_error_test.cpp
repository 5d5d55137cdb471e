// Every failure of the spot oracle prints its fixed text, as itself and as the
// engine's Spot error, and the kinds keep their order.
#include <gtest/gtest.h>

#include "kvq/spot/spot_oracle_error.hpp"
#include "spot/oracle_sources.hpp"

namespace kvq::spot {
namespace {

// Runs one table with a row for each kind of error, made by its factory function, and checks the
// kind, the text and the conversion to a sim::SimulatorError. The position of a row is part of the
// test, since a running counter is compared with the numeric value of the row's kind.
TEST(SpotOracleErrorTest, TextsInVariantOrder) {
  using K = SpotOracleError::Kind;
  // The address is given in mixed case but passes through bytes, which carry no letter case. The
  // expected text therefore has it in lower case.
  const auto addr = core::EthAddress::from_str("0x88e6A0c2dDD26FEEb64F039a2c41296FcB3f5640")->to_bytes();
  // A pair and its reverse are distinct keys, and the message lists them in the order given.
  const std::vector<PairKey> repeats{PairKey::of(test::pair("A/B")), PairKey::of(test::pair("B/A"))};
  struct Case {
    SpotOracleError error;
    K kind;
    const char* text;
  };
  // A new kind needs its row at the place it has in the enum. The symbol containing a quote mark
  // shows that symbols are escaped in this text.
  const Case cases[] = {
      {SpotOracleError::missing_mandatory_token(test::sym("WETH")), K::MissingMandatoryToken,
       "Missing mandatory token WETH"},
      {SpotOracleError::missing_asset(addr), K::MissingAsset,
       "Pool info missing token symbol: Asset { address: 0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640 }"},
      {SpotOracleError::missing_token_symbol(test::sym("a\"b")), K::MissingTokenSymbol,
       "Pool info missing token symbol: TokenSymbol(\"a\\\"b\")"},
      {SpotOracleError::duplicate_processes(repeats), K::DuplicateProcesses,
       "Duplicate processes: [TokenSymbolPair { base: TokenSymbol(\"A\"), quote: TokenSymbol(\"B\") }, "
       "TokenSymbolPair { base: TokenSymbol(\"B\"), quote: TokenSymbol(\"A\") }]"},
      {SpotOracleError::bad_graph(), K::BadGraph, "Spot Oracle pairs do not form a single acyclic graph"},
      {SpotOracleError::decode_token_error(), K::DecodeTokenError, "failed to convert &str into the expected type"},
      {SpotOracleError::missing_end_timestamp(), K::MissingEndTimestamp, "Missing end timestamp"},
      {SpotOracleError::process_misconfigured("no vol"), K::ProcessMisConfigured, "Process misconfigured no vol"},
      {SpotOracleError::spot_oracle_misconfigured("twice"), K::SpotOracleMisConfigured,
       "SpotOracle misconfigured twice"},
      {SpotOracleError::no_data_source(test::pair("WETH/USDC")), K::NoDataSourceForThisPair,
       "No data source found for pair WETH/USDC"},
      {SpotOracleError::timestamp_lengths(3, 2), K::TimestampLengthsNotEqualPathsLength,
       "Timestamps length (3) and path length (2) do not match"},
      {SpotOracleError::timestamp_out_of_bounds(), K::TimestampOutOfBounds,
       "Timestamp out of bounds for interpolation"},
  };
  int order = 0;
  for (const auto& c : cases) {
    // The counter starts at 0 and rises by one per row, so a kind inserted or moved in the enum
    // fails here from that row on.
    EXPECT_EQ(static_cast<int>(c.kind), order++) << c.text;
    EXPECT_EQ(c.error.kind(), c.kind) << c.text;
    EXPECT_EQ(c.error.to_string(), c.text);
    const auto engine = c.error.to_simulator_error();
    EXPECT_EQ(engine.kind(), sim::SimulatorError::Kind::Spot);
    // The conversion keeps the whole message and only puts a prefix before it.
    EXPECT_EQ(engine.to_string(), std::string("Spot error: ") + c.text);
  }
  // The debug form names the kind and not the message, with the pair as its argument.
  EXPECT_EQ(SpotOracleError::no_data_source(test::pair("WETH/USDC")).to_simulator_error().debug(),
            "Spot(NoDataSourceForThisPair(WETH/USDC))");
}

}  // namespace
}  // namespace kvq::spot
