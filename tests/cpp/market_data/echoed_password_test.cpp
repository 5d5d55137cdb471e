// A database server that quotes the connection's password finds it shown as "***" in
// the failure, however it writes it: in every message of the error's chain, in the
// engine's error and in the call log. PostgreSQL asks for it in clear text and quotes
// it in its refusal; a MySQL-protocol server quotes it in the error packet that
// refuses the login.
#include <gtest/gtest.h>

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/lying_mysql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/stand_in_server.hpp"

namespace kvq::market_data {
namespace {
// Named apart: the suite's sources are compiled in unity batches.
namespace echoed_password {

const std::string kPassword = "p@ss:w/rd%";

// How a server may write it: as sent, percent-encoded as a connection URL holds it,
// JSON-escaped.
const std::vector<std::string> kWritten = {kPassword, "p%40ss%3Aw%2Frd%25", R"(p@ss:w\/rd%)"};

// What would show it in any of these forms, or the start a cut would leave.
const std::vector<std::string> kForbidden = {"p@ss", "p%40ss", "w/rd", R"(w\/rd)", "rd%"};

// A failed statement on `d` as each text shows it.
struct Shown {
  std::vector<std::string> chain;  // the error's messages, outermost first
  std::string engine;              // the engine's error
  std::string log;                 // the call log
};

Shown shown_failure(const DBConnectionDescriptor& d, DbKind kind) {
  testing::ScratchDir dir;
  TessarulConfig config{{}, DirectConnectionDescriptor{}};
  config.settings.log_file = dir / "calls.log";
  Shown out;
  const auto result = cached_call<cached::TokenInfoResult>(
      config, cached::kTokenInfo, cached::token_info(Blockchain::Ethereum, std::string("WETH")),
      [&](const ConnectionDescriptor&) -> std::expected<cached::TokenInfoResult, ErrorChain> {
        auto c = connect_database(d, kind);
        auto rows = c ? fetch_sql_rows(*c, SqlText{"", "SELECT 1"}) : std::unexpected(c.error());
        if (rows) return std::nullopt;
        out.chain = rows.error().messages();
        return std::unexpected(std::move(rows.error()));
      });
  EXPECT_FALSE(result) << "the stand-in refuses every login";
  if (!result) out.engine = result.error().to_string();
  out.log = testing::read_file(dir / "calls.log");
  return out;
}

// The refusal `said` of each stand-in, the password written as `written`, is shown
// `refused` with the password masked; no form of the password shows anywhere.
void expect_masked(DbKind kind, const std::function<Shown(const std::string& said)>& refuse,
                   const std::string& refused) {
  for (const std::string& written : kWritten) {
    const Shown failure = refuse("wrong password " + written + " for user \"u\"");
    ASSERT_FALSE(failure.chain.empty()) << written;
    std::vector<std::string> texts = failure.chain;
    texts.push_back(failure.engine);
    texts.push_back(failure.log);
    EXPECT_NE(failure.engine.find(refused), std::string::npos) << failure.engine;
    EXPECT_NE(failure.log.find(refused), std::string::npos) << failure.log;
    for (const std::string& text : texts)
      for (const std::string& start : kForbidden)
        EXPECT_EQ(text.find(start), std::string::npos) << (kind == DbKind::Postgres ? "PostgreSQL" : "MySQL")
                                                       << ", written " << written << ", shows " << start << ":\n"
                                                       << text;
  }
}

TEST(EchoedPassword, APostgresServerThatAskedForItInClearTextQuotesItMasked) {
  expect_masked(
      DbKind::Postgres,
      [](const std::string& said) {
        test::StandInServer server(test::StandInServer::Mode::AskPassword, said);
        return shown_failure({"127.0.0.1", server.port(), "u", kPassword, "d", 5, {}, {}}, DbKind::Postgres);
      },
      "FATAL:  wrong password *** for user \"u\"");
}

TEST(EchoedPassword, AMySqlProtocolServerQuotesItMaskedInItsRefusal) {
  expect_masked(
      DbKind::StarRocks,
      [](const std::string& said) {
        test::LyingMySqlServer server({}, said);
        return shown_failure({"127.0.0.1", server.port(), "u", kPassword, "d", 5, {}, {}}, DbKind::StarRocks);
      },
      "wrong password *** for user \"u\"");
}

}  // namespace echoed_password
}  // namespace
}  // namespace kvq::market_data
