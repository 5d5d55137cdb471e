// A cache entry proves itself: its stated size and digest hold for its payload, it is
// a regular file of a size an entry can have, and writers killed mid-write leave
// nothing that lasts.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/cache/cached_queries.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/memory_capped_child.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/text_values.hpp"

namespace kvq::market_data {
namespace {

using testing::read_file;
using testing::write_file;
using Tokens = std::vector<TokenInfo>;

constexpr std::string_view kTokensCall = "all_token_info(blockchain = Ethereum)";

const Tokens& recorded_tokens() {
  static const Tokens rows{{{}, std::string("USD Coin"), "USDC", 6, true}, {{}, std::nullopt, "WETH", 18, false}};
  return rows;
}

TEST(CacheEntry, EverySingleBitChangeOfThePayloadIsRefused) {
  for (const CacheFormat format : {CacheFormat::JSON, CacheFormat::MessagePack}) {
    const std::string payload = *encode_cache_payload(recorded_tokens(), format);
    const std::string head = std::string(kTokensCall) + "\n" + cache_entry_statement(0, payload) + "\n__DATA(" +
                             std::string(to_string(format)) + ")__\n";
    auto good = parse_cache_header(kTokensCall, head + payload);
    ASSERT_TRUE(good);
    EXPECT_FALSE(check_cache_entry(*good, "p"));
    for (std::size_t byte = 0; byte < payload.size(); ++byte) {
      for (int bit = 0; bit < 8; ++bit) {
        std::string changed = payload;
        changed[byte] = static_cast<char>(changed[byte] ^ (1 << bit));
        auto file = parse_cache_header(kTokensCall, head + changed);
        ASSERT_TRUE(file);
        const auto refused = check_cache_entry(*file, "p");
        ASSERT_TRUE(refused) << to_string(format) << " byte " << byte << " bit " << bit;
        EXPECT_EQ(refused->to_string(), "corrupt cache entry 'p': its payload does not match its digest");
      }
    }
  }
}

TEST(CacheEntry, TheStatedSizeHoldsAndEntriesWithoutADigestStillRead) {
  testing::ScratchDir dir;
  const std::string path = dir / "entry";
  const std::string payload = *encode_cache_payload(recorded_tokens(), CacheFormat::JSON);
  const auto read = [&](std::string_view line2, std::string_view bytes) {
    ::unlink(path.c_str());
    write_file(path, std::string(kTokensCall) + "\n" + std::string(line2) + "\n__DATA(JSON)__\n" + std::string(bytes));
    auto got = read_cache_entry<Tokens>(kTokensCall, path);
    return got ? std::string("read") : got.error().error.to_string() + (got.error().corrupt ? " [corrupt]" : "");
  };
  const std::string size = "count=0, size=" + std::to_string(payload.size());
  EXPECT_EQ(read(size, payload), "read");
  EXPECT_EQ(read("whatever the second line says", payload), "read");
  EXPECT_EQ(read(size, payload.substr(0, payload.size() - 1)),
            "corrupt cache entry '" + path + "': it states " + std::to_string(payload.size()) +
                " payload bytes and holds " + std::to_string(payload.size() - 1) + " [corrupt]");
  EXPECT_EQ(read(size, payload + "\n"), "corrupt cache entry '" + path + "': it states " +
                                            std::to_string(payload.size()) + " payload bytes and holds " +
                                            std::to_string(payload.size() + 1) + " [corrupt]");
  EXPECT_EQ(read(size + ", digest=0", payload),
            "corrupt cache entry '" + path + "': its digest is not in the written form [corrupt]");
  // A payload that fails to decode with a good digest is a miss, not a corrupt entry.
  EXPECT_EQ(read(cache_entry_statement(0, "[1]"), "[1]"),
            "invalid type: integer `1`, expected struct TokenInfo at line 1 column 2: file '" + path + "'");
}

TEST(CacheEntry, SpecialFilesAreRefusedWithoutWaiting) {
  testing::ScratchDir dir;
  const std::string fifo = dir / "fifo", zero = dir / "zero", folder = dir / "folder";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, zero}) {
    auto got = read_cache_file<Tokens>(kTokensCall, path);
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error().to_string(),
              "Error reading cache file '" + path + "': not a regular file " + std::string(kTokensCall));
  }
  auto got = read_cache_file<Tokens>(kTokensCall, folder);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().to_string(), "Is a directory (os error 21): file '" + folder + "'");

  // A file larger than any entry is refused before it is read (a sparse one here).
  const std::string huge = dir / "huge";
  write_file(huge, "");
  ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(kLargestCacheEntry + 1)), 0);
  auto too_large = read_cache_file<Tokens>(kTokensCall, huge);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().to_string(), "Error reading cache file '" + huge +
                                               "': larger than the largest cache entry (4294967296 bytes) " +
                                               std::string(kTokensCall));
}

