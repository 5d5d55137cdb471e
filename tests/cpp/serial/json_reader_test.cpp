#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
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

// What reading `text` must give: the standard library's double, or for a text
// beyond the doubles the nearest one below (zero or subnormal) or, above the
// largest, the error "number out of range".
struct Expected {
  double value = 0;
  bool out_of_range = false;
};
Expected expected_reading(const std::string& text) {
  Expected e;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), e.value);
  if (res.ec == std::errc::result_out_of_range) {
    e.value = std::strtod(text.c_str(), nullptr);
    e.out_of_range = std::isinf(e.value);
  }
  return e;
}

void expect_read_as_expected(const std::string& text, const std::string& form) {
  const Expected e = expected_reading(text);
  auto v = ks::read_json(text);
  if (e.out_of_range) {
    ASSERT_FALSE(v) << form << ": " << text;
    EXPECT_EQ(v.error().text().rfind("number out of range at line 1 column " + std::to_string(text.size()), 0), 0u)
        << form << ": " << text << ": " << v.error().text();
    return;
  }
  ASSERT_TRUE(v) << form << ": " << text << ": " << v.error().text();
  ASSERT_EQ(v->kind(), ks::Kind::Float) << form << ": " << text;
  EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_float()), std::bit_cast<std::uint64_t>(e.value)) << form << ": " << text;
}

// The exact decimal halfway between a double and the next one up, as the
// standard library prints it from a wider float that holds it exactly.
std::string exact_halfway(double x) {
  static_assert(std::numeric_limits<long double>::digits >= 54);
  const long double mid = (static_cast<long double>(x) + std::nextafter(x, INFINITY)) / 2;
  std::string s(1200, '\0');
  s.resize(static_cast<std::size_t>(std::snprintf(s.data(), s.size(), "%.1100Le", mid)));
  const std::size_t e = s.find('e');
  std::string digits = s.substr(0, e);
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  return digits + s.substr(e);
}

