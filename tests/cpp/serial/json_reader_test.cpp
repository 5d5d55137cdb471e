#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "kvq/serial/json.hpp"

namespace ks = kvq::serial;

namespace {

std::string error_of(std::string_view text) {
  auto v = ks::read_json(text);
  return v ? "ok" : v.error().text();
}

TEST(JsonReader, SyntaxErrorsAndTheirPositions) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   \n  ", "EOF while parsing a value at line 2 column 2"},
      {"[1, 2", "EOF while parsing a list at line 1 column 5"},
      {"{\"a\": 1", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\n\n  }", "trailing characters at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[x]", "expected value at line 1 column 2"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      // A number is judged once consumed whole: at its last character.
      {"1e400", "number out of range at line 1 column 5"},
      {"{\"a\":1e400,\"c\":[]}", "number out of range at line 1 column 10"},
      {"[\n-1e400]", "number out of range at line 2 column 6"},
      // A line feed at fault is consumed: the error stands at column 0 of the next line.
      {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"nul\n", "expected ident at line 2 column 0"},
      {"[tru\n]", "expected ident at line 2 column 0"},
      {"1.\n", "invalid number at line 2 column 0"},
      {"1e-\n", "invalid number at line 2 column 0"},
      {"\"\\\n\"", "invalid escape at line 2 column 0"},
      {"\"\\u1\n23\"", "invalid escape at line 2 column 0"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      // After a leading surrogate, the "\" and the "u" are each judged as consumed.
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud800\\\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud800\\", "EOF while parsing a string at line 1 column 8"},
      // Four characters must remain before the digits are looked at.
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(error_of(input), expected) << input;
}

TEST(JsonReader, RecursionLimitAtTheHundredTwentyEighthContainer) {
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_EQ(error_of(ok), "ok");
  std::string deep = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
  // Hostile depth is an error value, never a stack overflow.
  EXPECT_EQ(error_of(std::string(1'000'000, '[')), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, IntegersAreExact) {
  auto v = ks::read_json(
      "[18446744073709551615, -9223372036854775808, 340282366920938463463374607431768211455,"
      " -170141183460469231731687303715884105728, 340282366920938463463374607431768211456, -0, 0]");
  ASSERT_TRUE(v) << v.error().text();
  auto items = v->items();
  EXPECT_EQ(items[0].kind(), ks::Kind::UInt);
  EXPECT_EQ(items[0].as_uint(), UINT64_MAX);
  EXPECT_EQ(items[1].kind(), ks::Kind::NegInt);
  EXPECT_EQ(items[1].as_negint(), INT64_MIN);
  EXPECT_EQ(items[2].as_uint(), ~static_cast<ks::u128>(0));
  EXPECT_EQ(items[3].as_negint(), static_cast<ks::i128>(static_cast<ks::u128>(1) << 127));
  EXPECT_EQ(items[4].kind(), ks::Kind::Float);  // past 128 bits: a float
  EXPECT_EQ(items[5].kind(), ks::Kind::Float);
  EXPECT_TRUE(std::signbit(items[5].as_float()));
  EXPECT_EQ(items[6].kind(), ks::Kind::UInt);
}

// Floats read to the bit that reading the whole text gives: the short form many
// numbers take must round exactly as the full reading does, at its edges too.
TEST(JsonReader, FloatsAreTheNearestDouble) {
  std::vector<std::string> texts = {
      "0.1", "-0.0", "0.0", "1e22", "1e23", "9007199254740992.0", "9007199254740993.0", "9007199254740993e-22",
      "123456789012345678.5", "1234567890123456789e-5", "4.9406564584124654e-324", "2.2250738585072014e-308",
      "1.7976931348623157e308", "0.30000000000000004", "8.034829301e-15", "1E-22", "1e-23", "5e-1", "12345678.12345678",
      "1e000000000000000000000001", "0.000000000000000000000000000000000000001",
      // More digits than a double holds, halfway cases (to the even one) among them.
      "9007199254740995.0", "9007199254740993.000", "1801439850948198.6"};
  std::mt19937_64 rng(3);
  for (int i = 0; i < 20000; ++i) {
    // Up to 19 digits, the point anywhere, an exponent around the exact range.
    std::string digits = std::to_string(rng() % 10000000000000000000ULL);
    const std::size_t point = rng() % (digits.size() + 1);
    std::string text = digits.substr(0, point).empty() ? "0" : digits.substr(0, point);
    if (point < digits.size()) text += "." + digits.substr(point);
    if (rng() % 2) text += "e" + std::to_string(static_cast<int>(rng() % 60) - 30);
    if (text.size() > 1 && text[0] == '0' && text[1] != '.' && text[1] != 'e') continue;  // not JSON
    texts.push_back(rng() % 2 ? "-" + text : text);
  }
  for (const std::string& text : texts) {
    double expected = 0;
    ASSERT_EQ(std::from_chars(text.data(), text.data() + text.size(), expected).ec, std::errc()) << text;
    auto v = ks::read_json(text);
    ASSERT_TRUE(v) << text << ": " << v.error().text();
    if (v->kind() != ks::Kind::Float) continue;  // integers are exact
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_float()), std::bit_cast<std::uint64_t>(expected)) << text;
  }
}

TEST(JsonReader, StringsAndEscapes) {
  auto v = ks::read_json(R"(["a\"b\\c\/\b\f\n\r\t", "\u00e9\u20ac\ud83d\ude00", "héllo"])");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(v->items()[0].as_text(), "a\"b\\c/\b\f\n\r\t");
  EXPECT_EQ(v->items()[1].as_text(), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
  EXPECT_EQ(v->items()[2].as_text(), "h\xc3\xa9llo");
}

TEST(JsonReader, ObjectsKeepDocumentOrderOrSortOnRequest) {
  const char* text = R"({"b":1,"a":2,"b":3})";
  auto doc = ks::read_json(text);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->kind(), ks::Kind::Map);
  ASSERT_EQ(doc->member_count(), 3u);  // duplicates stay visible to records
  EXPECT_EQ(doc->key(0).as_text(), "b");
  auto sorted = ks::read_json(text, {.sort_objects = true});
  ASSERT_TRUE(sorted);
  EXPECT_EQ(sorted->kind(), ks::Kind::Object);
  EXPECT_EQ(*ks::write_json(*sorted), R"({"a":2,"b":3})");  // last duplicate wins
  ks::Value converted = *doc;
  converted.sort_members();
  EXPECT_EQ(converted, *sorted);
}

}  // namespace
