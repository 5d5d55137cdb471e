#include <cmath>
#include <unordered_map>

#include <gtest/gtest.h>

#include "kvq/core/decimal_codec.hpp"
#include "kvq/core/raw_identifier_codec.hpp"
#include "kvq/core/serialized_decimal.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::core {
namespace {

namespace ks = kvq::serial;

template <class T>
std::string json_error(std::string_view json) {
  auto r = ks::from_json<T>(json);
  EXPECT_FALSE(r.has_value()) << json;
  return r ? "" : r.error().message();
}

template <class T>
std::string write(const T& x, ks::RecordForm form = ks::RecordForm::FieldMap) {
  return ks::to_json(x, ks::JsonStyle::Compact, ks::WriteContext{form}).value();
}

TEST(TextForms, WrittenAsPlainStringsAndReadThroughTheirParsers) {
  EXPECT_EQ(write(ArcStr("abc")), "\"abc\"");
  EXPECT_EQ(ks::from_json<ArcStr>("\"abc\"").value(), ArcStr("abc"));
  EXPECT_EQ(json_error<ArcStr>("[1]"), "invalid type: sequence, expected tuple struct ArcStr");

  const std::string mixed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  EXPECT_EQ(ks::from_json<EthAddress>("\"" + mixed + "\"")->as_str(), mixed);
  EXPECT_EQ(write(*EthAddress::from_str(mixed)), "\"" + mixed + "\"");
  EXPECT_EQ(json_error<EthAddress>("\"0x12\""),
            "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");

  EXPECT_EQ(json_error<Identifier>("\"1a\""), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
  EXPECT_EQ(ks::from_json<IdentifierOrAddr>("\"" + mixed + "\"")->is_address(), true);
  EXPECT_EQ(json_error<IdentifierOrAddr>("\"0x\""),
            "The address 0x should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");

  EXPECT_EQ(write(*TokenSymbolPair::from_str("ETH/USDC")), "\"ETH/USDC\"");
  EXPECT_EQ(ks::from_json<TokenSymbolPair>("\"ETH/USDC\"")->quote().as_str(), "USDC");
  EXPECT_EQ(json_error<TokenSymbolPair>("\"ETH\""), "ETH is not a valid token pair");
  EXPECT_EQ(json_error<TokenSymbolPair>("7"), "invalid type: integer `7`, expected a string");
}

TEST(TextForms, ErrorsCarryTheDocumentPosition) {
  const auto r = ks::from_json<std::vector<Identifier>>("[\"ok\",\n \"1a\"]");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find(" at line 2 column"), std::string::npos) << r.error().text();
}

TEST(TextForms, TokenSymbolsAsMapKeysAndFromMessagePackBytes) {
  const auto holdings = ks::from_json<std::unordered_map<TokenSymbol, Decimal>>(R"({"ETH":"1.5","USDC":7})");
  ASSERT_TRUE(holdings);
  EXPECT_EQ(holdings->at(*TokenSymbol::create("ETH")).to_string(), "1.5");
  EXPECT_EQ(holdings->at(*TokenSymbol::create("USDC")).to_string(), "7");
  using Holdings = std::unordered_map<TokenSymbol, Decimal>;
  EXPECT_EQ(json_error<Holdings>(R"({"A/B":"1"})"),
            "[0]: does not match pattern /^[^/]+$/\n");
  // MessagePack bin 8 holding "ETH", and one holding bytes that are not UTF-8.
  EXPECT_EQ(ks::from_msgpack<TokenSymbol>(std::string("\xc4\x03" "ETH", 5))->as_str(), "ETH");
  const auto bad = ks::from_msgpack<TokenSymbol>(std::string("\xc4\x01\xff", 3));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message().rfind("invalid value: ", 0), 0u) << bad.error().message();
}

TEST(DecimalForm, WrittenAsTextReadFromAnyNumberOrText) {
  EXPECT_EQ(write(Decimal::from_str("1.50").value()), "\"1.50\"");
  EXPECT_EQ(write(Decimal::nan()), "\"NaN\"");
  struct Case {
    std::string_view json, outcome;
  };
  const Case cases[] = {
      {"7", "7"},
      {"-7", "-7"},
      {"1.5", "1.5"},
      {"0.1", "0.1"},
      {"\"1.50\"", "1.50"},
      {"\"nan\"", "NaN"},
      {"\"1_000\"", "1000"},
      {"1e300", "NaN"},
      {"\"abc\"", "error: invalid value: string \"abc\", expected a Decimal type representing a fixed-point number"},
      {"null", "error: invalid type: null, expected a Decimal type representing a fixed-point number"},
      {"true", "error: invalid type: boolean `true`, expected a Decimal type representing a fixed-point number"},
      {"[1]", "error: invalid type: sequence, expected a Decimal type representing a fixed-point number"},
  };
  for (const Case& c : cases) {
    const auto d = ks::from_json<Decimal>(c.json);
    EXPECT_EQ(d ? d->to_string() : "error: " + d.error().message(), c.outcome) << c.json;
  }
  // MessagePack float64 NaN and infinity read as the absent value.
  EXPECT_TRUE(ks::from_msgpack<Decimal>(std::string("\xcb\x7f\xf8\0\0\0\0\0\0", 9))->is_nan());
  EXPECT_TRUE(ks::from_msgpack<Decimal>(std::string("\xcb\x7f\xf0\0\0\0\0\0\0", 9))->is_nan());
}

