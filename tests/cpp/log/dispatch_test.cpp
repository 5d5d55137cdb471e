// Macros and spans against the global subscriber. It can be installed once per process,
// so every test here shares one filter and one captured output.
#include <gtest/gtest.h>

#include <sstream>
#include <string_view>
#include <thread>
#include <vector>

#include "kvq/log/install.hpp"
#include "kvq/log/log.hpp"
#include "kvq/log/quiet_scope.hpp"
#include "log/string_writer.hpp"

namespace kvq::log {
namespace {

// Warn is the default. Debug passes under kvq::test::chatty, and everything passes inside a span
// traced whose target is under kvq::test. Inside a job span whose id is exactly 7 or 8 the
// threshold is info, and inside quiet nothing passes. The tests below depend on these thresholds,
// so a change here alters what they expect.
constexpr std::string_view kDirectives =
    "warn,kvq::test::chatty=debug,kvq::test[traced]=trace,[job{id=7|8}]=info,[quiet]=off";

// The installed writers append to this one string for the rest of the process, so it is cleared
// between uses and not replaced.
std::string& captured() {
  static std::string text;
  return text;
}

// The captured lines since the last call, without their time stamps.
std::vector<std::string> take_lines() {
  std::vector<std::string> lines;
  std::istringstream in(captured());
  // Cuts through the first space, which ends the stamp, and keeps the padding before a short
  // level. In a line with no space, npos + 1 wraps to 0 and the whole line is kept.
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(' ') + 1));
  captured().clear();
  return lines;
}

// Installs the shared subscriber before the first test and gives each test an empty capture.
class Dispatch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The static keeps the first outcome if the suite is set up again in the same process, as when
    // tests are repeated; a second installation would fail.
    static const bool installed = [] {
      ParsedFilter parsed = parse_filter(kDirectives);
      Format format(std::make_unique<testing::StringWriter>(captured()),
                    std::make_unique<testing::StringWriter>(captured()), false);
      return install_global(std::move(parsed.filter), std::move(format)).has_value();
    }();
    ASSERT_TRUE(installed);
  }
  void SetUp() override { captured().clear(); }
};

using Lines = std::vector<std::string>;

// Events are kept at warn or above for kvq::test and at debug or above for kvq::test::chatty and
// the targets below it, so trace 5 and both info events on kvq::test are dropped. Fields follow
// the message.
TEST_F(Dispatch, EventsPassByLevelAndTarget) {
  KVQ_ERROR("kvq::test", "error {}", 1);
  KVQ_WARN("kvq::test", "warn {}", 2);
  KVQ_INFO("kvq::test", "info {}", 3);
  KVQ_DEBUG("kvq::test::chatty::sub", "debug {}", 4);
  KVQ_TRACE("kvq::test::chatty", "trace {}", 5);
  KVQ_INFO("kvq::test", Fields{{"return", "Ok(())"}});
  KVQ_WARN("kvq::test", Fields{{"block", "9"}}, "with {}", "fields");
  event(Level::warn, "kvq::runtime", "run-time target");
  event(Level::info, "kvq::runtime", "dropped");
  EXPECT_EQ(take_lines(),
            (Lines{"ERROR kvq::test: error 1", " WARN kvq::test: warn 2", "DEBUG kvq::test::chatty::sub: debug 4",
                   " WARN kvq::test: with fields block=9", " WARN kvq::runtime: run-time target"}));
  EXPECT_TRUE(enabled(Level::debug, "kvq::test::chatty"));
  EXPECT_FALSE(enabled(Level::info, "kvq::test"));
}

// Counts evaluations of a log argument, to show whether a macro touched it.
int g_formatted = 0;
std::string counted() {
  ++g_formatted;
  return "x";
}

TEST_F(Dispatch, ArgumentsAreFormattedOnlyWhenRecorded) {
  g_formatted = 0;
  // Neither event reaches the warn threshold, so neither the format argument nor the field value
  // may be evaluated. An argument with a side effect would therefore act only when its event is
  // recorded.
  KVQ_DEBUG("kvq::test", "{}", counted());
  KVQ_INFO("kvq::test", Fields{{"x", counted()}});
  EXPECT_EQ(g_formatted, 0);
  KVQ_ERROR("kvq::test", "{}", counted());
  EXPECT_EQ(g_formatted, 1);
}

// One callsite, asked inside and outside spans: its answer must follow the open spans.
void emit_probe_event() { KVQ_DEBUG("kvq::elsewhere", "probe"); }

