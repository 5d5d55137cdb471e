// A database server that quotes the connection's password finds it shown as "***" in
// the failure, however it writes it: in every message of the error's chain, in the
// engine's error and in the call log. PostgreSQL asks for it in clear text and quotes
// it in its refusal; a MySQL-protocol server quotes it in the error packet that
// refuses the login. A short password leaves the servers' refusals readable, and a
// PostgreSQL server's notices go to the log, masked, never to the terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq/market_data/engine_access/cached_call.hpp"
#include "kvq/market_data/transport/db_connection.hpp"
#include "kvq/market_data/transport/db_session.hpp"
#include "kvq/market_data/transport/sql_query.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/lying_mysql_server.hpp"
#include "market_data/scratch_dir.hpp"
#include "market_data/stand_in_server.hpp"
#include "market_data/test_servers.hpp"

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
void expect_masked(DbKind kind, const std::function<Shown(const std::string& said)>& refuse, const std::string& refused,
                   const std::string& said_as = "wrong password {} for user \"u\"") {
  for (const std::string& written : kWritten) {
    const Shown failure = refuse(fmt::format(fmt::runtime(said_as), written));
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
  const auto refuse = [](const std::string& said) {
    test::LyingMySqlServer server({}, said);
    return shown_failure({"127.0.0.1", server.port(), "u", kPassword, "d", 5, {}, {}}, DbKind::StarRocks);
  };
  expect_masked(DbKind::StarRocks, refuse, "wrong password *** for user \"u\"");
  // Where the client's host stands, a password is no host name.
  expect_masked(DbKind::StarRocks, refuse, "Access denied for user 'u'@'***'", "Access denied for user 'u'@'{}'");
}

// A short or common password leaves the text around it readable: it is masked as a
// word only, never where it is a word of the server's own refusal or the user's name
// quoted as such; quoted as a value it is masked whatever it is. Each password is
// wrong for the stand-in of each kind, which refuses with `said` (`{}` standing for
// the password); the error, its chain and the call log show `shown`.
struct WordCase {
  std::string password;
  std::string said;
  std::string shown;
};

std::string with_password(std::string text, const std::string& password) {
  for (auto at = text.find("{}"); at != std::string::npos; at = text.find("{}", at + password.size()))
    text.replace(at, 2, password);
  return text;
}

// The failure of user `kvq`'s call with `password` to a stand-in of `kind` that
// refuses the login saying `said`.
Shown refused_by_stand_in(DbKind kind, const std::string& password, const std::string& said) {
  DBConnectionDescriptor d{"127.0.0.1", 0, "kvq", password, "kvq_test", 5, {}, {}};
  std::optional<test::StandInServer> postgres;
  std::optional<test::LyingMySqlServer> mysql;
  if (kind == DbKind::Postgres) {
    postgres.emplace(test::StandInServer::Mode::AskPassword, said);
    d.port = postgres->port();
  } else {
    mysql.emplace(std::chrono::milliseconds{}, said);
    d.port = mysql->port();
  }
  return shown_failure(d, kind);
}

// The error's chain, the engine's error and the call log each show `shown`.
void expect_shown(const Shown& failure, const std::string& shown, const std::string& where) {
  std::string chain;
  for (const std::string& m : failure.chain) chain += m + "\n";
  EXPECT_NE(chain.find(shown), std::string::npos) << where << ":\n" << chain;
  EXPECT_NE(failure.engine.find(shown), std::string::npos) << where << ":\n" << failure.engine;
  EXPECT_NE(failure.log.find(shown), std::string::npos) << where << ":\n" << failure.log;
}

std::string kind_name(DbKind kind) { return kind == DbKind::Postgres ? "PostgreSQL" : "MySQL"; }

void expect_words(DbKind kind, const std::vector<WordCase>& cases) {
  for (const WordCase& c : cases) {
    const std::string said = with_password(c.said, c.password);
    expect_shown(refused_by_stand_in(kind, c.password, said), c.shown,
                 kind_name(kind) + ", password " + c.password + ", said " + said);
  }
}

// The passwords: one letter, one that every English text holds on its own in no word
// here, the word the refusals use, the user's own name, the client's host as a
// MySQL-protocol server names it and the two characters around that host.
const std::vector<std::string> kShortPasswords = {"a", "s", "password", "kvq", "localhost", "'", "@"};

// `refusal` as it is shown for `password`: whole, but for the client's host that a
// MySQL-protocol server names, masked where it holds the password.
std::string shown_refusal(std::string refusal, const std::string& password) {
  const std::string phrase = "'kvq'@'localhost'";
  if (const auto at = refusal.find(phrase);
      at != std::string::npos && std::string_view("localhost").find(password) != std::string_view::npos)
    refusal.replace(at, phrase.size(), "'kvq'@'***'");
  return refusal;
}

std::vector<WordCase> word_cases(const std::string& refusal) {
  std::vector<WordCase> cases;
  for (const std::string& pw : kShortPasswords) {
    // The server's own refusal reads as it was said.
    cases.push_back({pw, refusal, shown_refusal(refusal, pw)});
    // Quoted as a value, in quotes, after '=', in brackets, before a full stop: masked.
    const std::string value_shown =
        pw == "password" ? R"(*** "***" is wrong (***), pw=***.)" : R"(password "***" is wrong (***), pw=***.)";
    cases.push_back({pw, R"(password "{}" is wrong ({}), pw={}.)", value_shown});
    // Beside the user's name quoted as such: the name stays, the value goes.
    cases.push_back({pw, R"(user "kvq" gave "{}")", R"(user "kvq" gave "***")"});
  }
  // Inside another word, or a word whose letters an escape continues, it stays; an
  // escape standing for another character delimits it.
  // (A backslash shows doubled.)
  cases.push_back({"a", R"(abc a1 1a _a_ %61a \u0061a)", R"(abc a1 1a _***_ %61a \\u0061a)"});
  cases.push_back({"s", R"(s%20\ns \u0020s)", R"(***%20\\n*** \\u0020***)"});
  return cases;
}

TEST(EchoedPassword, AShortPasswordLeavesAPostgresRefusalReadableAndIsMaskedAsAValue) {
  expect_words(DbKind::Postgres, word_cases(R"(password authentication failed for user "kvq")"));
}

TEST(EchoedPassword, AShortPasswordLeavesAMySqlRefusalReadableAndIsMaskedAsAValue) {
  expect_words(DbKind::StarRocks, word_cases("Access denied for user 'kvq'@'localhost' (using password: YES)"));
}

// The real servers refuse a wrong password of each kind in words that stay readable,
// whole but for the client's host where it holds the password (`localhost`, `a`, `s`).
TEST(EchoedPassword, TheServersOwnRefusalsOfAShortPasswordStayReadable) {
  KVQ_REQUIRE_SERVERS();
  for (const DbKind kind : {DbKind::Postgres, DbKind::StarRocks}) {
    for (const std::string& pw : kShortPasswords) {
      DBConnectionDescriptor d = *test::server(kind);
      d.password = pw;
      const Shown failure = shown_failure(d, kind);
      const std::string refusal =
          kind == DbKind::Postgres
              ? "password authentication failed for user \"" + d.user + "\""
              : shown_refusal("Access denied for user 'kvq'@'localhost' (using password: YES)", pw);
      for (std::string text : {failure.engine, failure.log}) {
        const auto at = text.find(refusal);
        ASSERT_NE(at, std::string::npos) << "password " << pw << ":\n" << text;
        text.erase(at, refusal.size());
        EXPECT_EQ(text.find("***"), std::string::npos) << "password " << pw << ", elsewhere:\n" << text;
      }
    }
  }
}

// A server that names the password as the client's host, alone, within a longer host
// or beside the real client host, in any of the forms it may write the password, has
// the whole host part masked.
struct HostCase {
  std::string said, shown;
};

const std::vector<HostCase> kHostCases = {
    {"Access denied for user 'kvq'@'{}' (using password: YES)",
     "Access denied for user 'kvq'@'***' (using password: YES)"},
    {"Access denied for user 'kvq'@'x{}' (using password: YES)",
     "Access denied for user 'kvq'@'***' (using password: YES)"},
    {"Access denied for user 'kvq'@'{}.example' (using password: YES)",
     "Access denied for user 'kvq'@'***' (using password: YES)"},
    {"Access denied for user 'kvq'@'localhost' (using password: YES), last from 'kvq'@'{}'",
     "Access denied for user 'kvq'@'localhost' (using password: YES), last from 'kvq'@'***'"},
};

// Passwords of the characters a host's name or address has.
const std::vector<std::string> kHostLikePasswords = {"S3cretPw", "10.0.0.7", "Pw-2_x:9"};

// `password` as sent, percent-encoded and JSON-escaped, each byte escaped.
std::vector<std::string> written_forms(const std::string& password) {
  std::string percent, json;
  for (const char c : password) {
    percent += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    json += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
  }
  return {password, percent, json};
}

TEST(EchoedPassword, AHostPartThatHoldsThePasswordIsMaskedWhole) {
  for (const DbKind kind : {DbKind::Postgres, DbKind::StarRocks})
    for (const std::string& pw : kHostLikePasswords)
      for (const std::string& written : written_forms(pw))
        for (const HostCase& c : kHostCases) {
          const std::string said = with_password(c.said, written);
          const Shown failure = refused_by_stand_in(kind, pw, said);
          const std::string where = kind_name(kind) + ", password " + pw + ", said " + said;
          expect_shown(failure, c.shown, where);
          for (const std::string& text : failure.chain)
            EXPECT_EQ(text.find(pw), std::string::npos) << where << ":\n" << text;
          EXPECT_EQ(failure.engine.find(pw), std::string::npos) << where << ":\n" << failure.engine;
          EXPECT_EQ(failure.log.find(pw), std::string::npos) << where << ":\n" << failure.log;
        }
}

// A port on 127.0.0.1 that nothing listens on now.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof at;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
                     ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0;
  ::close(fd);
  return bound ? ntohs(at.sin_port) : 0;
}

