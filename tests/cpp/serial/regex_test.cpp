// Schema patterns: ECMAScript's meaning for what JSON schemas write, a search
// anywhere in the text, and the refusals that keep matching linear.
#include <gtest/gtest.h>

#include <string>

#include "kvq/serial/detail/json_schema_checks.hpp"
#include "kvq/serial/detail/regex.hpp"

namespace ksd = kvq::serial::detail;

namespace {

bool found(std::string_view pattern, std::string_view text) {
  auto re = ksd::Regex::compile(pattern);
  EXPECT_TRUE(re) << pattern << ": " << re.error();
  std::wstring wide;
  ksd::widen(text, wide);
  return re && re->search(wide);
}

TEST(Regex, MatchesAsEcmaScriptDoes) {
  struct RegexCase {
    std::string_view pattern, text;
    bool matches;
  };
  const RegexCase cases[] = {
      // Unanchored: anywhere in the text.
      {"a+", "xxaay", true},
      {"a*b", "xxxx", false},
      {"^a*$", "aaa", true},
      {"^a*$", "aab", false},
      {"", "", true},
      {"$", "abc", true},
      {"^$", "", true},
      {"ab|cd", "xcd", true},
      {"^(ab|cd)+$", "abcdab", true},
      {"^(ab|cd)+$", "abc", false},
      {"^(?:a|)b$", "b", true},
      {"^(?<year>\\d{4})-\\d\\d$", "2024-05", true},
      // Counted repetition.
      {"^[0-9]{2,}$", "1", false},
      {"^[0-9]{2,}$", "123", true},
      {"^a{2}$", "aa", true},
      {"^a{2}$", "aaa", false},
      {"^a{1,3}$", "aaaa", false},
      {"^a{0,1}b?$", "", true},
      {"^a{,2}$", "a{,2}", true},  // not a bound: literal text
      {"^x{a}$", "x{a}", true},
      {"^a}]$", "a}]", true},
      {"^(a*)*$", "aaaa", true},  // empty loops end
      {"^a*?b+?$", "aabb", true},
      // The dot stops at line terminators only.
      {"^.$", "\n", false},
      {"^.$", "\r", false},
      {"^.$", "\xE2\x80\xA8", false},
      {"^.$", "\xE2\x80\x85", true},
      {"^.$", "\xF0\x9F\x98\x80", true},  // one code point, beyond 16 bits
      // Classes and their escapes.
      {"^[a-c]+$", "abcab", true},
      {"^[^a-c]$", "d", true},
      {"^[^a-c]$", "b", false},
      {"^[]$", "", false},
      {"^[^]$", "\n", true},
      {"^[\\d-z]+$", "1-z", true},
      {"^[a\\-z]+$", "-", true},
      {"^[\\b]$", "\b", true},
      {"^[\\w.]+$", "a_1.b", true},
      {"^\\W$", "_", false},
      {"^\\D$", "5", false},
      // "\s" is ECMAScript's white space, Unicode included.
      {"^\\s$", "\xC2\xA0", true},
      {"^\\s$", "\xE1\x9A\x80", true},
      {"^\\s$", "\xE2\x80\x8A", true},
      {"^\\s$", "\xE2\x80\xAF", true},
      {"^\\s$", "\xE3\x80\x80", true},
      {"^\\s$", "\xEF\xBB\xBF", true},
      {"^\\s$", "\v", true},
      {"^\\s$", "\xC2\x85", false},  // NEL is not white space in ECMAScript
      {"^\\s$", "\xE2\x80\x8B", false},
      {"^\\s$", "\xE1\xA0\x8E", false},
      {"^\\S$", "\xC2\xA0", false},
      {"^\\S$", "\xC2\x85", true},
      // Character escapes.
      {"^\\cJ$", "\n", true},
      {"^\\ci$", "\t", true},
      {"^\\c$", "\\c", true},  // no letter: a backslash and a "c"
      {"^\\x41\\u0042$", "AB", true},
      {"^\\ud83d\\ude00$", "\xF0\x9F\x98\x80", true},
      {"^\\xZ$", "xZ", true},
      {"^\\0$", std::string_view("\0", 1), true},
      {"^\\t\\n\\v\\f\\r$", "\t\n\v\f\r", true},
      {"^\\.\\*\\$$", ".*$", true},
      {"^\\a$", "a", true},
      // Word boundaries.
      {"\\bfoo\\b", "a foo.", true},
      {"\\bfoo\\b", "afoo", false},
      {"\\Boo", "foo", true},
      {"^á", "ábc", true},
  };
  for (const RegexCase& c : cases) EXPECT_EQ(found(c.pattern, c.text), c.matches) << c.pattern << " / " << c.text;
}

TEST(Regex, RefusesWhatCannotBeMatchedInOnePass) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"(a)\\1", "back-references are not supported"},
      {"(?<n>a)\\k<n>", "back-references are not supported"},
      {"\\01", "back-references are not supported"},
      {"a(?=b)", "look-around assertions are not supported"},
      {"a(?!b)", "look-around assertions are not supported"},
      {"(?<=a)b", "look-around assertions are not supported"},
      {"(?<!a)b", "look-around assertions are not supported"},
      {"*a", "nothing to repeat"},
      {"a**", "nothing to repeat"},
      {"^*", "nothing to repeat"},
      {"{2}", "nothing to repeat"},
      {"a{2}{3}", "nothing to repeat"},
      {"a{3,2}", "numbers out of order in {} quantifier"},
      {"[z-a]", "range out of order in character class"},
      {"(a", "missing ')'"},
      {"a)", "unmatched ')'"},
      {"[a", "missing ']'"},
      {"(?x)", "invalid group"},
      {"a\\", "\\ at end of pattern"},
      {"(a{1000}){1000}", "pattern too large"},
      {"a{0,4294967295}", "pattern too large"},
  };
  for (const auto& [pattern, reason] : cases) {
    auto re = ksd::Regex::compile(pattern);
    ASSERT_FALSE(re) << pattern;
    EXPECT_EQ(re.error(), reason) << pattern;
  }
  // Deep nesting is refused, not followed down the stack.
  auto deep = ksd::Regex::compile(std::string(100'000, '(') + std::string(100'000, ')'));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error(), "groups nested too deeply");
}

TEST(Regex, LongTextsAreOnePass) {
  // Quadratic work here would take minutes; one pass takes milliseconds.
  const std::string as(200'000, 'a');
  EXPECT_FALSE(found("a*b", as));
  EXPECT_TRUE(found("a*b", as + "b"));
  EXPECT_FALSE(found("(a|aa)*c", as));
  EXPECT_FALSE(found("^(a+)+$", as + "!"));
}

}  // namespace
