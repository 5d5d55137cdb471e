// Document forms of decimals: the bare decimal and the amount tagged with its unit.
#include <gtest/gtest.h>

#include "core/document_forms.hpp"
#include "kvq/decimal/decimal_codec.hpp"
#include "kvq/decimal/serialized_decimal.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::decimal {
namespace {

namespace ks = kvq::serial;

using test::json_error;
using test::write_json;

// Written as text, a decimal keeps its trailing zeros, so 1.50 stays 1.50. Reading takes numbers
// as well, and a number too large for a decimal, such as 1e300, becomes NaN instead of an error.
TEST(DecimalForm, WrittenAsTextReadFromAnyNumberOrText) {
  EXPECT_EQ(write_json(Decimal::from_str("1.50").value()), "\"1.50\"");
  EXPECT_EQ(write_json(Decimal::nan()), "\"NaN\"");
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
    // Success and failure are flattened into one string, so a case that wrongly succeeds shows its
    // value in the failure output.
    EXPECT_EQ(d ? d->to_string() : "error: " + d.error().message(), c.outcome) << c.json;
  }
  // MessagePack float64 NaN and infinity read as the absent value.
  EXPECT_TRUE(ks::from_msgpack<Decimal>(std::string("\xcb\x7f\xf8\0\0\0\0\0\0", 9))->is_nan());
  // The length is given because the bytes include zeros, and a plain C string would end at the
  // first of them.
  EXPECT_TRUE(ks::from_msgpack<Decimal>(std::string("\xcb\x7f\xf0\0\0\0\0\0\0", 9))->is_nan());
}

TEST(SerializedDecimalForm, TaggedRecordInBothForms) {
  const SerializedDecimal amount{DecimalUnit::Unscaled, *Decimal::from_str("1.50")};
  EXPECT_EQ(write_json(amount), R"({"type":"Unscaled","value":"1.50"})");
  // The array form drops the keys, so the position alone tells the tag from the value.
  EXPECT_EQ(write_json(amount, ks::RecordForm::FieldArray), R"(["Unscaled","1.50"])");
  EXPECT_EQ(write_json(SerializedDecimal{DecimalUnit::Scaled, Decimal::nan()}), R"({"type":"Scaled","value":"NaN"})");
  for (const auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    const auto bytes = ks::to_msgpack(amount, form).value();
    EXPECT_EQ(ks::from_msgpack<SerializedDecimal>(bytes).value(), amount);
  }
  // Fields may come in any order and an unknown one is skipped. With the value ahead of the tag,
  // it has to be kept until the tag arrives.
  EXPECT_EQ(ks::from_json<SerializedDecimal>(R"({"value":"1.50","note":1,"type":"Unscaled"})").value(), amount);
  EXPECT_EQ(ks::from_json<SerializedDecimal>(R"(["Unscaled","1.50"])").value(), amount);
}

