// A value the document wrote, quoted in a reader's error, is escaped the same way in
// every format: a quote or backquote in it cannot end the quote early and forge the
// rest of the message, a carriage return or terminal escape cannot overwrite or hide
// it. The inputs write the value as JSON escapes; the errors show it as debug_quote
// escapes it, which reads almost the same.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "format_helpers.hpp"
#include "kvq/serial/io.hpp"
#include "toy_records.hpp"

namespace {

using serial_test::Case;
using serial_test::check;

TEST(QuotedValues, EscapedInTheErrorOfEveryReader) {
  const Case strict[] = {
      {R"({"a":1,"b":"say \"hi\"\\\r\u001b[2K\u0001"})",
       R"(invalid type: string "say \"hi\"\\\r\u{1b}[2K\u{1}", expected a boolean at line 1 column 42)",
       R"(invalid type: string "say \"hi\"\\\r\u{1b}[2K\u{1}", expected a boolean at line 1 column 12)",
       R"(invalid type: string "say \"hi\"\\\r\u{1b}[2K\u{1}", expected a boolean)"},
      {R"({"a":1,"b`, expected `x`\r\u001b[2K":true})",
       R"(unknown field `b\`, expected \`x\`\r\u{1b}[2K`, expected `a` or `b` at line 1 column 36)",
       R"(unknown field `b\`, expected \`x\`\r\u{1b}[2K`, expected `a` or `b` at line 1 column 8)",
       R"(unknown field `b\`, expected \`x\`\r\u{1b}[2K`, expected `a` or `b`)"},
      // A plain value reads as it always did.
      {R"({"a":1,"b":"yes"})", R"(invalid type: string "yes", expected a boolean at line 1 column 16)",
       R"(invalid type: string "yes", expected a boolean at line 1 column 12)",
       R"(invalid type: string "yes", expected a boolean)"},
  };
  for (const Case& c : strict) check<toy::Strict>(c);
  const Case settings[] = {
      {R"({"name":"n","tags":"x\", expected a sequence. Fine: \"42\r\u001b[1A\u0001"})",
       R"(invalid type: string "x\", expected a sequence. Fine: \"42\r\u{1b}[1A\u{1}", expected a sequence at line 1 column 74)",
       R"(invalid type: string "x\", expected a sequence. Fine: \"42\r\u{1b}[1A\u{1}", expected a sequence at line 1 column 20)",
       R"(invalid type: string "x\", expected a sequence. Fine: \"42\r\u{1b}[1A\u{1}", expected a sequence)"},
  };
  for (const Case& c : settings) check<toy::Settings>(c);
}

// A key the document wrote is cut in an error as every quoted value is: a megabyte of
// key, which YAML writes after "?" and JSON as any key, gives a message of a few
// hundred bytes. A variant's name is quoted the same way.
TEST(QuotedValues, ALongKeyIsCutInTheError) {
  using serial_test::Format;
  using serial_test::outcome;
  const std::string key(1 << 20, 'k');
  const std::string quoted = "`" + std::string(100, 'k') + "`\u2026 (truncated; was 1048576 bytes long)";
  const std::string json = R"({"a":1,")" + key + R"(":true})";
  EXPECT_EQ(outcome<toy::Strict>(Format::Yaml, "a: 1\n? " + key + "\n: true\n"),
            "unknown field " + quoted + ", expected `a` or `b` at line 2 column 3");
  EXPECT_EQ(outcome<toy::Strict>(Format::Json, json),
            "unknown field " + quoted + ", expected `a` or `b` at line 1 column 1048585");
  EXPECT_EQ(outcome<toy::Strict>(Format::MsgPack, json), "unknown field " + quoted + ", expected `a` or `b`");
}

// The YAML parser names the document's own text in two messages: the character after a
// backslash that starts no escape, and a `%YAML` directive's argument that is no
// version. A control character, a character that reverses the text or a lone byte of
// a longer one is shown escaped there too, and a long argument cut.
TEST(QuotedValues, YamlShowsTheDocumentTextOfItsParserMessagesEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"a: \"x\\q\"\n", "unknown escape character: q at line 1 column 8"},
      {"a: \"x\\\ry\"\n", R"(unknown escape character: \r at line 1 column 8)"},
      {"a: \"x\\\x1b[2K\"\n", R"(unknown escape character: \u{1b} at line 1 column 8)"},
      {"a: \"x\\\u00e9\"\n", R"(unknown escape character: \x{c3} at line 1 column 8)"},
      {"%YAML 1.1\x1b[2K\rOK\n---\na: 1\n", R"(bad YAML version: 1.1\u{1b}[2K\rOK at line 1 column 1)"},
      {"%YAML 1.\u202e1\u2028\n---\na: 1\n", R"(bad YAML version: 1.\u{202e}1\u{2028} at line 1 column 1)"},
      {"%YAML 1.1" + std::string(100'000, '9') + "\n---\na: 1\n",
       "bad YAML version: 1.1" + std::string(97, '9') + "\u2026 (truncated; was 100003 bytes long) at line 1 column 1"},
  };
  for (const auto& [yaml, error] : cases) {
    const auto v = kvq::serial::read_yaml(yaml);
    ASSERT_FALSE(v) << yaml;
    EXPECT_EQ(v.error().text(), error) << yaml;
  }
}

}  // namespace
