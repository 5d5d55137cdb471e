/*
 * Runs one cached query through `cache_result` under the different cache actions and checks the
 * answer, the number of live queries, the call log and the files left behind. The fixture holds
 * the state the steps share: a scratch directory that serves as cache folder and log folder, the
 * settings, a live query counter and the count of log lines already seen. Steps within a test
 * depend on their order, since each finds the files and the log position left by the one before.
 * Two tests at the end call `verify_against_reference` directly, to check how a mismatch is
 * recorded.
 */
#include "kvq/market_data/cache/cache_result.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <utility>
#include <vector>

#include "kvq/market_data/cache/cached_queries.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::read_file;
using testing::write_file;
using BlockList = std::vector<BlockInfo>;
using BlocksResult = std::expected<BlockList, ErrorChain>;

constexpr std::string_view kName = "blocks_from_interval";
constexpr std::string_view kArgs = "blockchain = Ethereum, begin = None, end = None, limit = None, offset = None";
// The call as the log and the first line of a cache entry spell it, name and then arguments in
// parentheses. Tests that write an entry directly pass this same text.
const std::string kBlocksCallText = std::string(kName) + "(" + std::string(kArgs) + ")";

using testing::at;

const BlockList kRecorded{{1, at("2024-01-01T00:00:00Z")}, {2, at("2024-01-01T00:00:12Z")}};
// The same rows in reverse order, which compare unequal. With one list in the file and the other
// as the live answer, the returned list tells which source answered.
const BlockList kChanged{{2, at("2024-01-01T00:00:12Z")}, {1, at("2024-01-01T00:00:00Z")}};

class CachedCall : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::start_capture();
    settings_.cache_dir = dir_.path();
    // The log lies in the cache folder itself, so `files` has to leave it out.
    settings_.log_file = dir_ / "calls.log";
    settings_.correlation_id = "t";
  }

  // One cached call whose live query answers `live`; counts the live queries.
  BlocksResult call(CacheAction action, const BlocksResult& live) {
    settings_.cache_action = action;
    return cache_result<BlockList>(settings_, kName, kArgs, [&] {
      // Counted inside the callable, so a replay leaves the counter alone. A test can pass an
      // error as `live` to show that the query was not run.
      ++live_calls_;
      return live;
    });
  }

  std::string cache_path() const { return dir_ / cache_file_name(kName, kArgs); }

  // The call log's lines since the last look, with time and duration blanked.
  std::vector<std::string> log_lines() {
    std::vector<std::string> out;
    std::istringstream in(read_file(*settings_.log_file));
    std::size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
      // The whole log is read again at each look, and lines up to the last count are skipped: with
      // two lines seen, indexes 0 and 1 are dropped and index 2 is the first returned.
      if (n < seen_lines_) continue;
      line = std::regex_replace(line, std::regex(R"(\] \S+Z: )"), "] T: ");
      line = std::regex_replace(line, std::regex(R"( in -?\d+_ms)"), " in N_ms");
      // Only a path that follows a space is shortened. A path in quotes inside an error message
      // keeps its directory, so expected failures use the full `cache_path()`.
      line = std::regex_replace(line, std::regex(" " + dir_.path() + "/"), " ");
      out.push_back(line);
    }
    // Moves the mark past everything read. Some tests call `log_lines` and drop the result just
    // for this step.
    seen_lines_ = n;
    return out;
  }

  std::vector<std::string> files() const {
    auto names = dir_.entries();
    std::erase(names, "calls.log");
    return names;
  }

  testing::ScratchDir dir_;
  CacheLoggerSettings settings_;
  int live_calls_ = 0;
  std::size_t seen_lines_ = 0;
  const std::string file_ = cache_file_name(kName, kArgs);
  const std::string will_ = "[t] T: WILL CALL " + kBlocksCallText;
  // The common start of a finished call's line; tests append the outcome, the blanked time and,
  // with a cache folder, the bracketed file action.
  const std::string done_ = "[t] T: CALL " + kBlocksCallText + " -> ";
};

