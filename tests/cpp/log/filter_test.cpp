/*
 * Checks the filter built from a comma-separated list of directives, without installing it. Some
 * tests ask what holds before any span is open: the level for a target, the highest level that
 * could pass, and whether a callsite can be settled in advance or has to be asked each time.
 * Others build span records by hand, let judge_span fill in their `shown` and `scope_level`, and
 * pass the open ones as a scope to event_enabled. The order of that scope matters, as the
 * innermost span with a level of its own decides.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kvq/log/filter.hpp"

namespace kvq::log {
namespace {

// For texts with no bad piece. The message after the check is built only on failure, when there is
// a first warning to show.
Filter filter_of(std::string_view text) {
  ParsedFilter parsed = parse_filter(text);
  EXPECT_TRUE(parsed.warnings.empty()) << parsed.warnings.front();
  return std::move(parsed.filter);
}

// The level defaults to trace, so a span made here is shown only where the threshold reaches
// trace.
SpanRecord span_named(std::string name, std::string target, Fields fields = {}, Level level = Level::trace) {
  return SpanRecord{std::move(name), std::move(target), level, std::move(fields)};
}

TEST(ParseFilter, SkipsEmptyPiecesAndWarnsAboutBadOnes) {
  // Splits into three pieces with text, `debug`, `kvq=loud` and `[x`, and some empty ones. Empty
  // pieces are dropped silently, and spaces around a piece are removed before it is quoted in a
  // warning.
  ParsedFilter parsed = parse_filter(",debug,, kvq=loud ,[x,");
  ASSERT_EQ(parsed.warnings.size(), 2u);
  EXPECT_EQ(parsed.warnings[0],
            "ignoring `kvq=loud`: `loud` is not a level (expected trace, debug, info, warn, error or off)");
  EXPECT_EQ(parsed.warnings[1], "ignoring `[x`: missing `]` after the span condition");
  EXPECT_EQ(parsed.filter.max_level_hint(), LevelFilter::debug);
  EXPECT_EQ(parsed.filter.target_level("anything"), LevelFilter::debug);
}

TEST(ParseFilter, NothingUsableMeansErrorForEveryTarget) {
  // Text that holds only bad or empty pieces acts like no text at all: error for every target, not
  // off.
  for (std::string_view text : {"", ",,", "nonsense"}) {
    Filter filter = parse_filter(text).filter;
    EXPECT_EQ(filter.target_level("kvq::engine"), LevelFilter::error) << text;
    EXPECT_EQ(filter.max_level_hint(), LevelFilter::error) << text;
  }
}

TEST(Filter, MaxLevelHint) {
  struct Case {
    std::string_view text;
    LevelFilter hint;
  };
  // The hint is the highest level that could pass anywhere, so directives for spans count too. A
  // condition on a field's value raises it to trace even when its own level is only warn.
  const Case cases[] = {
      {"info", LevelFilter::info},
      {"warn,kvq::engine=debug", LevelFilter::debug},
      {"off", LevelFilter::off},
      {"off,kvq=off", LevelFilter::off},
      {"error,[run]=debug", LevelFilter::debug},
      {"error,[run{agent}]=warn", LevelFilter::warn},  // presence alone tests no value
      {"error,[run{agent=alice}]=warn", LevelFilter::trace},
  };
  for (const Case& c : cases) EXPECT_EQ(filter_of(c.text).max_level_hint(), c.hint) << c.text;
}

TEST(Filter, MostSpecificTargetWinsAndLaterDirectivesReplaceEarlier) {
  // The longest matching target wins wherever it stands in the list, so kvq::engine::step keeps
  // trace although kvq::engine=error comes later. Of two directives for the same target the later
  // counts, which leaves kvq at debug. kvq_sdk is no path below kvq and gets the default.
  Filter filter = filter_of("warn,kvq=info,kvq::engine::step=trace,kvq::engine=error,kvq=debug");
  EXPECT_EQ(filter.target_level("other"), LevelFilter::warn);
  EXPECT_EQ(filter.target_level("kvq"), LevelFilter::debug);
  EXPECT_EQ(filter.target_level("kvq::wallet"), LevelFilter::debug);
  EXPECT_EQ(filter.target_level("kvq::engine"), LevelFilter::error);
  EXPECT_EQ(filter.target_level("kvq::engine::step"), LevelFilter::trace);
  EXPECT_EQ(filter.target_level("kvq::engine::step::inner"), LevelFilter::trace);
  EXPECT_EQ(filter.target_level("kvq_sdk"), LevelFilter::warn);

  // One usable directive is enough to lose the error fallback: targets it does not cover are off.
  Filter without_default = filter_of("kvq=debug");
  EXPECT_EQ(without_default.target_level("other"), LevelFilter::off);
}

TEST(Filter, ThresholdAndInterestWithoutSpanDirectives) {
  Filter filter = filter_of("error,kvq::engine=debug");
  // The threshold is the highest level of any target, here debug for kvq::engine, even though the
  // others stop at error.
  EXPECT_EQ(filter.threshold(), LevelFilter::debug);
  Callsite engine_debug{Level::debug, "kvq::engine"}, engine_trace{Level::trace, "kvq::engine"},
      wallet_info{Level::info, "kvq::wallet"}, wallet_error{Level::error, "kvq::wallet"};
  // With no span directives the target and level settle the answer, so it is always or never and
  // need not be asked again.
  EXPECT_EQ(filter.interest(engine_debug), Interest::always);
  EXPECT_EQ(filter.interest(engine_trace), Interest::never);
  EXPECT_EQ(filter.interest(wallet_info), Interest::never);
  EXPECT_EQ(filter.interest(wallet_error), Interest::always);
}

TEST(Filter, SpanDirectivesMakeSomeCallsitesDependOnTheOpenSpans) {
  // Depending on the open spans, the threshold for an event is warn, info or debug. Error passes
  // under all three and trace under none, so only the levels between them stay undecided.
  Filter filter = filter_of("info,[run]=debug,[quiet]=warn");
  EXPECT_EQ(filter.threshold(), LevelFilter::trace);  // a trace span named run must be matched
  EXPECT_EQ(filter.interest(Callsite{Level::error, "x"}), Interest::always);
  EXPECT_EQ(filter.interest(Callsite{Level::info, "x"}), Interest::sometimes);   // quiet may silence it
  EXPECT_EQ(filter.interest(Callsite{Level::debug, "x"}), Interest::sometimes);  // run may enable it
  EXPECT_EQ(filter.interest(Callsite{Level::trace, "x"}), Interest::never);
  // A span callsite that a directive names cannot be ruled out by its level, because opening it
  // may change what passes inside.
  EXPECT_EQ(filter.interest(Callsite{Level::trace, "x", "run"}), Interest::sometimes);
  EXPECT_EQ(filter.interest(Callsite{Level::trace, "x", "other"}), Interest::never);
}

TEST(Filter, InnermostNamedSpanSetsTheThresholdInside) {
  Filter filter = filter_of("info,kvq_sdk[run]=trace,[quiet]=off,[job{id=7|8}]=debug");
  std::vector<const SpanRecord*> scope;
  // Opens a span as these tests need it: judged against the spans already open, then kept if it is
  // shown or sets a level. The scope holds pointers, so the records must outlive their entries.
  auto open = [&](SpanRecord& span) {
    filter.judge_span(span, scope);
    if (span.shown || span.scope_level) scope.push_back(&span);
  };

  SpanRecord run = span_named("run", "kvq_sdk::simulator");
  open(run);
  EXPECT_TRUE(run.shown);
  EXPECT_EQ(run.scope_level, LevelFilter::trace);
  EXPECT_TRUE(filter.event_enabled(Level::trace, "kvq::engine", scope));

  SpanRecord quiet = span_named("quiet", "kvq::engine");
  // quiet sets the level off and is now innermost, so it overrides the trace level of run.
  open(quiet);
  EXPECT_FALSE(filter.event_enabled(Level::error, "kvq::engine", scope));

  // Inside quiet nothing is enabled, so an unnamed trace span there is not kept.
  SpanRecord helper = span_named("helper", "kvq::engine");
  open(helper);
  EXPECT_FALSE(helper.shown);
  EXPECT_FALSE(helper.scope_level);

  // helper was not kept, so the last entry is still quiet.
  scope.pop_back();  // quiet ends
  EXPECT_TRUE(filter.event_enabled(Level::trace, "kvq::engine", scope));
  scope.pop_back();  // run ends
  EXPECT_FALSE(filter.event_enabled(Level::debug, "kvq::engine", scope));
  EXPECT_TRUE(filter.event_enabled(Level::info, "kvq::engine", scope));

  // A run span outside kvq_sdk is not named by `kvq_sdk[run]`, and stays hidden at trace.
  SpanRecord foreign_run = span_named("run", "other");
  open(foreign_run);
  EXPECT_FALSE(foreign_run.shown);

  SpanRecord job7 = span_named("job", "kvq::engine", {{"id", "7"}});
  SpanRecord job9 = span_named("job", "kvq::engine", {{"id", "9"}});
  // The id 7 matches 7|8 and gives the span the level debug inside. The id 9 does not match, so
  // that span is treated like any other and stays hidden at trace under the info default.
  filter.judge_span(job7, scope);
  filter.judge_span(job9, scope);
  EXPECT_EQ(job7.scope_level, LevelFilter::debug);
  EXPECT_FALSE(job9.scope_level);
  EXPECT_FALSE(job9.shown);
}

TEST(Filter, SpansFollowTheTargetThresholdsWhenNoSpanDirectiveNamesThem) {
  Filter filter = filter_of("warn,kvq::engine=debug");
  SpanRecord info_span = span_named("step", "kvq::engine", {}, Level::info);
  SpanRecord trace_span = span_named("step", "kvq::engine", {}, Level::trace);
  // No spans are open, so kvq::engine=debug alone decides: an info span is within it, a trace span
  // is not. Being shown does not give a span a level of its own; that takes a span directive.
  filter.judge_span(info_span, {});
  filter.judge_span(trace_span, {});
  EXPECT_TRUE(info_span.shown);
  EXPECT_FALSE(trace_span.shown);
  EXPECT_FALSE(info_span.scope_level);
}

}  // namespace
}  // namespace kvq::log
