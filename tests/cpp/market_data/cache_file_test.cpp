/*
 * Checks the cache file format from both sides: what the reader accepts or refuses, and which
 * bytes the writer leaves on disk. An entry is a line with the call, a line stating count and
 * size, a delimiter naming the format, and then the payload. Reader tests assemble such bytes by
 * hand, damage them where needed and compare the error text, while writer tests compare raw files
 * or read them back. Reading failures come back as an error chain; writing failures show up as
 * captured log events, so capture has to start before a write. The last tests kill writers in
 * mid-write and pin the short text of each system error.
 */
#include "kvq/market_data/cache/cache_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "kvq/market_data/cache/cached_queries.hpp"
#include "kvq/market_data/cache/file_io.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::captured_events;
using testing::read_file;
using testing::start_capture;
using testing::write_file;

using Blocks = std::vector<BlockInfo>;
using OptionalToken = std::optional<TokenInfo>;
using Rates = std::optional<std::vector<UniswapV3PoolExchangeRateRowData>>;

// The first line of an entry must equal this text byte for byte: one extra space or a carriage
// return already makes it another call.
constexpr std::string_view kCall = "blocks_from_interval(blockchain = Ethereum)";

using testing::at;

// Builds an entry without a digest. The stated size is computed from the payload, so a size
// mismatch is never the reason such an entry is refused: "[] x" gives `size=4`. The count stays 0
// even when the payload holds rows.
std::string file_of(std::string_view call, std::string_view payload, std::string_view format = "JSON") {
  return std::string(call) + "\ncount=0, size=" + std::to_string(payload.size()) + "\n__DATA(" + std::string(format) +
         ")__\n" + std::string(payload);
}

class CacheFile : public ::testing::Test {
 protected:
  // Tests compare the whole list of captured events, so each one has to start with an empty list.
  void SetUp() override { start_capture(); }

  // Each case uses the same path, and the file of the previous case is removed first.
  // ReadingFailuresNameTheFile relies on the name `blocks` when it builds its expected texts.
  std::expected<Blocks, ErrorChain> read_bytes(std::string_view bytes) {
    const auto path = dir_ / "blocks";
    ::unlink(path.c_str());
    write_file(path, bytes);
    return read_cache_file<Blocks>(kCall, path);
  }

  testing::ScratchDir dir_;
};

TEST_F(CacheFile, HeaderFailuresHaveTheirTexts) {
  const std::string call(kCall);
  // The cases follow the reader's order: complete UTF-8 lines, the call, the delimiter, the format
  // name. A call line without a newline is an incomplete header even if its text matches. Carriage
  // returns count as part of the line, so one after the delimiter spoils it. `__DATA()__` is a
  // well-formed delimiter with an unknown format, and format names are case-sensitive, so `json`
  // fails.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "Invalid header from cache file"},
      {call, "Invalid header from cache file"},
      {"\xFF\n", "Invalid header from cache file"},
      {call + "\r\ncount=0, size=2\n__DATA(JSON)__\n[]", "Inconsistent function call from cache file"},
      {"blocks_from_interval(blockchain = Ethereum )\nc\n__DATA(JSON)__\n[]",
       "Inconsistent function call from cache file"},
      {call + "\ncount=0, size=2\n", "Invalid header from cache file"},
      {call + "\ncount=0, size=2\n\xFF\n", "Invalid header from cache file"},
      {call + "\ncount=0, size=2\n__DATA(JSON)__\r\n[]", "Invalid DATA delimiter"},
      {call + "\ncount=0, size=2\n__DATA(JSON)_\n[]", "Invalid DATA delimiter"},
      {call + "\ncount=0, size=2\n__DATA(JSON)__ \n[]", "Invalid DATA delimiter"},
      {call + "\ncount=0, size=2\n__DATA(\n[]", "Invalid DATA delimiter"},
      {call + "\ncount=0, size=2\n_DATA(JSON)__\n[]", "Invalid DATA delimiter"},
      {call + "\ncount=0, size=2\n__DATA(json)__\n[]", "Invalid DATA format: Matching variant not found"},
      {call + "\ncount=0, size=2\n__DATA()__\n[]", "Invalid DATA format: Matching variant not found"},
      {call + "\ncount=0, size=2\n__DATA(JSON )__\n[]", "Invalid DATA format: Matching variant not found"},
      {call + "\ncount=0, size=2\n__DATA(Msgpack)__\n[]", "Invalid DATA format: Matching variant not found"},
  };
  for (const auto& [bytes, message] : cases) {
    auto got = read_bytes(bytes);
    ASSERT_FALSE(got.has_value()) << bytes;
    // Only the first message is compared, because the reader adds the file's name behind it.
    EXPECT_EQ(got.error().messages().front(), message) << bytes;
  }
}

