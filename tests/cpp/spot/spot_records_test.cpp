// The saved forms of the records a spot source holds: pool descriptions, custom
// paths, exchange-rate series and the stochastic source as a whole. What is
// written reads back to the same bytes, NaN and infinite values included.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "kvq/market_data/engine_access/simulator_runtime.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/spot/custom_spot_oracle.hpp"
#include "kvq/spot/exchange_rates.hpp"
#include "kvq/spot/pool_description.hpp"
#include "kvq/spot/process_build.hpp"
#include "kvq/spot/stochastic_spot_oracle.hpp"

namespace {

using namespace kvq::spot;
namespace ks = kvq::serial;
using kvq::market_data::HistoricalPoolInfo;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Lower case with the 0x prefix is the form addresses are written back in. The array case below
// gives the same address in capitals and still expects this text.
constexpr std::string_view kWethAddress = "0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2";
constexpr std::string_view kPoolAddress = "0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640";

// The default tvl is a spelling the reader takes but the writer does not produce: 1.5e9 comes back
// as 1500000000.0. A test that needs the canonical text has to pass that second spelling.
std::string pool_info_json(std::string_view tvl = "1.5e9") {
  return std::string(R"({"tokens":"USDC/WETH","token_addresses":["0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",")") +
         std::string(kWethAddress) + R"("],"token_decimals":[6,18],"pool_address":")" + std::string(kPoolAddress) +
         R"(","fee_tier":"500","tvl":)" + std::string(tvl) + R"(,"calibration_param":"MaxTvl","reversed":true})";
}

// Reads `json` as T and writes it back compactly: the text, or the reading error.
template <class T>
std::string reread(std::string_view json) {
  // Success and failure come back as the same kind of string, so one table can compare rewritten
  // documents and error messages alike.
  auto x = ks::from_json<T>(json);
  if (!x) return x.error().text();
  return *ks::to_json(*x);
}

TEST(PoolDescription, HistoricalPoolInfoForms) {
  const std::string canonical = pool_info_json("1500000000.0");
  auto info = ks::from_json<HistoricalPoolInfo>(pool_info_json());
  ASSERT_TRUE(info) << info.error().text();
  // The pair keeps the order it was written in although reversed is true: reading stores the flag
  // and does not swap base and quote.
  EXPECT_EQ(info->base.as_str(), "USDC");
  EXPECT_EQ(info->quote.as_str(), "WETH");
  EXPECT_EQ(info->token_decimals[1], 18);
  EXPECT_TRUE(info->reversed);
  EXPECT_EQ(*ks::to_json(*info), canonical);

  struct Case {
    std::string_view what;
    std::string json;
  };
  // Both inputs must collapse to the one canonical text. The array form gives the values in field
  // order and also varies their spelling: addresses without 0x or in capitals, the fee tier as a
  // bare number, an integer tvl, and the variant as a one-key object holding null.
  const Case same[] = {
      {"array form",
       R"(["USDC/WETH",["a0b86991c6218b36c1d19d4a2e9eb0ce3606eb48","0xC02AAA39B223FE8D0A0E5C4F27EAD9083C756CC2"],[6,18],)"
       R"("88E6A0C2DDD26FEEB64F039A2C41296FCB3F5640",500,1500000000,{"MaxTvl":null},true])"},
      {"keys in any order, extra keys dropped",
       R"({"extra":[1,{"x":2}],"reversed":true,"calibration_param":"MaxTvl","tvl":1.5e9,"fee_tier":"500",)"
       R"("pool_address":")" +
           std::string(kPoolAddress) +
           R"(","token_decimals":[6,18],"token_addresses":["0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48",")" +
           std::string(kWethAddress) + R"("],"tokens":"USDC/WETH"})"},
  };
  for (const auto& c : same) EXPECT_EQ(reread<HistoricalPoolInfo>(c.json), canonical) << c.what;

  auto fee = [&](std::string_view tier) {
    std::string json = pool_info_json();
    // The five characters replaced include the quotes, so a tier passed without quotes of its own
    // becomes a JSON number.
    json.replace(json.find(R"("500")"), 5, tier);
    return reread<HistoricalPoolInfo>(json);
  };
  // A fee tier is written as a string even when it was read as a number, and its decimal digits
  // survive: 3000.50 keeps the final zero that a double would lose.
  EXPECT_NE(fee("0.0005").find(R"("fee_tier":"0.0005")"), std::string::npos);
  EXPECT_NE(fee(R"("3000.50")").find(R"("fee_tier":"3000.50")"), std::string::npos);
}

