// Block rows as cache payloads: the forms a reader accepts besides the written one,
// and the texts of what it refuses.
#include <gtest/gtest.h>

#include "kvq/market_data/cache/cache_file.hpp"
#include "kvq/market_data/queries/blocks/block_info_row.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::market_data {
namespace {

using Rows = std::vector<BlockInfo>;

// Folds both outcomes of a decode into one string, so a table can list accepted and refused
// payloads side by side. Rows that decode are written again as JSON, which means every accepted
// spelling of a row is compared in the one form the writer produces, whichever format it came
// from.
std::string read(CacheFormat format, std::string_view payload) {
  auto rows = decode_cache_payload<Rows>(format, payload);
  if (!rows) return "error: " + rows.error().to_string();
  return *serial::to_json(*rows);
}

const std::string kText = "2015-07-30T15:26:13Z";
// The written form of one row: `number` first, no spaces, the instant in UTC with `Z`. Input with
// another field order, extra fields or an offset has to come back as exactly this text.
const std::string kRow = R"({"number":1,"timestamp":"2015-07-30T15:26:13Z"})";
// fixstr of the 20-byte timestamp text.
const std::string kPackedTime = "\xb4" + kText;

TEST(BlockRows, OneRowIsWrittenAsTheExample) {
  const Rows one{{1, *sim::parse_rfc3339(kText)}};
  // A row is written by position, without field names: `\x91` opens an array of one row, `\x92` a
  // row of two elements, and `\x01` is the number itself. The time's length byte is 0xa0 + 20 =
  // 0xb4.
  EXPECT_EQ(*encode_cache_payload(one, CacheFormat::MessagePack), "\x91\x92\x01" + kPackedTime);
  // No rows still give a payload, an array of length zero, so an empty result can be told from an
  // empty file.
  EXPECT_EQ(*encode_cache_payload(Rows{}, CacheFormat::MessagePack), "\x90");
  EXPECT_EQ(*encode_cache_payload(Rows{}, CacheFormat::JSON), "[]");
}

TEST(BlockRows, MessagePackReadingRules) {
  using namespace std::string_literals;
  // A row may be an array or a map, with keys given as names or as positions (0 is `number`, 1 is
  // `timestamp`) in either order; an unknown key is skipped with its whole value. Literals holding
  // `\x00` need the `s` suffix, since a plain literal would end at that byte. `"2015"` stands
  // apart from the escape before it because its digits would otherwise be read as part of the hex
  // number. `\xa4` with four characters is a complete string that fails as a date, while `\xb4`
  // promises 20 bytes and fails as a short read.
  const std::pair<std::string, std::string> cases[] = {
      {"\x90", "[]"},
      {"\x90\xc1\xff", "[]"},  // bytes after the rows are not examined
      {"\x91\x92\x01" + kPackedTime, "[" + kRow + "]"},
      {"\x91\x82\x01"s + kPackedTime + "\x00\x01"s, "[" + kRow + "]"},
      {"\x91\x83\xa6number\x01\xa1x\x91\xc0\xa9timestamp" + kPackedTime, "[" + kRow + "]"},
      {"\x91\x92\xcf\xff\xff\xff\xff\xff\xff\xff\xff" + kPackedTime,
       R"([{"number":18446744073709551615,"timestamp":"2015-07-30T15:26:13Z"}])"},
      {"\xc4\x00"s, "[]"},
      {"\x91\x93\x01" + kPackedTime + "\xc0", "error: array had incorrect length, expected 2"},
      {"\x91\x91\x01", "error: invalid length 1, expected struct BlockInfo with 2 elements"},
      {"\x91\x90", "error: invalid length 0, expected struct BlockInfo with 2 elements"},
      {"\x91\x92\xd0\xff" + kPackedTime, "error: invalid value: integer `-1`, expected u64"},
      {"\x91\x92\xc3" + kPackedTime, "error: invalid type: boolean `true`, expected u64"},
      {"\x91\x82\x00\x01\x00\x02"s, "error: duplicate field `number`"},
      {"\x91\x80", "error: missing field `number`"},
      {"\x91\x81\x00\x01"s, "error: missing field `timestamp`"},
      {"\x91\x81\xc0\x01", "error: invalid type: unit value, expected field identifier"},
      {"\x91\x82\xd2\x00\x00\x00\x00\x01"s + "\x01"s + kPackedTime,
       "error: invalid type: integer `0`, expected field identifier"},
      {"\x91\xc0", "error: invalid type: unit value, expected struct BlockInfo"},
      {"\xc0", "error: invalid type: unit value, expected a sequence"},
      {"\x91\x92\x01\x05", "error: invalid type: integer `5`, expected an RFC 3339 formatted date and time string"},
      {"\x91\x92\x01\xa4"
       "2015",
       "error: premature end of input"},
      // Cut inside a string's length, then inside its text.
      {"\x91\x92\x01\xd9", "error: IO error while reading data: failed to fill whole buffer"},
      {"\x91\x92\x01\xb4"
       "2015",
       "error: IO error while reading data: unexpected end of file"},
      {"\x92\x92\x01" + kPackedTime, "error: IO error while reading marker: failed to fill whole buffer"},
  };
  // The expected text labels a failure because the payload bytes are mostly unprintable.
  for (const auto& [bytes, result] : cases) EXPECT_EQ(read(CacheFormat::MessagePack, bytes), result) << result;
}

TEST(BlockRows, JsonReadingRules) {
  // Unlike MessagePack, JSON refuses anything but blanks after the rows. Numbers must be written
  // as integers: `1.0` and `1e3` are refused although their values are whole. Columns count from 1
  // and show how far the reader got: the duplicate `number` is reported at column 21, the closing
  // quote of the second key, before its value is read.
  const std::pair<std::string, std::string> cases[] = {
      {" [] ", "[]"},
      {R"([{"x":{"y":[1]},"timestamp":"2015-07-30T15:26:13Z","number":1}])", "[" + kRow + "]"},
      {R"([[1,"2015-07-30T15:26:13Z"]])", "[" + kRow + "]"},
      // An offset is applied and dropped; "UTC" and a blank separator read the same instant.
      {R"([{"number":1,"timestamp":"2015-07-30T17:26:13+02:00"},{"number":1,"timestamp":"2015-07-30 15:26:13 UTC"}])",
       "[" + kRow + "," + kRow + "]"},
      {R"([{"number":18446744073709551615,"timestamp":"2015-07-30T15:26:13Z"}])",
       R"([{"number":18446744073709551615,"timestamp":"2015-07-30T15:26:13Z"}])"},
      {"[{}]", "error: missing field `number` at line 1 column 3"},
      {R"([{"number":1}])", "error: missing field `timestamp` at line 1 column 13"},
      {R"([{"number":1,"number":2}])", "error: duplicate field `number` at line 1 column 21"},
      {R"([{"number":-1,"timestamp":""}])", "error: invalid value: integer `-1`, expected u64 at line 1 column 13"},
      {R"([{"number":1.0,"timestamp":""}])",
       "error: invalid type: floating point `1.0`, expected u64 at line 1 column 14"},
      {R"([{"number":1e3,"timestamp":""}])",
       "error: invalid type: floating point `1000.0`, expected u64 at line 1 column 14"},
      {R"([[1]])", "error: invalid length 1, expected struct BlockInfo with 2 elements at line 1 column 4"},
      {R"([[1,"2015-07-30T15:26:13Z",3]])", "error: trailing characters at line 1 column 28"},
      {R"([{"number":1,"timestamp":5}])",
       "error: invalid type: integer `5`, expected an RFC 3339 formatted date and time string at line 1 column 26"},
      {R"([5])", "error: invalid type: integer `5`, expected struct BlockInfo at line 1 column 2"},
      {R"({})", "error: invalid type: map, expected a sequence at line 1 column 0"},
      {"[] x", "error: trailing characters at line 1 column 4"},
      {R"([[1,"2015-07-30T15:26:13Z"],])", "error: trailing comma at line 1 column 29"},
  };
  for (const auto& [text, result] : cases) EXPECT_EQ(read(CacheFormat::JSON, text), result) << text;
}

}  // namespace
}  // namespace kvq::market_data