// Passwords that are words of the clients' own frame around a server's message: its
// words, the port, the full stop between the digits of the address libpq names for
// host `localhost`.
std::vector<std::string> frame_passwords(std::uint16_t port) { return {"failed", "FATAL", std::to_string(port), "."}; }

// The frame libpq writes around a refusal from 127.0.0.1 for host `localhost` (the
// address it was given to try).
std::string pg_frame(std::uint16_t port) {
  return fmt::format("connection to server at \"127.0.0.1\", port {} failed: FATAL:  ", port);
}

// A mask never spells the password: the clients' frames stay whole whatever it is,
// against the real servers, which refuse it in their own words, and against stand-ins
// that quote it as a value, where it shows `***`.
TEST(EchoedPassword, AMaskNeverChangesTheClientsFrameAroundTheServersWords) {
  KVQ_REQUIRE_SERVERS();
  for (const DbKind kind : {DbKind::Postgres, DbKind::StarRocks}) {
    const std::string label = kind == DbKind::Postgres ? "PostgreSQL" : "MySQL";
    DBConnectionDescriptor real = *test::server(kind);
    real.host = "localhost";
    for (const std::string& pw : frame_passwords(real.port)) {
      real.password = pw;
      const Shown failure = shown_failure(real, kind);
      const std::vector<std::string> whole =
          kind == DbKind::Postgres
              ? std::vector<std::string>{pg_frame(real.port) + "password authentication failed for user \"kvq\""}
              : std::vector<std::string>{"Access denied for user 'kvq'@'", "(using password: YES)"};
      for (const std::string& text : {failure.engine, failure.log})
        for (const std::string& part : whole) {
          EXPECT_NE(text.find(part), std::string::npos) << label << ", password " << pw << ":\n" << text;
          EXPECT_EQ(text.find("***"), std::string::npos) << label << ", password " << pw << ":\n" << text;
        }
    }
    const std::uint16_t port = kind == DbKind::Postgres ? free_port() : 0;
    for (const std::string& pw : frame_passwords(port)) {
      if (kind == DbKind::StarRocks && pw == "0") continue;  // its stand-in's port is known only once it listens
      const std::string said = fmt::format("wrong password \"{}\" for user \"kvq\"", pw);
      std::optional<test::StandInServer> postgres;
      std::optional<test::LyingMySqlServer> mysql;
      DBConnectionDescriptor d{"localhost", port, "kvq", pw, "kvq_test", 5, {}, {}};
      if (kind == DbKind::Postgres) {
        postgres.emplace(test::StandInServer::Mode::AskPassword, said, 0, std::chrono::seconds(60),
                         test::ListenAt{"127.0.0.1", port});
        ASSERT_NE(postgres->port(), 0) << "no stand-in at port " << port;
      } else {
        mysql.emplace(std::chrono::milliseconds{}, said);
        d.port = mysql->port();
      }
      const Shown failure = shown_failure(d, kind);
      const std::string shown =
          (kind == DbKind::Postgres ? pg_frame(port) : std::string()) + "wrong password \"***\" for user \"kvq\"";
      for (const std::string& text : {failure.engine, failure.log})
        EXPECT_NE(text.find(shown), std::string::npos) << label << ", password " << pw << ":\n" << text;
    }
  }
}