TEST_F(CachedCall, WithoutCacheDirectoryEveryActionRunsLive) {
  // The log file stays set, so calls are still logged, but their lines carry no bracketed file
  // action.
  settings_.cache_dir.reset();
  settings_.log_precall = true;
  for (auto action :
       {CacheAction::Cache, CacheAction::Write, CacheAction::Read, CacheAction::TryRead, CacheAction::Verify}) {
    EXPECT_EQ(call(action, kRecorded), kRecorded);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{will_, done_ + "Success in N_ms"}));
  }
  EXPECT_EQ(live_calls_, 5);
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(CachedCall, CacheRecordsOnceThenReplays) {
  EXPECT_EQ(call(CacheAction::Cache, kRecorded), kRecorded);
  // The live query would fail here, so getting the recorded rows proves that the file answered.
  EXPECT_EQ(call(CacheAction::Cache, BlocksResult(std::unexpect, "server gone")), kRecorded);
  EXPECT_EQ(live_calls_, 1);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{done_ + "Success in N_ms [Write " + file_ + "]",
                                                   done_ + "Success in N_ms [Read " + file_ + "]"}));
  // A file written as JSON is still read under the MessagePack setting.
  settings_.cache_format = CacheFormat::JSON;
  // Other arguments give this step an entry of its own. Under the first arguments, `Cache` would
  // find the existing file, replay it and write no JSON.
  const std::string json_args = "blockchain = Ethereum";
  (void)cache_result<BlockList>(settings_, kName, json_args, [] { return BlocksResult(kRecorded); });
  settings_.cache_format = CacheFormat::MessagePack;
  // The live answer differs from the file's, so equality with `kRecorded` shows a replay. The
  // payload format comes from the file, not from the setting.
  EXPECT_EQ(cache_result<BlockList>(settings_, kName, json_args, [] { return BlocksResult(kChanged); }), kRecorded);
}

TEST_F(CachedCall, CacheWithDamagedFileOrFailingLiveQueryWritesNothing) {
  // This text has none of an entry's structure. `Cache` answers live both times and leaves the
  // file as it is, unlike an entry whose digest fails, which it replaces.
  write_file(cache_path(), "damaged");
  EXPECT_EQ(call(CacheAction::Cache, kRecorded), kRecorded);
  EXPECT_EQ(call(CacheAction::Cache, kRecorded), kRecorded);
  EXPECT_EQ(live_calls_, 2);
  EXPECT_EQ(read_file(cache_path()), "damaged");
  ::unlink(cache_path().c_str());
  log_lines();

  auto failed = call(CacheAction::Cache, BlocksResult(std::unexpect, "line one\nline two"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(), "line one\nline two");
  // The log puts the error on one line by turning its line break into a space, while the returned
  // error keeps the break. The bracket says `Write` although a failed query leaves no file.
  EXPECT_EQ(log_lines(), std::vector<std::string>{done_ + "Failure(line one line two) in N_ms [Write " + file_ + "]"});
  EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(CachedCall, ACorruptEntryIsReplacedUnderCacheAndAnErrorUnderRead) {
  EXPECT_EQ(call(CacheAction::Write, kRecorded), kRecorded);
  std::string bytes = read_file(cache_path());
  // The payload is the last part of an entry, so the change leaves the call text and the digest
  // statement intact and just the digest comparison fails.
  bytes.back() ^= 0x01;  // one bit of the payload
  ::unlink(cache_path().c_str());
  write_file(cache_path(), bytes);
  log_lines();

  auto read = call(CacheAction::Read, kChanged);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().to_string(),
            "corrupt cache entry '" + cache_path() + "': its payload does not match its digest");
  EXPECT_EQ(call(CacheAction::Cache, kChanged), kChanged);
  // The live queries come to two: one for `Write` and one for the `Cache` call that replaced the
  // entry. `Read` ran none, and neither does this call.
  EXPECT_EQ(call(CacheAction::Cache, kRecorded), kChanged);  // replaced, then read
  EXPECT_EQ(live_calls_, 2);
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{done_ + "Failure(corrupt cache entry '" + cache_path() +
                                          "': its payload does not match its digest) in N_ms [Read " + file_ + "]",
                                      done_ + "Success in N_ms [Write " + file_ + "]",
                                      done_ + "Success in N_ms [Read " + file_ + "]"}));
}

