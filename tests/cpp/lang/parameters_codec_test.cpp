/*
 * Writes sealed parameters to JSON and reads them back, and fixes the errors for malformed input.
 * A round trip must keep the start date, the functions, the registry's ability to resolve fields,
 * and the signature. The signature is data here: it is read from the text, so these tests compare
 * it with what was stored and not with a fresh computation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/lang/parameters_codec.hpp"
#include "kvq/serial/io.hpp"
#include "lang/sealed_world.hpp"

namespace {

using kvq::lang::Parameters;
using kvq::lang::SealedParameters;
using namespace kvq::lang::testing;
namespace ks = kvq::serial;

SealedParameters with_functions() {
  return sealed_world(kStartDate,
                      table_of({returning("double_it", {"x"}, local("x")), returning("one", {}, literal(1))}));
}

// A failed write gives an empty string, so the checks that follow fail instead of reading a
// missing value.
std::string json_of(const SealedParameters& sealed) {
  auto text = ks::to_json(sealed);
  EXPECT_TRUE(text);
  return text.value_or("");
}

TEST(ParametersCodec, SealedParametersReadBackWholeWithTheirSignature) {
  const SealedParameters sealed = with_functions();
  const std::string text = json_of(sealed);
  // Pins the order of the keys as well: `internal` comes first and the start date opens it.
  EXPECT_TRUE(text.starts_with(R"({"internal":{"start_date":"2024-01-01T00:00:00Z","custom_functions":{)")) << text;
  auto back = ks::from_json<SealedParameters>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(back->signature(), sealed.signature());
  EXPECT_EQ(back->internal().custom_functions(), sealed.internal().custom_functions());
  EXPECT_EQ(back->internal().start_date(), kStartDate);
  // Writing the value that was read must give the same bytes, which also catches a part that
  // equality above does not look at, such as the registry.
  EXPECT_EQ(json_of(*back), text);
  auto field = back->parse_field("alice.all.wallet_holdings:{\"USDC\"}");
  ASSERT_TRUE(field) << field.error().to_string();
  // Equal fields show that the registry came back with its tokens in place, not merely that the
  // name is accepted again.
  EXPECT_EQ(*field, *sealed.parse_field("alice.all.wallet_holdings:{\"USDC\"}"));
}

// The stored signature is kept as it is, exactly, over the whole 64-bit range;
// nothing recomputes it.
TEST(ParametersCodec, StoredSignatureIsTakenUnchanged) {
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a reader going through floating
  // point would change it. 18446744073709551615 is 2^64 - 1, the largest value that fits.
  for (const std::string signature : {"0", "9007199254740993", "18446744073709551615"}) {
    SCOPED_TRACE(signature);
    const std::string text = R"({"internal":{"start_date":"2024-01-01T02:00:00+02:00","custom_functions":{},)"
                             R"("registry":{"base_parser":{"GlobalFieldParser":{}},"agents":[],"parsers":{}}},)"
                             R"("signature":)" +
                             signature + "}";
    auto sealed = ks::from_json<SealedParameters>(text);
    ASSERT_TRUE(sealed) << sealed.error().text();
    EXPECT_EQ(std::to_string(sealed->signature().value), signature);
    EXPECT_EQ(sealed->internal().start_date(), kStartDate);  // two hours earlier, in UTC
    const std::string written = json_of(*sealed);
    // The offset is not kept: 02:00 at +02:00 is written as 00:00Z. The output therefore differs
    // from the input text although the moment is the same.
    EXPECT_NE(written.find("\"start_date\":\"2024-01-01T00:00:00Z\""), std::string::npos) << written;
    EXPECT_TRUE(written.ends_with("\"signature\":" + signature + "}")) << written;
  }
}

TEST(ParametersCodec, ReadingErrors) {
  const std::string registry = R"({"base_parser":{"GlobalFieldParser":{}},"agents":[],"parsers":{}})";
  const std::string parameters =
      R"({"start_date":"2024-01-01T00:00:00Z","custom_functions":{},"registry":)" + registry + "}";
  // The rows cover a signature that is negative or fractional, arrays that are too short for their
  // struct, absent fields and a date that does not parse. Structs may be given as arrays, so a
  // wrong length has an error of its own that names the struct and the count it needs.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"internal":)" + parameters + R"(,"signature":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"internal":)" + parameters + R"(,"signature":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {"[" + parameters + "]", "invalid length 1, expected struct SealedParameters with 2 elements"},
      {R"({"internal":["2024-01-01T00:00:00Z",{}],"signature":1})",
       "invalid length 2, expected struct Parameters with 3 elements"},
      {R"({"signature":1})", "missing field `internal`"},
      {R"({"internal":{"custom_functions":{},"registry":)" + registry + R"(},"signature":1})",
       "missing field `start_date`"},
      {R"({"internal":{"start_date":"yesterday","custom_functions":{},"registry":)" + registry + R"(},"signature":1})",
       "invalid value: string \"yesterday\", expected an RFC 3339 date-time"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto sealed = ks::from_json<SealedParameters>(text);
    ASSERT_FALSE(sealed);
    // Just the start is compared, which leaves open what the reader adds after it.
    EXPECT_TRUE(sealed.error().text().starts_with(error)) << sealed.error().text();
  }
}

// Positional parameters, an empty function table, and a name given twice (the
// later function wins).
TEST(ParametersCodec, ArraysAndRepeatedFunctionNames) {
  // The two functions differ in the returned literal alone, so the result tells which one was
  // kept. Literals are written as JSON strings.
  const std::string one = R"({"name":"f","args":[],"statements":[{"Return":{"Literal":"1"}}]})";
  const std::string two = R"({"name":"f","args":[],"statements":[{"Return":{"Literal":"2"}}]})";
  const std::string registry = R"({"base_parser":{"GlobalFieldParser":{}},"agents":[],"parsers":{}})";
  // In the array form the position names the field: start date, function table, registry.
  auto parameters =
      ks::from_json<Parameters>(R"(["2024-01-01T00:00:00Z",{"f":)" + one + R"(,"f":)" + two + "}," + registry + "]");
  ASSERT_TRUE(parameters) << parameters.error().text();
  // The size is checked first: the repeated key must replace the entry and not add a second one.
  ASSERT_EQ(parameters->custom_functions().size(), 1u);
  EXPECT_EQ(parameters->custom_functions().at("f"), returning("f", {}, literal(2)));

  auto empty = ks::from_json<Parameters>(R"({"start_date":"2024-01-01T00:00:00Z","custom_functions":{},"registry":)" +
                                         registry + "}");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->custom_functions().empty());
}

}  // namespace