TEST(PoolDescription, NonFiniteValueLockedReadsBackAsNaN) {
  // JSON has no spelling for these three values, so each is written as null, and null reads as
  // NaN. The sign of an infinity, and that it was one, is lost on the first save.
  for (const double tvl : {std::nan(""), kInfinity, -kInfinity}) {
    auto info = *ks::from_json<HistoricalPoolInfo>(pool_info_json());
    info.tvl = tvl;
    const std::string text = *ks::to_json(info);
    EXPECT_NE(text.find(R"("tvl":null)"), std::string::npos) << text;
    auto back = ks::from_json<HistoricalPoolInfo>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(std::isnan(back->tvl));
    // The texts are compared because NaN is not equal to itself. After the first save the form is
    // stable.
    EXPECT_EQ(*ks::to_json(*back), text);
  }
}

TEST(PoolDescription, ErrorTexts) {
  auto with = [](std::string_view from, std::string_view to) {
    std::string json = pool_info_json();
    // Only the first match is replaced, and it has to exist: with npos as the position, replace
    // throws std::out_of_range.
    json.replace(json.find(from), from.size(), to);
    return json;
  };
  struct Case {
    std::string json;
    std::string_view error;  // the message, before " at line ..."
  };
  // Each case spoils one part of a valid document. The empty message for the fee tier "abc"
  // matches any text, so that case checks only that reading fails. A pair that is too short
  // reports its length, while a third address is reported as trailing characters. An unknown key
  // is dropped, but a known key given twice is an error.
  const Case cases[] = {
      {with(R"("MaxTvl")", R"("MinTvl")"), "unknown variant `MinTvl`, expected `MaxTvl`"},
      {with("[6,18]", "[6,256]"), "invalid value: integer `256`, expected u8"},
      {with("[6,18]", "[6]"), "invalid length 1, expected tuple struct Pair with 2 elements"},
      {with("[6,18]", "6"), "invalid type: integer `6`, expected tuple struct Pair"},
      {with(R"(","0xc02a)", R"(","0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48","0xc02a)"), "trailing characters"},
      {with(R"("USDC/WETH")", R"("WETH/WETH")"), "Tokens in token pair WETH/WETH cannot be the same"},
      {with(R"("USDC/WETH")", "5"), "invalid type: integer `5`, expected a string"},
      {with(R"("fee_tier":"500")", R"("fee_tier":"abc")"), ""},
      {with(R"("fee_tier":"500")", R"("fee_tier":true)"), "invalid type: boolean `true`, expected a decimal string"},
      {with(R"(,"reversed":true)", ""), "missing field `reversed`"},
      {with(R"("tvl":1.5e9)", R"("tvl":1.5e9,"tvl":1)"), "duplicate field `tvl`"},
      {with(R"("tvl":1.5e9)", R"("tvl":"1")"), "invalid type: string \"1\", expected f64"},
      {R"(["USDC/WETH",["0xa0b86991c6218b36c1d19d4a2e9eb0ce3606eb48","0xc02aaa39b223fe8d0a0e5c4f27ead9083c756cc2"],)"
       R"([6,18],"0x88e6a0c2ddd26feeb64f039a2c41296fcb3f5640","500",1.0,"MaxTvl"])",
       "invalid length 7, expected struct HistoricalPoolInfo with 8 elements"},
      {"null", "invalid type: null, expected struct HistoricalPoolInfo"},
  };
  for (const Case& c : cases) {
    auto r = ks::from_json<HistoricalPoolInfo>(c.json);
    // error() may be asked only of a failed result, so a document that is wrongly accepted ends
    // the test here.
    ASSERT_FALSE(r) << c.json;
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.json << "\n  got: " << r.error().text();
  }
}

TEST(PoolDescription, SpotPoolInfoIsTaggedByKind) {
  const std::string custom = R"({"Custom":{"tokens":"WETH/USDC","tokens_decimals":[18,6]}})";
  EXPECT_EQ(reread<SpotPoolInfo>(custom), custom);
  // The body under the tag may be an array in field order too; it is written back as an object
  // with keys.
  EXPECT_EQ(reread<SpotPoolInfo>(R"({"Custom":["WETH/USDC",[18,6]]})"), custom);
  const std::string historical = R"({"Historical":)" + pool_info_json("1500000000.0") + "}";
  EXPECT_EQ(reread<SpotPoolInfo>(historical), historical);

  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // These texts are compared whole, position included. Columns count from 1: in the first case
  // column 9 is the closing quote of "custom", which also shows that tags are case-sensitive. The
  // bare string "Historical" is refused with no position at all. In the last case the body of
  // Custom is complete, and the error comes from the second key after it.
  const Case cases[] = {
      {R"({"custom":{}})", "unknown variant `custom`, expected `Historical` or `Custom` at line 1 column 9"},
      {R"("Historical")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Custom":["WETH/USDC"]})",
       "invalid length 1, expected struct CustomPoolInfo with 2 elements at line 1 column 23"},
      {R"({"Custom":"x"})", "invalid type: string \"x\", expected struct CustomPoolInfo at line 1 column 13"},
      {R"({"Custom":["WETH/USDC",[18,6]],"Historical":{}})", "expected value at line 1 column 30"},
  };
  for (const Case& c : cases) EXPECT_EQ(reread<SpotPoolInfo>(c.json), c.error) << c.json;
}