// A sparse file of 1 GiB behind a header stating `stated` payload bytes, read where
// memory is capped 64 MiB above what the process maps: the read's outcome, or how the
// reading process died.
std::string read_sparse_gibibyte_entry(const std::string& path, std::uint64_t stated) {
  const std::string head =
      std::string(kTokensCall) + "\ncount=0, size=" + std::to_string(stated) + "\n__DATA(JSON)__\n";
  write_file(path, head);
  EXPECT_EQ(::truncate(path.c_str(), off_t{1} << 30), 0);
  return test::run_with_memory_cap(64u << 20, [&] {
    auto got = read_cache_entry<Tokens>(kTokensCall, path);
    return got ? std::string("read") : got.error().error.to_string() + (got.error().corrupt ? " [corrupt]" : "");
  });
}

TEST(CacheEntry, AFileOfAnotherSizeThanItsHeaderStatesIsRefusedBeforeItsPayloadIsRead) {
  if (!test::kAddressSpaceCaps) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  testing::ScratchDir dir;
  const std::string path = dir / "entry";
  const std::uint64_t header = kTokensCall.size() + std::string_view("\ncount=0, size=2\n__DATA(JSON)__\n").size();
  EXPECT_EQ(read_sparse_gibibyte_entry(path, 2), "corrupt cache entry '" + path +
                                                     "': it states 2 payload bytes and holds " +
                                                     std::to_string((std::uint64_t{1} << 30) - header) + " [corrupt]");
}

TEST(CacheEntry, RunningOutOfMemoryWhileReadingIsAnErrorNamingTheEntry) {
  if (!test::kAddressSpaceCaps) GTEST_SKIP() << "the address space cannot be capped under AddressSanitizer";
  testing::ScratchDir dir;
  const std::string path = dir / "entry";
  // The header's own length, with the ten digits the stated size takes.
  const std::uint64_t header =
      kTokensCall.size() + std::string_view("\ncount=0, size=1234567890\n__DATA(JSON)__\n").size();
  EXPECT_EQ(
      read_sparse_gibibyte_entry(path, (std::uint64_t{1} << 30) - header),
      "Error reading cache file '" + path + "': Cannot allocate memory (os error 12) " + std::string(kTokensCall));
}

// A process id that no process can have: above the system's largest (a real writer's
// id would be reused too soon on a busy machine for the test to rely on its absence).
pid_t gone_pid(int k) {
  long max = 4194304;
  std::ifstream("/proc/sys/kernel/pid_max") >> max;
  return static_cast<pid_t>(max + 1 + k);
}

TEST(CacheEntry, TemporariesOfKilledWritersAreRemovedByTheNextWriter) {
  testing::start_capture();
  testing::ScratchDir dir;
  const std::string path = dir / "entry";
  const std::string dead = path + ".partial-" + std::to_string(gone_pid(0)) + "-0-00000000";
  const std::string alive = path + ".partial-" + std::to_string(::getpid()) + "-0-00000000";
  const std::string locked = path + ".partial-" + std::to_string(gone_pid(1)) + "-1-00000000";
  const std::string other = dir / "other.partial-" + std::to_string(gone_pid(2)) + "-0-00000000";
  for (const std::string& p : {dead, alive, locked, other}) write_file(p, "half an entry");
  const int held = ::open(locked.c_str(), O_RDONLY);  // its writer still holds it (another namespace)
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  write_cache_file(kTokensCall, path, 0, recorded_tokens(), CacheFormat::MessagePack);
  ::close(held);
  // The listing is sorted by name, and the process id decides where this test's own
  // temporary falls.
  std::vector<std::string> kept{"entry", alive.substr(dir.path().size() + 1), locked.substr(dir.path().size() + 1),
                                other.substr(dir.path().size() + 1)};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.entries(), kept);
  EXPECT_EQ(read_cache_file<Tokens>(kTokensCall, path), recorded_tokens());
  EXPECT_TRUE(testing::captured_events().empty());
}

TEST(CacheEntry, ReplacingWritesTakeThePlaceOfAnyEntry) {
  testing::ScratchDir dir;
  const std::string path = dir / "entry";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  write_cache_file(kTokensCall, path, 0, recorded_tokens(), CacheFormat::JSON);  // the first entry stays
  struct stat info{};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  write_cache_file(kTokensCall, path, 0, recorded_tokens(), CacheFormat::JSON, CacheWriteMode::Replace);
  EXPECT_EQ(read_cache_file<Tokens>(kTokensCall, path), recorded_tokens());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"entry"});
}

}  // namespace
}  // namespace kvq::market_data