TEST_F(CacheFile, PayloadFailuresCarryTheDecodersText) {
  // An empty expected text asks only for some error. Columns count from 1, so the `x` in "[] x" is
  // at column 4, while the UTF-8 index counts from 0 and puts the bad byte after `["` at 2. The
  // last two cases nest arrays 200 and 2000 deep, which must end in an ordinary error too.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {file_of(kCall, ""), "EOF while parsing a value at line 1 column 0"},
      {file_of(kCall, "", "MessagePack"), ""},
      {file_of(kCall, "[] x"), "trailing characters at line 1 column 4"},
      {file_of(kCall, "[\"\xFF\"]"), "invalid utf-8 sequence of 1 bytes from index 2"},
      {file_of(kCall, "{}"), ""},
      {file_of(kCall, std::string(200, '[') + std::string(200, ']')), ""},
      {file_of(kCall, std::string(2000, '\x91') + '\x90', "MessagePack"), ""},
  };
  for (const auto& [bytes, message] : cases) {
    auto got = read_bytes(bytes);
    ASSERT_FALSE(got.has_value()) << bytes.substr(0, 80);
    EXPECT_FALSE(got.error().to_string().empty());
    if (!message.empty()) {
      EXPECT_EQ(got.error().messages().front(), message);
    }
  }
}

TEST_F(CacheFile, OpenAndReadFailuresNameTheSystemError) {
  auto missing = read_cache_file<Blocks>(kCall, dir_ / "absent");
  ASSERT_FALSE(missing.has_value());
  // The call is appended to this text, so a log line tells which query missed as well as which
  // file.
  EXPECT_EQ(missing.error().to_string(), "Error reading cache file '" + (dir_ / "absent") +
                                             "': No such file or directory (os error 2) " + std::string(kCall));
  auto directory = read_cache_file<Blocks>(kCall, dir_.path());
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().messages().front(), "Is a directory (os error 21)");
  // A folder that does not exist is named before the file's text, which alone reads as
  // one entry missing from it.
  const std::string folder = dir_ / "none";
  // Here the folder itself is absent, and its text goes in front of the usual one. The first case
  // above gets no such prefix because its folder exists.
  auto no_folder = read_cache_file<Blocks>(kCall, folder + "/blocks");
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(no_folder.error().to_string(),
            "the cache folder '" + folder + "' does not exist: Error reading cache file '" + folder +
                "/blocks': No such file or directory (os error 2) " + std::string(kCall));
}

