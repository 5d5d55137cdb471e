// Activation from the environment, run in a separate process per case since the global
// subscriber can be installed only once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "kvq/log/activate.hpp"

namespace kvq::log {
namespace {

// What one run of the probe left behind: log lines in `out`, its step reports and the activation's
// warnings in `err`.
struct ProbeRun {
  std::string out, err;
};

// A file that cannot be opened reads as empty text.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Must be called inside a running test, whose name keeps its files apart from those of other
// tests. Runs within one test share the same files.
std::string work_base() {
  const char* work = std::getenv("KVQ_TEST_WORK");
  return std::string(work ? work : "/tmp") + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

// `environment` is a list of NAME='value' words for env(1); KVQ_LOG and NO_COLOR start unset.
ProbeRun run_probe(const std::string& environment, const std::string& mode = "sample") {
  const std::string base = work_base();
  // A shell runs this command, so quotes and substitutions in `environment` take effect there.
  // KVQ_LOG_PROBE is a string literal that the compiler joins to its neighbours.
  std::string command = "env -u KVQ_LOG -u NO_COLOR " + environment + " " KVQ_LOG_PROBE " " + mode + " > " + base +
                        ".out 2> " + base + ".err";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  // Both files are read back at once, because the next run in the same test overwrites them.
  return ProbeRun{read_file(base + ".out"), read_file(base + ".err")};
}

// Lines without their time stamps, which must be RFC 3339 UTC with microseconds.
std::vector<std::string> lines_of(const std::string& out) {
  // The group takes everything after the single space that ends the stamp. Levels are padded to
  // five characters, so an info line keeps one leading space, as in " INFO kvq_sdk::probe: info
  // event".
  static const std::regex kStamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (.*))");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    EXPECT_TRUE(std::regex_match(line, match, kStamp)) << line;
    // A line without a valid stamp has already failed the test, and adds an empty entry here, so
    // the number of entries still equals the number of lines.
    lines.push_back(match[1].str());
  }
  return lines;
}

using Lines = std::vector<std::string>;
constexpr std::string_view kSecondCall = "second: a global default trace dispatcher has already been set\n";

TEST(ActivateFromEnv, WithoutDirectivesOnlyErrorsAreRecorded) {
  // The probe also logs an error before it activates. That event is missing from the expected
  // lines, since no subscriber was installed yet.
  ProbeRun run = run_probe("NO_COLOR=1");
  EXPECT_EQ(lines_of(run.out), (Lines{"ERROR kvq_sdk::probe: error event"}));
  EXPECT_EQ(run.err, "first: ok\n" + std::string(kSecondCall));
}

TEST(ActivateFromEnv, ReportsTheLevelAndKeepsTheFirstFilterAfterASecondCall) {
  ProbeRun run = run_probe("NO_COLOR=1 KVQ_LOG=info");
  // The activation announces its level as an info event of its own, ahead of the probe's events.
  // It appears once although the probe activates twice.
  EXPECT_EQ(lines_of(run.out), (Lines{" INFO kvq_sdk::kvq_sdk: Log enabled with level: info",
                                      "ERROR kvq_sdk::probe: error event", " INFO kvq_sdk::probe: info event"}));
  EXPECT_EQ(run.err, "first: ok\n" + std::string(kSecondCall));
}

TEST(ActivateFromEnv, SkipsABadDirectiveWithAWarning) {
  ProbeRun run = run_probe("NO_COLOR=1 KVQ_LOG='debug,kvq=loud'");
  // The warning comes twice because the second call reads the directives again before it is
  // refused. The good piece, `debug`, still applies.
  EXPECT_EQ(run.err,
            "ignoring `kvq=loud`: `loud` is not a level (expected trace, debug, info, warn, error or off)\n"
            "first: ok\n"
            "ignoring `kvq=loud`: `loud` is not a level (expected trace, debug, info, warn, error or off)\n" +
                std::string(kSecondCall));
  // The span run is opened at trace, above the debug threshold, so the last line has no span
  // prefix, and the trace event inside it is dropped.
  EXPECT_EQ(lines_of(run.out), (Lines{" INFO kvq_sdk::kvq_sdk: Log enabled with level: debug",
                                      "ERROR kvq_sdk::probe: error event", " INFO kvq_sdk::probe: info event",
                                      "DEBUG kvq_sdk::probe::inner: debug event", "DEBUG kvq::engine: inside run"}));
}

TEST(ActivateFromEnv, FieldValueConditionReportsTraceAndScopesTheSpan) {
  // The probe opens run with agent=alice, which al.* matches, so inside it the threshold is trace
  // for every target and the lines carry the span. Outside it the other two directives decide, and
  // the debug event of kvq_sdk::probe::inner is dropped.
  ProbeRun run = run_probe("NO_COLOR=1 KVQ_LOG='info,kvq_sdk::probe::inner=off,[run{agent=al.*}]=trace'");
  EXPECT_EQ(lines_of(run.out),
            (Lines{" INFO kvq_sdk::kvq_sdk: Log enabled with level: trace", "ERROR kvq_sdk::probe: error event",
                   " INFO kvq_sdk::probe: info event", "DEBUG run{agent=alice}: kvq::engine: inside run",
                   "TRACE run{agent=alice}: kvq_sdk::probe: return=Ok(())"}));
}

TEST(ActivateFromEnv, NoColorMustBeNonEmptyToTurnColourOff) {
  struct Case {
    std::string environment;
    bool colour;
  };
  // The last value is a single byte that is not valid UTF-8. The doubled backslash leaves \377 for
  // the shell's printf to turn into that byte.
  const Case cases[] = {{"", true}, {"NO_COLOR=", true}, {"NO_COLOR=1", false}, {"NO_COLOR=$(printf '\\377')", true}};
  for (const Case& c : cases) {
    ProbeRun run = run_probe(c.environment);
    EXPECT_FALSE(run.out.empty());
    // Colour sequences start with an escape character and `[`, so finding that pair anywhere means
    // colour is on.
    EXPECT_EQ(run.out.find("\x1b[") != std::string::npos, c.colour) << c.environment;
  }
}

TEST(ColourDisabledBy, OnlyANonEmptyValidUtf8Value) {
  EXPECT_FALSE(colour_disabled_by(nullptr));
  EXPECT_FALSE(colour_disabled_by(""));
  EXPECT_TRUE(colour_disabled_by("1"));
  EXPECT_TRUE(colour_disabled_by("\xc3\xa9t\xc3\xa9"));
  // An invalid value counts as if the variable were unset. The last one starts with a valid
  // letter, so looking at the first byte alone is not enough.
  for (const char* invalid : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\x80"}) {
    EXPECT_FALSE(colour_disabled_by(invalid)) << invalid;
  }
}

TEST(ActivateFromEnv, EventsFromWorkerThreadsStayWholeLines) {
  ProbeRun run = run_probe("NO_COLOR=1", "threads");
  static const std::regex kLine(R"(ERROR kvq_sdk::probe: thread [0-3] i=\d+)");
  Lines lines = lines_of(run.out);
  // The probe runs 4 threads with 200 events each, so 4 * 200 = 800 lines. Two lines run together
  // would break this count or one of the patterns.
  EXPECT_EQ(lines.size(), 800u);
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, kLine)) << line;
}

}  // namespace
}  // namespace kvq::log

