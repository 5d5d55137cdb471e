/*
 * Checks the JSON form of a condition in both of its states: `Uninit` with the source text, and
 * `Init` with the tree, the parameter signature and the required fields. Conditions are
 * initialised against sealed parameters, written and read back, then compared both as records and
 * as text. Malformed documents are matched by the start of their error message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/lang/condition_codec.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"
#include "lang/sealed_world.hpp"

namespace {

using kvq::lang::Condition;
using kvq::lang::RawCondition;
using kvq::lang::SealedParameters;
using namespace kvq::lang::testing;
namespace ks = kvq::serial;

// A failed init is recorded without stopping the test, so the caller may receive a condition that
// is still uninitialised.
Condition initialised(const SealedParameters& sealed, std::string_view text) {
  Condition condition(RawCondition{kvq::core::ArcStr(text)});
  auto done = condition.init(sealed);
  EXPECT_TRUE(done) << done.error().text();
  return condition;
}

// A failed write is recorded and gives an empty string, which the comparisons that follow then
// reject.
std::string json_of(const Condition& condition) {
  auto text = ks::to_json(condition);
  EXPECT_TRUE(text);
  return text.value_or("");
}

TEST(ConditionCodec, InitialisedConditionReadsBackWithTreeSignatureAndFields) {
  const SealedParameters sealed = sealed_world();
  const Condition condition = initialised(sealed, "mean of pool.dex_spot between t=t-days(7) and t > 1");
  const std::string text = json_of(condition);
  // Pins the nesting and the order of keys in the written document, not just that it can be read
  // back.
  EXPECT_TRUE(text.starts_with(R"({"Init":{"condition":{"tree":{"Gt":)")) << text;
  EXPECT_NE(text.find(R"(,"fields":[{"Timeseries":{"ProtocolField":)"), std::string::npos) << text;

  auto back = ks::from_json<Condition>(text);
  ASSERT_TRUE(back) << back.error().text();
  ASSERT_NE(back->initialized(), nullptr);
  EXPECT_EQ(*back->initialized(), *condition.initialized());
  EXPECT_NE(back->initialized(), condition.initialized());  // a record of its own
  // Writing the restored condition gives the same text again, so nothing is lost or reordered on
  // the way.
  EXPECT_EQ(json_of(*back), text);
  EXPECT_TRUE(back->initialized()->condition.required_fields(sealed));
  // The signature is restored with its meaning: a start date one second later is enough for the
  // parameters to be refused.
  EXPECT_FALSE(back->initialized()->condition.required_fields(sealed_world(kStartDate + std::chrono::seconds(1))));

  // Positional records read the same.
  const auto& record = *condition.initialized();
  // The parts are written separately and joined by hand as `[[tree, signature], fields]`, so both
  // nested records are in positional form.
  const std::string tree = *ks::to_json(record.condition.tree);
  const std::string fields = *ks::to_json(record.fields);
  auto positional = ks::from_json<Condition>(
      R"({"Init":[[)" + tree + "," + std::to_string(record.condition.parameter_signature.value) + "]," + fields + "]}");
  ASSERT_TRUE(positional) << positional.error().text();
  EXPECT_EQ(*positional->initialized(), record);
}

TEST(ConditionCodec, UninitialisedConditionKeepsItsText) {
  auto back = ks::from_json<Condition>(R"({"Uninit":"pool.dex_spot > 1"})");
  ASSERT_TRUE(back) << back.error().text();
  // Reading takes no parameters, so the condition stays raw until init is called on it.
  ASSERT_NE(back->raw(), nullptr);
  EXPECT_EQ(back->raw()->text.as_str(), "pool.dex_spot > 1");
  EXPECT_EQ(json_of(*back), R"({"Uninit":"pool.dex_spot > 1"})");
}

// Signatures above 2^53 survive exactly; what is not an unsigned 64-bit integer is refused.
TEST(ConditionCodec, SignatureIsAnExactUnsigned64BitInteger) {
  // The smallest complete tree, since these cases are about the signature.
  const std::string tree = R"({"Literal":true})";
  // The first value is 2^53 + 1, which a double would round to 9007199254740992. The second is
  // 2^64 - 1, the largest value that fits.
  for (const std::string n : {"9007199254740993", "18446744073709551615"}) {
    const std::string text =
        R"({"Init":{"condition":{"tree":)" + tree + R"(,"parameter_signature":)" + n + R"(},"fields":[]}})";
    auto back = ks::from_json<Condition>(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(std::to_string(back->initialized()->condition.parameter_signature.value), n);
    EXPECT_EQ(json_of(*back), text);
  }
}

TEST(ConditionCodec, ReadingErrors) {
  const std::string tree = R"({"Literal":true})";
  // A positional record must have its full length, so `[tree]` without a signature is refused. The
  // signature 1e3 is refused although its value is whole, because its notation makes it a floating
  // point number.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"Init":{"condition":{"tree":)" + tree + R"(},"fields":[]}})", "missing field `parameter_signature`"},
      {R"({"Init":{"fields":[]}})", "missing field `condition`"},
      {R"({"Init":{"condition":{"tree":)" + tree + R"(,"parameter_signature":-3},"fields":[]}})",
       "invalid value: integer `-3`, expected u64"},
      {R"({"Init":{"condition":{"tree":)" + tree + R"(,"parameter_signature":1e3},"fields":[]}})",
       "invalid type: floating point `1000.0`, expected u64"},
      {R"({"Init":{"condition":[)" + tree + R"(],"fields":[]}})",
       "invalid length 1, expected struct Condition with 2 elements"},
      {R"({"Init":[[)" + tree + R"(,1]]})", "invalid length 1, expected struct InitializedCondition with 2 elements"},
      {R"({"Later":"x"})", "unknown variant `Later`, expected `Uninit` or `Init`"},
      {R"("Uninit")", "invalid type: unit variant, expected newtype variant"},
      {R"({"Uninit":5})", "invalid type: integer `5`, expected a string"},
      {R"({"Init":{"condition":{"tree":)" + tree + R"(,"parameter_signature":1},"fields":[{"Sometimes":1}]}})",
       "unknown variant `Sometimes`, expected `Instant` or `Timeseries`"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto back = ks::from_json<Condition>(text);
    ASSERT_FALSE(back);
    // Just the start is compared, because the position in the document that follows the message is
    // not under test.
    EXPECT_TRUE(back.error().text().starts_with(error)) << back.error().text();
  }
}

}  // namespace
