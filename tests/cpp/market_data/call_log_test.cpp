/*
 * Pins down how a call is named, where its cache entry lies and what is logged about it. Plain
 * tests check the text and path a CallLogger derives from a function name and arguments, the
 * lookup for a missing recording, and the printed outcomes and times. Tests on the CallLogFile
 * fixture log to a file in a scratch directory, read it back, and compare the captured events to
 * see what went there instead. That capture is shared by the whole process, so start_capture must
 * clear it before a stage that compares events.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/cache/call_log.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::captured_events;
using testing::read_file;
using testing::start_capture;

using testing::at;
using testing::ScratchDir;

TEST(CallRecord, CallTextBlanksLineFeedsButTheFileNameHashesThem) {
  CacheLoggerSettings settings;
  settings.cache_dir = "cache";
  const CallLogger logger(settings);
  const auto with_feed = logger.will_call("token_info", "blockchain = Ethereum,\ndescriptor = WETH");
  const auto with_blank = logger.will_call("token_info", "blockchain = Ethereum, descriptor = WETH");
  EXPECT_EQ(with_feed.call_text, "token_info(blockchain = Ethereum, descriptor = WETH)");
  EXPECT_EQ(with_feed.call_text, with_blank.call_text);
  EXPECT_EQ(with_blank.cache_path, "cache/token_info-31BF97ED37F189F2");
  // The file name is derived from the arguments as given, before the line feed is blanked, so two
  // calls that read alike in the log still keep separate entries.
  EXPECT_NE(with_feed.cache_path, with_blank.cache_path);

  // The logger was built while cache_dir was set, yet it sees the reset: it refers to the caller's
  // settings instead of copying them, so they must outlive it and later changes take effect.
  settings.cache_dir.reset();
  EXPECT_FALSE(logger.will_call("compound_v2_market_list", "").cache_path.has_value());
  EXPECT_EQ(logger.will_call("compound_v2_market_list", "").call_text, "compound_v2_market_list()");
}

TEST(CallRecord, PathsJoinWithOneSeparator) {
  EXPECT_EQ(join_path("", "f"), "f");
  EXPECT_EQ(join_path("d", "f"), "d/f");
  EXPECT_EQ(join_path("d/", "f"), "d/f");
  EXPECT_EQ(join_path("/", "f"), "/f");
}

// Only a cache read without the service, whose folder is there but holds no entry for
// the call, lacks it: a missing folder, a cache not read or an entry present is no such
// recording.
TEST(CallRecord, ARecordedCacheLacksACallOnlyWhenItsFolderHoldsNoEntryForIt) {
  const ScratchDir folder;
  const std::string name = cache_file_name("token_info", "descriptor = WETH");
  std::ofstream(folder / name) << "entry";
  struct Case {
    std::optional<std::string> dir;
    CacheAction action;
    std::string_view arguments;
    bool lacks;
  };
  const std::vector<Case> cases{
      {folder.path(), CacheAction::Read, "descriptor = USDC", true},
      {folder.path(), CacheAction::Verify, "descriptor = USDC", true},
      {folder.path(), CacheAction::Read, "descriptor = WETH", false},  // recorded, whatever it holds
      {folder / "none", CacheAction::Read, "descriptor = USDC", false},
      {folder / name, CacheAction::Read, "descriptor = USDC", false},  // a file where the folder should be
      {folder.path(), CacheAction::Cache, "descriptor = USDC", false},
      {folder.path(), CacheAction::TryRead, "descriptor = USDC", false},
      {std::nullopt, CacheAction::Read, "descriptor = USDC", false},
  };
  for (const Case& c : cases) {
    CacheLoggerSettings settings;
    settings.cache_dir = c.dir;
    settings.cache_action = c.action;
    EXPECT_EQ(recorded_cache_lacks(settings, "token_info", c.arguments), c.lacks)
        << c.dir.value_or("no folder") << " " << to_string(c.action) << " " << c.arguments;
  }
}

TEST(CallLog, OutcomesAndTimesPrintInTheirFixedForms) {
  EXPECT_EQ(CacheOutcome::none().to_string(), "None");
  EXPECT_EQ(CacheOutcome::write().to_string(), "Write");
  EXPECT_EQ(CacheOutcome::read().to_string(), "Read");
  EXPECT_EQ(CacheOutcome::mismatch(255).to_string(), "Mismatch(000000FF)");
  EXPECT_EQ(CacheOutcome::mismatch(0xDEADBEEF).to_string(), "Mismatch(DEADBEEF)");
  EXPECT_EQ(log_time_text(at("2024-01-02T03:04:05Z")), "2024-01-02T03:04:05.000Z");
  // Times are cut to milliseconds, not rounded: rounding .9999 up would carry this one into
  // 2000-01-01T00:00:00.000Z.
  EXPECT_EQ(log_time_text(at("1999-12-31T23:59:59.9999Z")), "1999-12-31T23:59:59.999Z");
  // Half a second before the Unix epoch the count is negative, here -500 ms. It has to split into
  // second -1 plus 500 ms; dividing toward zero would give second 0 and a wrong date.
  EXPECT_EQ(log_time_text(at("1969-12-31T23:59:59.5Z")), "1969-12-31T23:59:59.500Z");
}

// Gives a test its own directory, log file name and emptied capture. start_capture asserts that
// the subscriber is installed, and a fatal failure in SetUp keeps googletest from running the test
// body.
class CallLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.log_file = dir_ / "calls.log";
    start_capture();
  }
  // Splits at line feeds only, so a line feed let through from a call would show up as an extra
  // element, and a carriage return would stay visible inside its line.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_ / "calls.log"));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  testing::ScratchDir dir_;
  CacheLoggerSettings settings_;
  const sim::UtcTime start_ = at("2024-01-02T03:04:05.067Z");
};

TEST_F(CallLogFile, LinesCarryIdentifierStartTimeResultDurationAndOutcome) {
  settings_.correlation_id = "job-1";
  const CallLogger logger(settings_);
  const std::optional<std::string> path = "c/token_info-31BF97ED37F189F2";
  logger.log_will_call(start_, "token_info(x)");
  logger.log_call(start_, CacheOutcome::mismatch(255), "token_info(x)", path, std::nullopt);
  logger.log_call(start_, CacheOutcome::read(), "token_info(x)", path, std::string("bad\nthing"));
  // Started just now, so the duration can be held to one digit, under 10 ms, whereas the lines
  // above count from start_ and only ask for some digits. With neither outcome nor path the line
  // ends after the duration.
  logger.log_call(utc_now(), CacheOutcome::none(), "token_info(x)", std::nullopt, std::nullopt);
  const auto got = lines();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], "[job-1] 2024-01-02T03:04:05.067Z: WILL CALL token_info(x)");
  EXPECT_TRUE(std::regex_match(
      got[1], std::regex(R"(\[job-1\] 2024-01-02T03:04:05\.067Z: CALL token_info\(x\) -> )"
                         R"(Success in \d+_ms \[Mismatch\(000000FF\) c/token_info-31BF97ED37F189F2\])")))
      << got[1];
  EXPECT_TRUE(std::regex_match(got[2], std::regex(R"(.*: CALL token_info\(x\) -> Failure\(bad thing\) in \d+_ms )"
                                                  R"(\[Read c/token_info-31BF97ED37F189F2\])")))
      << got[2];
  EXPECT_TRUE(std::regex_match(got[3], std::regex(R"(.*: CALL token_info\(x\) -> Success in [0-9]_ms)"))) << got[3];
  EXPECT_TRUE(captured_events().empty());
}

TEST_F(CallLogFile, IdentifierIsTheProcessIdUnlessACorrelationIdIsSetEvenEmpty) {
  CallLogger(settings_).log_will_call(start_, "a()");
  settings_.correlation_id = "";
  CallLogger(settings_).log_will_call(start_, "b()");
  EXPECT_EQ(lines(),
            (std::vector<std::string>{"[" + std::to_string(::getpid()) + "] 2024-01-02T03:04:05.067Z: WILL CALL a()",
                                      "[] 2024-01-02T03:04:05.067Z: WILL CALL b()"}));
}

TEST_F(CallLogFile, NoTextOfACallCanForgeALine) {
  settings_.correlation_id = "job\n[job] 2024-01-01T00:00:00.000Z: CALL forged";
  const CallLogger logger(settings_);
  logger.log_will_call(start_, "token_info(blockchain = Ethereum, descriptor = A\rB\x1b[2K)");
  logger.log_call(start_, CacheOutcome::none(), "a()", std::nullopt, std::string("x\r\ny\u0085z"));
  const auto got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0],
            "[job [job] 2024-01-01T00:00:00.000Z: CALL forged] 2024-01-02T03:04:05.067Z: WILL CALL "
            "token_info(blockchain = Ethereum, descriptor = A\\u000dB\\u001b[2K)");
  EXPECT_TRUE(got[1].find("-> Failure(x\\u000d y\\u0085z) in") != std::string::npos) << got[1];
}

TEST_F(CallLogFile, FailedLinesAreErrorEventsAndTheEmptyNameLogsToEvents) {
  // The folder does not exist and is not created, so opening the file fails, and each of the two
  // lines reports that by its own event.
  settings_.log_file = dir_ / "missing/calls.log";
  settings_.correlation_id = "x";
  const CallLogger logger(settings_);
  logger.log_will_call(start_, "a()");
  logger.log_call(start_, CacheOutcome::none(), "a()", std::nullopt, std::nullopt);
  const std::string event = "ERROR rezazevuza::cache_logger: Error logging call for a() in '" + *settings_.log_file +
                            "': No such file or directory (os error 2)";
  EXPECT_EQ(captured_events(), (std::vector<std::string>{event, event}));

  start_capture();
  settings_.log_file = "";
  logger.log_will_call(start_, "a()");
  // The event's message keeps the line's own line feed.
  EXPECT_EQ(captured_events(), (std::vector<std::string>{
                                   "INFO rezazevuza::cache_logger: [x] 2024-01-02T03:04:05.067Z: WILL CALL a()", ""}));
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{});

  start_capture();
  // Without a log file the same calls leave no event either, which sets this state apart from the
  // name set just before.
  settings_.log_file.reset();
  logger.log_will_call(start_, "a()");
  logger.log_call(start_, CacheOutcome::none(), "a()", std::nullopt, std::nullopt);
  EXPECT_TRUE(captured_events().empty());
}

}  // namespace
}  // namespace kvq::market_data
