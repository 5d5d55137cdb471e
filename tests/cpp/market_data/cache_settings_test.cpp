/*
 * Checks how environment settings become configuration fields and how a loaded configuration is
 * shared. The table test hands lookup results straight to the parsers, so it never touches the
 * real environment, and compares both the field and the logged warning. The fixture tests write
 * small TOML files and pass loaders through a `TessarulConfigCell`, which keeps the first outcome,
 * success or error, for later callers. Environment variables belong to the whole process, so each
 * test that sets one removes it again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "kvq/market_data/cache/cache_settings.hpp"
#include "kvq/market_data/cache/tessarul_config.hpp"
#include "market_data/captured_log.hpp"
#include "market_data/scratch_dir.hpp"

namespace kvq::market_data {
namespace {

using testing::captured_events;
using testing::start_capture;

const EnvLookup kUnset = std::unexpected(sim::EnvVarFailure::not_present());
// The byte 0xFF can't occur in UTF-8, so this stands for a variable that is set but unreadable as
// text.
const EnvLookup kNotUnicode = std::unexpected(sim::EnvVarFailure::not_unicode("a\xff"));
// The bad byte shows up as EF BF BD, the UTF-8 form of the replacement character U+FFFD, so the
// warning itself stays valid text.
const std::string kNotUnicodeText = "environment variable was not valid unicode: \"a\xEF\xBF\xBD\"";

// Builds a successful lookup, which keeps a variable set to the empty string distinct from
// `kUnset`.
EnvLookup set(std::string text) { return text; }

// The brackets tell a present but empty value, "[]", from "absent", and would expose white space
// left at either end.
std::string shown_setting(const std::optional<std::string>& v) { return v ? "[" + *v + "]" : "absent"; }

struct SettingCase {
  const char* parser;
  EnvLookup value;
  std::string field;    // the field's value as `show` or to_string prints it
  std::string warning;  // the whole warning, or empty for none
};

// Picks the parser by its short name. Any name not matched above the last line goes to the
// correlation id parser, so a new parser needs its own branch before it.
std::string run(const SettingCase& c) {
  const std::string p = c.parser;
  if (p == "log") return shown_setting(parse_log_filename(c.value));
  if (p == "options") return parse_log_options(c.value) ? "true" : "false";
  if (p == "dir") return shown_setting(parse_cache_dir(c.value));
  if (p == "format") return std::string(to_string(parse_cache_format(c.value)));
  if (p == "action") return std::string(to_string(parse_cache_action(c.value)));
  return shown_setting(parse_correlation_id(c.value));
}

TEST(CacheSettings, EachVariableFallsBackWithItsWarning) {
  // An empty value is handled differently by each parser: log, dir and id keep it, format and
  // action silently take their default, and options rejects it with a warning. Names match by
  // exact case, so "json" falls back to MessagePack. Only the id is trimmed, at its ends and
  // including Unicode spaces, while the space inside "a b" stays.
  const std::vector<SettingCase> cases = {
      {"log", kUnset, "absent", ""},
      {"log", set(""), "[]", ""},
      {"log", set("calls.log"), "[calls.log]", ""},
      {"log", kNotUnicode, "absent", "TESSARUL log filename error: " + kNotUnicodeText + "; fallback to no log"},
      {"options", kUnset, "false", ""},
      {"options", set("precall"), "true", ""},
      {"options", set("Precall"), "false",
       "TESSARUL log options error: invalid options 'Precall'; fallback to default log options"},
      {"options", set(""), "false", "TESSARUL log options error: invalid options ''; fallback to default log options"},
      {"options", kNotUnicode, "false",
       "TESSARUL log options error: " + kNotUnicodeText + "; fallback to default log options"},
      {"dir", kUnset, "absent", ""},
      {"dir", set(""), "[]", ""},
      {"dir", set("/no/such dir"), "[/no/such dir]", ""},
      {"dir", kNotUnicode, "absent",
       "TESSARUL cache directory error: " + kNotUnicodeText + "; fallback to no cache usage"},
      {"format", kUnset, "MessagePack", ""},
      {"format", set(""), "MessagePack", ""},
      {"format", set("JSON"), "JSON", ""},
      {"format", set("MessagePack"), "MessagePack", ""},
      {"format", set("json"), "MessagePack",
       "Invalid TESSARUL cache format 'json': Matching variant not found; fallback to MessagePack"},
      {"format", kNotUnicode, "MessagePack",
       "TESSARUL cache format error: " + kNotUnicodeText + "; fallback to MessagePack"},
      {"action", kUnset, "Cache", ""},
      {"action", set(""), "Cache", ""},
      {"action", set("Write"), "Write", ""},
      {"action", set("Read"), "Read", ""},
      {"action", set("TryRead"), "TryRead", ""},
      {"action", set("Verify"), "Verify", ""},
      {"action", set("read"), "Cache",
       "Invalid TESSARUL cache action 'read': Matching variant not found; fallback to default Cache"},
      {"action", kNotUnicode, "Cache",
       "TESSARUL cache action error: " + kNotUnicodeText + "; fallback to default Cache"},
      {"id", kUnset, "absent", ""},
      {"id", set("  run-7\t\n"), "[run-7]", ""},
      {"id", set("\xE2\x80\x83 a b\xC2\xA0"), "[a b]", ""},  // em space and no-break space
      {"id", set(" \t "), "[]", ""},
      {"id", set("\xC3\xA9t\xC3\xA9"), "[\xC3\xA9t\xC3\xA9]", ""},
      {"id", kNotUnicode, "absent",
       "TESSARUL correlation id error: " + kNotUnicodeText + "; fallback to default process id"},
  };
  for (const auto& c : cases) {
    // Capture has to begin before the parser runs, because the warning is logged during parsing
    // and not returned.
    start_capture();
    const std::string field = run(c);
    const auto events = captured_events();
    // A failed lookup holds no text, so the value is dereferenced only when there is one.
    SCOPED_TRACE(std::string(c.parser) + " " + (c.value ? "'" + *c.value + "'" : "failure"));
    EXPECT_EQ(field, c.field);
    if (c.warning.empty()) {
      EXPECT_TRUE(events.empty());
    } else {
      // Comparing the whole list requires exactly one event, with its level and logger name as
      // well as its text.
      EXPECT_EQ(events, std::vector<std::string>{"WARN rezazevuza::cache_logger::settings: " + c.warning});
    }
  }
}

// ---- the once-initialised configuration ----

class ConfigFiles : public ::testing::Test {
 protected:
  // Writes a configuration with a proxy URL alone, which is enough to tell one file from another.
  // The URL goes in unescaped, so it must not hold a double quote.
  std::string file(const std::string& name, const std::string& url) {
    const std::string path = dir_ / name;
    testing::write_file(path, "[proxy]\nurl = \"" + url + "\"\n");
    return path;
  }

  testing::ScratchDir dir_;
};

// `std::get` throws if the descriptor holds another alternative, so this also requires that a
// `[proxy]` table loads as an `EndpointDescriptor`.
std::string url_of(const TessarulConfigHandle& config) {
  return std::get<EndpointDescriptor>(config->connection_descriptor).url;
}

TEST_F(ConfigFiles, FirstInitialiserDecidesForEveryLaterCaller) {
  TessarulConfigCell cell;
  const auto a = file("a.toml", "https://a.example");
  const auto b = file("b.toml", "https://b.example");
  auto first = cell.get([&] { return load_tessarul_config(a); });
  ASSERT_TRUE(first.has_value());
  // This loader names the other file, so running it would show up as b's URL below.
  auto second = cell.get([&] { return load_tessarul_config(b); });
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*first, *second);  // the same shared configuration
  EXPECT_EQ(url_of(*second), "https://a.example");
}

TEST_F(ConfigFiles, StoredErrorIsReportedToEveryLaterCallerWithoutRetrying) {
  TessarulConfigCell cell;
  // The invalid action set next would log a warning if the settings were parsed, which is what
  // gives the empty event list below its meaning.
  start_capture();
  ::setenv("TESSARUL_CACHE_ACTION", "bogus", 1);
  auto failed = cell.get([&] { return load_tessarul_config(dir_ / "missing.toml"); });
  ::unsetenv("TESSARUL_CACHE_ACTION");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().to_string(),
            "Tessarul error: No such file or directory (os error 2): file '" + (dir_ / "missing.toml") + "'");
  EXPECT_TRUE(captured_events().empty());  // the environment is not read after a failed load

  int runs = 0;
  // This loader would succeed if it ran, so an error here can only be the stored one, and `runs`
  // confirms it was never called.
  auto later = cell.get([&] {
    ++runs;
    return load_tessarul_config(file("good.toml", "https://good.example"));
  });
  ASSERT_FALSE(later.has_value());
  EXPECT_EQ(later.error().to_string(), failed.error().to_string());
  EXPECT_EQ(runs, 0);
}

TEST_F(ConfigFiles, MissingVariableIsStoredAsItsEnvironmentError) {
  TessarulConfigCell cell;
  ::unsetenv("TESSARUL_CONFIG");
  auto failed = cell.get(load_tessarul_config_from_env);
  ::setenv("TESSARUL_CONFIG", file("late.toml", "https://late.example").c_str(), 1);
  // The variable now names a valid file, yet the cell still answers with the error from when it
  // was unset.
  auto again = cell.get(load_tessarul_config_from_env);
  ::unsetenv("TESSARUL_CONFIG");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().to_string(), "Environment variable TESSARUL_CONFIG: environment variable not found");
}

TEST_F(ConfigFiles, ConcurrentFirstUsersShareOneInitialisation) {
  TessarulConfigCell cell;
  const auto path = file("a.toml", "https://a.example");
  // Atomic because the initialiser may run on any of the threads.
  std::atomic<int> runs{0};
  // Sized before the threads start, so the elements never move and each thread writes its own slot
  // without a lock.
  std::vector<TessarulConfigHandle> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&] {
      slot = *cell.get([&] {
        ++runs;
        return load_tessarul_config(path);
      });
    });
  }
  // Joining first makes every slot's write visible to the checks below.
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  for (const auto& s : seen) EXPECT_EQ(s, seen.front());
}

TEST_F(ConfigFiles, SettingsAreReadAfterTheFile) {
  ::setenv("TESSARUL_CACHE_FORMAT", "JSON", 1);
  ::setenv("TESSARUL_CORRELATION_ID", " job ", 1);
  // The variables are needed only during the load: the checks after their removal read values held
  // in the configuration, with " job " already trimmed to "job".
  auto config = load_tessarul_config(file("a.toml", "https://a.example"));
  ::unsetenv("TESSARUL_CACHE_FORMAT");
  ::unsetenv("TESSARUL_CORRELATION_ID");
  ASSERT_TRUE(config.has_value());
  EXPECT_EQ((*config)->settings.cache_format, CacheFormat::JSON);
  EXPECT_EQ((*config)->settings.correlation_id, "job");
  // The action and directory were not set here, so these defaults hold only if the environment
  // running the test leaves both variables unset.
  EXPECT_EQ((*config)->settings.cache_action, CacheAction::Cache);
  EXPECT_FALSE((*config)->settings.cache_dir.has_value());
}

}  // namespace
}  // namespace kvq::market_data
