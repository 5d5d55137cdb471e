/*
 * Checks the text that market-data calls are rendered to, and the cache file names derived from
 * it. Each builder in `cached` returns `Args`, which holds either the rendered argument list or an
 * error, so tests check it or dereference it. One test compares calls with a tab-separated fixture
 * found through `KVQ_FIXTURES`; the others need no files and cover letter case, refused characters
 * and the precision of instants.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/call_log.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::addr;
using testing::at;

const Asset kPool{addr("0x88E6A0c2dDD26FEEb64F039a2c41296FcB3f5640")};  // mixed case as typed
const Asset kCEth{addr("0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5")};
const Asset kCDai{addr("0x5d3a536e4d6dbd6114cc1ead35777bab948e3643")};
// A bare address and not an `Asset`, since token arguments take either an address or a symbol.
const core::EthAddr kUsdcAddr = addr("0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");

// One fixture row, its three columns in this order.
struct Golden {
  std::string call_name;
  std::string arguments;
  std::string file_name;
};

// The goldens, in file order; the file names come from an independent SipHash.
std::vector<Golden> goldens() {
  // `getenv` returns null for an unset variable, and a `std::string` must not be built from null.
  // The empty root then leads to a path that the check below reports.
  const char* root = std::getenv("KVQ_FIXTURES");
  const std::string path = std::string(root ? root : "") + "/market_data/cache/call_names.tsv";
  std::ifstream in(path);
  // A fatal assertion can't be used in a function that returns a value, so a failed open yields an
  // empty list and the caller's size check stops the test.
  EXPECT_TRUE(in.is_open()) << "cannot open " << path << " (KVQ_FIXTURES names tests/fixtures)";
  std::vector<Golden> out;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("#")) continue;
    // Each row needs both tabs. For "x\ty\tz", a is 1 and b is 3, giving "x", one character from
    // position 2, and the rest from position 4. Two adjacent tabs give an empty argument text, as
    // a call without arguments needs.
    const auto a = line.find('\t');
    const auto b = line.find('\t', a + 1);
    out.push_back({line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
  }
  return out;
}

TEST(CachedQueries, ArgumentDescriptionsAndFileNamesAreGolden) {
  using namespace cached;
  const std::vector<Asset> markets{kCEth, kCDai};
  // Rows are matched to the fixture by position, so a new call needs its fixture row at the same
  // place. The cases include omitted bounds, an empty market list, fractions of a second, and the
  // limits 0 and 4294967295, the largest 32-bit unsigned value.
  const std::vector<std::pair<std::string_view, Args>> rendered = {
      {kTokenInfo, token_info(Blockchain::Ethereum, std::string("WETH"))},
      {kAllTokenInfo, all_token_info(Blockchain::Ethereum)},
      {kBlocksFromInterval, blocks_from_interval(Blockchain::Ethereum, BlockNumberOrTimestamp{100u}, {}, {}, {})},
      {kUniswapV3PoolInfo, uniswap_v3_pool_info(kPool)},
      {kUniswapV3TokenPairPools, uniswap_v3_token_pair_pools(kUsdcAddr, TokenDescriptor{std::string("WETH")})},
      {kUniswapV3PoolSlot0Data, uniswap_v3_pool_slot0_data(kPool, at("2023-01-01T00:00:00.25Z"))},
      {kUniswapV3PoolExchangeRate,
       uniswap_v3_pool_exchange_rate(kPool, at("2023-01-01T00:00:00Z"), at("2023-01-02T00:00:00.000001Z"), 1000u, 0u)},
      {kUniswapV3PoolCalls, uniswap_v3_pool_calls(kPool, 0u, BlockNumberOrTimestamp{17000000u}, {}, 4294967295u)},
      {kUniswapV3PoolLiquidityPositions, uniswap_v3_pool_liquidity_positions(kPool, 100u)},
      {kCompoundV2Globals, compound_v2_globals({}, at("2020-05-06T07:08:09.000000001Z"))},
      {kCompoundV2MarketList, compound_v2_market_list()},
      {kCompoundV2MarketBorrowIndex, compound_v2_market_borrow_index(kCDai, "AccrueInterest", {})},
      {kCompoundV2MarketCalls, compound_v2_market_calls(markets, 100u, {}, {}, {})},
      {kCompoundV2MarketSnapshot, compound_v2_market_snapshot(kCEth, true, {})},
      {kCompoundV2MarketCalls, compound_v2_market_calls({}, 100u, {}, {}, {})},
      {kBlocksFromInterval, blocks_from_interval(Blockchain::Ethereum, {}, {}, {}, {})},
  };
  const auto expected = goldens();
  // Fatal, because the loop indexes both lists with one counter.
  ASSERT_EQ(expected.size(), rendered.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].call_name);
    ASSERT_TRUE(rendered[i].second.has_value());
    EXPECT_EQ(rendered[i].first, expected[i].call_name);
    EXPECT_EQ(*rendered[i].second, expected[i].arguments);
    // The name is computed from the text rendered here, not the expected text, so a change in
    // rendering can fail this check too.
    EXPECT_EQ(cache_file_name(rendered[i].first, *rendered[i].second), expected[i].file_name);
  }
}

TEST(CachedQueries, AddressesIgnoreLetterCaseButSymbolsKeepIt) {
  using namespace cached;
  // The same address as `kUsdcAddr` in capitals; equal text means both spellings lead to one cache
  // file.
  const Args mixed = token_info(Blockchain::Ethereum, addr("0xA0B86991C6218B36C1D19D4A2E9EB0CE3606EB48"));
  const Args lower = token_info(Blockchain::Ethereum, kUsdcAddr);
  EXPECT_EQ(*mixed, *lower);
  EXPECT_EQ(*lower, "blockchain = Ethereum, descriptor = 0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48");
  // Symbols differing only in case may be different tokens, so they must not share an entry.
  EXPECT_NE(*token_info(Blockchain::Ethereum, std::string("WETH")),
            *token_info(Blockchain::Ethereum, std::string("weth")));
  // Block 0 is a real bound and appears as `Some(BlockNumber(0))`, not as an omitted one; false is
  // written out as well.
  EXPECT_EQ(*compound_v2_market_snapshot(kCEth, false, BlockNumberOrTimestamp{0u}),
            "market = Asset { address: 0x4ddc2d193948926d02f9b1fe9e1daa0718270ed5 }, exclusive_upper_bound = false, "
            "at = Some(BlockNumber(0))");
}

// A symbol such as "X, token1 = None" would otherwise render exactly like another
// argument list and share its cache file.
TEST(CachedQueries, UserTextsThatCouldForgeAnotherArgumentListAreRefused) {
  using namespace cached;
  // Commas and parentheses delimit the rendered list, so they are refused in symbols and event
  // types alike. The line-break messages show the text escaped, which keeps the message itself on
  // one line.
  const std::vector<std::pair<Args, std::string>> cases = {
      {uniswap_v3_token_pair_pools(std::string("USDC, token1 = None"), std::nullopt),
       "Token symbol 'USDC, token1 = None' may not contain ',', '(' or ')'"},
      {uniswap_v3_token_pair_pools(kUsdcAddr, TokenDescriptor{std::string("WETH)")}),
       "Token symbol 'WETH)' may not contain ',', '(' or ')'"},
      {token_info(Blockchain::Ethereum, std::string("(")), "Token symbol '(' may not contain ',', '(' or ')'"},
      {compound_v2_market_borrow_index(kCDai, "Mint, at = None", {}),
       "Event type 'Mint, at = None' may not contain ',', '(' or ')'"},
      // A line break would end the call text early in the cache file and the call log.
      {compound_v2_market_borrow_index(kCDai, "Mint\nat", {}), "Event type \"Mint\\nat\" may not contain a line break"},
      {compound_v2_market_borrow_index(kCDai, "Mint\r", {}), "Event type \"Mint\\r\" may not contain a line break"},
  };
  for (const auto& [args, message] : cases) {
    // The streamed text is evaluated only when the assertion fails, which is when `args` does hold
    // a value to dereference.
    ASSERT_FALSE(args.has_value()) << *args;
    EXPECT_EQ(args.error().to_string(), message);
  }
  // Spaces, hyphens, dots and equals signs stay allowed: without a comma, an equals sign can't
  // start another argument.
  EXPECT_TRUE(token_info(Blockchain::Ethereum, std::string("W ETH-2.0 = x")).has_value());
}

TEST(CachedQueries, InstantsCarryTheFewestFractionDigitsThatHoldThem) {
  // Fractions are written with 0, 3, 6 or 9 digits, the shortest that loses nothing: a quarter
  // second gives .250 and one microsecond gives .000001. Offsets are converted to UTC, so 02:00 at
  // +02:00 becomes 00:00Z and equal instants render alike.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {"2023-01-01T00:00:00Z", "Timestamp(2023-01-01T00:00:00Z)"},
      {"2023-01-01T00:00:00.250Z", "Timestamp(2023-01-01T00:00:00.250Z)"},
      {"2023-01-01T00:00:00.000001Z", "Timestamp(2023-01-01T00:00:00.000001Z)"},
      {"2023-01-01T00:00:00.000000001Z", "Timestamp(2023-01-01T00:00:00.000000001Z)"},
      {"2023-01-01T02:00:00+02:00", "Timestamp(2023-01-01T00:00:00Z)"},
  };
  for (const auto& [text, rendered] : cases) EXPECT_EQ(bound_text(at(text)), rendered);
}

}  // namespace
}  // namespace kvq::market_data
