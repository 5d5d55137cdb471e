#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kvq/market_data/transport/connection_descriptor.hpp"

namespace kvq::market_data {
namespace {

std::string load_error(std::string_view toml) {
  auto d = parse_connection_descriptor(toml);
  return d ? std::string("loaded") : d.error().to_string();
}

const char* const kDatabase = R"(host = "db.local"
port = 5432
user = "reader"
password = "p@ss:w/rd"
database = "eth"
)";

TEST(ConnectionDescriptor, RefusesMalformedFilesWithTheFirstProblem) {
  const std::string db = kDatabase;
  struct Case {
    std::string toml, error;
  } cases[] = {
      {"", "expected table with exactly 1 entry, found empty table"},
      {"[graphql]\nurl = \"x\"\n", "unknown variant `graphql`, expected `proxy` or `connection`"},
      {"[proxy]\nurl = \"x\"\ntimeout = 3\n",
       "unknown field `timeout`, expected one of `url`, `api-key`, `connect-timeout`, `stall-timeout`, "
       "`max-answer-bytes`, `call-timeout`"},
      {"[proxy]\napi-key = \"k\"\n", "missing field `url`"},
      {"proxy = [\"http://x\"]\n", "invalid length 1, expected struct EndpointDescriptor with 2 elements"},
      {"[connection.postgres]\nhost = \"h\"\nport = 1\nuser = \"u\"\npassword = \"p\"\n", "missing field `database`"},
      {"[connection.postgres]\n" + db + "port2 = 1\n",
       "unknown field `port2`, expected one of `host`, `port`, `user`, `password`, `database`, `acquire-timeout`, "
       "`idle-timeout`, `max-connections`, `connect-timeout`, `read-timeout`, `write-timeout`, `statement-timeout`, "
       "`call-timeout`"},
      {"[connection.starrocks]\nport = 65536\n", "invalid value: integer `65536`, expected u16"},
      {"[connection.starrocks]\nport = \"5432\"\n", "invalid type: string \"***\", expected u16"},
      {"[connection.starrocks]\n" + db + "max-connections = 4294967296\n",
       "invalid value: integer `4294967296`, expected u32"},
      {"[connection.starrocks]\n" + db + "idle-timeout = -1\n", "invalid value: integer `-1`, expected u32"},
      {"[connection]\npostgres = [\"h\", 1]\n",
       "invalid length 2, expected struct DBConnectionDescriptor with 8 elements"},
      {"[proxy]\nurl = \"x\"\nurl = \"y\"\n",
       "TOML parse error at line 3, column 7: Error while parsing key-value pair: cannot redefine existing string "
       "'url'"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.toml), c.error) << c.toml;
}

TEST(ConnectionDescriptor, ReadsRecordsInFileOrder) {
  // The first root entry written wins, although toml++ sorts keys ("connection" < "proxy").
  auto first = parse_connection_descriptor("[proxy]\nurl = \"https://q\"\n[connection]\n");
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<EndpointDescriptor>(*first).url, "https://q");
  EXPECT_FALSE(std::get<EndpointDescriptor>(*first).api_key);

  auto two = parse_connection_descriptor("proxy = [\"https://q\", \"key\"]\n");
  ASSERT_TRUE(two);
  EXPECT_EQ(std::get<EndpointDescriptor>(*two).api_key, "key");

  auto ok = parse_connection_descriptor("[connection]\nextra = 1\n[connection.starrocks]\n" + std::string(kDatabase) +
                                        "max-connections = 4294967295\n");
  ASSERT_TRUE(ok) << ok.error().to_string();
  const auto& set = std::get<DirectConnectionDescriptor>(*ok);
  EXPECT_FALSE(set.postgres);
  ASSERT_TRUE(set.starrocks);
  EXPECT_EQ(set.starrocks->password, "p@ss:w/rd");
  EXPECT_EQ(set.starrocks->max_connections, 4294967295u);
  EXPECT_FALSE(set.starrocks->idle_timeout);

  auto empty = parse_connection_descriptor("[connection]\n");
  ASSERT_TRUE(empty);
  EXPECT_FALSE(std::get<DirectConnectionDescriptor>(*empty).postgres);
}

