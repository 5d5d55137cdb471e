// The spot section of a document: which kind each entry reads as (tried in
// order over the whole entry), the bodies' own forms, and the rule checks.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kvq/core/validation.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/spot/spot_entry.hpp"

namespace ks = kvq::serial;
using kvq::spot::Spot;
using kvq::spot::SpotList;

namespace {

// The error of an entry that no kind could read. It gives neither a position nor the reason why a
// kind failed, so rows with quite different mistakes share it.
constexpr std::string_view kNoMatch = "data did not match any variant of untagged enum Spot";

// What an entry read as, written back in lower-case kind form; or its error.
std::string as_read(const std::expected<Spot, ks::Error>& entry) {
  // Both outcomes become one string, so a table row can expect either a kind or an error in the
  // same column.
  if (!entry) return entry.error().text();
  return *ks::to_json(*entry);
}

// The views point at string literals, which live as long as the program. A row built from a
// temporary string would dangle.
struct EntryCase {
  std::string_view document;  // JSON, which is also YAML flow form
  std::string_view read_as;
};

// Each document goes through both readers and must give the same result, so a difference between
// JSON and YAML in how a number or a null is read fails here.
TEST(SpotEntry, EachEntryReadsAsTheFirstKindThatReadsInJsonAndYaml) {
  // Keys are accepted in all lower or all upper case: "wgn" and "WGN" read, "Wgn" does not, and
  // both spellings together make the kind fail. Decimals may be numbers or strings and are written
  // back as strings, so "1_000" becomes "1000". Settings left out count as 0. A broken body does
  // not fail the entry but lets it fall through to historical, whereas broken historical settings
  // leave no kind to fall back on.
  const EntryCase cases[] = {
      {R"({"name": "WETH/USDC", "wgn": {"s0": 2, "mean": 2, "vol": 0.05}})",
       R"({"name":"WETH/USDC","wgn":{"s0":"2","mean":"2","vol":"0.05"}})"},
      {R"({"name": "WETH/USDC", "WGN": {"s0": 2, "mean": 2, "vol": 0.05}})",
       R"({"name":"WETH/USDC","wgn":{"s0":"2","mean":"2","vol":"0.05"}})"},
      {R"({"name": "WETH/USDC", "wgn": {"calibrate": true}})", R"({"name":"WETH/USDC","wgn":{"calibrate":true}})"},
      // The empty map is not the calibrated form, so it is parameters, all 0.
      {R"({"name": "WETH/USDC", "wgn": {}})", R"({"name":"WETH/USDC","wgn":{"s0":"0","mean":"0","vol":"0"}})"},
      {R"({"name": "WETH/USDC", "gbm": [2, 0.1]})", R"({"name":"WETH/USDC","gbm":{"s0":"2","mu":"0.1","vol":"0"}})"},
      {R"({"name": "WETH/USDC", "GBM": {"s0": 1, "mu": 0, "vol": 0.2}})",
       R"({"name":"WETH/USDC","gbm":{"s0":"1","mu":"0","vol":"0.2"}})"},
      {R"({"name": "WETH/USDC", "ou": {"s0": 2.5}})", R"({"name":"WETH/USDC","ou":{"s0":"2.5","mean":"0","vol":"0"}})"},
      {R"({"name": "WETH/USDC", "ou": {"s0": "2.5"}})",
       R"({"name":"WETH/USDC","ou":{"s0":"2.5","mean":"0","vol":"0"}})"},
      {R"({"name": "WETH/USDC", "ou": {"s0": "nan", "vol": "1_000"}})",
       R"({"name":"WETH/USDC","ou":{"s0":"NaN","mean":"0","vol":"1000"}})"},
      // The kind in variant order decides, whatever the document order.
      {R"({"name": "WETH/USDC", "ou": {"s0": 1}, "wgn": {"s0": 1}})",
       R"({"name":"WETH/USDC","wgn":{"s0":"1","mean":"0","vol":"0"}})"},
      {R"({"name": "WETH/USDC", "gbm": {"s0": 1}, "wgn": {"s0": 1}})",
       R"({"name":"WETH/USDC","wgn":{"s0":"1","mean":"0","vol":"0"}})"},
      {R"({"name": "WETH/USDC", "custom": {"timestamps": [0, 60], "path": [2, 3]}})",
       R"({"name":"WETH/USDC","custom":{"timestamps":[0,60],"path":["2","3"]}})"},
      {R"({"name": "WETH/USDC", "historical": {"process_start_timestamp": 86400}})",
       R"({"name":"WETH/USDC","historical":{"process_start_timestamp":86400}})"},
      {R"({"name": "WETH/USDC", "historical": {}})",
       R"({"name":"WETH/USDC","historical":{"process_start_timestamp":null}})"},
      {R"({"name": "WETH/USDC", "historical": []})",
       R"({"name":"WETH/USDC","historical":{"process_start_timestamp":null}})"},
      {R"({"name": "WETH/USDC", "historical": null})", R"({"name":"WETH/USDC","historical":null})"},
      // Whatever fails every other kind is a historical entry without settings.
      {R"({"name": "WETH/USDC"})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "Wgn": {"s0": 1}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "Gbm": {"s0": 1}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "gmb": {"s0": 1}, "historical": null})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "ou": {"s0": 1, "mean": 1, "vol": 0.1, "extra": 2}})",
       R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "ou": {"s0": "abc"}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "ou": [1, 2, 3, 4]})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "wgn": {"calibrate": true, "s0": 1}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "wgn": {"calibrate": 1}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "wgn": {"s0": 1}, "WGN": {"s0": 2}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "custom": {"timestamps": [0, 60]}})", R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "custom": {"timestamps": [0], "path": [1], "x": 1}})",
       R"({"name":"WETH/USDC","historical":null})"},
      {R"({"name": "WETH/USDC", "custom": {"timestamps": [0.5], "path": [1]}})",
       R"({"name":"WETH/USDC","historical":null})"},
      // The entry fails only on its name, its historical settings or its shape.
      {R"({"wgn": {"calibrate": true}})", kNoMatch},
      {R"({"name": "WETH/WETH", "wgn": {}})", kNoMatch},
      {R"({"name": "WETHUSDC", "wgn": {}})", kNoMatch},
      {R"({"name": 5, "wgn": {}})", kNoMatch},
      {R"({"name": "WETH/USDC", "name": "WETH/DAI"})", kNoMatch},
      {R"(["WETH/USDC", {}])", kNoMatch},
      {R"("WETH/USDC")", kNoMatch},
      {R"({"name": "WETH/USDC", "historical": {"process_start_timestamp": 1.5}})", kNoMatch},
      {R"({"name": "WETH/USDC", "historical": {"start": 1}})", kNoMatch},
      {R"({"name": "WETH/USDC", "historical": [1, 2]})", kNoMatch},
      {R"({"name": "WETH/USDC", "historical": {"process_start_timestamp": 99999999999999999}})", kNoMatch},
  };
  // The document is part of the failure message because the loop gives each row the same source
  // line.
  for (const auto& c : cases) {
    EXPECT_EQ(as_read(ks::from_json<Spot>(c.document)), c.read_as) << "JSON " << c.document;
    EXPECT_EQ(as_read(ks::from_yaml<Spot>(c.document)), c.read_as) << "YAML " << c.document;
  }
}