namespace kvq::log {
namespace {

// A descriptor that takes standard output's place after activation (a database
// connection's socket, in a process started with it closed) receives no line, and the
// activation says once where the lines go; one moved onto the open standard output
// after activation receives them.
TEST(ActivateFromEnv, WritesOnlyToTheStandardOutputOpenAtActivation) {
  const std::string later = work_base() + ".later";
  // With standard output closed first, the probe's open() gets descriptor 1 for this file, and
  // exits with 1 if it does not. The file must stay empty although its descriptor is the one log
  // lines normally go to.
  ProbeRun closed = run_probe("NO_COLOR=1 KVQ_LOG=info", "closed " + later);
  EXPECT_EQ(read_file(later), "");
  EXPECT_EQ(closed.err, std::string(kNowhereWarning) + "\nfirst: ok\n" + std::string(kSecondCall));

  // Here the file is moved onto descriptor 1 between activation and the sample events, so the
  // announcement lands in the original output and the later events in the file.
  ProbeRun redirected = run_probe("NO_COLOR=1 KVQ_LOG=info", "redirected " + later);
  EXPECT_EQ(lines_of(redirected.out), Lines{" INFO kvq_sdk::kvq_sdk: Log enabled with level: info"});
  EXPECT_EQ(lines_of(read_file(later)),
            (Lines{"ERROR kvq_sdk::probe: error event", " INFO kvq_sdk::probe: info event"}));
  EXPECT_EQ(redirected.err, "first: ok\n" + std::string(kSecondCall));
}

}  // namespace
}  // namespace kvq::log