TEST_F(CachedCall, WriteAlwaysQueriesAndReplacesAnExistingFile) {
  EXPECT_EQ(call(CacheAction::Write, kRecorded), kRecorded);
  EXPECT_EQ(call(CacheAction::Write, kChanged), kChanged);
  EXPECT_EQ(live_calls_, 2);
  EXPECT_EQ(call(CacheAction::Read, kRecorded), kChanged);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{done_ + "Success in N_ms [Write " + file_ + "]",
                                                   done_ + "Success in N_ms [Write " + file_ + "]",
                                                   done_ + "Success in N_ms [Read " + file_ + "]"}));
  // The second write leaves one file under the same name, with no temporary file beside it.
  EXPECT_EQ(files(), std::vector<std::string>{file_});
}

// The recording recipe: a cache folder (with the call log inside it) that does not
// exist yet is created by the first write, and its entries replay offline.
TEST_F(CachedCall, RecordingIntoAMissingFolderCreatesItAndReplays) {
  const std::pair<CacheAction, std::string> cases[] = {{CacheAction::Write, "written/my_cache"},
                                                       {CacheAction::Cache, "cached/my_cache"}};
  for (const auto& [action, folder] : cases) {
    settings_.cache_dir = dir_ / folder;
    settings_.log_file = dir_ / (folder + "/calls.log");
    // Each folder has a new call log, so the count of seen lines must restart, or lines of the
    // second log would be skipped.
    seen_lines_ = 0;
    const std::string file = folder + "/" + file_;
    EXPECT_EQ(call(action, kRecorded), kRecorded);
    EXPECT_EQ(call(CacheAction::Read, kChanged), kRecorded);
    EXPECT_EQ(log_lines(), (std::vector<std::string>{done_ + "Success in N_ms [Write " + file + "]",
                                                     done_ + "Success in N_ms [Read " + file + "]"}));
  }
  EXPECT_EQ(live_calls_, 2);
  EXPECT_EQ(testing::captured_events(), std::vector<std::string>{});
}

// A cache folder below a regular file can never be made. `Write`, whose purpose is
// the recording, fails the call with the writer's error; `Cache` still answers.
TEST_F(CachedCall, AnEntryThatCannotBeWrittenFailsWriteButNotCache) {
  write_file(dir_ / "blocker", "a file, not a folder");
  settings_.cache_dir = dir_ / "blocker/cache";
  const std::string path = *settings_.cache_dir + "/" + file_;
  // The error quotes the full path, while the bracket at the end of the log line shows it relative
  // to the scratch directory; hence the two spellings.
  const std::string error = "Error opening file for " + kBlocksCallText + " in '" + path + "': not a directory";
  const std::string shown = "blocker/cache/" + file_;

  auto written = call(CacheAction::Write, kRecorded);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().to_string(), error);
  // `Write` hands the error to its caller, so no event is raised. `Cache` below returns the
  // answer, and there the event is what reports the failed recording.
  EXPECT_EQ(testing::captured_events(), std::vector<std::string>{});

  EXPECT_EQ(call(CacheAction::Cache, kRecorded), kRecorded);
  EXPECT_EQ(testing::captured_events(), std::vector<std::string>{"ERROR rezazevuza::cache_logger: " + error});
  EXPECT_EQ(live_calls_, 2);
  // The second line reads `Success` with a `Write` bracket: it tells the outcome of the query, not
  // whether the entry was stored.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{done_ + "Failure(" + error + ") in N_ms [Write " + shown + "]",
                                                   done_ + "Success in N_ms [Write " + shown + "]"}));
}

