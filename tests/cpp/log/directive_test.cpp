/*
 * Checks how the text of a single log directive is read and what its parts then match.
 * parse_directive takes a level alone, or a target, a span condition in brackets or both, followed
 * by `=` and a level; it returns the parts or a message that says what is wrong. A span condition
 * may hold a field condition, which is tried here against lists of fields. target_is_under, the
 * test of whether one target path lies below another, is checked by itself.
 */
#include <fmt/core.h>
#include <gtest/gtest.h>

#include "kvq/log/directive.hpp"

namespace kvq::log {
namespace {

TEST(TargetIsUnder, MatchesWholePathSegmentsOnly) {
  struct Case {
    std::string_view target, prefix;
    bool under;
  };
  // A prefix must end where the target ends or just before a `::`. So kvq::engines and
  // kvq::engine:x are not under kvq::engine, although both start with its letters, and the empty
  // prefix covers every target.
  const Case cases[] = {
      {"kvq::engine", "kvq::engine", true},
      {"kvq::engine::step", "kvq::engine", true},
      {"kvq::engines", "kvq::engine", false},
      {"kvq", "kvq::engine", false},
      {"anything", "", true},
      {"kvq::engine:x", "kvq::engine", false},
  };
  for (const Case& c : cases) EXPECT_EQ(target_is_under(c.target, c.prefix), c.under) << c.target << " / " << c.prefix;
}

TEST(ParseDirective, AcceptsLevelsTargetsAndSpanConditions) {
  struct Case {
    std::string_view text;
    std::string target;
    LevelFilter level;
    std::optional<std::string> span;  // span name when there is a span condition
    std::optional<std::string> field;
  };
  // Level names are accepted in any of the letter cases tried here. A condition with only a field
  // gives a span with an empty name, not a missing span. In the last case the pattern is [0-9]{2},
  // so neither the first `]` nor the first `}` may end the condition.
  const Case cases[] = {
      {"debug", "", LevelFilter::debug, {}, {}},
      {"WARN", "", LevelFilter::warn, {}, {}},
      {"off", "", LevelFilter::off, {}, {}},
      {"kvq::engine=Trace", "kvq::engine", LevelFilter::trace, {}, {}},
      {"kvq_sdk[run]=info", "kvq_sdk", LevelFilter::info, "run", {}},
      {"[run]=debug", "", LevelFilter::debug, "run", {}},
      {"[run{agent}]=error", "", LevelFilter::error, "run", "agent"},
      {"[{agent=a|b}]=info", "", LevelFilter::info, "", "agent"},
      {"[s{x=[0-9]{2}}]=info", "", LevelFilter::info, "s", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto directive = parse_directive(c.text);
    ASSERT_TRUE(directive.has_value()) << directive.error();
    EXPECT_EQ(directive->target, c.target);
    EXPECT_EQ(directive->level, c.level);
    // This must stop the test on a mismatch, since the lines below read through both optionals.
    ASSERT_EQ(directive->span.has_value(), c.span.has_value());
    if (!c.span) continue;
    EXPECT_EQ(directive->span->name, *c.span);
    ASSERT_EQ(directive->span->field.has_value(), c.field.has_value());
    if (c.field) {
      EXPECT_EQ(directive->span->field->name, *c.field);
    }
  }
}

TEST(ParseDirective, ExplainsWhatIsWrong) {
  struct Case {
    std::string_view text, error;
  };
  // Each message names the first thing missing or the smallest wrong part: for `kvq=loud` it
  // quotes `loud`, not the whole directive. Callers can put the full text in front of it.
  const Case cases[] = {
      {"verbose", "`verbose` is not a level (expected trace, debug, info, warn, error or off)"},
      {"kvq=loud", "`loud` is not a level (expected trace, debug, info, warn, error or off)"},
      {"kvq=", "missing level after `=`"},
      {"=debug", "missing target before `=`"},
      {"[run=debug", "missing `]` after the span condition"},
      {"[run]", "expected `=` and a level after `]`"},
      {"[]=debug", "empty span condition `[]`"},
      {"[run{}]=debug", "empty field condition `{}`"},
      {"[run{a]=debug", "missing `}` after the field condition"},
      {"[run{=x}]=debug", "missing field name"},
      {"kvq}=debug", "invalid target `kvq}`"},
      {"a b=debug", "invalid target `a b`"},
  };
  for (const Case& c : cases) {
    auto directive = parse_directive(c.text);
    ASSERT_FALSE(directive.has_value()) << c.text;
    EXPECT_EQ(directive.error(), c.error) << c.text;
  }
}

TEST(ParseDirective, RejectsAFieldPatternItCannotMatchSafely) {
  for (std::string_view pattern : {"(al", "(a)\\1"}) {  // not a regex; a back-reference
    // Doubled braces stand for single ones in a format string, so the first pattern gives
    // `[run{agent=(al}]=debug`.
    auto directive = parse_directive(fmt::format("[run{{agent={}}}]=debug", pattern));
    ASSERT_FALSE(directive.has_value()) << pattern;
    // Only the start of the message is fixed; the explanation after the colon may vary.
    EXPECT_TRUE(directive.error().starts_with(fmt::format("invalid field value pattern `{}`: ", pattern)))
        << directive.error();
  }
}

TEST(FieldCondition, PatternMustMatchTheWholeValue) {
  // Each alternative has to cover the whole value: bobby fails although it starts with bob, and
  // x-alice although it ends with alice. Other fields in the list are passed over.
  auto directive = parse_directive("[run{agent=al.*|bob}]=debug");
  ASSERT_TRUE(directive.has_value());
  // Refers into `directive`, which must outlive it.
  const FieldCondition& condition = *directive->span->field;
  EXPECT_TRUE(condition.matches({{"agent", "alice"}}));
  EXPECT_TRUE(condition.matches({{"id", "1"}, {"agent", "bob"}}));
  EXPECT_FALSE(condition.matches({{"agent", "bobby"}}));
  EXPECT_FALSE(condition.matches({{"agent", "x-alice"}}));
  EXPECT_FALSE(condition.matches({{"name", "alice"}}));

  // A matcher that went one call deeper for each character would run out of stack on a value this
  // long.
  auto anything = parse_directive("[run{doc=.*}]=debug");
  ASSERT_TRUE(anything.has_value());
  EXPECT_TRUE(anything->span->field->matches({{"doc", std::string(1'000'000, 'x')}}));  // no stack overflow

  // Without a pattern the field only has to be present, so an empty value is enough.
  auto presence = parse_directive("[run{agent}]=debug");
  ASSERT_TRUE(presence.has_value());
  EXPECT_TRUE(presence->span->field->matches({{"agent", ""}}));
  EXPECT_FALSE(presence->span->field->matches({}));
}

}  // namespace
}  // namespace kvq::log
