// The hosts file is read as the system's resolver reads it (a name it would not take
// from the file goes to the name server, and takes a look-up slot there), and read
// again only once it has changed.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "base/forked_child.hpp"
#include "kvq/market_data/transport/hosts_file.hpp"
#include "market_data/captured_log.hpp"
#include "scratch_dir.hpp"

namespace kvq::market_data {
namespace {

struct ListedCase {
  std::string_view name;
  bool listed;
  std::string_view why;
};

// Lines the resolver skips in part or whole beside lines it reads, and whether each
// name is listed, as glibc's own look-up answers them.
TEST(HostsFile, ANameIsListedOnlyWhereTheResolverWouldReadIt) {
  const testing::ScratchDir dir;
  using namespace std::string_view_literals;
  constexpr std::string_view kLines =
      "127.0.0.5 before.nul\0after.nul also.after\n"
      "fe80::1%lo scoped.test\n"
      "999.1.1.1 out-of-range.test\n"
      "1.2.3 short.test\n"
      "0x7f.0.0.1 hex.test\n"
      "127.0.0.012 leading-zero.test\n"
      "10.0.0.0/8 prefix.test\n"
      "::ffff:127.0.0.7 mapped.test\n"
      "127.0.0.8\tTab.test  UPPER.TEST # commented.test\n"
      "  127.0.0.9 indented.test\n"
      "::1 six.test\n"sv;
  std::ofstream(dir.path() + "/hosts", std::ios::binary) << kLines;
  const ListedCase cases[] = {
      {"before.nul", true, "a line is read up to a NUL byte"},
      {"after.nul", false, "past a NUL byte"},
      {"also.after", false, "past a NUL byte"},
      {"scoped.test", false, "an address with a scope"},
      {"out-of-range.test", false, "an IPv4 address out of range"},
      {"short.test", false, "an IPv4 address short of four parts"},
      {"hex.test", false, "an IPv4 address in hexadecimal"},
      {"leading-zero.test", false, "an IPv4 address with a leading zero"},
      {"prefix.test", false, "a network, not an address"},
      {"mapped.test", true, "an IPv4-mapped IPv6 address"},
      {"tab.test", true, "names apart by tabs and spaces, any case"},
      {"upper.test", true, "names apart by tabs and spaces, any case"},
      {"commented.test", false, "a comment"},
      {"indented.test", true, "an indented line"},
      {"six.test", true, "an IPv6 address"},
  };
  for (const ListedCase& c : cases)
    EXPECT_EQ(hosts_file_lists(c.name, dir.path() + "/hosts"), c.listed) << c.name << ": " << c.why;
}

// A hosts file that is not a regular file (a named pipe no one writes to, a directory)
// lists nothing, is never waited on, and is named in a warning once for each of its
// versions.
TEST(HostsFile, AFileThatIsNotARegularFileIsPassedOverWithAWarning) {
  const testing::ScratchDir dir;
  const std::string pipe = dir.path() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string out = kvq::test::run_in_forked_child([&] {
    testing::start_capture();
    std::string report;
    for (const std::string& path : {pipe, pipe, dir.path()})
      report += fmt::format("{} ", hosts_file_lists("db.test", path) ? "listed" : "not listed");
    for (const std::string& event : testing::captured_events()) report += "\n" + event;
    return report;
  });
  const auto warning = [](const std::string& path) {
    return fmt::format(
        "\nWARN tessarul_io::hosts_file: the hosts file \"{}\" is not a regular file: its names are passed over", path);
  };
  EXPECT_EQ(out, "not listed not listed not listed " + warning(pipe) + warning(dir.path()));
}

// A file written anew, or replaced by another of the same size, is read again.
TEST(HostsFile, AChangedFileIsReadAgain) {
  const testing::ScratchDir dir;
  const std::string path = dir.path() + "/hosts";
  std::ofstream(path) << "127.0.0.1 one.test\n";
  EXPECT_TRUE(hosts_file_lists("one.test", path));
  std::ofstream(path) << "127.0.0.1 one.test two.test\n";
  EXPECT_TRUE(hosts_file_lists("two.test", path)) << "written anew";
  std::ofstream(dir.path() + "/next") << "127.0.0.1 one.test six.test\n";
  std::filesystem::rename(dir.path() + "/next", path);
  EXPECT_TRUE(hosts_file_lists("six.test", path)) << "replaced";
  EXPECT_FALSE(hosts_file_lists("two.test", path)) << "replaced";
}

// The bytes the process has read so far; none where the system keeps no count of them
// (a kernel without task I/O accounting, a sandbox that hides /proc/self/io).
std::optional<std::uint64_t> bytes_read() {
  std::ifstream io("/proc/self/io");
  for (std::string key; io >> key;) {
    std::uint64_t value = 0;
    io >> value;
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

constexpr std::string_view kUncounted = "the bytes read are not counted here: ";

// A look-up in an unchanged file does not read it again: in a child of one thread,
// the second look-up in a file of 100,000 lines reads a small part of its size. The
// first look-up's read must show in the count, or a count that never moves would pass.
TEST(HostsFile, AnUnchangedFileIsNotReadAgain) {
  const testing::ScratchDir dir;
  const std::string path = dir.path() + "/hosts";
  {
    std::ofstream file(path);
    for (int line = 0; line < 100'000; ++line)
      file << "10.1." << line / 256 % 256 << '.' << line % 256 << " host" << line << ".test\n";
  }
  const auto size = std::filesystem::file_size(path);
  const std::string out = kvq::test::run_in_forked_child([&] {
    const std::optional<std::uint64_t> start = bytes_read();
    if (!start) return std::string(kUncounted) + "/proc/self/io gives no rchar";
    if (!hosts_file_lists("host99999.test", path)) return std::string("not listed");
    const std::uint64_t before = bytes_read().value_or(0);
    if (before - *start < size)
      return std::string(kUncounted) + "/proc/self/io counted " + std::to_string(before - *start) +
             " bytes for a first read of " + std::to_string(size);
    if (!hosts_file_lists("host5.test", path)) return std::string("not listed again");
    const std::uint64_t read = bytes_read().value_or(0) - before;
    return read < size / 10 ? std::string("not read again") : "read " + std::to_string(read) + " bytes again";
  });
  if (out.starts_with(kUncounted)) GTEST_SKIP() << out;
  EXPECT_EQ(out, "not read again");
}

}  // namespace
}  // namespace kvq::market_data
