// The saved forms of the generator, the normal process and the processes: exact
// text, 128-bit integers in full, array form, extra keys dropped, NaN values
// back as NaN, and the reader's error texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/spot/process_build.hpp"
#include "kvq/spot/process_codec.hpp"
#include "kvq/wideint/int128_text.hpp"
#include "spot/spot_vectors.hpp"
#include "spot/weth_usdc.hpp"

namespace {

using namespace kvq::spot;
namespace ks = kvq::serial;

using kvq::test::weth_usdc;

// Puts the expected text together from the two integers in full decimal, without going through
// ks::to_json, so the codec is not checked against itself. The state comes first and there are no
// spaces, since the results are compared byte for byte.
std::string rng_json(const Pcg64& g) {
  return R"({"state":)" + kvq::wideint::to_string(g.state) + R"(,"increment":)" + kvq::wideint::to_string(g.increment) +
         "}";
}

TEST(ProcessCodec, WrittenText) {
  auto wgn = *build_process(ProcessKind::Wgn, weth_usdc(), {1.0, 2.5, 0.05}, 1438271161);
  const Pcg64 zero = Pcg64::from_seed(0);
  // If the state fitted in 64 bits, the comparison below would pass even for a writer that dropped
  // the upper half.
  ASSERT_GT(zero.state >> 64, 0U);  // written as plain integers beyond 2^64
  EXPECT_EQ(*ks::to_json(wgn), R"({"Wgn":{"rng":)" + rng_json(zero) +
                                   R"(,"config":{"pair":"WETH/USDC","s0":1.0,"mean":2.5,"vol":0.05},)"
                                   R"("current_timestamp":1438271161}})");
  // The OU record has no generator, so its text starts at the config. The negative mean and the
  // negative time are written as they are.
  auto ou = *build_process(ProcessKind::OU, weth_usdc(), {1.0, -0.5, 2.0}, -3);
  EXPECT_EQ(*ks::to_json(ou),
            R"({"OU":{"config":{"pair":"WETH/USDC","s0":1.0,"mean":-0.5,"vol":2.0},"current_timestamp":-3}})");
  // The standard normal process starts from seed 42, not from the seed 0 of the built processes.
  const NormalProcess normal = NormalProcess::standard();
  EXPECT_EQ(*ks::to_json(normal), R"({"rng":)" + rng_json(Pcg64::from_seed(42)) +
                                      R"(,"config":{"mean":0.0,"std":1.0},"use_antithetic_variates":true})");
}

TEST(ProcessCodec, RoundTripsAndAcceptedForms) {
  // Every kind, after some steps, reads back to the same bytes.
  for (const ProcessKind kind : {ProcessKind::Wgn, ProcessKind::Gbm, ProcessKind::OU}) {
    auto p = *build_process(kind, weth_usdc(), {2.0, 0.1, 0.3}, 0);
    NormalProcess normal = NormalProcess::standard();
    // Steps at times 12, 24, 36, 48 and 60, so that the saved record is one in use and not one
    // freshly built.
    for (std::int64_t i = 1; i <= 5; ++i) p.advance(normal, 12 * i);
    const std::string text = *ks::to_json(p);
    auto back = ks::from_json<StochasticProcess>(text);
    ASSERT_TRUE(back) << back.error().text();
    // Comparing the text written again covers every saved field at once, and a double that lost
    // digits on the way would show up here.
    EXPECT_EQ(*ks::to_json(*back), text);
    EXPECT_EQ(back->kind(), kind);
  }
  // The extreme generator values, the array form, extra keys, keys in any order.
  const std::string max = kvq::wideint::to_string(~u128{0});
  // The input may take any accepted form, while "written" is the one form that the writer gives
  // back.
  struct Case {
    std::string_view what;
    std::string json;
    std::string written;
  };
  // The first row holds 2^128 - 1 in both integers. In the array form the position names the
  // field, so [0, 1] is state 0 and increment 1. The last row skips a nested value under an
  // unknown key and restores the field order.
  const Case cases[] = {
      {"max", R"({"state":)" + max + R"(,"increment":)" + max + "}",
       R"({"state":)" + max + R"(,"increment":)" + max + "}"},
      {"array", "[0, 1]", R"({"state":0,"increment":1})"},
      {"order, extra", R"({"increment":3,"x":[1,{"y":2}],"state":5})", R"({"state":5,"increment":3})"},
  };
  for (const Case& c : cases) {
    auto g = ks::from_json<Pcg64>(c.json);
    ASSERT_TRUE(g) << c.what << ": " << g.error().text();
    EXPECT_EQ(*ks::to_json(*g), c.written) << c.what;
  }
  // Both levels take the array form: the outer one is config then time, the inner one pair, s0,
  // mean and vol. The integers 1, 2 and 3 become doubles and are written back as 1.0, 2.0 and 3.0.
  auto ou = ks::from_json<StochasticProcess>(R"({"OU":[["WETH/USDC",1,2,3],7]})");
  ASSERT_TRUE(ou) << ou.error().text();
  EXPECT_EQ(*ks::to_json(*ou),
            R"({"OU":{"config":{"pair":"WETH/USDC","s0":1.0,"mean":2.0,"vol":3.0},"current_timestamp":7}})");
}

TEST(ProcessCodec, NonFiniteValuesReadBack) {
  // The volatility is NaN but s0 starts at 2.0, so the value only turns into NaN through the step
  // below.
  auto gbm = *build_process(ProcessKind::Gbm, weth_usdc(), {2.0, 0.1, NAN}, 0);
  NormalProcess normal = NormalProcess::standard();
  gbm.advance(normal, 12);
  ASSERT_TRUE(std::isnan(gbm.value()));
  const std::string text = *ks::to_json(gbm);
  // JSON has no NaN, so it is written as null. That s0 is null here, after a start of 2.0, shows
  // that the config's s0 carries the current value.
  EXPECT_NE(text.find(R"("s0":null)"), std::string::npos) << text;
  auto back = ks::from_json<StochasticProcess>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_TRUE(std::isnan(back->value()));
  // NaN never equals itself, so the two records are compared by their text.
  EXPECT_EQ(*ks::to_json(*back), text);
}

TEST(ProcessCodec, ErrorTexts) {
  // Valid parts shared by the rows, so that each row fails only for the one thing it gets wrong.
  const std::string rng = R"({"state":1,"increment":1})";
  const std::string config = R"({"pair":"WETH/USDC","s0":1,"mean":1,"vol":1})";
  struct Case {
    std::string json;
    std::string_view error;  // the message, before " at line ..."
  };
  // Variant names match by exact case. The row with a second variant after the first fails at
  // column 83, the brace that closes the OU body: 16 characters up to the config, 44 for the
  // config and 23 for the time and that brace. A comma follows where the outer brace should be.
  const Case process_cases[] = {
      {R"({"WGN":{}})", "unknown variant `WGN`, expected one of `Wgn`, `Gbm`, `OU`"},
      {R"({"wgn":{}})", "unknown variant `wgn`, expected one of `Wgn`, `Gbm`, `OU`"},
      {R"("Wgn")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Wgn":{"rng":)" + rng + R"(,"config":)" + config + "}}", "missing field `current_timestamp`"},
      {R"({"Wgn":[)" + rng + "," + config + "]}", "invalid length 2, expected struct WGNProcess with 3 elements"},
      {R"({"Gbm":[)" + rng + "]}", "invalid length 1, expected struct GBMProcess with 3 elements"},
      {R"({"OU":[]})", "invalid length 0, expected struct OUProcess with 2 elements"},
      {R"({"OU":5})", "invalid type: integer `5`, expected struct OUProcess"},
      {R"({"OU":{"config":)" + config + R"(,"current_timestamp":1,"config":)" + config + "}}",
       "duplicate field `config`"},
      {R"({"OU":{"config":{"pair":"WETH/USDC","s0":1,"mu":1,"vol":1},"current_timestamp":1}})", "missing field `mean`"},
      {R"({"OU":{"config":{"pair":"WETH/WETH","s0":1,"mean":1,"vol":1},"current_timestamp":1}})",
       "Tokens in token pair WETH/WETH cannot be the same"},
      {R"({"OU":{"config":[1,1,1,1],"current_timestamp":1}})", "invalid type: integer `1`, expected a string"},
      {R"({"OU":{"config":["WETH/USDC",1,1],"current_timestamp":1}})",
       "invalid length 3, expected struct OUProcessConfig with 4 elements"},
      {R"({"OU":{"config":)" + config + R"(,"current_timestamp":1.5}})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"({"Wgn":{"rng":{"state":-1,"increment":1},"config":)" + config + R"(,"current_timestamp":1}})",
       "invalid value: integer `-1`, expected u128"},
      {R"({"OU":{"config":)" + config + R"(,"current_timestamp":1},"Gbm":{}})", "expected value at line 1 column 83"},
      {"{}", "expected value at line 1 column 2"},
      {R"({"Wgn":null})", "invalid type: null, expected struct WGNProcess"},
  };
  for (const Case& c : process_cases) {
    auto r = ks::from_json<StochasticProcess>(c.json);
    ASSERT_FALSE(r) << c.json;
    // Only the start is compared, so most rows can leave out the position that follows the
    // message.
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.json << "\n  got: " << r.error().text();
  }
  // The long state is 2^128, one more than a u128 holds. It is no longer read as an integer, so
  // the error speaks of a floating point number and not of a value out of range.
  const Case normal_cases[] = {
      {R"({"rng":)" + rng + R"(,"config":{"mean":0,"std":1}})", "missing field `use_antithetic_variates`"},
      {R"([)" + rng + R"(,[0,1]])", "invalid length 2, expected struct NormalProcess with 3 elements"},
      {R"({"rng":)" + rng + R"(,"config":[0],"use_antithetic_variates":true})",
       "invalid length 1, expected struct NormalProcessConfig with 2 elements"},
      {R"({"rng":{"state":340282366920938463463374607431768211456,"increment":1},"config":[0,1],)"
       R"("use_antithetic_variates":true})",
       "invalid type: floating point"},
      {R"({"rng":{"state":1},"config":[0,1],"use_antithetic_variates":true})", "missing field `increment`"},
      {R"({"rng":)" + rng + R"(,"config":[0,1],"use_antithetic_variates":1})",
       "invalid type: integer `1`, expected a boolean"},
  };
  for (const Case& c : normal_cases) {
    auto r = ks::from_json<NormalProcess>(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.json << "\n  got: " << r.error().text();
  }
}

}  // namespace