TEST(SerializedDecimalForm, UnscaledAmountsRefuseTheOtherConventionAndBadShapes) {
  // NaN is a legal amount here; the unit is what this type is strict about.
  const auto nan = ks::from_json<UnscaledDecimal>(R"({"type":"Unscaled","value":"NaN"})");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(nan->inner.is_nan());
  struct Case {
    std::string_view json, message;
  };
  // The length in the array error counts the elements after the tag, so an array holding nothing
  // but the tag has length 0.
  const Case cases[] = {
      {R"({"type":"Scaled","value":"1"})", "expected Unscaled, found Scaled"},
      {R"({"value":"1"})", "missing field `type`"},
      {R"({"type":"Raw","value":"1"})", "unknown variant `Raw`, expected `Scaled` or `Unscaled`"},
      {R"({"type":"Unscaled"})", "missing field `value`"},
      {R"({"type":"Unscaled","value":"1","value":"2"})", "duplicate field `value`"},
      {R"({"type":"Unscaled","value":"x"})",
       "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
      {R"(["Unscaled"])", "invalid length 0, expected struct variant SerializedDecimal::Unscaled with 1 element"},
      // The tag is a name, never a variant index.
      {R"({"type":1,"value":"1"})", "invalid type: integer `1`, expected variant identifier"},
      {R"({"value":"1","type":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"type":null,"value":"1"})", "invalid type: null, expected variant identifier"},
      {R"([1,"1"])", "invalid type: integer `1`, expected variant identifier"},
      {R"("1.5")", "invalid type: string \"1.5\", expected internally tagged enum SerializedDecimal"},
  };
  // Compares the message without its place; the places are covered by the next test.
  for (const Case& c : cases) EXPECT_EQ(json_error<UnscaledDecimal>(c.json), c.message) << c.json;
}

// The tag is judged while the map is read, so its errors are placed; the body is
// held back until the tag is known, so its errors carry the message alone.
TEST(SerializedDecimalForm, ErrorPlacesInJsonAndTheSameTextsInMessagePack) {
  struct Case {
    std::string_view json, text;
  };
  // Columns count from 1 and point at the last character read: {"type":1 is nine characters long,
  // hence column 9. In the array form the tag comes first and the value is read in place, so a bad
  // value there has a column, while the same bad value in a map has none.
  const Case cases[] = {
      {R"({"type":1,"value":"1"})", "invalid type: integer `1`, expected variant identifier at line 1 column 9"},
      {R"({"value":"1","type":"Raw"})", "unknown variant `Raw`, expected `Scaled` or `Unscaled` at line 1 column 25"},
      {R"({"value":"1"} )", "missing field `type` at line 1 column 13"},
      {R"({"type":"Unscaled","type":"Scaled"})", "duplicate field `type` at line 1 column 25"},
      {R"({"type":"Unscaled","value":"x"})",
       "invalid value: string \"x\", expected a Decimal type representing a fixed-point number"},
      {R"({"value":"1","type":"Unscaled","value":"2"})", "duplicate field `value`"},
      {R"({"type":"Unscaled"})", "missing field `value`"},
      {R"(["Unscaled","1",2,3])",
       "invalid length 3, expected struct variant SerializedDecimal::Unscaled with 1 element at line 1 column 20"},
      {R"([])", "invalid length 0, expected internally tagged enum SerializedDecimal at line 1 column 2"},
      {R"(["Unscaled","x"])",
       "invalid value: string \"x\", expected a Decimal type representing a fixed-point number at line 1 column 15"},
  };
  for (const Case& c : cases) {
    const auto json = ks::from_json<SerializedDecimal>(c.json);
    ASSERT_FALSE(json) << c.json;
    // text() is the message plus the place where one is known; message() leaves the place out.
    EXPECT_EQ(json.error().text(), c.text) << c.json;
    // The same document as MessagePack: the message alone, word for word.
    const auto bytes = ks::write_msgpack(ks::read_json(c.json).value()).value();
    // The bytes come from a generic tree of the same JSON. That tree has to keep repeated keys, or
    // the duplicate field cases would not fail with the same message here.
    const auto packed = ks::from_msgpack<SerializedDecimal>(bytes);
    ASSERT_FALSE(packed) << c.json;
    // Compared with the JSON message and not its text, because the MessagePack error has no line
    // or column.
    EXPECT_EQ(packed.error().text(), json.error().message()) << c.json;
  }
}

// An unscaled amount is divided by 10^decimals, so 1500000 with 6 decimals is 1.5. A scaled one is
// already in whole units, so its 18 decimals change nothing and 2.5 stays 2.5. The debug text is
// compared whole, including its wrapper names, so any change in its layout shows up here.
TEST(SerializedDecimalForm, TextsAndFloats) {
  const UnscaledDecimal amount{*Decimal::from_str("1500000")};
  EXPECT_EQ(to_string(amount), "1500000(unscaled)");
  EXPECT_EQ(debug_string(amount), "TypedDecimal { inner: Normal(1500000), _marker: PhantomData<Unscaled> }");
  EXPECT_EQ(scaled_float(amount.inner, DecimalUnit::Unscaled, 6), 1.5);
  EXPECT_EQ(scaled_float(*Decimal::from_str("2.5"), DecimalUnit::Scaled, 18), 2.5);
}

}  // namespace
}  // namespace kvq::decimal
