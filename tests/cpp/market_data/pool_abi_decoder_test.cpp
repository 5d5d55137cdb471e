#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"

#include <gtest/gtest.h>

#include <string>

#include "fixture_text.hpp"
#include "kvq/market_data/pool_abi/pool_abi_text.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::market_data {
namespace {

// Bytes from hexadecimal digits, blanks ignored.
std::string bytes(std::string_view hex) {
  std::string out;
  int half = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (half < 0) {
      half = d;
    } else {
      out.push_back(static_cast<char>(half * 16 + d));
      half = -1;
    }
  }
  return out;
}

// A word of `fill` bytes ending in `tail`.
std::string word(std::string_view tail_hex, char fill = 0) {
  const std::string tail = bytes(tail_hex);
  return std::string(32 - tail.size(), fill) + tail;
}

const UniswapV3AbiDecoder& decoder() {
  static const auto d = UniswapV3AbiDecoder::create();
  return *d;
}

std::string decoded_json(const std::string& input) {
  auto call = decoder().decode_call(input);
  if (!call) return "error: " + call.error();
  return std::string(call->function->name) + " " + *serial::to_json(call->arguments);
}

TEST(PoolAbiDecoder, EmbedsThePublishedAbiUnchanged) {
  EXPECT_EQ(UNISWAP_V3_POOL_ABI.size(), 25681u);
  EXPECT_EQ(UNISWAP_V3_POOL_ABI, test::fixture_text("../../src/kvq/market_data/pool_abi/uniswap_v3_pool_abi.json"));
  EXPECT_EQ(decoder().entries().functions.size(), 26u);
  EXPECT_EQ(decoder().entries().events.size(), 9u);
  EXPECT_EQ(decoder().entries().functions.front().name, "burn");
  EXPECT_EQ(decoder().entries().functions.back().name, "token1");
}

TEST(PoolAbiDecoder, SelectorsHashTheCanonicalSignatures) {
  const std::pair<const char*, const char*> expected[] = {
      {"burn(int24,int24,uint128)", "a34123a7"},
      {"collect(address,int24,int24,uint128,uint128)", "4f1eb3d8"},
      {"mint(address,int24,int24,uint128,bytes)", "3c8a7d8d"},
      {"swap(address,bool,int256,uint160,bytes)", "128acb08"},
  };
  const auto selectors = decoder().pool_call_selectors();
  ASSERT_EQ(selectors.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto digest = core::keccak256(expected[i].first);
    EXPECT_TRUE(std::equal(selectors[i].begin(), selectors[i].end(), digest.begin())) << expected[i].first;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(selectors[i].data()), 4), bytes(expected[i].second));
  }
  EXPECT_EQ(decoder().pool_call_selectors(), selectors);
}

TEST(PoolAbiDecoder, KindsDisplayAsFunctionNames) {
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Mint), "mint");
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Burn), "burn");
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Swap), "swap");
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Collect), "collect");
}

TEST(PoolAbiDecoder, DecodesEachWordByItsType) {
  const std::string mint = bytes("3c8a7d8d");
  const std::string burn = bytes("a34123a7");
  const std::string swap = bytes("128acb08");
  const std::string collect = bytes("4f1eb3d8");
  const std::string ab = word("abababababababababababababababababababab", '\x11');
  const std::string zero = word("");
  const std::string ff(32, '\xff');
  const struct {
    std::string input;
    const char* expected;
  } cases[] = {
      // ticks: only the last three bytes count, whatever the other 29 hold
      {burn + word("f27618", '\xff') + word("0d89e8") + word("05"),
       R"(burn {"amount":"5","tickLower":"-887272","tickUpper":"887272"})"},
      {burn + word("f27618") + word("800000", '\x7f') + word("7fffff"),
       R"(burn {"amount":"8388607","tickLower":"-887272","tickUpper":"-8388608"})"},
      {burn + word("7fffff") + word("ffffff") + ff,
       R"(burn {"amount":"340282366920938463463374607431768211455","tickLower":"8388607","tickUpper":"-1"})"},
      // mint: the data tail changes nothing; addresses lower-case, no checksum
      {mint + ab + word("0a") + word("14") + word("0de0b6b3a7640000") + word("a0") + word("04") + bytes("deadbeef"),
       R"(mint {"amount":"1000000000000000000","recipient":"0xabababababababababababababababababababab","tickLower":"10","tickUpper":"20"})"},
      // swap: bool is any bit set; int256 two's complement; uint160 bytes 12-31
      {swap + ab + word("02") + ff + ff,
       R"(swap {"amountSpecified":"-1","recipient":"0xabababababababababababababababababababab","sqrtPriceLimitX96":"1461501637330902918203684832716283019655932542975","zeroForOne":true})"},
      {swap + ab + bytes("01") + std::string(31, 0) + bytes("80") + std::string(31, 0) + word("01"),
       R"(swap {"amountSpecified":"-57896044618658097711785492504343953926634992332820282019728792003956564819968","recipient":"0xabababababababababababababababababababab","sqrtPriceLimitX96":"1","zeroForOne":true})"},
      {swap + zero + zero + word("64") + word("01"),
       R"(swap {"amountSpecified":"100","recipient":"0x0000000000000000000000000000000000000000","sqrtPriceLimitX96":"1","zeroForOne":false})"},
      // collect: uint128 reads bytes 16-31 only
      {collect + ab + word("fffff6") + word("0a") + ff + word("07"),
       R"(collect {"amount0Requested":"340282366920938463463374607431768211455","amount1Requested":"7","recipient":"0xabababababababababababababababababababab","tickLower":"-10","tickUpper":"10"})"},
      // errors: unknown selector, the pool's other functions (before any length check), short inputs
      {bytes("deadbeef") + zero, "error: Cannot match function selector 0xdeadbeef"},
      {bytes("490e6cbc"), "error: Function flash not supported"},
      {bytes("f637731d") + zero, "error: Function initialize not supported"},
      {bytes("3850c7bd"), "error: Function slot0 not supported"},
      {burn + zero + zero + std::string(31, 0),
       "error: Function burn input too short: 99 bytes, at least 100 expected"},
      {collect + zero, "error: Function collect input too short: 36 bytes, at least 164 expected"},
      {bytes("3c8a7d"), "error: Call input too short: 3 bytes, at least 4 expected"},
      {"", "error: Call input too short: 0 bytes, at least 4 expected"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_json(c.input), c.expected) << c.expected;
}

TEST(PoolAbiDecoder, AFailedCallLeavesTheDecoderUsable) {
  const std::string burn = bytes("a34123a7") + word("01") + word("02") + word("03");
  ASSERT_EQ(burn.size(), 100u);
  EXPECT_FALSE(decoder().decode_call(bytes("deadbeef")));
  EXPECT_EQ(decoded_json(burn), R"(burn {"amount":"3","tickLower":"1","tickUpper":"2"})");
}

TEST(PoolAbiDecoder, RefusesATextThatIsNoAbi) {
  EXPECT_FALSE(UniswapV3AbiDecoder::from_abi("{"));
  EXPECT_EQ(UniswapV3AbiDecoder::from_abi("{}").error(), "ABI must be a JSON array");
  auto empty = UniswapV3AbiDecoder::from_abi("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->pool_call_selectors().empty());
}

}  // namespace
}  // namespace kvq::market_data