TEST(SpotEntry, YamlPlainScalarsReadAsTheirJsonCounterparts) {
  // Unquoted scalars get their type from their text: .5 and 1e-2 are numbers and come back as 0.5
  // and 0.01, while abc is a string that is no decimal, so that entry falls through to historical.
  // The last row uses block form with a time before 1970.
  const EntryCase cases[] = {
      {"{name: WETH/USDC, ou: {s0: 2.5}}", R"({"name":"WETH/USDC","ou":{"s0":"2.5","mean":"0","vol":"0"}})"},
      {"{name: WETH/USDC, ou: {s0: abc}}", R"({"name":"WETH/USDC","historical":null})"},
      {"{name: WETH/USDC, OU: [1, .5, 1e-2]}", R"({"name":"WETH/USDC","ou":{"s0":"1","mean":"0.5","vol":"0.01"}})"},
      {"name: WETH/USDC\nhistorical:\n  process_start_timestamp: -86400\n",
       R"({"name":"WETH/USDC","historical":{"process_start_timestamp":-86400}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(as_read(ks::from_yaml<Spot>(c.document)), c.read_as) << c.document;
}

TEST(SpotEntry, KindsKeepTheirPairAndInstants) {
  // The pair need not name known tokens: "A/B" is enough to read. The first instant lies one
  // minute before the epoch.
  auto custom = ks::from_json<Spot>(R"({"name": "A/B", "custom": {"timestamps": [-60, 86400], "path": [2, 3]}})");
  ASSERT_TRUE(custom) << custom.error().text();
  EXPECT_EQ(custom->kind(), Spot::Kind::Custom);
  EXPECT_EQ(custom->name.to_string(), "A/B");
  // The source is a variant that holds the body of the kind, and std::get throws if it is not the
  // custom one.
  const auto& path = std::get<kvq::spot::CustomSpot>(custom->source);
  ASSERT_EQ(path.timestamps.size(), 2u);
  EXPECT_EQ(path.timestamps[0].seconds(), -60);
  // 86400 seconds is one full day, so the instant equals midnight at the start of 2 January 1970.
  EXPECT_EQ(path.timestamps[1].value, std::chrono::sys_days(std::chrono::year(1970) / 1 / 2));
}

// Some tests compare the whole text with its position and others the message alone. In the
// timestamp table an empty error marks a document that must read.
struct ErrorCase {
  std::string_view document;
  std::string_view error;
};

// The bodies read alone give the reader's own texts (inside an entry they only
// make a kind fail).
// A historical entry keeps the first key it skipped that is no kind's, a kind written
// wrong, for the build to warn of; an entry of another kind, or a kind's key that did
// not read, keeps none.
TEST(SpotEntry, AHistoricalEntryKeepsTheKeyThatIsNoKindsForTheBuildToWarnOf) {
  struct Case {
    const char* json;
    const char* skipped;
  };
  // In the second row "wgn " with its trailing space and "Ou" are both no kind's key, and the
  // first in the document is kept. "ou" with an extra setting is a known key, so it is not
  // reported here, and the "note" beside a gbm that reads is dropped.
  const Case cases[] = {
      {R"({"name": "A/B", "Gbm": {"s0": 1}})", "Gbm"},
      {R"({"name": "A/B", "historical": null, "wgn ": {}, "Ou": {}})", "wgn "},
      {R"({"name": "A/B"})", ""},
      {R"({"name": "A/B", "ou": {"s0": 1, "extra": 2}})", ""},
      {R"({"name": "A/B", "gbm": {"s0": 1}, "note": 1})", ""},
  };
  for (const Case& c : cases) {
    auto entry = ks::from_json<Spot>(c.json);
    ASSERT_TRUE(entry) << c.json << ": " << entry.error().text();
    EXPECT_EQ(entry->skipped_key, c.skipped) << c.json;
  }
}

// A known kind's settings that do not read leave the entry historical, their key and
// error kept for the build to warn of (the first such, once the historical kind reads);
// settings that read, and a kind's own entry, keep none.
TEST(SpotEntry, AHistoricalEntryKeepsAnotherKindsSettingsThatDoNotReadWithTheirError) {
  struct Case {
    const char* json;
    const char* key;    // "" for none kept
    const char* error;  // the kept error's text
  };
  // Of "theta" and "sigma" only the first is named, since reading the body stops at its first
  // error. The key is kept as written, so "GBM" stays in upper case. When both "custom" and "wgn"
  // fail, the one that comes first in the document is kept.
  const Case cases[] = {
      {R"({"name": "A/B", "ou": {"s0": 1, "theta": 2, "sigma": 3}})", "ou",
       "unknown field `theta`, expected one of `s0`, `mean`, `vol`"},
      {R"({"name": "A/B", "gbm": {"s0": 1, "mu": 0, "vol": 0.5, "dt": 1}})", "gbm",
       "unknown field `dt`, expected one of `s0`, `mu`, `vol`"},
      {R"({"name": "A/B", "GBM": {"s0": "x y"}})", "GBM", ""},
      {R"({"name": "A/B", "custom": {"path": []}, "wgn": {"s0": "z"}})", "custom", "missing field `timestamps`"},
      {R"({"name": "A/B", "gbm": {"s0": 1}})", "", ""},
      {R"({"name": "A/B", "historical": {}})", "", ""},
  };
  for (const Case& c : cases) {
    auto entry = ks::from_json<Spot>(c.json);
    ASSERT_TRUE(entry) << c.json << ": " << entry.error().text();
    // The key is a plain char pointer, so its first character is tested. Comparing it with ""
    // would compare addresses.
    if (*c.key == '\0') {
      EXPECT_FALSE(entry->unread_settings) << c.json;
      continue;
    }
    // Unread settings must not change the kind: the entry still reads as historical and only
    // carries the error along.
    EXPECT_EQ(entry->kind(), Spot::Kind::Historical) << c.json;
    ASSERT_TRUE(entry->unread_settings) << c.json;
    EXPECT_EQ(entry->unread_settings->key, c.key) << c.json;
    // An empty error skips the text check. The "GBM" row uses this: it fixes the key and that an
    // error was kept, but not its wording.
    if (*c.error != '\0') {
      EXPECT_EQ(entry->unread_settings->error.message(), c.error) << c.json;
    }
  }
}

TEST(SpotEntry, BodyErrorTexts) {
  // The column is that of the last character read. In the first row the closing quote of "x" is
  // character 13, so an unknown key is refused before its value is looked at. A null is an error
  // here and does not count as a setting left out.
  const ErrorCase props[] = {
      {R"({"s0": 1, "x": 2})", "unknown field `x`, expected one of `s0`, `mean`, `vol` at line 1 column 13"},
      {R"({"s0": 1, "s0": 2})", "duplicate field `s0` at line 1 column 14"},
      {R"(true)", "invalid type: boolean `true`, expected struct SpotMeanProps at line 1 column 4"},
      {R"({"s0": "abc"})",
       "invalid value: string \"abc\", expected a Decimal type representing a fixed-point number at line 1 column 12"},
      {R"({"s0": null})",
       "invalid type: null, expected a Decimal type representing a fixed-point number at line 1 column 11"},
  };
  for (const auto& c : props) {
    auto x = ks::from_json<kvq::spot::SpotMeanProps>(c.document);
    ASSERT_FALSE(x) << c.document;
    EXPECT_EQ(x.error().text(), c.error);
  }
  // The drift of a Brownian motion is called "mu", so the "mean" of the other kinds is an unknown
  // key in its settings.
  const ErrorCase mu[] = {
      {R"({"mean": 1})", "unknown field `mean`, expected one of `s0`, `mu`, `vol` at line 1 column 7"}};
  for (const auto& c : mu) EXPECT_EQ(ks::from_json<kvq::spot::SpotMuProps>(c.document).error().text(), c.error);

  // The calibrated form needs its key and has no array form. That {} fails here is what lets an
  // empty wgn map be read as parameters instead.
  const ErrorCase calibrated[] = {
      {R"({"calibrate": 1})", "invalid type: integer `1`, expected a boolean at line 1 column 15"},
      {R"({"calibrated": true})", "unknown field `calibrated`, expected `calibrate` at line 1 column 13"},
      {R"({})", "missing field `calibrate` at line 1 column 2"},
      {R"([true])",
       "invalid type: sequence, expected struct variant WhiteGaussianNoise::Calibrated at line 1 column 0"},
  };
  for (const auto& c : calibrated)
    EXPECT_EQ(ks::from_json<kvq::spot::CalibratedWgn>(c.document).error().text(), c.error) << c.document;
  // Each of the two forms refuses the other's key, so a mixture matches neither. The error of the
  // choice between forms gives no position.
  EXPECT_EQ(ks::from_json<kvq::spot::WhiteGaussianNoise>(R"({"calibrate": true, "s0": 1})").error().text(),
            "data did not match any variant of untagged enum WhiteGaussianNoise");

  // In the second row both lists are present and empty, and the extra key alone makes the body
  // fail. A bad element is reported at its own column: 0.5 ends at character 19.
  const ErrorCase custom[] = {
      {R"({"timestamps": [0]})", "missing field `path` at line 1 column 19"},
      {R"({"timestamps": [], "path": [], "x": 0})",
       "unknown field `x`, expected `timestamps` or `path` at line 1 column 34"},
      {R"([[0]])", "invalid length 1, expected struct CustomSpot with 2 elements at line 1 column 5"},
      {R"({"timestamps": [0.5], "path": []})",
       "invalid type: floating point `0.5`, expected a unix timestamp in seconds at line 1 column 19"},
      {R"({"timestamps": [null], "path": []})",
       "invalid type: null, expected a unix timestamp in seconds at line 1 column 20"},
  };
  for (const auto& c : custom)
    EXPECT_EQ(ks::from_json<kvq::spot::CustomSpot>(c.document).error().text(), c.error) << c.document;

  // Unlike the decimals, a timestamp must be a number. The quoted "1" is refused although its text
  // is a valid integer.
  const ErrorCase historical[] = {
      {R"({"start": 1})", "unknown field `start`, expected `process_start_timestamp` at line 1 column 8"},
      {R"({"process_start_timestamp": "1"})",
       "invalid type: string \"1\", expected a unix timestamp in seconds at line 1 column 31"},
  };
  for (const auto& c : historical)
    EXPECT_EQ(ks::from_json<kvq::spot::HistoricalSpot>(c.document).error().text(), c.error) << c.document;
}

// The instants a timestamp may name run from -262144-01-01 to 262143-12-31.
TEST(SpotEntry, TimestampsNameCalendarDates) {
  // The first two rows are the first second of the range and the last second of its final day, and
  // the next two lie one second outside. The last two are 2^64 - 1 and -2^63, which must show up
  // in the message in full, neither wrapped nor rounded.
  const ErrorCase cases[] = {
      {"-8334632851200", ""},
      {"8210298412799", ""},
      {"-8334632851201", "value is not a legal timestamp: -8334632851201"},
      {"8210298412800", "value is not a legal timestamp: 8210298412800"},
      {"18446744073709551615", "value is not a legal timestamp: 18446744073709551615"},
      {"-9223372036854775808", "value is not a legal timestamp: -9223372036854775808"},
  };
  for (const auto& c : cases) {
    auto t = ks::from_json<kvq::spot::UnixTime>(c.document);
    if (c.error.empty()) {
      ASSERT_TRUE(t) << t.error().text();
      // Writing the seconds back proves that the ends of the range are kept exactly and not
      // clamped.
      EXPECT_EQ(std::to_string(t->seconds()), c.document);
    } else {
      ASSERT_FALSE(t) << c.document;
      EXPECT_EQ(t.error().message(), c.error);
    }
  }
}

TEST(SpotList, SectionForms) {
  // The section skips keys it does not know, unlike the bodies of the kinds, and a correlation
  // left out gives an empty matrix.
  auto empty = ks::from_json<SpotList>(R"({"spot_list": [], "other": [1]})");
  ASSERT_TRUE(empty) << empty.error().text();
  EXPECT_TRUE(empty->spot_list.empty());
  EXPECT_TRUE(empty->correlation.empty());

  // The second entry names no kind and so is historical. The matrix mixes plain and quoted
  // numbers, which must read alike.
  auto full = ks::from_yaml<SpotList>(
      "spot_list:\n"
      "  - {name: WETH/USDC, gbm: {s0: 1, mu: 0, vol: 0.2}}\n"
      "  - {name: DAI/USDC}\n"
      "  - {name: WETH/USDC, ou: {}}\n"
      "correlation: [[1, 0.5], [\"0.5\", 1]]\n");
  ASSERT_TRUE(full) << full.error().text();
  ASSERT_EQ(full->spot_list.size(), 3u);
  EXPECT_EQ(full->spot_list[0].kind(), Spot::Kind::Gbm);
  EXPECT_EQ(full->spot_list[1].kind(), Spot::Kind::Historical);
  EXPECT_EQ(full->spot_list[2].kind(), Spot::Kind::Ou);  // a second entry for a pair is the oracle's to refuse
  ASSERT_EQ(full->correlation.size(), 2u);
  // This is the quoted element of the second row, so it checks that the string was read as a
  // decimal.
  EXPECT_EQ(full->correlation[1][0].value.to_string(), "0.5");

  // In array form the first element is the list of entries. The correlation may be missing at the
  // end, so one element is enough.
  auto positional = ks::from_json<SpotList>(R"([[{"name": "A/B"}]])");
  ASSERT_TRUE(positional) << positional.error().text();
  EXPECT_EQ(positional->spot_list.size(), 1u);

  // An empty array still fails because the list of entries is required. One entry that does not
  // read, here a pair of the same token twice, fails the whole section with that entry's error.
  const ErrorCase errors[] = {
      {"{}", "missing field `spot_list` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct SpotList with 2 elements at line 1 column 2"},
      {R"({"spot_list": [], "spot_list": []})", "duplicate field `spot_list` at line 1 column 29"},
      {R"({"spot_list": [], "correlation": [], "correlation": []})",
       "duplicate field `correlation` at line 1 column 50"},
      {R"({"spot_list": [{"name": "A/B"}, {"name": "A/A"}]})", kNoMatch},
      {R"(5)", "invalid type: integer `5`, expected struct SpotList at line 1 column 1"},
  };
  for (const auto& c : errors) {
    auto x = ks::from_json<SpotList>(c.document);
    ASSERT_FALSE(x) << c.document;
    EXPECT_EQ(x.error().text(), c.error) << c.document;
  }
}

// Reading accepts negative numbers, and only the later validation reports them, each with the path
// to its setting. That is why the list must first read without error.
TEST(SpotList, RuleChecksReportNegativeStartAndVolatilityInKeyOrder) {
  auto list = ks::from_json<SpotList>(R"({"spot_list": [
      {"name": "A/B", "gbm": {"s0": -1, "mu": -0.5, "vol": 0.2}},
      {"name": "A/B", "wgn": {"calibrate": false}},
      {"name": "A/B", "ou": {"s0": "nan", "mean": -3, "vol": -1}},
      {"name": "A/B", "wgn": {"s0": -0.5, "vol": -2}},
      {"name": "A/B", "custom": {"timestamps": [0], "path": [-1]}},
      {"name": "A/B", "historical": null}]})");
  ASSERT_TRUE(list) << list.error().text();
  const auto report = kvq::core::validate(*list);
  // Entries 0, 2 and 3 give four reports, as entry 3 has two. The negative mu and mean pass, as do
  // the start that is no number, the calibrated entry and the negative price in the custom path.
  // Repeating the pair A/B is not reported either.
  ASSERT_EQ(report.entries().size(), 4u) << report.to_string();
  EXPECT_EQ(report.to_string(),
            "spot_list[0].gbm.s0: lower than 0\n"
            "spot_list[2].ou.vol: lower than 0\n"
            "spot_list[3].wgn.s0: lower than 0\n"
            "spot_list[3].wgn.vol: lower than 0\n");
}

}  // namespace