TEST(ConnectionDescriptor, DebugTextsHideSecrets) {
  auto d = parse_connection_descriptor("[connection.postgres]\n" + std::string(kDatabase));
  ASSERT_TRUE(d);
  const std::string text = debug_text(*d);
  EXPECT_EQ(text.find("p@ss"), std::string::npos) << text;
  EXPECT_NE(text.find("password: ***"), std::string::npos) << text;
  auto p = parse_connection_descriptor("[proxy]\nurl = \"u\"\napi-key = \"sekrit\"\n");
  ASSERT_TRUE(p);
  EXPECT_EQ(debug_text(*p), "EndpointDescriptor { url: \"u\", api_key: Some(***) }");
  auto login = parse_connection_descriptor("[proxy]\nurl = \"https://quant:url-secret@example.com/graphql\"\n");
  ASSERT_TRUE(login);
  EXPECT_EQ(debug_text(*login), "EndpointDescriptor { url: \"https://example.com/graphql\", api_key: None }");
  // A password holding an unencoded "/" or "@" still counts as user-info.
  for (const char* url : {"https://quant:se/cr@t@example.com/graphql", "https://quant/se:cret@example.com/graphql"}) {
    auto odd = parse_connection_descriptor(std::string("[proxy]\nurl = \"") + url + "\"\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(debug_text(*odd), "EndpointDescriptor { url: \"https://example.com/graphql\", api_key: None }") << url;
  }
}

TEST(ConnectionDescriptor, WrongTypedSecretsNeverShowInErrors) {
  const std::string db = "host = \"h\"\nport = 1\nuser = \"u\"\ndatabase = \"d\"\n";
  struct Case {
    std::string toml, error;
  } cases[] = {
      {"[connection.postgres]\n" + db + "password = 31415926535\n", "invalid type: integer `***`, expected a string"},
      {"[connection.starrocks]\n" + db + "password = 3.14159\n",
       "invalid type: floating point `***`, expected a string"},
      {"[connection.starrocks]\n" + db + "password = true\n", "invalid type: boolean `***`, expected a string"},
      {"[connection]\npostgres = [\"h\", 1, \"u\", 27182818, \"d\", 1, 2, 3]\n",
       "invalid type: integer `***`, expected a string"},
      {"[proxy]\nurl = 8675309\n", "invalid type: integer `***`, expected a string"},
      {"[proxy]\nurl = \"https://h\"\napi-key = 424242\n", "invalid type: integer `***`, expected a string"},
      {"proxy = [\"https://h\", 424242]\n", "invalid type: integer `***`, expected a string"},
      // A secret typed under a key that wants a number.
      {"[connection.postgres]\nport = \"hunter2\"\n", "invalid type: string \"***\", expected u16"},
      {"[connection]\npostgres = [\"h\", \"hunter2\", \"u\", \"p\", \"d\", 1, 2, 3]\n",
       "invalid type: string \"***\", expected u16"},
      {"[connection.starrocks]\n" + db + "password = \"p\"\nmax-connections = \"hunter2\"\n",
       "invalid type: string \"***\", expected u32"},
      {"[connection.starrocks]\n" + db + "password = \"p\"\nstatement-timeout = \"hunter2\"\n",
       "invalid type: string \"***\", expected u32"},
      {"[proxy]\nurl = \"https://h\"\nconnect-timeout = \"a`, expected u16\"\n",
       "invalid type: string \"***\", expected u32"},
      {"[proxy]\nurl = \"https://h\"\nstall-timeout = 2.5\n", "invalid type: floating point `***`, expected u32"},
      {"[proxy]\nurl = \"https://h\"\nmax-answer-bytes = true\n", "invalid type: boolean `***`, expected u64"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.toml), c.error) << c.toml;
}

TEST(ConnectionDescriptor, ReadsTheBoundsOfEveryWait) {
  const std::string db = kDatabase;
  auto d = parse_connection_descriptor("[connection.postgres]\n" + db +
                                       "read-timeout = 7\nconnect-timeout = 3\nwrite-timeout = 4\n"
                                       "statement-timeout = 9\ncall-timeout = 11\n[connection.starrocks]\n" +
                                       db);
  ASSERT_TRUE(d) << d.error().to_string();
  const auto& set = std::get<DirectConnectionDescriptor>(*d);
  EXPECT_EQ(set.postgres->timeouts.connect_timeout, 3u);
  EXPECT_EQ(set.postgres->timeouts.read_timeout, 7u);
  EXPECT_EQ(set.postgres->timeouts.write_timeout, 4u);
  EXPECT_EQ(set.postgres->timeouts.statement_timeout, 9u);
  EXPECT_EQ(set.postgres->timeouts.call_timeout, 11u);
  EXPECT_FALSE(set.starrocks->timeouts.read_timeout);
  EXPECT_FALSE(set.starrocks->timeouts.call_timeout);

  auto p = parse_connection_descriptor(
      "[proxy]\nurl = \"https://h\"\nstall-timeout = 5\nmax-answer-bytes = 5000000000\nconnect-timeout = 2\n"
      "call-timeout = 20\n");
  ASSERT_TRUE(p) << p.error().to_string();
  const auto& limits = std::get<EndpointDescriptor>(*p).limits;
  EXPECT_EQ(limits.connect_timeout, 2u);
  EXPECT_EQ(limits.stall_timeout, 5u);
  EXPECT_EQ(limits.max_answer_bytes, 5000000000u);
  EXPECT_EQ(limits.call_timeout, 20u);

  struct Case {
    std::string toml, error;
  } cases[] = {
      {"[connection.postgres]\n" + db + "max-connections = 0\n",
       "invalid value: integer `0`, expected a u32 from 1 to 4294967295 for `max-connections`"},
      {"[connection]\npostgres = [\"h\", 1, \"u\", \"p\", \"d\", 1, 2, 0]\n",
       "invalid value: integer `0`, expected a u32 from 1 to 4294967295 for `max-connections`"},
      {"[connection.postgres]\n" + db + "read-timeout = 0\n",
       "invalid value: integer `0`, expected a u32 from 1 to 2147483 for `read-timeout`"},
      {"[connection.starrocks]\n" + db + "write-timeout = -3\n",
       "invalid value: integer `-3`, expected a u32 from 1 to 2147483 for `write-timeout`"},
      {"[connection.starrocks]\n" + db + "connect-timeout = \"30\"\n", "invalid type: string \"***\", expected u32"},
      {"[proxy]\nurl = \"u\"\nstall-timeout = 0\n",
       "invalid value: integer `0`, expected a u32 from 1 to 4294967295 for `stall-timeout`"},
      {"[proxy]\nurl = \"u\"\ncall-timeout = 0\n",
       "invalid value: integer `0`, expected a u32 from 1 to 4294967295 for `call-timeout`"},
      {"[connection.starrocks]\n" + db + "call-timeout = 0\n",
       "invalid value: integer `0`, expected a u32 from 1 to 4294967295 for `call-timeout`"},
      {"[connection.postgres]\n" + db + "call-timeout = 4294967296\n",
       "invalid value: integer `4294967296`, expected a u32 from 1 to 4294967295 for `call-timeout`"},
      {"[proxy]\nurl = \"u\"\nmax-answer-bytes = 1.5\n", "invalid type: floating point `***`, expected u64"},
      // The record's own problems come first.
      {"[proxy]\nstall-timeout = 0\n", "missing field `url`"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.toml), c.error) << c.toml;
}

// Each bound up to what every client applying it accepts: the PostgreSQL server,
// libpq, MariaDB Connector/C and libcurl's connect time-out keep milliseconds in a
// signed 32-bit count.
TEST(ConnectionDescriptor, RefusesBoundsNoClientAccepts) {
  const std::string pg = "[connection.postgres]\n" + std::string(kDatabase);
  const std::string mysql = "[connection.starrocks]\n" + std::string(kDatabase);
  const std::string proxy = "[proxy]\nurl = \"https://h\"\n";
  struct Case {
    std::string toml, error;
  } cases[] = {
      {pg + "statement-timeout = 2147484\n",
       "invalid value: integer `2147484`, expected a u32 from 1 to 2147483 for `statement-timeout`"},
      {mysql + "write-timeout = 2147484\n",
       "invalid value: integer `2147484`, expected a u32 from 1 to 2147483 for `write-timeout`"},
      {pg + "connect-timeout = 4294967295\n",
       "invalid value: integer `4294967295`, expected a u32 from 1 to 2147483 for `connect-timeout`"},
      {mysql + "read-timeout = 4294967296\n",
       "invalid value: integer `4294967296`, expected a u32 from 1 to 2147483 for `read-timeout`"},
      {proxy + "connect-timeout = 2147484\n",
       "invalid value: integer `2147484`, expected a u32 from 1 to 2147483 for `connect-timeout`"},
      {proxy + "stall-timeout = 4294967296\n",
       "invalid value: integer `4294967296`, expected a u32 from 1 to 4294967295 for `stall-timeout`"},
      {proxy + "max-answer-bytes = 0\n",
       "invalid value: integer `0`, expected a u64 from 1 to 18446744073709551615 for `max-answer-bytes`"},
      {proxy + "max-answer-bytes = -1\n",
       "invalid value: integer `-1`, expected a u64 from 1 to 18446744073709551615 for `max-answer-bytes`"},
  };
  for (const auto& c : cases) EXPECT_EQ(load_error(c.toml), c.error) << c.toml;

  auto db = parse_connection_descriptor(pg +
                                        "connect-timeout = 2147483\nread-timeout = 2147483\n"
                                        "write-timeout = 2147483\nstatement-timeout = 2147483\n"
                                        "call-timeout = 4294967295\n");
  ASSERT_TRUE(db) << db.error().to_string();
  EXPECT_EQ(std::get<DirectConnectionDescriptor>(*db).postgres->timeouts.statement_timeout, 2147483u);
  EXPECT_EQ(std::get<DirectConnectionDescriptor>(*db).postgres->timeouts.call_timeout, 4294967295u);
  auto p = parse_connection_descriptor(proxy +
                                       "connect-timeout = 2147483\nstall-timeout = 4294967295\n"
                                       "max-answer-bytes = 9223372036854775807\n");
  ASSERT_TRUE(p) << p.error().to_string();
  EXPECT_EQ(std::get<EndpointDescriptor>(*p).limits.stall_timeout, 4294967295u);
}

// A URL's password shows in no debug text, whatever characters it holds unencoded.
TEST(ConnectionDescriptor, DebugTextsHideAnyUrlPassword) {
  const struct {
    std::string url, shown;
  } cases[] = {
      {"https://quant:pa#ss@example.com/graphql", "https://example.com/graphql"},
      {"https://quant:pa?ss@example.com/graphql", "https://example.com/graphql"},
      {"https://quant:p@ss@example.com/graphql", "https://example.com/graphql"},
      {"https://quant:p/ss@example.com/graphql", "https://example.com/graphql"},
      {"https://quant:p%40ss@example.com/graphql", "https://example.com/graphql"},
      {"https://quant:p?#/@:ss@example.com/graphql?x=1#top", "https://example.com/graphql?x=1#top"},
      {"https://quant:a://b@example.com/graphql", "https://example.com/graphql"},
      {"quant:pa#ss@example.com/graphql", "example.com/graphql"},  // no scheme: the client takes http
      {"quant:a://b@example.com/graphql", "example.com/graphql"},
  };
  for (const auto& c : cases) {
    auto d = parse_connection_descriptor("[proxy]\nurl = \"" + c.url + "\"\n");
    ASSERT_TRUE(d) << c.url;
    EXPECT_EQ(debug_text(*d), "EndpointDescriptor { url: \"" + c.shown + "\", api_key: None }") << c.url;
  }
}

// The system's text first, the file beneath it.
TEST(ConnectionDescriptor, ReportsFileProblemsNamingTheFile) {
  const std::string work = std::getenv("KVQ_TEST_WORK") ? std::getenv("KVQ_TEST_WORK") : ".";
  auto missing = parse_connection_descriptor_file(work + "/no-such-file.toml");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "No such file or directory (os error 2): file '" + work + "/no-such-file.toml'");
  EXPECT_EQ(missing.error().messages().front(), "No such file or directory (os error 2)");

  const std::string latin1 = work + "/latin1.toml";
  std::ofstream(latin1, std::ios::binary) << "[proxy]\nurl = \"caf\xe9\"\n";
  auto bad = parse_connection_descriptor_file(latin1);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace kvq::market_data
