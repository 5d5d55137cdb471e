/*
 * Pins down the serialized form of the pool's state: the exact JSON text, the MessagePack bytes,
 * and the messages given when a document is malformed. States come from the shared fixture, a
 * fresh one with empty maps and a busy one with ticks, positions and metrics. They are written,
 * compared with literal text or read back and compared by value. Changing a field's name, order or
 * number format therefore breaks these tests, and documents already stored in the old form may
 * stop reading too.
 */
#include <gtest/gtest.h>

#include "kvq/uniswap_v3/state/pool_state_codec.hpp"
#include "uniswap_v3/pool_state_fixture.hpp"

#include "kvq/revertible/protocol_state_codec.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::uniswap_v3 {
namespace {

using namespace testing;

TEST(PoolStateDocument, FreshStateWritesEmptyMapsAndShortNumberTexts) {
  // The collector's text is spliced into the state's expected text and then checked on its own, so
  // a change inside the collector fails only the second comparison. Unsigned integers are written
  // as hex text, signed ones as decimal text and floats as bare numbers: the fee 3000 becomes
  // "0xbb8", the decimals 18 become "0x12", and a square root price of 2^96, meaning a price of 1,
  // becomes a one followed by 24 zeros.
  const std::string json = json_of(fresh_state());
  const std::string collector = *serial::to_json(empty_collector());
  EXPECT_EQ(json, R"({"liquidity":"0x0","fee_growth_global_x128":["0x0","0x0"],"protocol_fees":["0x0","0x0"],)"
                  R"("positions":{},"ticks":{},"tick_bitmap":{},"observations":{},)"
                  R"("slot0":{"sqrt_price_x96":"0x1000000000000000000000000","tick":"0","observation_index":"0x0",)"
                  R"("observation_cardinality":"0x1","observation_cardinality_next":"0x1","fee_protocol":"0x0",)"
                  R"("unlocked":true},"metrics_collector":)" +
                      collector + "}");
  EXPECT_EQ(collector,
            R"({"id":"pool","fee":"0xbb8","tick_spacing":"60","tokens":["USDC","WETH"],)"
            R"("token_decimals":["0x6","0x12"],"last_tick":"-887272","last_liquidity":"0x0",)"
            R"("last_sqrt_price_x96":"0x1000000000000000000000000","ticks_liquidity_net":{},)"
            R"("total_volume":[0.0,0.0],"total_fee":[0.0,0.0],"lvr":{"last_block":17000000,"last_price":1.5,)"
            R"("last_price_before":1.25,"current_vol_delta":0.0,"volatility":0.0},"positions":{},)"
            R"("labeled_positions":{}})");
}

TEST(PoolStateDocument, TicksAndWordsAreWrittenInAscendingOrderWithSignedTexts) {
  const std::string json = json_of(busy_state());
  // The cumulative value here is -2^55, the lowest a signed 56-bit integer can hold, so the text
  // form is checked at the edge of its range.
  EXPECT_NE(json.find(R"("ticks":{"-120":{"liquidity_gross":"0x5","liquidity_net":"5",)"
                      R"("fee_growth_outside_x128":["0x0","0x0"],"tick_cumulative_outside":"-36028797018963968",)"),
            std::string::npos)
      << json;
  EXPECT_NE(json.find(R"("-60")"), 0u);
  // The second pattern includes the start of the record because "60" is also a key in the
  // collector's net liquidity map, where a plain number text follows it.
  EXPECT_LT(json.find(R"("-120":)"), json.find(R"("60":{"liquidity_gross")"));
  EXPECT_NE(json.find(R"("seconds_outside":"0xff")"), std::string::npos);
  // With a spacing of 60, tick -120 is compressed to -2, which falls in word -1 at bit 254, so the
  // hex text starts with 4. Tick 60 is compressed to 1, which is bit 1 of word 0, giving 0x2.
  EXPECT_NE(json.find(R"("tick_bitmap":{"-1":"0x4)"), std::string::npos) << json;
  EXPECT_NE(json.find(R"(,"0":"0x2"})"), std::string::npos);
  EXPECT_NE(json.find(R"("tick":"-1")"), std::string::npos);
  EXPECT_NE(json.find(R"("ticks_liquidity_net":{"-120":"5","60":"-5"})"), std::string::npos);
  // Positions keyed by tick range are written as [key, value] pairs, since JSON keys are text.
  EXPECT_NE(
      json.find(R"("positions":{"0xab00000000000000000000000000000000000001":[[{"lower":"-120","upper":"60"},)"
                R"({"liquidity":"0x5","fee_growth_inside_last_x128":["0x0","0x0"],"tokens_owed":["0x1","0x2"]}]]})"),
      std::string::npos)
      << json;
}

// Equal states built in different insertion orders write the same ticks and bitmap.
TEST(PoolStateDocument, EqualStatesWriteIdenticalBytes) {
  UniswapV3State a = busy_state();
  UniswapV3State b = busy_state();
  b.ticks.map.clear();
  // The records are copied from the other state, since this map has just been emptied; only the
  // order of insertion is chosen here.
  b.ticks.map.emplace(-120, a.ticks.map.at(-120));
  b.ticks.map.emplace(60, a.ticks.map.at(60));
  EXPECT_EQ(json_of(a), json_of(b));
  EXPECT_EQ(msgpack_of(a), msgpack_of(b));
}

TEST(PoolStateDocument, EveryFormatReadsBackWhatItWrote) {
  const UniswapV3State state = busy_state();
  // Both layouts are covered: records with named fields and, through FieldArray, records as plain
  // arrays whose meaning rests on field order alone. The YAML reader is given the JSON text, which
  // it accepts as flow style.
  EXPECT_EQ(serial::from_json<UniswapV3State>(json_of(state)), state);
  EXPECT_EQ(serial::from_json<UniswapV3State>(*serial::to_json(state, serial::JsonStyle::Pretty)), state);
  EXPECT_EQ(serial::from_msgpack<UniswapV3State>(msgpack_of(state)), state);
  EXPECT_EQ(serial::from_msgpack<UniswapV3State>(*serial::to_msgpack(state, serial::RecordForm::FieldArray)), state);
  EXPECT_EQ(serial::from_yaml<UniswapV3State>(json_of(state)), state);
}

// MessagePack holds every unsigned number as its full width in big-endian bytes.
TEST(PoolStateDocument, MessagePackWritesUnsignedNumbersAtFullWidth) {
  Observation o{255, -3, wideint::U160(1), true};
  const std::string packed = *serial::to_msgpack(o, serial::RecordForm::FieldArray);
  // Read byte by byte: 94 opens an array of four, c4 04 announces four raw bytes holding 255, a2
  // announces the two-character text "-3", c4 14 announces twenty raw bytes holding 1, and c3 is
  // true. The lengths are passed explicitly because the literals contain zero bytes, which would
  // otherwise end the string early.
  const std::string expected = std::string("\x94\xc4\x04\x00\x00\x00\xff\xa2-3\xc4\x14", 12) + std::string(19, '\0') +
                               std::string("\x01\xc3", 2);
  EXPECT_EQ(packed, expected);
  UniswapV3MetricsCollector c = empty_collector();
  const std::string fee = *serial::to_msgpack(c, serial::RecordForm::FieldArray);
  // The fee takes three bytes, 00 0b b8, which is 3000 with its leading zero byte kept.
  EXPECT_NE(fee.find(std::string("\xc4\x03\x00\x0b\xb8", 5)), std::string::npos);
}

// One malformed input: a name for failure output, a deferred read, and a fragment that the
// resulting error text must contain.
struct BadDocument {
  std::string name;
  std::function<std::optional<serial::Error>()> read;
  std::string error;
};

// The error of reading `json` as a T, if any.
template <class T>
std::function<std::optional<serial::Error>()> reading(const std::string& json) {
  // The text is captured by value because the closure runs later, when the temporary string passed
  // in is gone.
  return [json]() -> std::optional<serial::Error> {
    auto read = serial::from_json<T>(json);
    if (read) return std::nullopt;
    return read.error();
  };
}

// Cuts the first occurrence of the part. If the part is absent, find returns npos and erase
// throws, so a fragment that no longer matches the written form fails the test instead of leaving
// the document whole.
std::string without(std::string json, std::string_view part) {
  json.erase(json.find(part), part.size());
  return json;
}

TEST(PoolStateDocument, ReadErrorsNameTheFieldOrTheShape) {
  const std::string slot0 = *serial::to_json(fresh_state().slot0);
  const std::string collector = *serial::to_json(busy_collector());
  // The "short" cases use the array form with too few elements, and the error must state the type
  // and its full element count. In two of them the fault is nested: the empty array inside
  // ProtocolLvr is reported as BlockNumber, and the one-element array inside Position as Pair. The
  // "too wide" cases sit one past the limit: 2^32 for the index, 2^23 for the tick, 2^55 for the
  // tick sum and 2^160 for the price.
  const std::vector<BadDocument> cases = {
      {"missing unlocked", reading<Slot0>(without(slot0, R"(,"unlocked":true)")), "missing field `unlocked`"},
      {"duplicate tick", reading<Slot0>(R"({"tick":"1","tick":"2"})"), "duplicate field `tick`"},
      {"missing labels",
       reading<UniswapV3MetricsCollector>(collector.substr(0, collector.find(R"(,"labeled_positions")")) + "}"),
       "missing field `labeled_positions`"},
      {"short state", reading<UniswapV3State>(R"(["0x0"])"), "struct UniswapV3State with 9 elements"},
      {"short slot0", reading<Slot0>(R"(["0x0"])"), "struct Slot0 with 7 elements"},
      {"short tick", reading<Tick>(R"([])"), "struct Tick with 7 elements"},
      {"short position", reading<Position>(R"([])"), "struct Position with 3 elements"},
      {"short observation", reading<Observation>(R"([])"), "struct Observation with 4 elements"},
      {"short positions", reading<Positions>(R"([])"), "tuple struct Positions with 1 element"},
      {"short ticks", reading<TicksMap>(R"([])"), "tuple struct TicksMap with 1 element"},
      {"short bitmap", reading<TickBitmap>(R"([])"), "tuple struct TickBitmap with 1 element"},
      {"short observations", reading<ObservationArray>(R"([])"), "tuple struct ObservationArray with 1 element"},
      {"short collector", reading<UniswapV3MetricsCollector>(R"([])"),
       "struct UniswapV3MetricsCollector with 14 elements"},
      {"short metrics", reading<PositionMetrics>(R"([])"), "struct PositionMetrics with 15 elements"},
      {"short open entry", reading<ImpermanentLossOpenPosition>(R"([1.0])"),
       "struct ImpermanentLossOpenPosition with 2 elements"},
      {"short range", reading<TickRange>(R"(["1"])"), "struct TickRange with 2 elements"},
      {"short position lvr", reading<PositionLvr>(R"([])"), "struct PositionLvr with 3 elements"},
      {"short protocol lvr", reading<ProtocolLvr>(R"([[]])"), "tuple struct BlockNumber with 1 element"},
      {"short pair", reading<Position>(R"(["0x0",["0x0"],["0x0","0x0"]])"), "tuple struct Pair with 2 elements"},
      {"index too wide", reading<Observation>(R"(["0x100000000","0","0x0",true])"), "an unsigned 32-bit integer"},
      {"tick too wide", reading<TickRange>(R"(["8388608","0"])"), "a signed 24-bit integer"},
      {"tick sum too wide", reading<Observation>(R"(["0x0","36028797018963968","0x0",true])"),
       "a signed 56-bit integer"},
      {"price too wide", reading<Slot0>(R"({"sqrt_price_x96":"0x10000000000000000000000000000000000000000"})"),
       "an unsigned 160-bit integer"},
  };
  for (const auto& c : cases) {
    auto error = c.read();
    ASSERT_TRUE(error) << c.name;
    EXPECT_NE(error->text().find(c.error), std::string::npos) << c.name << ": " << error->text();
  }
}

TEST(PoolStateDocument, OptionalLabelAndUnknownKeysAreAccepted) {
  const PositionMetrics m = *busy_collector().positions.find(address(1))->find(range(-120, 60));
  std::string json = *serial::to_json(m);
  json = without(json, R"("label":"my-lp",)");
  // Position 1 is just after the opening brace, so the unknown key comes first and its array value
  // has to be skipped before any known field is read.
  json.insert(1, R"("unheard_of":[1,2],)");
  auto read = serial::from_json<PositionMetrics>(json);
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_FALSE(read->label);
  EXPECT_EQ(read->il_open_positions, m.il_open_positions);
  EXPECT_EQ(read->last_lvr_update, m.last_lvr_update);
  // Alternative number forms: decimal text and bare integers for unsigned values.
  EXPECT_EQ(serial::from_json<Observation>(R"({"block_timestamp":255,"tick_cumulative":-7,)"
                                           R"("seconds_per_liquidity_cumulative_x128":"9","initialized":true})"),
            (Observation{255, -7, wideint::U160(9), true}));
}

TEST(PoolStateDocument, ReadsBackThroughTheProtocolStateRegistry) {
  register_pool_state();
  register_pool_state();  // a second registration does nothing
  const revertible::ProtocolStatePtr state = std::make_unique<UniswapV3ProtocolState>(busy_state());
  const std::string json = *serial::to_json(state);
  // The state is wrapped in an object whose single key is its type name, which is what lets a
  // pointer to the base type be read back as the right kind of state.
  EXPECT_TRUE(json.starts_with(R"({"UniswapV3State":{"liquidity":"0x5",)")) << json;
  auto read = serial::from_json<revertible::ProtocolStatePtr>(json);
  ASSERT_TRUE(read) << read.error().text();
  const auto* pool = (*read)->as<UniswapV3ProtocolState>();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->state(), busy_state());
  // Cloning through the base pointer must keep the concrete type as well as the contents.
  EXPECT_EQ(state->clone()->as<UniswapV3ProtocolState>()->state(), busy_state());
}

}  // namespace
}  // namespace kvq::uniswap_v3