// Beneath the reader's own text, the file it was reading.
TEST_F(CacheFile, ReadingFailuresNameTheFile) {
  // Must name the path that read_bytes writes to.
  const std::string named = ": file '" + (dir_ / "blocks") + "'";
  const std::pair<std::string, std::string> cases[] = {
      {"", "Invalid header from cache file" + named},                  // emptied
      {"\x1f\x8b garbage", "Invalid header from cache file" + named},  // not an entry at all
      {"other_call()\ncount=0, size=2\n__DATA(JSON)__\n[]", "Inconsistent function call from cache file" + named},
      {file_of(kCall, "{}"), "invalid type: map, expected a sequence at line 1 column 0" + named},
  };
  for (const auto& [bytes, text] : cases) {
    auto got = read_bytes(bytes);
    ASSERT_FALSE(got.has_value()) << bytes;
    EXPECT_EQ(got.error().to_string(), text) << bytes;
  }
  ASSERT_EQ(::mkdir((dir_ / "folder").c_str(), 0700), 0);
  auto directory = read_cache_file<Blocks>(kCall, dir_ / "folder");
  ASSERT_FALSE(directory.has_value());
  EXPECT_EQ(directory.error().to_string(), "Is a directory (os error 21): file '" + (dir_ / "folder") + "'");
}

TEST_F(CacheFile, PayloadReadsWhateverTheSecondLineSaysAndTolerantEnds) {
  const Blocks one{{7, at("2024-01-02T03:04:05Z")}};
  // The unknown key `extra` must be skipped, so an entry with additional fields still reads.
  const std::string json = R"([{"number": 7, "timestamp": "2024-01-02T03:04:05Z", "extra": [1]}])";
  // The second line may be free text or empty. After the payload, JSON allows whitespace only,
  // whereas MessagePack also tolerates further bytes, here two nils. file_of includes those two in
  // the stated size, so the size check still holds.
  for (const auto& bytes : {
           std::string(kCall) + "\nanything at all\n__DATA(JSON)__\n" + json,
           std::string(kCall) + "\n\n__DATA(JSON)__\n" + json + " \r\n\t\n",
           file_of(kCall, std::string("\x91\x92\x07\xB4") + "2024-01-02T03:04:05Z" + "\xC0\xC0", "MessagePack"),
       }) {
    auto got = read_bytes(bytes);
    ASSERT_TRUE(got.has_value()) << got.error().to_string();
    EXPECT_EQ(*got, one);
  }
}

// Call data read from MessagePack must be writable as JSON again: otherwise verifying
// against such a file could not encode its reference.
TEST_F(CacheFile, CallDataThatJsonCannotCarryIsRefused) {
  const std::string call = "uniswap_v3_pool_calls()";
  // The explicit length 9 is needed because the literal contains a zero byte: without it the
  // string would end after `\x01`. The `\x14` at its end announces the 20 bytes appended next.
  const std::string head = std::string("\x91\x96\xB4") + "2024-01-02T03:04:05Z" +
                           std::string("\x01\x00\xA4mint\xC4\x14", 9) + std::string(20, '\x01');
  // Bad UTF-8 is tried as a value and as a nested key, and a non-string key at the top and one
  // level down, so the check has to reach every depth. The literals are split around "a" because
  // it is a hex digit and would otherwise become part of the preceding escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\x81\xA1"
       "a"
       "\xA1\xFF",
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"\x81\xA1"
       "a"
       "\x91\x81\xA1\xFE\x01",
       "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0"},
      {"\x81\x01\x02", "call data keys must be strings"},
      {"\x81\xA1"
       "a"
       "\x81\x01\x02",
       "call data keys must be strings"},
  };
  const auto path = dir_ / "calls";
  for (const auto& [data, message] : cases) {
    ::unlink(path.c_str());
    write_file(path, file_of(call, head + data, "MessagePack"));
    auto got = read_cache_file<cached::UniswapV3PoolCallsResult>(call, path);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().messages().front(), message);
  }
  ::unlink(path.c_str());
  // The same head with well-formed call data reads, which shows that the refusals above come from
  // the data and not from the head.
  write_file(path, file_of(call,
                           head + "\x81\xA1"
                                  "a"
                                  "\xA1"
                                  "b",
                           "MessagePack"));
  auto good = read_cache_file<cached::UniswapV3PoolCallsResult>(call, path);
  EXPECT_TRUE(good.has_value()) << good.error().to_string();
}

