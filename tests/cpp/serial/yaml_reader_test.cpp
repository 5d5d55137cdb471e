/*
 * Checks how YAML text becomes a serial value or an error, and what the error text says. Most
 * cases go through one helper that turns the outcome into a single string, so a table of inputs
 * and expected strings covers good and bad documents alike. The later tests cover the limits on
 * nesting and alias expansion, and the positions that record errors carry when a whole struct is
 * read.
 */
#include <gtest/gtest.h>

#include "kvq/serial/io.hpp"
#include "toy_records.hpp"

namespace ks = kvq::serial;

namespace {

// Returns compact JSON on success and the error text on failure, so an expected string starting
// with a bracket or brace means the document was read.
std::string json_of(std::string_view yaml) {
  auto v = ks::read_yaml(yaml);
  return v ? *ks::write_json(*v) : v.error().text();
}

TEST(YamlReader, PlainScalarsResolveLikeYaml12Core) {
  // A scalar that fits no number form stays text, as 0x without digits and 1_000 do. Hex 0x1F
  // gives 31 and octal 0o17 gives 15. Infinities and NaN show up as null because JSON has no way
  // to write them.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"v: 1.0.0", R"({"v":"1.0.0"})"},
      {"v: '1'", R"({"v":"1"})"},
      {"v: \"true\"", R"({"v":"true"})"},
      {"v: 1", R"({"v":1})"},
      {"v: -7", R"({"v":-7})"},
      {"v: +7", R"({"v":7})"},
      {"v: 0x1F", R"({"v":31})"},
      {"v: 0o17", R"({"v":15})"},
      {"v: 18446744073709551615", R"({"v":18446744073709551615})"},
      {"v: 1.5", R"({"v":1.5})"},
      {"v: 1e3", R"({"v":1000.0})"},
      {"v: .5", R"({"v":0.5})"},
      {"v: .inf", R"({"v":null})"},
      {"v: -.Inf", R"({"v":null})"},
      {"v: .nan", R"({"v":null})"},
      {"v: ~", R"({"v":null})"},
      {"v:", R"({"v":null})"},
      {"v: True", R"({"v":true})"},
      {"v: yes", R"({"v":"yes"})"},
      {"v: 0x", R"({"v":"0x"})"},
      {"v: 1_000", R"({"v":"1_000"})"},
      {"[a, {b: c}, [1]]", R"(["a",{"b":"c"},[1]])"},
      {"1: one\n2: two", R"([[1,"one"],[2,"two"]])"},  // keys that are not text
  };
  for (const auto& [yaml, json] : cases) EXPECT_EQ(json_of(yaml), json) << yaml;
}

TEST(YamlReader, DocumentCountAndSyntaxErrors) {
  EXPECT_EQ(json_of(""), "EOF while parsing a value");
  EXPECT_EQ(json_of("# only a comment\n"), "EOF while parsing a value");
  EXPECT_EQ(json_of("a: 1\n---\nb: 2\n"), "deserializing from YAML containing more than one document is not supported");
  EXPECT_EQ(json_of("---\na: 1\n"), R"({"a":1})");
  // A document-end marker with no document before it ends none.
  EXPECT_EQ(json_of("..."), "EOF while parsing a value");
  EXPECT_EQ(json_of("# c\n...\n"), "EOF while parsing a value");
  // The explicit start marker opens a document, so an empty one reads as null instead of as
  // missing input.
  EXPECT_EQ(json_of("---\n..."), "null");
  EXPECT_EQ(json_of("...\n---\na: 1\n"), R"({"a":1})");
  // Input on which the YAML parser reports documents without end.
  EXPECT_EQ(json_of(std::string("\0,", 2)),
            "deserializing from YAML containing more than one document is not supported");
  EXPECT_EQ(json_of("a: [1, 2\n"), "end of sequence flow not found at line 2 column 1");
  // A block mapping's line without its ":" is no key: the parser's own text for it.
  const std::pair<std::string_view, std::string_view> keys[] = {
      {"a: 853\nc: []\nx", "end of map not found at line 3 column 1"},
      {"a:\n  b: 1\n  x # c: d\n", "end of map not found at line 3 column 3"},
      {"a: 1\n\"x: y\"\n", "end of map not found at line 2 column 1"},
      {"a: 1\nx:y\n", "end of map not found at line 2 column 1"},
      {"a: 1\nx:\n", R"({"a":1,"x":null})"},
      {"a: 1\nx: # none\n", R"({"a":1,"x":null})"},
      {"a: 1\n\"x\":\n", R"({"a":1,"x":null})"},
      {"a: 1\n? x\n", R"({"a":1,"x":null})"},
      {"{a, b: 1}", R"({"a":null,"b":1})"},
  };
  // In a block mapping x:y is one plain word, as no space follows the colon. Inside braces a lone
  // a is a key with a null value.
  for (const auto& [yaml, expected] : keys) EXPECT_EQ(json_of(yaml), expected) << yaml;
  // The first item takes 4 bytes and the second dash and space 2 more, so the bad byte has index
  // 6.
  EXPECT_EQ(json_of("- a\n- \xc9{}\n"), "invalid utf-8 sequence of 1 bytes from index 6");
  // Leading bytes that look like UTF-32 must not turn into text that is not UTF-8.
  EXPECT_EQ(json_of(std::string("\x08\0\0\0x [1", 8)).substr(0, 22), "invalid utf-8 sequence");
}

TEST(YamlReader, NestingAndAliasExpansionAreBounded) {
  // 127 open brackets are still accepted; the 128th is refused at its own column.
  EXPECT_EQ(json_of(std::string(127, '[') + std::string(127, ']')).substr(0, 3), "[[[");
  EXPECT_EQ(json_of(std::string(128, '[') + std::string(128, ']')), "recursion limit exceeded at line 1 column 128");
  // Each level doubles the previous one: 2^30 leaves from a few hundred bytes.
  std::string bomb = "a0: &a0 [x, x]\n";
  // Level 1 is [*a0, *a0], level 2 is [*a1, *a1], and so on: the text grows by one short line
  // while the expanded value doubles.
  for (int i = 1; i <= 30; ++i)
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [*a" + std::to_string(i - 1) + ", *a" +
            std::to_string(i - 1) + "]\n";
  EXPECT_EQ(json_of(bomb).substr(0, 25), "repetition limit exceeded");
}

TEST(YamlReader, RecordErrorsCarryYamlPositions) {
  auto m = ks::from_yaml<toy::Meta>("name: a\nsymbol: b\ndecimals: 300\n");
  // The key, colon and space fill 10 columns, so the value 300 starts at column 11; it is above
  // 255, the largest u8.
  EXPECT_EQ(m.error().text(), "invalid value: integer `300`, expected u8 at line 3 column 11");
  // A sequence fills the fields in their declared order, which puts the third item into decimals.
  auto ok = ks::from_yaml<toy::Meta>("- a\n- b\n- 6\n");
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->decimals, 6);
}

}  // namespace
