/*
 * Pins the exact text the JSON writer produces, so a change in number format, escaping, spacing or
 * key order fails a test. Values built by hand or read from JSON or MessagePack go through
 * write_json, while typed records and containers go through to_json and their codecs. The last
 * test sends documents and typed values out and back in to show that nothing is lost on the way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kvq/serial/io.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;
using ks::Value;

namespace {
struct BlockNumber {
  std::uint64_t value = 0;
};
}  // namespace

// A specialization has to be declared in a namespace that encloses the template, so the unnamed
// namespace closes before it and reopens after. It must also come before the first test that
// encodes a BlockNumber.
template <>
struct ks::Codec<BlockNumber> : ks::NewtypeCodec<&BlockNumber::value> {};

namespace {

// The error speaks of u64, not of the wrapper, because reading is left to the member's type too.
TEST(JsonWriter, NewtypesAreTheirMemberAlone) {
  EXPECT_EQ(*ks::to_json(std::vector<BlockNumber>{{7}, {8}}), "[7,8]");
  auto back = ks::from_json<BlockNumber>("-1");
  EXPECT_EQ(back.error().text(), "invalid value: integer `-1`, expected u64 at line 1 column 2");
}

TEST(JsonWriter, ScalarsAndEscapes) {
  // Whole doubles keep a fraction or exponent (1.0, 1e16), which tells them from integers. NaN and
  // infinity become null, bytes become an array of numbers (0x80 0x01 gives [128,1]), and é and /
  // stay unescaped.
  Value v = Value::array(
      {Value::uint(UINT64_MAX), Value::integer(INT64_MIN), Value::uint(~static_cast<ks::u128>(0)), Value::floating(1.0),
       Value::floating(1e16), Value::floating(1.5e-7), Value::floating(std::numeric_limits<double>::quiet_NaN()),
       Value::floating(-std::numeric_limits<double>::infinity()), Value::text("a\"\\\n\x01é/"),
       Value::bytes("\x80\x01"), Value::raw_json(R"({"z":[1]})"), Value::null(), Value::boolean(false)});
  EXPECT_EQ(*ks::write_json(v),
            R"([18446744073709551615,-9223372036854775808,340282366920938463463374607431768211455,1.0,1e16,1.5e-7,)"
            R"(null,null,"a\"\\\n\u0001é/",[128,1],{"z":[1]},null,false])");
}

TEST(JsonWriter, TextThatIsNotUtf8HasNoJsonForm) {
  // MessagePack may carry such text; JSON cannot, and the writer says so
  // instead of writing a document its own reader refuses.
  auto v = ks::read_msgpack("\x91\xa2\xc3\x28");
  // The MessagePack reader accepts the text; only writing fails. 0xc3 opens a two-byte sequence,
  // but 0x28 cannot continue it, hence one bad byte at index 0.
  ASSERT_TRUE(v);
  EXPECT_EQ(ks::write_json(*v).error().text(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  // Map keys get the same check as values: this is a one-entry map whose key is the lone byte
  // 0xff.
  auto key = ks::read_msgpack("\x81\xa1\xff\x01");
  EXPECT_EQ(ks::write_json(*key).error().text(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
}

TEST(JsonWriter, RawValuesPassThrough) {
  auto raw = ks::from_json<std::map<std::string, ks::RawJson>>(R"({"args": {"b": [1, 2.50], "a": null}})");
  ASSERT_TRUE(raw) << raw.error().text();
  // Raw JSON keeps its member order, "b" before "a", but not its spelling: spaces go and 2.50
  // becomes 2.5.
  EXPECT_EQ(raw->at("args").json, R"({"b":[1,2.5],"a":null})");
  EXPECT_EQ(*ks::to_json(*raw), R"({"args":{"b":[1,2.5],"a":null}})");
}

TEST(JsonWriter, PrettyForm) {
  auto v = ks::read_json(R"({"a":[1,{}],"b":{"c":[]}})");
  EXPECT_EQ(*ks::write_json(*v, ks::JsonStyle::Pretty),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": {\n    \"c\": []\n  }\n}");
}

TEST(JsonWriter, FreeFormValuesGiveIdenticalBytes) {
  // Equal free-form objects written in any member order give identical bytes.
  auto a = ks::from_json<Value>(R"({"b":1,"a":{"y":2,"x":3}})");
  auto b = ks::from_json<Value>(R"({"a":{"x":3,"y":2},"b":1})");
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*ks::to_json(*a), R"({"a":{"x":3,"y":2},"b":1})");
  EXPECT_EQ(*ks::to_json(*a), *ks::to_json(*b));
  // Keys sort by bytes: upper case before lower, multi-byte after ASCII.
  auto c = ks::from_json<Value>(R"({"é":1,"b":2,"B":3,"":4})");
  // The empty key is a prefix of the others and so comes first; then 0x42, 0x62 and the 0xc3 that
  // starts é.
  EXPECT_EQ(*ks::to_json(*c), R"({"":4,"B":3,"b":2,"é":1})");
}

TEST(JsonWriter, RoundTrips) {
  const char* docs[] = {
      R"([18446744073709551615,-9223372036854775808,0,-1,1.0,0.1,1e16,1.5e-7,5e-324,1.7976931348623157e308,-0.0])",
      R"({"nested":[[[]],{},{"":null}],"text":"\u0000\u001f\"\\"})",
  };
  for (const char* doc : docs) {
    auto v = ks::read_json(doc);
    ASSERT_TRUE(v) << v.error().text();
    // Comparing text also catches a change of kind, such as 1.0 turning into 1 or -0.0 losing its
    // sign. The documents must therefore already be in the writer's compact form.
    EXPECT_EQ(*ks::write_json(*v), doc);
    auto packed = ks::write_msgpack(*v);
    auto back = ks::read_msgpack(*packed);
    ASSERT_TRUE(back);
    EXPECT_EQ(*ks::write_json(*back), doc);
  }
  // A NaN goes out as null and comes back as NaN.
  toy::Position p{"1", 0, 0, std::numeric_limits<double>::quiet_NaN(), {}};
  std::string json = *ks::to_json(p);
  EXPECT_NE(json.find(R"("fee":null)"), std::string::npos);
  auto back = ks::from_json<toy::Position>(json);
  ASSERT_TRUE(back) << back.error().text();
  // NaN never equals itself, so an equality check would fail here even on a correct round trip.
  EXPECT_TRUE(std::isnan(back->fee));
  // Integers at the edges of every width.
  std::map<std::string, std::int64_t> ints{{"min", INT64_MIN}, {"max", INT64_MAX}};
  auto ints_back = ks::from_json<std::map<std::string, std::int64_t>>(*ks::to_json(ints));
  EXPECT_EQ(*ints_back, ints);
  std::vector<ks::u128> wide{0, UINT64_MAX, ~static_cast<ks::u128>(0)};
  // The largest value, 2^128 - 1, has 39 digits; passing through a double or a 64-bit integer
  // would change it.
  EXPECT_EQ(*ks::from_json<std::vector<ks::u128>>(*ks::to_json(wide)), wide);
}

}  // namespace