// A geometric Brownian motion moves by a share of its value: from 0 (s0 left out) it
// gives 0 for ever. Other kinds, and a start that holds no number, pass.
TEST(SpotList, AGeometricBrownianMotionThatStartsAtZeroIsRefusedAtItsStart) {
  // Only the first entry is reported. The second has a start that is not a number, the third is
  // small but above 0, and the last two start at 0 as kinds for which that is allowed.
  auto list = ks::from_json<SpotList>(R"({"spot_list": [
      {"name": "A/B", "gbm": {"mu": 0, "vol": 0.2}},
      {"name": "A/B", "gbm": {"s0": "nan", "vol": 0.2}},
      {"name": "A/B", "gbm": {"s0": 0.001}},
      {"name": "A/B", "ou": {"mean": 1, "vol": 0.1}},
      {"name": "A/B", "wgn": {}}]})");
  ASSERT_TRUE(list) << list.error().text();
  EXPECT_EQ(kvq::core::validate(*list).to_string(),
            "spot_list[0].gbm.s0: expected the starting price, above 0 (a geometric Brownian motion that starts at 0 "
            "stays at 0)\n");
}

// A start written above 0 but below the smallest value the decimal keeps reads as 0:
// the refusal names it as written and the smallest price kept, in either form of the
// settings and either document format; the smallest itself is kept, and a start written
// below 0 that reads as 0 is no price too small.
TEST(SpotList, AStartTooSmallToKeepIsNamedWithTheSmallestPriceKept) {
  // The shared end of each refusal, with the line break that closes a line of the report.
  const std::string stays = " (a geometric Brownian motion that starts at 0 stays at 0)\n";
  // Entries 0, 1 and 3 are refused. 1e-30 and 3e-29 lie below 1e-28 and are named as too small, in
  // map and array form alike. -1e-30 also reads as 0 but gets the plain text. Entry 2 is exactly
  // the smallest value kept, and entry 4 is an OU process, which may start at 0.
  auto json = ks::from_json<SpotList>(R"({"spot_list": [
      {"name": "A/B", "gbm": {"s0": 1e-30, "vol": 0.2}},
      {"name": "A/B", "gbm": [3e-29, 0, 0.2]},
      {"name": "A/B", "gbm": {"s0": 1e-28}},
      {"name": "A/B", "gbm": {"s0": -1e-30}},
      {"name": "A/B", "ou": {"s0": 1e-30}}]})");
  ASSERT_TRUE(json) << json.error().text();
  EXPECT_EQ(kvq::core::validate(*json).to_string(),
            "spot_list[0].gbm.s0: expected the starting price, above 0: 1e-30 is below the smallest price the engine "
            "keeps, 1e-28, and reads as 0" +
                stays +
                "spot_list[1].gbm.s0: expected the starting price, above 0: 3e-29 is below the smallest price the "
                "engine keeps, 1e-28, and reads as 0" +
                stays + "spot_list[3].gbm.s0: expected the starting price, above 0" + stays);
  // The document says 1.0e-30 but the message says 1e-30, so the start is named by its number and
  // not by the exact characters written.
  auto yaml = ks::from_yaml<SpotList>("spot_list:\n  - {name: A/B, gbm: {s0: 1.0e-30}}\n");
  ASSERT_TRUE(yaml) << yaml.error().text();
  EXPECT_EQ(kvq::core::validate(*yaml).to_string(),
            "spot_list[0].gbm.s0: expected the starting price, above 0: 1e-30 is below the smallest price the engine "
            "keeps, 1e-28, and reads as 0" +
                stays);
}