TEST_F(CachedCall, ReadAndTryReadOnAMissingFile) {
  settings_.log_precall = true;
  auto read = call(CacheAction::Read, kRecorded);
  ASSERT_FALSE(read.has_value());
  const std::string message =
      "Error reading cache file '" + cache_path() + "': No such file or directory (os error 2) " + kBlocksCallText;
  EXPECT_EQ(read.error().to_string(), message);
  EXPECT_EQ(live_calls_, 0);
  // No `WILL CALL` line appears although the option is on, because `Read` does not go on to a live
  // query.
  EXPECT_EQ(log_lines(), std::vector<std::string>{done_ + "Failure(" + message + ") in N_ms [Read " + file_ + "]"});

  EXPECT_EQ(call(CacheAction::TryRead, kRecorded), kRecorded);
  EXPECT_EQ(live_calls_, 1);
  // `TryRead` falls back to the live query but does not record its answer; the bracket says `None`
  // and the folder stays empty.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{will_, done_ + "Success in N_ms [None " + file_ + "]"}));
  EXPECT_EQ(files(), std::vector<std::string>{});

  write_cache_file(kBlocksCallText, cache_path(), 0, kRecorded, CacheFormat::MessagePack);
  EXPECT_EQ(call(CacheAction::TryRead, kChanged), kRecorded);
  EXPECT_EQ(call(CacheAction::Read, kChanged), kRecorded);
  EXPECT_EQ(live_calls_, 1);
}

TEST_F(CachedCall, VerifyWithoutReferenceOrWithFailingLiveQuery) {
  auto missing = call(CacheAction::Verify, kRecorded);
  ASSERT_FALSE(missing.has_value());
  // Without a reference there is nothing to compare, so `Verify` fails before it spends a live
  // query.
  EXPECT_EQ(live_calls_, 0);
  auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], will_);  // even with the pre-call option off
  EXPECT_TRUE(lines[1].ends_with("[Read " + file_ + "]")) << lines[1];

  write_cache_file(kBlocksCallText, cache_path(), 0, kRecorded, CacheFormat::MessagePack);
  auto failed = call(CacheAction::Verify, BlocksResult(std::unexpect, "down"));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(log_lines(), (std::vector<std::string>{will_, done_ + "Failure(down) in N_ms [None " + file_ + "]"}));
  // A failed live query is no mismatch: the reference stays and no records are written.
  EXPECT_EQ(files(), std::vector<std::string>{file_});
}

TEST_F(CachedCall, VerifyEqualAnswerLeavesNoRecords) {
  settings_.log_precall = true;
  write_cache_file(kBlocksCallText, cache_path(), 0, kRecorded, CacheFormat::MessagePack);
  EXPECT_EQ(call(CacheAction::Verify, kRecorded), kRecorded);
  // Two `WILL CALL` lines: `Verify` writes one whatever the option says, and the option adds the
  // other.
  EXPECT_EQ(log_lines(), (std::vector<std::string>{will_, will_, done_ + "Success in N_ms [Read " + file_ + "]"}));
  EXPECT_EQ(files(), std::vector<std::string>{file_});
}

