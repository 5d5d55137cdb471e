/*
 * Checks the decoder that turns raw Uniswap V3 pool call inputs and event logs into named JSON
 * arguments. The helpers build inputs from hexadecimal text as 32-byte words, pass them to one
 * shared decoder, and flatten the result into a single string, either the function or event name
 * with its JSON or "error: " with the message. Tables of inputs can therefore hold successes and
 * failures side by side. Other tests compare selectors and event topics with Keccak hashes of the
 * signatures, and drive the event cursor and the argument builder directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture_text.hpp"
#include "kvq/base/panic.hpp"
#include "kvq/market_data/pool_abi/abi_json_values.hpp"
#include "kvq/market_data/pool_abi/pool_abi_text.hpp"
#include "kvq/market_data/pool_abi/uniswap_v3_abi_decoder.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::market_data {
namespace {

// Bytes from hexadecimal digits, blanks ignored.
std::string hex_bytes(std::string_view hex) {
  // Digits are taken in pairs: half is -1 between bytes and otherwise holds the high digit. A
  // blank leaves it untouched, so pairs may be split by spaces. An odd last digit is dropped
  // without notice, so fixtures need an even count.
  std::string out;
  int half = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    // Setting bit 0x20 lowers a letter's case, so 'F' and 'f' both give 15. Characters that are
    // not hexadecimal digits are not caught here.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (half < 0) {
      half = d;
    } else {
      // For "a3", half is 10 and d is 3, giving 10 * 16 + 3 = 163, the byte 0xa3.
      out.push_back(static_cast<char>(half * 16 + d));
      half = -1;
    }
  }
  return out;
}

// A word of `fill` bytes ending in `tail`.
std::string abi_word(std::string_view tail_hex, char fill = 0) {
  // The tail may be at most 32 bytes; a longer one would wrap the unsigned subtraction below.
  // abi_word("05") is 31 zero bytes and then 05, and abi_word("") is a whole word of the fill.
  const std::string tail = hex_bytes(tail_hex);
  return std::string(32 - tail.size(), fill) + tail;
}

// Builds the decoder on the first call and keeps it in a static local, so the returned reference
// stays valid for later tests. Because the tests in this file share it, a decode must leave no
// state behind.
const UniswapV3AbiDecoder& pool_abi() {
  static const auto d = UniswapV3AbiDecoder::create();
  return *d;
}

// Gives the function name and its arguments as JSON, or the error text. The name is part of the
// string, so a selector matched to the wrong function fails even where the arguments agree.
std::string decoded_call_json(const std::string& input) {
  auto call = pool_abi().decode_call(input);
  if (!call) return "error: " + call.error();
  return std::string(call->function->name) + " " + *serial::to_json(call->arguments);
}

TEST(PoolAbiDecoder, EmbedsThePublishedAbiUnchanged) {
  // The size is pinned apart from the text: an edit made alike to the embedded ABI and to the JSON
  // file below would still fail here.
  EXPECT_EQ(UNISWAP_V3_POOL_ABI.size(), 25681u);
  EXPECT_EQ(UNISWAP_V3_POOL_ABI, test::fixture_text("../../src/kvq/market_data/pool_abi/uniswap_v3_pool_abi.json"));
  EXPECT_EQ(pool_abi().entries().functions.size(), 26u);
  EXPECT_EQ(pool_abi().entries().events.size(), 9u);
  // The first and last names pin the order of the list, which the counts above don't.
  EXPECT_EQ(pool_abi().entries().functions.front().name, "burn");
  EXPECT_EQ(pool_abi().entries().functions.back().name, "token1");
}

TEST(PoolAbiDecoder, SelectorsHashTheCanonicalSignatures) {
  // The rows stand in the order pool_call_selectors is expected to return, since the loop compares
  // by index.
  const std::pair<const char*, const char*> expected[] = {
      {"burn(int24,int24,uint128)", "a34123a7"},
      {"collect(address,int24,int24,uint128,uint128)", "4f1eb3d8"},
      {"mint(address,int24,int24,uint128,bytes)", "3c8a7d8d"},
      {"swap(address,bool,int256,uint160,bytes)", "128acb08"},
  };
  const auto selectors = pool_abi().pool_call_selectors();
  // This must stop the test on failure, because the loop reads four selectors without a further
  // bounds check.
  ASSERT_EQ(selectors.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    // A selector is the first four bytes of the signature's Keccak-256 hash. It is compared with a
    // freshly computed hash and then with a written constant, so a broken hash function can't hide
    // by agreeing with itself.
    const auto digest = core::keccak256(expected[i].first);
    EXPECT_TRUE(std::equal(selectors[i].begin(), selectors[i].end(), digest.begin())) << expected[i].first;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(selectors[i].data()), 4), hex_bytes(expected[i].second));
  }
  // A second call must give the same selectors in the same order.
  EXPECT_EQ(pool_abi().pool_call_selectors(), selectors);
}

TEST(PoolAbiDecoder, KindsDisplayAsFunctionNames) {
  // The texts are lower-case like the ABI's function names, whereas the event names in the tests
  // below start with a capital.
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Mint), "mint");
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Burn), "burn");
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Swap), "swap");
  EXPECT_EQ(to_string(UniswapV3PoolCallKind::Collect), "collect");
}

TEST(PoolAbiDecoder, DecodesEachWordByItsType) {
  // Each input starts with its four selector bytes, followed by one 32-byte word per argument.
  const std::string mint = hex_bytes("3c8a7d8d");
  const std::string burn = hex_bytes("a34123a7");
  const std::string swap = hex_bytes("128acb08");
  const std::string collect = hex_bytes("4f1eb3d8");
  // The twelve bytes before the address are 0x11 instead of zero, which shows that a call's
  // address is read from the last 20 bytes and that the padding is not checked. Event decoding
  // with validation refuses such a word.
  const std::string ab = abi_word("abababababababababababababababababababab", '\x11');
  const std::string zero = abi_word("");
  const std::string ff(32, '\xff');
  // Ticks are 24-bit two's complement: f27618 is 15889944, and 15889944 - 16777216 = -887272. The
  // least input length is the selector plus one word per argument, so burn needs 4 + 3 * 32 = 100
  // bytes and collect 4 + 5 * 32 = 164. In the mint row a0 is 160, the offset of the bytes
  // argument just past the five head words, and 04 is its length.
  const struct {
    std::string input;
    const char* expected;
  } cases[] = {
      // ticks: only the last three bytes count, whatever the other 29 hold
      {burn + abi_word("f27618", '\xff') + abi_word("0d89e8") + abi_word("05"),
       R"(burn {"amount":"5","tickLower":"-887272","tickUpper":"887272"})"},
      {burn + abi_word("f27618") + abi_word("800000", '\x7f') + abi_word("7fffff"),
       R"(burn {"amount":"8388607","tickLower":"-887272","tickUpper":"-8388608"})"},
      {burn + abi_word("7fffff") + abi_word("ffffff") + ff,
       R"(burn {"amount":"340282366920938463463374607431768211455","tickLower":"8388607","tickUpper":"-1"})"},
      // mint: the data tail changes nothing; addresses lower-case, no checksum
      {mint + ab + abi_word("0a") + abi_word("14") + abi_word("0de0b6b3a7640000") + abi_word("a0") + abi_word("04") +
           hex_bytes("deadbeef"),
       R"(mint {"amount":"1000000000000000000","recipient":"0xabababababababababababababababababababab","tickLower":"10","tickUpper":"20"})"},
      // swap: bool is any bit set; int256 two's complement; uint160 bytes 12-31
      {swap + ab + abi_word("02") + ff + ff,
       R"(swap {"amountSpecified":"-1","recipient":"0xabababababababababababababababababababab","sqrtPriceLimitX96":"1461501637330902918203684832716283019655932542975","zeroForOne":true})"},
      {swap + ab + hex_bytes("01") + std::string(31, 0) + hex_bytes("80") + std::string(31, 0) + abi_word("01"),
       R"(swap {"amountSpecified":"-57896044618658097711785492504343953926634992332820282019728792003956564819968","recipient":"0xabababababababababababababababababababab","sqrtPriceLimitX96":"1","zeroForOne":true})"},
      {swap + zero + zero + abi_word("64") + abi_word("01"),
       R"(swap {"amountSpecified":"100","recipient":"0x0000000000000000000000000000000000000000","sqrtPriceLimitX96":"1","zeroForOne":false})"},
      // collect: uint128 reads bytes 16-31 only
      {collect + ab + abi_word("fffff6") + abi_word("0a") + ff + abi_word("07"),
       R"(collect {"amount0Requested":"340282366920938463463374607431768211455","amount1Requested":"7","recipient":"0xabababababababababababababababababababab","tickLower":"-10","tickUpper":"10"})"},
      // errors: unknown selector, the pool's other functions (before any length check), short inputs
      {hex_bytes("deadbeef") + zero, "error: Cannot match function selector 0xdeadbeef"},
      {hex_bytes("490e6cbc"), "error: Function flash not supported"},
      {hex_bytes("f637731d") + zero, "error: Function initialize not supported"},
      {hex_bytes("3850c7bd"), "error: Function slot0 not supported"},
      {burn + zero + zero + std::string(31, 0),
       "error: Function burn input too short: 99 bytes, at least 100 expected"},
      {collect + zero, "error: Function collect input too short: 36 bytes, at least 164 expected"},
      {hex_bytes("3c8a7d"), "error: Call input too short: 3 bytes, at least 4 expected"},
      {"", "error: Call input too short: 0 bytes, at least 4 expected"},
  };
  // The expected text doubles as the failure message, which tells which row went wrong.
  for (const auto& c : cases) EXPECT_EQ(decoded_call_json(c.input), c.expected) << c.expected;
}

TEST(PoolAbiDecoder, AFailedCallLeavesTheDecoderUsable) {
  const std::string burn = hex_bytes("a34123a7") + abi_word("01") + abi_word("02") + abi_word("03");
  // Confirms that the fixture is exactly the least length burn accepts, 4 + 3 * 32, so the decode
  // below can't fail for want of bytes.
  ASSERT_EQ(burn.size(), 100u);
  // This failure comes first on purpose; the decode after it uses the same shared decoder and must
  // give the normal result.
  EXPECT_FALSE(pool_abi().decode_call(hex_bytes("deadbeef")));
  EXPECT_EQ(decoded_call_json(burn), R"(burn {"amount":"3","tickLower":"1","tickUpper":"2"})");
}

TEST(PoolAbiDecoder, RefusesATextThatIsNoAbi) {
  // Three stages are told apart: text that is no JSON, JSON that is no array, and an empty array,
  // which is accepted and gives a decoder without call selectors.
  EXPECT_FALSE(UniswapV3AbiDecoder::from_abi("{"));
  EXPECT_EQ(UniswapV3AbiDecoder::from_abi("{}").error(), "ABI must be a JSON array");
  auto empty = UniswapV3AbiDecoder::from_abi("[]");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->pool_call_selectors().empty());
}

// Copies raw bytes into a topic word. The input must be no longer than the word, as std::copy
// doesn't check the destination; a shorter one would leave zeros at the end.
AbiWord topic_from(std::string_view bytes32) {
  AbiWord w{};
  std::copy(bytes32.begin(), bytes32.end(), w.begin());
  return w;
}

// An event's topic 0 is the full 32-byte hash of its signature, where a function selector keeps
// just the first four bytes.
AbiWord event_topic(std::string_view signature) { return core::keccak256(signature); }

// The event counterpart of decoded_call_json. The validate flag is passed through so that one
// table can show the same word refused with it and decoded without it.
std::string decoded_event_json(const std::vector<AbiWord>& topics, const std::string& data, bool validate = true) {
  auto event = pool_abi().decode_event(topics, data, validate);
  if (!event) return "error: " + event.error();
  return event->event->name + " " + *serial::to_json(event->parameters);
}

TEST(PoolAbiDecoder, EventTopicsHashTheCanonicalSignatures) {
  const auto swap = event_topic("Swap(address,address,int256,int256,uint160,uint128,int24)");
  const auto initialize = event_topic("Initialize(uint160,int24)");
  // Two written prefixes anchor the hash itself; the loop below compares the decoder's topics with
  // hashes from the same function and couldn't notice if that function were wrong.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(swap.data()), 4), hex_bytes("c42079f9"));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(initialize.data()), 4), hex_bytes("98636036"));
  // Goes through each event in the ABI, including ones decode_event refuses, such as Flash. The
  // signature is rebuilt from the parsed inputs, so a wrongly parsed type shows up as a different
  // topic.
  for (const AbiEvent& e : pool_abi().entries().events)
    EXPECT_EQ(e.topic, event_topic(canonical_signature(e.name, e.inputs))) << e.name;
}

TEST(PoolAbiDecoder, DecodesTheFivePoolEvents) {
  // Topic 0 picks the event, the indexed parameters follow in the other topics, and the remaining
  // parameters are 32-byte words in the data. The expected JSON lists both kinds together by name.
  const AbiWord swap = event_topic("Swap(address,address,int256,int256,uint160,uint128,int24)");
  const AbiWord initialize = event_topic("Initialize(uint160,int24)");
  const AbiWord mint = event_topic("Mint(address,address,int24,int24,uint128,uint256,uint256)");
  const AbiWord burn = event_topic("Burn(address,int24,int24,uint128,uint256,uint256)");
  const AbiWord collect = event_topic("Collect(address,address,int24,int24,uint128,uint128)");
  const AbiWord flash = event_topic("Flash(address,address,uint256,uint256,uint256,uint256)");
  const AbiWord owner = topic_from(abi_word("abababababababababababababababababababab"));
  // A negative tick has to be sign-extended with ff bytes to pass validation. The same three bytes
  // after zeros are used further down as the refused form.
  const AbiWord lower = topic_from(abi_word("f27618", '\xff'));
  const AbiWord upper = topic_from(abi_word("0d89e8"));
  const std::string ff(32, '\xff');
  // A one followed by twelve zero bytes is 2^96, or 79228162514264337593543950336.
  const std::string q96 = abi_word("01000000000000000000000000");
  // Only the top bit is set, which makes this the smallest int256, -2^255.
  const std::string min256 = hex_bytes("80") + std::string(31, 0);
  const std::string address_word = abi_word("0102030405060708090a0b0c0d0e0f1011121314");
  // Five words in order: amount0 -1, amount1 -2^255, the price 2^96, liquidity 100 and tick -1.
  // Cutting the data to 128 bytes keeps four words, so the missing one is word[4], the tick.
  const std::string swap_data = ff + min256 + q96 + abi_word("64") + ff;
  // Three words, 96 bytes. Four extra bytes are reported as the unread range data[96..100], while
  // cutting to 95 leaves word[2] one byte short, and a partial word counts as missing.
  const std::string burn_data = abi_word("05") + abi_word("06") + abi_word("07");
  // The ranges in the errors exclude their end: topics[1..2] means topic 1 alone. Flash is known
  // by its topic but refused by name, unlike an unknown topic, whose hash is printed.
  const struct {
    std::vector<AbiWord> topics;
    std::string data;
    bool validate;
    std::string expected;
  } cases[] = {
      {{swap, owner, owner},
       swap_data,
       true,
       R"(Swap {"amount0":"-1","amount1":"-57896044618658097711785492504343953926634992332820282019728792003956564819968",)"
       R"("liquidity":"100","recipient":"0xabababababababababababababababababababab",)"
       R"("sender":"0xabababababababababababababababababababab","sqrtPriceX96":"79228162514264337593543950336",)"
       R"("tick":"-1"})"},
      {{initialize},
       q96 + abi_word("0d89e8"),
       true,
       R"(Initialize {"sqrtPriceX96":"79228162514264337593543950336","tick":"887272"})"},
      {{initialize}, abi_word("") + abi_word(""), true, R"(Initialize {"sqrtPriceX96":"0","tick":"0"})"},
      {{mint, owner, lower, upper},
       address_word + abi_word("05") + ff + abi_word("07"),
       true,
       R"(Mint {"amount":"5","amount0":"115792089237316195423570985008687907853269984665640564039457584007913129639935",)"
       R"("amount1":"7","owner":"0xabababababababababababababababababababab",)"
       R"("sender":"0x0102030405060708090a0b0c0d0e0f1011121314","tickLower":"-887272","tickUpper":"887272"})"},
      {{burn, owner, lower, upper},
       burn_data,
       true,
       R"(Burn {"amount":"5","amount0":"6","amount1":"7","owner":"0xabababababababababababababababababababab",)"
       R"("tickLower":"-887272","tickUpper":"887272"})"},
      {{collect, owner, lower, upper},
       address_word + abi_word("05") + abi_word("06"),
       true,
       R"(Collect {"amount0":"5","amount1":"6","owner":"0xabababababababababababababababababababab",)"
       R"("recipient":"0x0102030405060708090a0b0c0d0e0f1011121314","tickLower":"-887272","tickUpper":"887272"})"},
      // failures, in the order the decoder meets them
      {{}, swap_data, true, "error: Missing topic 0"},
      {{topic_from(std::string(32, '\x11'))}, "", true, "error: Cannot match event topic0 0x" + std::string(64, '1')},
      {{flash, owner, owner}, "", true, "error: Event Flash not supported"},
      {{initialize, owner},
       q96 + abi_word("01"),
       true,
       "error: While decoding event Initialize, topics[1..2] has not been consumed"},
      {{burn, owner, lower, upper},
       burn_data + "1234",
       true,
       "error: While decoding event Burn, data[96..100] has not been consumed"},
      {{burn, owner, lower, upper}, burn_data.substr(0, 95), true, "error: Missing word[2] as amount1"},
      {{swap, owner}, swap_data, true, "error: Missing topics[2] as recipient"},
      {{swap, owner, owner}, swap_data.substr(0, 128), true, "error: Missing word[4] as tick"},
      {{mint, owner, lower, upper}, "", true, "error: Missing word[0] as sender"},
      {{mint, owner},
       address_word + abi_word("05") + ff + abi_word("07"),
       true,
       "error: Missing topics[2] as tickLower"},
      // validation: unused high bytes zero, ticks sign-extended
      {{swap, topic_from(abi_word("abababababababababababababababababababab", '\x01')), owner},
       swap_data,
       true,
       "error: type check failed for \"address\" with data: 010101010101010101010101"
       "abababababababababababababababababababab"},
      {{burn, owner, topic_from(abi_word("f27618")), upper},
       burn_data,
       true,
       "error: type check failed for \"int24\" with data: " + std::string(58, '0') + "f27618"},
      {{burn, owner, topic_from(abi_word("f27618")), upper},
       burn_data,
       false,
       R"(Burn {"amount":"5","amount0":"6","amount1":"7","owner":"0xabababababababababababababababababababab",)"
       R"("tickLower":"-887272","tickUpper":"887272"})"},
      {{initialize},
       abi_word("01", '\x01') + abi_word("01"),
       true,
       "error: type check failed for \"uint160\" with data: "
       "0101010101010101010101010101010101010101010101010101010101010101"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded_event_json(c.topics, c.data, c.validate), c.expected) << c.expected;
}

TEST(PoolAbiDecoder, EventCursorsAdvanceAlsoWhenTheyFail) {
  // Two topics allow one successful read, because the cursor starts past topic 0, which holds the
  // event's hash.
  const std::vector<AbiWord> topics(2);
  // One byte short of two words, so the second read fails.
  const std::string data(63, 'x');
  EventDecodeCursor cursor{topics, data};
  EXPECT_TRUE(next_topic(cursor, "a"));
  EXPECT_EQ(next_topic(cursor, "b").error(), "Missing topics[2] as b");
  // The index has moved from 2 to 3 although the read before failed. A caller that goes on after
  // an error therefore gets the position of the parameter it asked for.
  EXPECT_EQ(next_topic(cursor, "c").error(), "Missing topics[3] as c");
  EXPECT_EQ(next_word(cursor, "d")->size(), 32u);
  EXPECT_EQ(next_word(cursor, "e").error(), "Missing word[1] as e");
  // One good read and one failed read both count.
  EXPECT_EQ(cursor.word, 2u);
}

TEST(PoolAbiDecoder, AWrongArgumentCountIsABrokenInvariant) {
  // Two names for one value is a caller's mistake and not bad input, so it is thrown as a Panic
  // instead of being returned as an error.
  std::array<std::string_view, 2> names{"a", "b"};
  std::array<serial::Value, 1> values;
  EXPECT_THROW(arguments_object(names, values), kvq::Panic);
}

}  // namespace
}  // namespace kvq::market_data
