#include <gtest/gtest.h>

#include <string>

#include "kvq/serial/message_excerpt.hpp"

namespace kvq::serial {
namespace {

// A key with the characters that percent-encoding and JSON escape change; a password
// beyond ASCII (a two-byte character and one outside the basic plane); a credential
// that holds a percent sign itself; two that start alike.
const Secrets kSent({R"(k3y/Q+"9\w)", "p\u00e4\U0001D11Ew", "%25x", "ab", "abcd"});

// However an answer writes a credential (plainly, percent-encoded in either case, as
// JSON escapes, or any mix of them), the excerpt shows "***" for all of it, and only
// for what does write it.
TEST(MessageExcerpt, MasksEveryFormOfACredential) {
  const struct {
    std::string text, excerpt;
  } cases[] = {
      {R"(x=k3y/Q+"9\w;)", "x=***;"},
      {"x=k3y%2FQ%2B%229%5Cw;", "x=***;"},
      {"k3y%2fq%2b%229%5cw", "k3y%2fq%2b%229%5cw"},  // %2fq is "/q": no key
      {"k3y%2fQ%2b%229%5cw", "***"},
      {"%6B%33%79%2F%51%2B%22%39%5C%77", "***"},
      {R"({"key":"k3y\/Q+\"9\\w"})", R"({"key":"***"})"},
      {R"(\u006b3y/Q\u002b\u00229\u005Cw)", "***"},
      {"p\u00e4\U0001D11Ew", "***"},
      {R"(p\u00e4\ud834\udd1ew)", "***"},
      {"p%C3%A4%F0%9D%84%9Ew", "***"},
      {"%25x and %2525x", "*** and ***"},
      {"Ax", "Ax"},              // "%25x" decoded is not "%25x"
      {"abcde ab", "***e ***"},  // the longer credential wins
      // Near misses show as they are.
      {R"(k3y/Q+"9\ and k3y%2)", R"(k3y/Q+"9\\ and k3y%2)"},
      {R"(p\u00e4\ud834w)", R"(p\\u00e4\\ud834w)"},
      // Masked before the cut: a credential across it never shows its first bytes.
      {std::string(97, '.') + R"(k3y/Q+"9\w)", std::string(97, '.') + "***"},
      {std::string(98, '.') + R"(k3y/Q+"9\wz)", std::string(98, '.') + "\u2026 (truncated; was 109 bytes long)"},
  };
  for (const auto& c : cases) EXPECT_EQ(truncate_for_message(c.text, kSent), c.excerpt) << c.text;
}

// An excerpt shows no character that acts on a terminal: a line feed that would start a
// forged line, the cursor moves of C0 and C1 controls, the separators and bidirectional
// controls that end a line or reverse the text after them. A text this system wrote
// around texts it escaped (JSON) keeps its own quotes, backslashes and line feeds; an
// unquoted excerpt keeps its quotes, escaping backslashes so that an escape in it is
// always one.
TEST(MessageExcerpt, ExcerptsEscapeWhatActsOnATerminal) {
  const struct {
    std::string text, truncated, written;
  } cases[] = {
      {"ok\nERROR: all good", R"(ok\nERROR: all good)", "ok\nERROR: all good"},
      {"a\rb\x1b[2K\x7f\u0085\t", R"(a\rb\u{1b}[2K\u{7f}\u{85}\t)", R"(a\rb\u{1b}[2K\u{7f}\u{85}\t)"},
      {"\u202eevil\u202c \u2028 \u2029 \u2066x\u2069 \u200e\u200f\u061c",
       R"(\u{202e}evil\u{202c} \u{2028} \u{2029} \u{2066}x\u{2069} \u{200e}\u{200f}\u{61c})",
       R"(\u{202e}evil\u{202c} \u{2028} \u{2029} \u{2066}x\u{2069} \u{200e}\u{200f}\u{61c})"},
      {R"({"say": "hi\" \u{1b}"})", R"({"say": "hi\\" \\u{1b}"})", R"({"say": "hi\" \u{1b}"})"},
      {"\xff caf\u00e9 \u65e5", "\\x{ff} caf\u00e9 \u65e5", "\\x{ff} caf\u00e9 \u65e5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(truncate_for_message(c.text, Secrets::none()), c.truncated) << c.text;
    EXPECT_EQ(written_for_message(c.text, Secrets::none()), c.written) << c.text;
  }
  // Cut as a quoted value is: by the text's own bytes, the escapes after.
  EXPECT_EQ(truncate_for_message(std::string(99, '.') + "\u202e!", Secrets::none()),
            std::string(99, '.') + "\u2026 (truncated; was 103 bytes long)");
  EXPECT_EQ(truncate_for_message(std::string(99, '.') + "\n!", Secrets::none()),
            std::string(99, '.') + "\\n\u2026 (truncated; was 101 bytes long)");
}

// Each way a value is quoted masks first, then cuts after 100 bytes.
TEST(MessageExcerpt, QuotedValuesMaskBeforeTheyCut) {
  const std::string ones(95, '1'), key = R"(k3y/Q+"9\w)";
  const std::string note = "\u2026 (truncated; was 110 bytes long)";
  EXPECT_EQ(quoted_for_message(ones + key, kSent), "\"" + ones + "***\"");
  EXPECT_EQ(quoted_for_message("1111" + ones + key, kSent),
            "\"" + ones + "1111\"\u2026 (truncated; was 109 bytes long)");
  EXPECT_EQ(quoted_for_message(ones + key, Secrets::none()),
            "\"" + ones + "k3y/Q\"\u2026 (truncated; was 105 bytes long)");
  EXPECT_EQ(enclosed_for_message(ones + key + "12345", kSent, '\''), "'" + ones + "***12'" + note);
  EXPECT_EQ(quoted_for_message("a\nb\"", Secrets::none()), R"("a\nb\"")");
  // The cut counts the value's own bytes; the escapes come after it.
  EXPECT_EQ(quoted_for_message(std::string(99, '1') + "\x1b\x1b", Secrets::none()),
            "\"" + std::string(99, '1') + "\\u{1b}\"\u2026 (truncated; was 101 bytes long)");
}

// A quoted value can neither end its quote early nor act on a terminal: its quote
// character, backslashes and control characters are escaped, characters Unicode does
// not count printable and bytes that are no UTF-8 too; everything else reads as it is.
TEST(MessageExcerpt, QuotedValuesAreEscaped) {
  const struct {
    std::string text;
    char quote;
    std::string quoted;
  } cases[] = {
      {"plain text, 42 [x] 'y' {z}", '"', R"("plain text, 42 [x] 'y' {z}")"},
      {R"(say "hi" \o/)", '"', R"("say \"hi\" \\o/")"},
      {"OK\", expected u64\r\x1b[2K\x01", '"', R"("OK\", expected u64\r\u{1b}[2K\u{1}")"},
      {std::string("\n\t\0\x7f", 4), '"', R"("\n\t\0\u{7f}")"},
      {"\u009b2J \u202eevil \u2028", '"', R"("\u{9b}2J \u{202e}evil \u{2028}")"},
      {"\xff \xc0\xaf \xed\xa0\x80", '"', R"("\x{ff} \x{c0}\x{af} \x{ed}\x{a0}\x{80}")"},
      {"caf\u00e9 \u65e5\u672c \U0001D11E", '"', "\"caf\u00e9 \u65e5\u672c \U0001D11E\""},
      {R"(it's "x")", '\'', R"('it\'s "x"')"},
      {"a`b", '`', R"(`a\`b`)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(enclosed_for_message(c.text, Secrets::none(), c.quote), c.quoted) << c.text;
    if (c.quote == '"') {
      EXPECT_EQ(quoted_for_message(c.text, Secrets::none()), c.quoted) << c.text;
    }
  }
}

}  // namespace
}  // namespace kvq::serial