TEST_F(CachedCall, VerifyDifferentAnswerLeavesTwoRecordsNamedInTheLog) {
  write_cache_file(kBlocksCallText, cache_path(), 0, kRecorded, CacheFormat::MessagePack);
  const std::string cache_bytes = read_file(cache_path());
  // `Verify` returns the live answer, not the reference, even when they differ.
  EXPECT_EQ(call(CacheAction::Verify, kChanged), kChanged);  // same rows, other order
  const auto lines = log_lines();
  ASSERT_EQ(lines.size(), 2u);
  std::smatch id;
  // The id is taken from the log line, since the record names are built from it: eight hexadecimal
  // digits in capitals.
  ASSERT_TRUE(std::regex_search(lines[1], id, std::regex(R"(\[Mismatch\(([0-9A-F]{8})\) )" + file_ + R"(\]$)")))
      << lines[1];
  const std::string base = file_ + ".mismatch_" + id[1].str();
  EXPECT_EQ(files(), (std::vector<std::string>{file_, base + ".call.json", base + ".ref.json"}));
  EXPECT_EQ(read_file(cache_path()), cache_bytes);
  // The mismatch is also a warning, for runs without a call log.
  EXPECT_EQ(testing::captured_events(),
            std::vector<std::string>{"WARN rezazevuza::cache_logger: Verify: the live answer of " + kBlocksCallText +
                                     " differs from '" + cache_path() + "' (records '" + (dir_ / base) + ".*')"});

  // Builds the full text expected of a record file: call text, digest statement, data marker and
  // pretty JSON. Records are JSON even though the reference here is MessagePack.
  const auto record = [&](const BlockList& rows) {
    const std::string payload = *serial::to_json(rows, serial::JsonStyle::Pretty);
    return kBlocksCallText + "\n" + cache_entry_statement(0, payload) + "\n__DATA(JSON)__\n" + payload;
  };
  EXPECT_EQ(read_file(dir_ / (base + ".ref.json")), record(kRecorded));
  EXPECT_EQ(read_file(dir_ / (base + ".call.json")), record(kChanged));
  // A record is itself a valid cache entry and can be read back like one.
  EXPECT_EQ(read_cache_file<BlockList>(kBlocksCallText, dir_ / (base + ".ref.json")), kRecorded);
}

TEST(MismatchRecords, AbsentAgainstPresentAndExistingRecordNames) {
  testing::ScratchDir dir;
  using Token = std::optional<TokenInfo>;
  const std::string path = dir / "token_info-00";
  EXPECT_EQ(verify_against_reference("c()", path, Token{}, Token{}), std::nullopt);
  EXPECT_EQ(verify_against_reference("c()", path, std::vector<BlockInfo>{}, std::vector<BlockInfo>{}), std::nullopt);
  // The third argument is the reference and the fourth the live answer. An absent reference
  // against a present token is a mismatch, and its record holds `null`.
  const auto id = verify_against_reference("c()", path, Token{}, Token{TokenInfo{}});
  ASSERT_TRUE(id.has_value());
  const std::string base = mismatch_base_path(path, *id);
  EXPECT_EQ(base, fmt::format("{}.mismatch_{:08X}", path, *id));
  EXPECT_EQ(read_file(base + ".ref.json"), "c()\n" + cache_entry_statement(0, "null") + "\n__DATA(JSON)__\nnull");
  // The id is padded to eight digits, so 255 gives `000000FF`.
  EXPECT_EQ(mismatch_base_path("d/x-1", 255), "d/x-1.mismatch_000000FF");
}

TEST(MismatchRecords, FailedRecordsAreEventsAndTheIdStillComes) {
  testing::ScratchDir dir;
  testing::start_capture();
  write_file(dir / "gone", "");
  const std::string path = dir / "gone/x-1";  // a cache directory replaced by a file since the read
  const auto id = verify_against_reference("c()", path, kRecorded, kChanged);
  // The comparison decides the id, so it comes back even when neither record can be stored; each
  // failed write raises its own event.
  ASSERT_TRUE(id.has_value());
  const std::string base = mismatch_base_path(path, *id);
  EXPECT_EQ(
      testing::captured_events(),
      (std::vector<std::string>{
          "ERROR rezazevuza::cache_logger: Error opening file for c() in '" + base + ".ref.json': not a directory",
          "ERROR rezazevuza::cache_logger: Error opening file for c() in '" + base + ".call.json': not a directory"}));
}

}  // namespace
}  // namespace kvq::market_data