TEST_F(CacheFile, AbsentDiffersFromEmptyAndNullFloatsReadBackAsNaN) {
  const std::string call = "uniswap_v3_pool_exchange_rate()";
  const auto path = dir_ / "rates";
  const auto read = [&](std::string_view payload, std::string_view format) {
    ::unlink(path.c_str());
    write_file(path, file_of(call, payload, format));
    return read_cache_file<Rates>(call, path);
  };
  // `null` is a result without a list and `[]` is a list without rows; the two must stay distinct
  // in both formats. A failed read makes `value()` throw, which fails the test.
  EXPECT_EQ(read("null", "JSON").value(), Rates{});
  EXPECT_EQ(read("\xC0", "MessagePack").value(), Rates{});
  EXPECT_EQ(read("[]", "JSON").value(), Rates{std::vector<UniswapV3PoolExchangeRateRowData>{}});
  EXPECT_EQ(read("\x90", "MessagePack").value(), Rates{std::vector<UniswapV3PoolExchangeRateRowData>{}});

  // What the writer makes of NaN and the infinities, it reads back.
  const Rates written{{{at("2024-01-01T00:00:00Z"), 1, std::nan("")},
                       {at("2024-01-01T00:00:12Z"), 2, INFINITY},
                       {at("2024-01-01T00:00:24Z"), 3, 1.5}}};
  ::unlink(path.c_str());
  write_cache_file(call, path, 0, written, CacheFormat::JSON);
  auto back = read_cache_file<Rates>(call, path);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  ASSERT_TRUE(back->has_value());
  // JSON has no spelling for NaN or infinity, so both are stored as null and the infinity comes
  // back as NaN. NaN is unequal to itself, hence the row-by-row checks instead of comparing `back`
  // with `written`.
  EXPECT_TRUE(std::isnan((**back)[0].exchange_rate));
  EXPECT_TRUE(std::isnan((**back)[1].exchange_rate));
  EXPECT_EQ((**back)[2].exchange_rate, 1.5);
}

TEST_F(CacheFile, WrittenFilesHaveTheExactLayout) {
  const auto path = [&](const char* name) { return dir_ / name; };
  write_cache_file(kCall, path("empty.json"), 0, Blocks{}, CacheFormat::JSON);
  write_cache_file(kCall, path("empty.mp"), 0, Blocks{}, CacheFormat::MessagePack);
  write_cache_file(kCall, path("none.json"), 0, OptionalToken{}, CacheFormat::JSON);
  write_cache_file(kCall, path("none.mp"), 0, OptionalToken{}, CacheFormat::MessagePack);
  write_cache_file(kCall, path("one.json"), 0, Blocks{{7, at("2024-01-02T03:04:05.5Z")}}, CacheFormat::JSON);
  write_cache_file(kCall, path("token.mp"), 0, OptionalToken{TokenInfo{{}, std::nullopt, "T", 200, true}},
                   CacheFormat::MessagePack);
  const std::string call(kCall);
  // The digests come from an independent SipHash-1-3 (make_cache_names.py).
  EXPECT_EQ(read_file(path("empty.json")),
            call + "\ncount=0, size=2, digest=sip13:57F9BF6390BB37D9\n__DATA(JSON)__\n[]");
  EXPECT_EQ(read_file(path("empty.mp")),
            call + "\ncount=0, size=1, digest=sip13:C466AA3C912466D3\n__DATA(MessagePack)__\n\x90");
  // From here on the second line comes from cache_entry_statement, so these checks cover layout
  // and payload; the digest is pinned by the two literal ones above.
  EXPECT_EQ(read_file(path("none.json")), call + "\n" + cache_entry_statement(0, "null") + "\n__DATA(JSON)__\nnull");
  EXPECT_EQ(read_file(path("none.mp")),
            call + "\n" + cache_entry_statement(0, "\xC0") + "\n__DATA(MessagePack)__\n\xC0");
  // JSON is indented by two spaces, and a fraction is written with three digits: `.5` becomes
  // `.500`.
  const std::string pretty = "[\n  {\n    \"number\": 7,\n    \"timestamp\": \"2024-01-02T03:04:05.500Z\"\n  }\n]";
  EXPECT_EQ(read_file(path("one.json")),
            call + "\n" + cache_entry_statement(0, pretty) + "\n__DATA(JSON)__\n" + pretty);
  // The missing name is written as nil rather than left out, since fields are told apart by
  // position. 200 is above 127, the largest number MessagePack fits in a single byte, so it takes
  // a `\xCC` prefix before `\xC8`.
  const std::string token = std::string("\x95\xC4\x14") + std::string(20, '\0') + "\xC0\xA1T\xCC\xC8\xC3";
  EXPECT_EQ(read_file(path("token.mp")),
            call + "\n" + cache_entry_statement(0, token) + "\n__DATA(MessagePack)__\n" + token);
  EXPECT_TRUE(captured_events().empty());
  // Only the finished files remain: no temporary is left beside them.
  EXPECT_EQ(dir_.entries(),
            (std::vector<std::string>{"empty.json", "empty.mp", "none.json", "none.mp", "one.json", "token.mp"}));
}