// What the process writes on its descriptor 2 while `run` runs.
std::string stderr_of(const std::function<void()>& run) {
  testing::ScratchDir dir;
  const std::string path = dir / "stderr";
  std::fflush(stderr);
  const int saved = ::dup(STDERR_FILENO);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(file, 0);
  ::dup2(file, STDERR_FILENO);
  ::close(file);
  run();
  std::fflush(stderr);
  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  return testing::read_file(path);
}

// A server's notices (NOTICE, WARNING, INFO), sent on a connection the library opened,
// reach the log at their levels, escaped and the password masked, and nothing reaches
// the terminal: libpq's own receiver would print them there as they came.
TEST(EchoedPassword, APostgresServersNoticesGoToTheLogEscapedAndMasked) {
  KVQ_REQUIRE_SERVERS();
  const DBConnectionDescriptor d = *test::server(DbKind::Postgres);
  testing::start_capture();
  const std::string said = fmt::format(
      "DO $$ BEGIN RAISE NOTICE 'noticed % then %', '{0}', chr(27) || '[2J'; "
      "RAISE WARNING 'warned %', '{0}' || chr(10) || 'INFO forged line'; RAISE INFO 'informed (%)', '{0}'; END $$",
      d.password);
  const std::string errors = stderr_of([&] {
    const auto c = connect_database(d, DbKind::Postgres);
    ASSERT_TRUE(c) << c.error().to_string();
    const auto rows = fetch_sql_rows(*c, SqlText{"", said});
    ASSERT_TRUE(rows) << rows.error().to_string();
  });
  EXPECT_EQ(errors, "");
  const std::string server = service_text(db_service(DbKind::Postgres, d));
  EXPECT_EQ(testing::captured_events(),
            (std::vector<std::string>{
                "INFO tessarul_io::postgres: " + server + ": NOTICE:  noticed *** then \\u{1b}[2J",
                "WARN tessarul_io::postgres: " + server + ": WARNING:  warned ***\\nINFO forged line",
                "INFO tessarul_io::postgres: " + server + ": INFO:  informed (***)",
            }));
}

}  // namespace echoed_password
}  // namespace
}  // namespace kvq::market_data