// Decimals across the whole range of doubles, in the forms that a reading may
// take a short way for and those it must read in full, each read as the
// standard library reads it (a seeded table: a failure names its form and text).
TEST(JsonReader, FloatsOfEveryFormAreTheNearestDouble) {
  std::mt19937_64 rng(43);
  const auto digits = [&](std::size_t n) {
    std::string s(1, static_cast<char>('1' + rng() % 9));
    while (s.size() < n) s += static_cast<char>('0' + rng() % 10);
    return s;
  };
  const auto exponent = [&](int from, int to) {
    return "e" + std::to_string(from + static_cast<int>(rng() % (to - from + 1)));
  };
  const auto with_point = [&](std::string d) { return d.substr(0, 1) + "." + d.substr(1); };
  const auto random_double = [&](std::uint64_t lowest, std::uint64_t highest) {
    return std::bit_cast<double>(lowest + rng() % (highest - lowest));
  };
  const auto printed = [](double x, int precision) {
    char buf[64];
    return std::string(buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.*e", precision, x)));
  };
  // A text whose first 19 significant digits are those of `text`, cut there
  // (just below it), or one more in the last (just above).
  const auto cut19 = [](const std::string& text, bool up) {
    const std::size_t e = text.find('e');
    std::string d = text.substr(0, 1) + text.substr(2, e - 2);
    const int power = std::stoi(text.substr(e + 1)) - 18;
    if (d.size() < 19) d.append(19 - d.size(), '0');
    d.resize(19);
    auto n = std::stoull(d) + (up ? 1 : 0);
    return std::to_string(n) + "e" + std::to_string(power);
  };
  // More digits after those of a text "d.ddd…e±x".
  const auto with_digits_after = [](const std::string& text, const char* more) {
    const std::size_t e = text.find('e');
    return text.substr(0, e) + (text.find('.') == std::string::npos ? "." : "") + more + text.substr(e);
  };
  const std::uint64_t smallest_normal = 0x0010000000000000, infinity = 0x7ff0000000000000;
  const std::pair<const char*, std::function<std::string()>> forms[] = {
      {"19 digits, any exponent", [&] { return with_point(digits(19)) + exponent(-345, 310); }},
      {"up to 19 digits, the smallest exponents", [&] { return digits(1 + rng() % 19) + exponent(-345, -290); }},
      {"16 to 17 digits, a normal double's shortest",
       [&] { return printed(random_double(smallest_normal, infinity), 15 + static_cast<int>(rng() % 2)); }},
      {"20 digits", [&] { return with_point(digits(20)) + exponent(-330, 300); }},
      {"long mantissa", [&] { return with_point(digits(21 + rng() % 60)) + exponent(-330, 300); }},
      {"leading zeros", [&] { return "0." + std::string(1 + rng() % 30, '0') + digits(1 + rng() % 19); }},
      {"halfway between two doubles", [&] { return exact_halfway(random_double(smallest_normal, infinity - 1)); }},
      {"halfway, then zeros",
       [&] { return with_digits_after(exact_halfway(random_double(1, infinity - 1)), "000000"); }},
      {"halfway, then a one", [&] { return with_digits_after(exact_halfway(random_double(1, infinity - 1)), "0001"); }},
      {"integer past 128 bits", [&] { return digits(40 + rng() % 40); }},
      {"just below halfway", [&] { return cut19(exact_halfway(random_double(smallest_normal, infinity - 1)), false); }},
      {"just above halfway", [&] { return cut19(exact_halfway(random_double(smallest_normal, infinity - 1)), true); }},
      {"subnormal", [&] { return printed(random_double(1, smallest_normal), 16 + static_cast<int>(rng() % 3)); }},
      {"near the largest double", [&] { return "1.79769313486231" + digits(1 + rng() % 8) + "e308"; }},
      {"near the smallest normal", [&] { return "2.22507385850720" + digits(1 + rng() % 8) + "e-308"; }},
  };
  for (const auto& [form, make] : forms) {
    std::string array = "[";
    std::vector<Expected> in_array;
    for (int i = 0; i < 3000; ++i) {
      const std::string text = (rng() % 2 ? "-" : "") + make();
      expect_read_as_expected(text, form);
      if (HasFatalFailure()) return;
      const Expected e = expected_reading(text);
      if (e.out_of_range) continue;
      array += (in_array.empty() ? "" : ",") + text;
      in_array.push_back(e);
    }
    // Inside a document too, where one reading serves many numbers.
    auto v = ks::read_json(array + "]");
    ASSERT_TRUE(v) << form << ": " << v.error().text();
    ASSERT_EQ(v->items().size(), in_array.size()) << form;
    for (std::size_t i = 0; i < in_array.size(); ++i)
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v->items()[i].as_float()), std::bit_cast<std::uint64_t>(in_array[i].value))
          << form << " #" << i;
  }
  const std::pair<std::string, double> edges[] = {{"1.7976931348623157e308", DBL_MAX},
                                                  {"1.7976931348623158e308", DBL_MAX},
                                                  {"2.2250738585072014e-308", DBL_MIN},
                                                  {"2.2250738585072011e-308", 0x0.fffffffffffffp-1022},
                                                  {"4.9406564584124654e-324", 0x1p-1074},
                                                  {"1e-400", 0.0},
                                                  {"-1e-400", -0.0},
                                                  {"0e999", 0.0},
                                                  {"-0.0e-999", -0.0},
                                                  {"9999999999999999999e-342", 0x1p-1074 * 2}};
  for (const auto& [text, value] : edges) {
    auto v = ks::read_json(text);
    ASSERT_TRUE(v) << text << ": " << v.error().text();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_float()), std::bit_cast<std::uint64_t>(value)) << text;
  }
  // Digits enough to bring an exponent too long to hold back into range.
  expect_read_as_expected("0." + std::string(9'990, '0') + "123456789012345678901e1000000", "long exponent");
  expect_read_as_expected("1" + std::string(10'000, '1') + "e-1000000", "long exponent");
  for (const char* text : {"1.7976931348623159e308", "9999999999999999999e290", "-1e309"})
    EXPECT_EQ(error_of(text).rfind("number out of range", 0), 0u) << text << ": " << error_of(text);
}

// In any rounding mode the reading gives what the standard library's does.
TEST(JsonReader, FloatsFollowTheRoundingModeAsTheStandardLibraryDoes) {
  std::mt19937_64 rng(44);
  std::vector<std::string> texts = {"0.1", "1234.5678901234567", "1e23", "9007199254740993.0", "2.5e-310"};
  for (int i = 0; i < 2000; ++i) {
    char buf[64];
    const double x = std::bit_cast<double>(rng() % 0x7ff0000000000000);
    texts.emplace_back(
        buf, static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%.*e", 14 + static_cast<int>(rng() % 5), x)));
  }
  // Put back however the test ends: the tests after it round to nearest.
  struct RestoredRounding {
    int mode = std::fegetround();
    ~RestoredRounding() { std::fesetround(mode); }
  } restored;
  for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const std::string& text : texts) {
      double expected = 0;
      std::from_chars(text.data(), text.data() + text.size(), expected);
      auto v = ks::read_json(text);
      ASSERT_TRUE(v) << text;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(v->as_float()), std::bit_cast<std::uint64_t>(expected))
          << "mode " << mode << ": " << text;
    }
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