TEST_F(CacheFile, AnExistingFileIsNeverReplaced) {
  const auto path = dir_ / "blocks";
  write_file(path, "damaged");
  ::chmod(path.c_str(), 0444);
  // In the default mode whatever is at the path stays, even a damaged file, and the write gives
  // way silently: no event and no temporary.
  write_cache_file(kCall, path, 0, Blocks{}, CacheFormat::JSON);
  write_cache_file(kCall, path, 0, Blocks{}, CacheFormat::MessagePack);
  EXPECT_EQ(read_file(path), "damaged");
  EXPECT_TRUE(captured_events().empty());
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"blocks"});
}

TEST_F(CacheFile, FailuresAreErrorEventsAndLeaveNothingBehind) {
  write_file(dir_ / "file", "");
  // `file` is a regular file, so no folder can be made beneath it and the open fails whatever the
  // user's rights.
  const auto below_a_file = dir_ / "file/dir/blocks";
  write_cache_file(kCall, below_a_file, 0, Blocks{}, CacheFormat::JSON);
  EXPECT_EQ(captured_events(),
            std::vector<std::string>{"ERROR rezazevuza::cache_logger: Error opening file for " + std::string(kCall) +
                                     " in '" + below_a_file + "': not a directory"});
  // Root may write to a folder regardless of its permission bits, so this case would not fail for
  // it.
  if (::geteuid() != 0) {
    // Restarting drops the event of the previous case, so the next comparison sees a single one.
    start_capture();
    ::chmod(dir_.path().c_str(), 0555);
    // The permissions are restored right after this write, before anything is checked, so that the
    // folder can be written to and cleaned up again.
    write_cache_file(kCall, dir_ / "blocks", 0, Blocks{}, CacheFormat::JSON);
    ::chmod(dir_.path().c_str(), 0755);
    EXPECT_EQ(captured_events(),
              std::vector<std::string>{"ERROR rezazevuza::cache_logger: Error opening file for " + std::string(kCall) +
                                       " in '" + (dir_ / "blocks") + "': permission denied"});
  }
  start_capture();
  // Handing over an encoding error directly reaches this branch without needing a value that
  // cannot be encoded.
  write_cache_bytes(kCall, dir_ / "blocks", 0, std::unexpected(serial::Error("cannot encode")), CacheFormat::JSON);
  EXPECT_EQ(captured_events(),
            std::vector<std::string>{"ERROR rezazevuza::cache_logger: Error serializing data for " +
                                     std::string(kCall) + " in '" + (dir_ / "blocks") + "': cannot encode"});
  EXPECT_EQ(dir_.entries(), std::vector<std::string>{"file"});
}