TEST(CustomSpotOracle, FormsAndErrors) {
  // Times are signed integers, so a point may lie before 0, and values are always written with a
  // fraction: the array form's 1 comes back as 1.0.
  const std::string canonical = R"({"tokens":"WETH/USDC","spots_data":[[-10,1.0],[0,1.5],[60,2000.25]]})";
  EXPECT_EQ(reread<CustomSpotOracle>(canonical), canonical);
  EXPECT_EQ(reread<CustomSpotOracle>(R"(["WETH/USDC",[[-10,1],[0,1.5],[60,2000.25]]])"), canonical);
  EXPECT_EQ(reread<CustomSpotOracle>(R"({"spots_data":[],"x":null,"tokens":"WETH/USDC"})"),
            R"({"tokens":"WETH/USDC","spots_data":[]})");

  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // The columns show when each check is made. Equal tokens are refused at column 21, the end of
  // the pair's own text, before spots_data is read. A missing field is known only at the closing
  // brace, column 22. A time of 0.5 is refused, not rounded.
  const Case cases[] = {
      {R"(["WETH/USDC"])", "invalid length 1, expected struct CustomSpotOracle with 2 elements at line 1 column 13"},
      {R"({"tokens":"WETH/WETH","spots_data":[]})",
       "Tokens in token pair WETH/WETH cannot be the same at line 1 column 21"},
      {R"({"tokens":"WETH/USDC","spots_data":[[0]]})",
       "invalid length 1, expected a tuple of size 2 at line 1 column 39"},
      {R"({"tokens":"WETH/USDC","spots_data":[[0.5,1]]})",
       "invalid type: floating point `0.5`, expected i64 at line 1 column 40"},
      {R"({"tokens":"WETH/USDC"})", "missing field `spots_data` at line 1 column 22"},
      {R"(7)", "invalid type: integer `7`, expected struct CustomSpotOracle at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(reread<CustomSpotOracle>(c.json), c.error) << c.json;
}

TEST(CustomSpotOracle, NonFiniteValuesReadBackAsNaN) {
  auto path = *ks::from_json<CustomSpotOracle>(R"({"tokens":"A/B","spots_data":[[0,1],[1,1],[2,1]]})");
  // The values are set in memory after reading finite ones, since a document can express NaN only
  // as null and cannot express an infinity.
  path.spots_data[0].second = std::nan("");
  path.spots_data[1].second = kInfinity;
  path.spots_data[2].second = -kInfinity;
  const std::string text = *ks::to_json(path);
  EXPECT_EQ(text, R"({"tokens":"A/B","spots_data":[[0,null],[1,null],[2,null]]})");
  auto back = ks::from_json<CustomSpotOracle>(text);
  ASSERT_TRUE(back) << back.error().text();
  for (const auto& point : back->spots_data) EXPECT_TRUE(std::isnan(point.second));
}

TEST(ExchangeRates, FormsAndErrors) {
  auto reread_rates = [](std::string_view json) -> std::string {
    ks::JsonReader r(json);
    // The series is read and written through its codec directly, not through from_json and to_json
    // as the other records are.
    auto x = ExchangeRatesCodec::read(r);
    if (!x) return x.error().text();
    return *ks::write_json(ExchangeRatesCodec::write(*x, {}));
  };
  // Times are normalised to UTC: 01:00:12.5 at +01:00 becomes 00:00:12.500Z. A fraction is written
  // with three digits, and a whole second with none.
  EXPECT_EQ(reread_rates(R"([[100,"2023-01-01T00:00:00Z",1.5],[101,"2023-01-01T01:00:12.5+01:00",2]])"),
            R"([[100,"2023-01-01T00:00:00Z",1.5],[101,"2023-01-01T00:00:12.500Z",2.0]])");
  // The leading integer saturates instead of failing, so -5 is read as 0.
  EXPECT_EQ(reread_rates(R"([[-5,"2023-01-01T00:00:00Z",1e300]])"), R"([[0,"2023-01-01T00:00:00Z",1e300]])");
  EXPECT_EQ(reread_rates("[]"), "[]");
  EXPECT_EQ(reread_rates(R"([[1,"2023-01-01T00:00:00Z",null]])"), R"([[1,"2023-01-01T00:00:00Z",null]])");

  struct Case {
    std::string_view json;
    std::string_view error;
  };
  // Saturation covers integers out of range, not fractions: 1.5 is still refused. A row of two
  // reports its length, while a fourth element is reported as trailing characters.
  const Case cases[] = {
      {R"([[100,"2023-01-01T00:00:00Z"]])", "invalid length 2, expected a tuple of size 3 at line 1 column 29"},
      {R"([[100,"2023-01-01T00:00:00Z",1,2]])", "trailing characters at line 1 column 32"},
      {R"([[1.5,"2023-01-01T00:00:00Z",1]])",
       "invalid type: floating point `1.5`, expected integer with support for saturating semantics at line 1 column 5"},
      {R"([[1,"yesterday",1]])", "input contains invalid characters at line 1 column 15"},
      {R"({"a":1})", "invalid type: map, expected a sequence at line 1 column 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(reread_rates(c.json), c.error) << c.json;
}

StochasticSpotOracle stepped_oracle(int steps) {
  auto runtime = kvq::market_data::simulator_runtime();
  // An ASSERT cannot be used here, because it returns without a value and this function returns an
  // oracle.
  EXPECT_TRUE(runtime);
  auto pair = *kvq::core::TokenSymbolPair::from_str("WETH/USDC");
  auto process = *build_process(ProcessKind::Gbm, pair, {2000.0, 0.05, 0.6}, 1438269973);
  auto info = *ks::from_json<SpotPoolInfo>(R"({"Custom":{"tokens":"WETH/USDC","tokens_decimals":[18,6]}})");
  StochasticSpotOracle oracle{std::move(info), *runtime, std::move(process), NormalProcess::standard()};
  // Step i is taken at 12 * i seconds after the start, so after 7 steps the process stands at
  // 1438270057. A caller that goes on stepping has to begin at steps + 1.
  for (int i = 1; i <= steps; ++i) oracle.process.advance(oracle.normal_process, 1438269973 + 12 * i);
  return oracle;
}

// A source saved in the middle of its path and read back continues it bit for bit.
TEST(StochasticSpotOracle, RestoredSourceContinuesThePath) {
  StochasticSpotOracle saved = stepped_oracle(7);
  const std::string text = *ks::to_json(saved);
  EXPECT_TRUE(text.starts_with(R"({"info":{"Custom":{"tokens":"WETH/USDC","tokens_decimals":[18,6]}},)"
                               R"("runtime":"StateRuntime","process":{"Gbm":{"rng":)"))
      << text;
  auto restored = ks::from_json<StochasticSpotOracle>(text);
  ASSERT_TRUE(restored) << restored.error().text();
  // Compared before either source is advanced, since each step changes the state that is saved.
  EXPECT_EQ(*ks::to_json(*restored), text);
  EXPECT_EQ(restored->runtime, saved.runtime);
  for (int i = 8; i <= 20; ++i) {
    const std::int64_t t = 1438269973 + 12 * i;
    const double a = saved.process.advance(saved.normal_process, t);
    const double b = restored->process.advance(restored->normal_process, t);
    // Comparing bits is stricter than comparing doubles: it tells 0.0 from -0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a), std::bit_cast<std::uint64_t>(b)) << "step " << i;
  }
  // Equal values alone could hide a difference in the state behind them, so the full saved forms
  // are compared again after the 13 further steps.
  EXPECT_EQ(*ks::to_json(*restored), *ks::to_json(saved));
}

TEST(StochasticSpotOracle, RuntimeIsAnyTextAndErrorTexts) {
  const std::string text = *ks::to_json(stepped_oracle(1));
  std::string other_runtime = text;
  // 12 is the length of StateRuntime without its quotes, so the new text is still a JSON string.
  other_runtime.replace(other_runtime.find("StateRuntime"), 12, "anything");
  // The expected result is the original text: the name read is not kept, and StateRuntime is
  // written again.
  EXPECT_EQ(reread<StochasticSpotOracle>(other_runtime), text);

  std::string number_runtime = text;
  // Here the 14 characters include the quotes, which leaves a bare number; any string is accepted,
  // but another type is not.
  number_runtime.replace(number_runtime.find(R"("StateRuntime")"), 14, "5");
  const std::string refused = reread<StochasticSpotOracle>(number_runtime);
  EXPECT_TRUE(refused.starts_with("invalid type: integer `5`")) << refused;

  // The first three elements are valid, so the error is about the absent fourth one.
  EXPECT_TRUE(reread<StochasticSpotOracle>(R"([{"Custom":["A/B",[1,2]]},"StateRuntime",{"OU":[["A/B",1,1,1],0]}])")
                  .starts_with("invalid length 3, expected struct StochasticSpotOracle with 4 elements"));
  EXPECT_TRUE(reread<StochasticSpotOracle>("[]").starts_with(
      "invalid length 0, expected struct StochasticSpotOracle with 4 elements"));
  EXPECT_TRUE(reread<StochasticSpotOracle>(R"("x")").starts_with(
      "invalid type: string \"x\", expected struct StochasticSpotOracle"));
}

}  // namespace
