// A server's long text (a notice or an error of 100 MB) is cut before it reaches an
// error or the log, masked first, and the library keeps no whole copy of it: the
// peak of the process's memory stays within what libpq alone takes for the same
// statements, and a little more.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <array>
#include <expected>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/forked_child.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/db_session.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "kvq/serial/message_excerpt.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/test_servers.hpp"

namespace kvq::market_data {
namespace {

constexpr std::size_t kLong = 100'000'000;

// The process's peak resident memory, in MiB, since it was last reset.
long peak_mib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// The growth of the process's peak memory, in MiB, while `run` runs.
long peak_growth(const std::function<void()>& run) {
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak from here on
  const long before = peak_mib();
  run();
  return peak_mib() - before;
}

// What a text shows of the long one: its length, whether it starts with `start`, and
// its end after the last '…'.
std::string shape(std::string_view text, std::string_view start) {
  const auto cut = text.rfind("\u2026");
  const bool within = text.size() <= serial::kServerMessageLimit + 200;
  return fmt::format("{}, {}; {}", within ? "within the cut" : fmt::format("{} bytes", text.size()),
                     text.starts_with(start) ? "starts whole" : fmt::format("starts {}", text.substr(0, 120)),
                     cut == std::string_view::npos ? "not cut" : text.substr(cut));
}

TEST(LongServerTexts, ANoticeAndAnErrorOf100MBAreCutAndNeverCopiedWhole) {
  KVQ_REQUIRE_SERVERS();
  const DBConnectionDescriptor d = *test::server(DbKind::Postgres);
  const std::string notice =
      fmt::format("DO $$ BEGIN RAISE NOTICE '% %', '{}', repeat('n', {}); END $$", d.password, kLong);
  const std::string error = fmt::format("SELECT repeat('e', {})::int", kLong);
  const std::string out = kvq::test::run_in_forked_child([&] {
    // What libpq alone takes for them, its notices dropped.
    const std::string info = fmt::format("host={} port={} user={} dbname={}", d.host, d.port, d.user, d.database);
    const std::unique_ptr<PGconn, decltype(&PQfinish)> raw(
        PQconnectdbParams(std::array<const char*, 3>{"dbname", "password", nullptr}.data(),
                          std::array<const char*, 3>{info.c_str(), d.password.c_str(), nullptr}.data(), 1),
        &PQfinish);
    if (PQstatus(raw.get()) != CONNECTION_OK) return std::string("no raw connection: ") + PQerrorMessage(raw.get());
    PQsetNoticeReceiver(raw.get(), [](void*, const PGresult*) {}, nullptr);
    const long libpq_alone = peak_growth([&] {
      PQclear(PQexec(raw.get(), notice.c_str()));
      PQclear(PQexec(raw.get(), error.c_str()));
    });
    testing::start_capture();
    const auto c = connect_database(d, DbKind::Postgres);
    if (!c) return c.error().to_string();
    std::optional<std::expected<std::vector<DbRow>, ErrorChain>> noticed, failed;
    const long grown = peak_growth([&] {
      noticed = fetch_sql_rows(*c, SqlText{"", notice});
      failed = fetch_sql_rows(*c, SqlText{"", error});
    });
    const std::vector<std::string> events = testing::captured_events();
    const std::string server = service_text(db_service(DbKind::Postgres, d));
    std::string report;
    report += fmt::format("notice: {}; {}\n", *noticed ? "rows" : noticed->error().to_string(),
                          events.size() == 1
                              ? shape(events[0], "INFO tessarul_io::postgres: " + server + ": NOTICE:  *** nnn")
                              : fmt::format("{} events", events.size()));
    report += fmt::format("error: {}\n", *failed ? std::string("rows")
                                                 : shape(failed->error().to_string(),
                                                         "ERROR:  invalid input syntax for type integer: \"eee"));
    // A whole copy of either text would take 95 MiB more.
    report += grown < libpq_alone + 48 ? "memory bounded"
                                       : fmt::format("memory grew by {} MiB, libpq alone {} MiB", grown, libpq_alone);
    return report;
  });
  // "NOTICE:  {password} {n…}" and "ERROR:  invalid input syntax for type integer: "{e…}"".
  EXPECT_EQ(out, fmt::format("notice: rows; within the cut, starts whole; \u2026 (truncated; was {} bytes long)\n"
                             "error: within the cut, starts whole; \u2026 (truncated; was {} bytes long)\n"
                             "memory bounded",
                             kLong + 10 + d.password.size(), kLong + 49));
}

}  // namespace
}  // namespace kvq::market_data