TEST_F(Dispatch, SpanDirectivesChangeWhatIsRecordedInsideTheSpan) {
  // Outside spans kvq::elsewhere is held to warn, so this debug event is dropped. Remembering that
  // answer for the callsite would lose the same event inside traced.
  emit_probe_event();
  {
    auto traced = KVQ_TRACE_SPAN("kvq::test::module", "traced", {"n", "1"});
    EXPECT_TRUE(traced.recorded());
    emit_probe_event();
    {
      // The innermost named span decides, so even an error is dropped here although traced allows
      // trace. The end of this block brings traced's threshold back.
      auto quiet = KVQ_TRACE_SPAN("kvq::test", "quiet");
      KVQ_ERROR("kvq::test", "silenced");
      auto inner = Span(Level::trace, "kvq::test", "inner");  // nothing enabled here: not kept
      EXPECT_FALSE(inner.recorded());
    }
    {
      auto helper = KVQ_TRACE_SPAN("kvq::other", "helper");  // enabled inside traced: shown
      emit_probe_event();
    }
  }
  emit_probe_event();
  {
    // The id 8 matches 7|8, so this span is recorded and info passes inside it, though kvq::engine
    // alone is held to warn.
    auto job = Span(Level::trace, "kvq::engine", "job", {{"id", "8"}});
    KVQ_INFO("kvq::engine", "in job 8");
    // The id 9 does not match, and a trace span is above the info threshold of the open job. It is
    // not kept, so job 8 still decides for the next event and is its only prefix.
    auto other = KVQ_TRACE_SPAN("kvq::engine", "job", {"id", "9"});
    EXPECT_FALSE(other.recorded());
    KVQ_INFO("kvq::engine", "still in job 8");
  }
  EXPECT_EQ(take_lines(),
            (Lines{"DEBUG traced{n=1}: kvq::elsewhere: probe", "DEBUG traced{n=1}:helper: kvq::elsewhere: probe",
                   " INFO job{id=8}: kvq::engine: in job 8", " INFO job{id=8}: kvq::engine: still in job 8"}));
}

TEST_F(Dispatch, EachThreadHasItsOwnSpans) {
  auto traced = KVQ_TRACE_SPAN("kvq::test", "traced");
  // Spans opened by the main thread do not count here, so this debug event meets the default warn
  // threshold and is dropped.
  std::thread([] { KVQ_DEBUG("kvq::elsewhere", "other thread"); }).join();
  KVQ_DEBUG("kvq::elsewhere", "this thread");
  EXPECT_EQ(take_lines(), (Lines{"DEBUG traced: kvq::elsewhere: this thread"}));
}

// Inside a quiet scope its thread records nothing, at any level, through either way in
// and in a span a directive traces; another thread started there logs, and once the
// scopes close the same callsites record again.
TEST_F(Dispatch, AQuietScopeSilencesItsOwnThreadOnly) {
  const auto chatter = [](std::string_view where) {
    KVQ_ERROR("kvq::test", "error {}", where);
    event(Level::warn, "kvq::runtime", where);
  };
  {
    const QuietScope quiet;
    {
      const QuietScope nested;
      auto traced = KVQ_TRACE_SPAN("kvq::test::module", "traced");
      // The directive for traced would record this span if the thread were not quiet.
      EXPECT_FALSE(traced.recorded());
      chatter("nested");
    }
    // Closing the nested scope must not end the outer one.
    EXPECT_TRUE(thread_is_quiet());
    chatter("quiet");
    std::thread([&] {
      EXPECT_FALSE(thread_is_quiet());
      chatter("other thread");
    }).join();
  }
  EXPECT_FALSE(thread_is_quiet());
  chatter("after");
  EXPECT_EQ(take_lines(), (Lines{"ERROR kvq::test: error other thread", " WARN kvq::runtime: other thread",
                                 "ERROR kvq::test: error after", " WARN kvq::runtime: after"}));
}

TEST_F(Dispatch, ASecondInstallationFailsAndChangesNothing) {
  std::string other;
  Format format(std::make_unique<testing::StringWriter>(other), std::make_unique<testing::StringWriter>(other), false);
  auto result = install_global(parse_filter("trace").filter, std::move(format));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message(), "a global default trace dispatcher has already been set");
  // The refused filter would have let this info event through; the installed one still drops it.
  KVQ_INFO("kvq::test", "still filtered");
  KVQ_ERROR("kvq::test", "still here");
  EXPECT_EQ(other, "");
  EXPECT_EQ(take_lines(), (Lines{"ERROR kvq::test: still here"}));
}

}  // namespace
}  // namespace kvq::log