TEST(SerializedDecimalForm, TaggedRecordInBothForms) {
  const SerializedDecimal amount{DecimalUnit::Unscaled, *Decimal::from_str("1.50")};
  EXPECT_EQ(write(amount), R"({"type":"Unscaled","value":"1.50"})");
  EXPECT_EQ(write(amount, ks::RecordForm::FieldArray), R"(["Unscaled","1.50"])");
  EXPECT_EQ(write(SerializedDecimal{DecimalUnit::Scaled, Decimal::nan()}), R"({"type":"Scaled","value":"NaN"})");
  for (const auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    const auto bytes = ks::to_msgpack(amount, form).value();
    EXPECT_EQ(ks::from_msgpack<SerializedDecimal>(bytes).value(), amount);
  }
  EXPECT_EQ(ks::from_json<SerializedDecimal>(R"({"value":"1.50","note":1,"type":"Unscaled"})").value(), amount);
  EXPECT_EQ(ks::from_json<SerializedDecimal>(R"(["Unscaled","1.50"])").value(), amount);
}

TEST(SerializedDecimalForm, UnscaledAmountsRefuseTheOtherConventionAndBadShapes) {
  const auto nan = ks::from_json<UnscaledDecimal>(R"({"type":"Unscaled","value":"NaN"})");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(nan->inner.is_nan());
  struct Case {
    std::string_view json, message;
  };
  const Case cases[] = {
      {R"({"type":"Scaled","value":"1"})", "expected Unscaled, found Scaled"},
      {R"({"value":"1"})", "missing field `type`"},
      {R"({"type":"Raw","value":"1"})", "unknown variant `Raw`, expected `Scaled` or `Unscaled`"},
      {R"({"type":"Unscaled"})", "missing field `value`"},
      {R"({"type":"Unscaled","value":"1","value":"2"})", "duplicate field `value`"},
      {R"({"type":"Unscaled","value":"x"})",
       "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
      {R"(["Unscaled"])", "invalid length 0, expected struct variant SerializedDecimal::Unscaled with 1 element"},
      {R"("1.5")", "invalid type: string \"1.5\", expected internally tagged enum SerializedDecimal"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_error<UnscaledDecimal>(c.json), c.message) << c.json;
}

TEST(SerializedDecimalForm, TextsAndFloats) {
  const UnscaledDecimal amount{*Decimal::from_str("1500000")};
  EXPECT_EQ(to_string(amount), "1500000(unscaled)");
  EXPECT_EQ(debug_string(amount), "TypedDecimal { inner: Normal(1500000), _marker: PhantomData<Unscaled> }");
  EXPECT_EQ(scaled_float(amount.inner, DecimalUnit::Unscaled, 6), 1.5);
  EXPECT_EQ(scaled_float(*Decimal::from_str("2.5"), DecimalUnit::Scaled, 18), 2.5);
}

TEST(RawIdentifierForm, ObjectAndArrayForms) {
  const RawIdentifier id{"a.b",
                         {{OptionName::named("k"), OptionValue{"v"}}, {OptionName::positional(), OptionValue{"w"}}},
                         4};
  const std::string json =
      R"({"name":"a.b","options":[[{"Named":"k"},{"String":"v"}],["Positional",{"String":"w"}]],"position":4})";
  EXPECT_EQ(write(id), json);
  EXPECT_EQ(ks::from_json<RawIdentifier>(json).value(), id);
  EXPECT_EQ(ks::from_json<RawIdentifier>(R"(["a.b",[[{"Named":"k"},{"String":"v"}],["Positional",{"String":"w"}]],4])").value(), id);
  EXPECT_EQ(ks::from_json<RawIdentifier>(R"({"position":4,"note":0,"options":[],"name":"x"})")->name, "x");
}

TEST(RawIdentifierForm, RejectionTexts) {
  struct Case {
    std::string_view json, message;
  };
  const Case cases[] = {
      {R"({"name":"x","options":[],"position":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"name":"x","options":[],"position":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"position":0})", "missing field `name`"},
      {R"({"name":"x","position":0})", "missing field `options`"},
      {R"({"name":"x","name":"y","options":[],"position":0})", "duplicate field `name`"},
      {R"(["x",[]])", "invalid length 2, expected struct RawIdentifier with 3 elements"},
      {R"({"name":"x","options":[["Positional","v"]],"position":0})", "unknown variant `v`, expected `String`"},
      {R"({"name":"x","options":[["Positional","String"]],"position":0})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"name":"x","options":[["Named",{"String":"v"}]],"position":0})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"name":"x","options":[["Other",{"String":"v"}]],"position":0})",
       "unknown variant `Other`, expected `Positional` or `Named`"},
      {R"({"name":"x","options":[["Positional"]],"position":0})", "invalid length 1, expected a tuple of size 2"},
      {R"(7)", "invalid type: integer `7`, expected struct RawIdentifier"},
  };
  for (const Case& c : cases) EXPECT_EQ(json_error<RawIdentifier>(c.json), c.message) << c.json;
}

}  // namespace
}  // namespace kvq::core