// A writer killed at any moment leaves either no cache file or a complete one, so a
// later call never trips over half a file that it may not replace.
TEST_F(CacheFile, WriterKilledMidWriteLeavesNoFileOrACompleteOne) {
  Blocks rows;
  // Enough rows for a write to last a measurable time, so that some of the kills can land inside
  // it.
  for (std::uint64_t i = 0; i < 200'000; ++i) rows.push_back({i, at("2024-01-01T00:00:00Z") + std::chrono::seconds(i)});
  const auto started = std::chrono::steady_clock::now();
  // One undisturbed write gives the time scale for the kills below.
  write_cache_file(kCall, dir_ / "timed", 0, rows, CacheFormat::JSON);
  const auto full = std::chrono::steady_clock::now() - started;

  int complete = 0;
  for (int step = 0; step < 8; ++step) {
    const std::string path = dir_ / ("killed-" + std::to_string(step));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must not return into the loop, where it would carry on as a second copy of the
    // test. `_exit` ends it without running the exit handlers inherited from the parent.
    if (child == 0) {
      write_cache_file(kCall, path, 0, rows, CacheFormat::JSON);
      ::_exit(0);
    }
    // Spreads the kills from the start to just past the measured time: step 0 kills at once, step
    // 3 after half of it, step 6 after all of it and step 7 after 7/6.
    std::this_thread::sleep_for(full * step / 6);
    ::kill(child, SIGKILL);
    // Waiting makes sure the writer is gone before its file is examined. A child that had already
    // finished keeps its process id until this wait, so the signal cannot hit another process.
    int status = 0;
    ::waitpid(child, &status, 0);
    // No file is one of the two allowed outcomes; a file that exists must read back with all its
    // rows.
    if (::access(path.c_str(), F_OK) != 0) continue;
    auto back = read_cache_file<Blocks>(kCall, path);
    ASSERT_TRUE(back.has_value()) << "step " << step << ": " << back.error().to_string();
    EXPECT_EQ(back->size(), rows.size());
    ++complete;
  }
  // Interrupted writers leave only their temporaries, which no reader looks at.
  int interrupted = 0;
  for (const auto& name : dir_.entries()) interrupted += name.find(".partial-") != std::string::npos ? 1 : 0;
  // The counts are recorded and not asserted, because where each kill lands depends on the
  // machine's timing.
  RecordProperty("complete_files", complete);
  RecordProperty("interrupted_writes", interrupted);
}

// What an open failure's event names: the short text of the error's category.
TEST(CacheFileErrors, EachCategoryHasItsShortText) {
  // Two codes may share a text, as EACCES and EPERM do, and codes without a category of their own
  // get "uncategorized error". Events of failed writes use these texts.
  const std::pair<int, std::string_view> cases[] = {
      {ENOENT, "entity not found"},
      {EACCES, "permission denied"},
      {EPERM, "permission denied"},
      {ENOTDIR, "not a directory"},
      {EISDIR, "is a directory"},
      {EROFS, "read-only filesystem or storage medium"},
      {ENOSPC, "no storage space"},
      {EDQUOT, "filesystem quota exceeded"},
      {ELOOP, "filesystem loop or indirection limit (e.g. symlink loop)"},
      {ENAMETOOLONG, "invalid filename"},
      {EFBIG, "file too large"},
      {ETXTBSY, "executable file busy"},
      {EBUSY, "resource busy"},
      {ENOMEM, "out of memory"},
      {EINVAL, "invalid input parameter"},
      {EAGAIN, "operation would block"},
      {EMFILE, "uncategorized error"},
      {ENFILE, "uncategorized error"},
      {ENODEV, "uncategorized error"},
      {ENXIO, "uncategorized error"},
      {EOVERFLOW, "uncategorized error"},
  };
  for (const auto& [err, text] : cases) EXPECT_EQ(error_kind_text(err), text) << err;
  // Reading failures use this other form, the system's own wording followed by the error number.
  EXPECT_EQ(os_error_text(ENOENT), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace kvq::market_data
