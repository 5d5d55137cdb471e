// The clock settings' document forms (JSON objects and arrays, MessagePack), the
// reader's error texts, the RFC 3339 text of instants and the debug texts.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kvq/serial/io.hpp"
#include "kvq/sim/simulation_time_codec.hpp"
#include "sim/utc_text.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::sim;

using kvq::test::at;

// An instant keeps no offset: whatever the text read, it is written in UTC with an upper-case T
// and Z. Reading and writing are therefore checked as a pair, not as a plain round trip.
TEST(UtcTime, Rfc3339Text) {
  struct Case {
    std::string_view read;
    std::string_view written;  // or "!syntax" / "!range"
  };
  // The offset is subtracted, so 01:00:00+23:59 on the 31st becomes 01:01:00Z on the 30th.
  // Fractions are written with three, six or nine digits, or none when zero: .5 gives .500. The
  // range limits are those of signed 64-bit nanoseconds since 1970 and apply after the offset, so
  // 01:47:16.854775807+02:00 on 12 April 2262 still fits. A malformed date is a syntax error even
  // when its year is also out of range, as with +10000-02-30; second 60 counts as range, second 61
  // as syntax.
  const Case cases[] = {
      {"2015-07-30T15:26:13Z", "2015-07-30T15:26:13Z"},
      {"2015-07-30t15:26:13z", "2015-07-30T15:26:13Z"},
      {"2015-07-30T17:26:13+02:00", "2015-07-30T15:26:13Z"},
      {"2015-07-30T10:56:13-04:30", "2015-07-30T15:26:13Z"},
      {"2015-07-31T01:00:00+23:59", "2015-07-30T01:01:00Z"},
      {"2015-07-30T23:59:59-00:01", "2015-07-31T00:00:59Z"},
      {"2015-07-30T15:26:13.5Z", "2015-07-30T15:26:13.500Z"},
      {"2015-07-30T15:26:13.000001Z", "2015-07-30T15:26:13.000001Z"},
      {"2015-07-30T15:26:13.123456789Z", "2015-07-30T15:26:13.123456789Z"},
      {"2015-07-30T15:26:13.1234567899Z", "2015-07-30T15:26:13.123456789Z"},  // digits past the ninth dropped
      {"2015-07-30T15:26:13.000Z", "2015-07-30T15:26:13Z"},
      {"1969-12-31T23:59:59.999999999Z", "1969-12-31T23:59:59.999999999Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"1677-09-21T00:12:43.145224192Z", "1677-09-21T00:12:43.145224192Z"},
      {"2262-04-11T23:47:16.854775807Z", "2262-04-11T23:47:16.854775807Z"},
      {"2262-04-12T01:47:16.854775807+02:00", "2262-04-11T23:47:16.854775807Z"},
      {"2262-04-11T23:47:16.854775808Z", "!range"},
      {"1677-09-21T00:12:43.145224191Z", "!range"},
      {"9999-12-31T23:59:59Z", "!range"},
      {"2016-12-31T23:59:60Z", "!range"},
      // Years outside 0 to 9999 as they are written: a sign and at least four digits.
      {"+10000-01-01T00:00:00Z", "!range"},
      {"-0001-12-31T00:00:00Z", "!range"},
      {"+99999999999999999999-01-01T00:00:00Z", "!range"},
      {"+2021-05-05T21:42:11Z", "2021-05-05T21:42:11Z"},
      {"+202-05-05T21:42:11Z", "!syntax"},
      {"10000-01-01T00:00:00Z", "!syntax"},
      {"+10000-02-30T00:00:00Z", "!syntax"},
      {"2015-07-30T15:26:13", "!syntax"},
      {"2015-07-30 15:26:13Z", "!syntax"},
      {"2015-07-30T15:26:13.Z", "!syntax"},
      {"2015-07-30T15:26:13+0200", "!syntax"},
      {"2015-07-30T15:26:13+24:00", "!syntax"},
      {"2015-7-30T15:26:13Z", "!syntax"},
      {"2023-02-29T00:00:00Z", "!syntax"},
      {"2015-13-01T00:00:00Z", "!syntax"},
      {"2015-07-30T24:00:00Z", "!syntax"},
      {"2015-07-30T15:60:00Z", "!syntax"},
      {"2015-07-30T15:26:61Z", "!syntax"},
      {"2015-07-30T15:26:13Zx", "!syntax"},
      {"", "!syntax"},
  };
  for (const Case& c : cases) {
    const auto t = parse_rfc3339(c.read);
    // Both kinds of failure become marks that start with "!", so one string column can hold
    // results and errors.
    const std::string got =
        t ? to_rfc3339(*t) : (t.error() == Rfc3339Error::Syntax ? std::string("!syntax") : std::string("!range"));
    EXPECT_EQ(got, c.written) << c.read;
  }
}

const SimulationTime kSimulated17To300{17, 300, SimulationBlockProvider{}};
// With no stop block the period is open; the JSON form writes this as null and does not leave the
// field out.
const SimulationTime kOpenEnded{0, std::nullopt, SimulationBlockProvider{}};
// A listed provider with no blocks is a different value from the simulated provider and must stay
// so through writing and reading.
const SimulationTime kEmptyList5To9{5, 9, TessarulBlockProvider{}};
// The second instant has a quarter of a second, so that the documents and debug texts also show a
// fraction, written as .250.
const SimulationTime kListed{
    17'000'000, std::nullopt,
    TessarulBlockProvider{{{16'999'999, at("2023-04-13T22:46:23Z")}, {17'000'000, at("2023-04-13T22:46:35.25Z")}}}};

// The provider is written as an object with one key that names the variant. The simulated provider
// has no fields and so has null as its value.
TEST(SimulationTimeCodec, WrittenJson) {
  EXPECT_EQ(*ks::to_json(kSimulated17To300),
            R"({"start_block":17,"stop_block":300,"block_provider":{"Simulation":null}})");
  EXPECT_EQ(*ks::to_json(kOpenEnded), R"({"start_block":0,"stop_block":null,"block_provider":{"Simulation":null}})");
  EXPECT_EQ(*ks::to_json(kEmptyList5To9),
            R"({"start_block":5,"stop_block":9,"block_provider":{"Tessarul":{"cache":[]}}})");
  EXPECT_EQ(*ks::to_json(kListed), R"({"start_block":17000000,"stop_block":null,"block_provider":{"Tessarul":{"cache":)"
                                   R"([[16999999,"2023-04-13T22:46:23Z"],[17000000,"2023-04-13T22:46:35.250Z"]]}}})");
  // The array form drops the field names at each record level but keeps the variant key. Of the
  // three brackets after "Tessarul", the first is the provider record, the second its cache and
  // the third the first pair of number and time.
  EXPECT_EQ(*ks::to_json(kListed, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
            R"([17000000,null,{"Tessarul":[[[16999999,"2023-04-13T22:46:23Z"],)"
            R"([17000000,"2023-04-13T22:46:35.250Z"]]]}])");
}

// Each clock passes through both record forms in both formats. The form is given to the writer
// alone; the reader has to recognise it from the document.
TEST(SimulationTimeCodec, RoundTrips) {
  for (const SimulationTime& time : {kSimulated17To300, kOpenEnded, kEmptyList5To9, kListed}) {
    for (const auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
      const auto json = ks::to_json(time, ks::JsonStyle::Compact, ks::WriteContext{form});
      ASSERT_TRUE(json);
      const auto from_json = ks::from_json<SimulationTime>(*json);
      ASSERT_TRUE(from_json) << *json << ": " << from_json.error().text();
      EXPECT_EQ(*from_json, time) << *json;

      // The failure messages below print the JSON text for the packed form too, since the packed
      // bytes are not readable.
      const auto packed = ks::to_msgpack(time, form);
      ASSERT_TRUE(packed);
      const auto from_msgpack = ks::from_msgpack<SimulationTime>(*packed);
      ASSERT_TRUE(from_msgpack) << *json << ": " << from_msgpack.error().text();
      EXPECT_EQ(*from_msgpack, time) << *json;
    }
  }
}

// Gives the debug text of the clock read, or "!" and the error text, so that accepted and refused
// documents fit one table. Debug texts of a clock start with "SimulationTime", so the two cannot
// be confused.
std::string read(std::string_view json) {
  const auto time = ks::from_json<SimulationTime>(json);
  return time ? debug_string(*time) : "!" + time.error().text();
}

// As an object, the record may have its fields in any order, may carry unknown ones and may omit
// stop_block. As an array it needs all three elements, so an open end has to be written as null.
TEST(SimulationTimeCodec, Reader) {
  const std::string simulated_0_5 =
      "SimulationTime { start_block: 0, stop_block: Some(5), block_provider: Simulation(SimulationBlockProvider) }";
  // Expected for a missing stop_block, for a null one and for null in the array form: all three
  // mean an open period.
  const std::string simulated_0 =
      "SimulationTime { start_block: 0, stop_block: None, block_provider: Simulation(SimulationBlockProvider) }";
  // Two documents lead here, with 02:00+02:00 on 1 January and 19:00-05:00 on 31 December, which
  // are the same instant.
  const std::string listed_7 =
      "SimulationTime { start_block: 7, stop_block: None, block_provider: Tessarul(TessarulBlockProvider { cache: "
      "[(7, 2023-01-01T00:00:00Z)] }) }";
  struct Case {
    std::string_view json;
    std::string expected;
  };
  // The column is that of the last character read when the fault is noticed. A duplicate key is
  // reported at its closing quote, before its value is read: the second start_block spans columns
  // 18 to 30. A missing field shows only at the closing brace. A bare string as provider gives an
  // error without a position. The largest u64 is accepted and the next integer refused. A text
  // that is no date-time and a date-time outside the range get different messages, the latter
  // naming both limits.
  const Case cases[] = {
      // accepted shapes
      {R"({"block_provider":{"Simulation":null},"stop_block":5,"start_block":0,"extra":[1]})", simulated_0_5},
      {R"({"start_block":0,"block_provider":{"Simulation":null}})", simulated_0},
      {R"({"start_block":0,"stop_block":null,"block_provider":{"Simulation":null}})", simulated_0},
      {R"([0,5,{"Simulation":null}])", simulated_0_5},
      {R"([0,null,{"Simulation":null}])", simulated_0},
      {R"({"start_block":7,"block_provider":{"Tessarul":{"cache":[[7,"2023-01-01T02:00:00+02:00"]],"x":1}}})",
       listed_7},
      {R"({"start_block":7,"block_provider":{"Tessarul":[[[7,"2022-12-31T19:00:00-05:00"]]]}})", listed_7},
      {R"({"start_block":18446744073709551615,"block_provider":{"Simulation":null}})",
       "SimulationTime { start_block: 18446744073709551615, stop_block: None, block_provider: "
       "Simulation(SimulationBlockProvider) }"},
      // the record
      {R"({"stop_block":5,"block_provider":{"Simulation":null}})", "!missing field `start_block` at line 1 column 53"},
      {R"({"start_block":0,"stop_block":5})", "!missing field `block_provider` at line 1 column 32"},
      {R"({"start_block":0,"start_block":1,"block_provider":{"Simulation":null}})",
       "!duplicate field `start_block` at line 1 column 30"},
      {R"({"start_block":0,"stop_block":1,"stop_block":2,"block_provider":{"Simulation":null}})",
       "!duplicate field `stop_block` at line 1 column 44"},
      {R"([0,5])", "!invalid length 2, expected struct SimulationTime with 3 elements at line 1 column 5"},
      {R"([])", "!invalid length 0, expected struct SimulationTime with 3 elements at line 1 column 2"},
      {R"({"start_block":-1,"block_provider":{"Simulation":null}})",
       "!invalid value: integer `-1`, expected u64 at line 1 column 17"},
      {R"({"start_block":1.5,"block_provider":{"Simulation":null}})",
       "!invalid type: floating point `1.5`, expected u64 at line 1 column 18"},
      {R"({"start_block":18446744073709551616,"block_provider":{"Simulation":null}})",
       "!invalid value: integer `18446744073709551616`, expected u64 at line 1 column 35"},
      {R"({"start_block":0,"stop_block":"5","block_provider":{"Simulation":null}})",
       "!invalid type: string \"5\", expected u64 at line 1 column 33"},
      {R"("SimulationTime")",
       "!invalid type: string \"SimulationTime\", expected struct SimulationTime at line 1 column 16"},
      // the provider
      {R"([0,null,"Simulation"])", "!invalid type: unit variant, expected newtype variant"},
      {R"([0,null,"Tessarul"])", "!invalid type: unit variant, expected newtype variant"},
      {R"([0,null,{"Simulation":5}])",
       "!invalid type: integer `5`, expected unit struct SimulationBlockProvider at line 1 column 23"},
      {R"([0,null,{"Simulation":{}}])",
       "!invalid type: map, expected unit struct SimulationBlockProvider at line 1 column 22"},
      {R"([0,null,{"Historical":null}])",
       "!unknown variant `Historical`, expected `Tessarul` or `Simulation` at line 1 column 21"},
      {R"([0,null,{"Simulation":null,"Tessarul":{"cache":[]}}])", "!expected value at line 1 column 26"},
      {R"([0,null,{"Tessarul":{}}])", "!missing field `cache` at line 1 column 22"},
      {R"([0,null,{"Tessarul":{"cache":[],"cache":[]}}])", "!duplicate field `cache` at line 1 column 39"},
      {R"([0,null,{"Tessarul":[]}])",
       "!invalid length 0, expected struct TessarulBlockProvider with 1 element at line 1 column 22"},
      // the cache
      {R"([0,null,{"Tessarul":{"cache":{}}}])", "!invalid type: map, expected a sequence at line 1 column 29"},
      {R"([0,null,{"Tessarul":{"cache":[[7]]}}])", "!invalid length 1, expected a tuple of size 2 at line 1 column 33"},
      {R"([0,null,{"Tessarul":{"cache":[[7,"2023-01-01T00:00:00Z",8]]}}])", "!trailing characters at line 1 column 57"},
      {R"([0,null,{"Tessarul":{"cache":[[7,1672531200]]}}])",
       "!invalid type: integer `1672531200`, expected an RFC 3339 date-time at line 1 column 43"},
      {R"([0,null,{"Tessarul":{"cache":[[7,"2023-01-01"]]}}])",
       "!invalid value: string \"2023-01-01\", expected an RFC 3339 date-time at line 1 column 45"},
      {R"([0,null,{"Tessarul":{"cache":[[7,"3000-01-01T00:00:00Z"]]}}])",
       "!invalid value: string \"3000-01-01T00:00:00Z\", expected a date-time from 1677-09-21T00:12:43.145224192Z to "
       "2262-04-11T23:47:16.854775807Z at line 1 column 55"},
      {R"([0,null,{"Tessarul":{"cache":[[-7,"2023-01-01T00:00:00Z"]]}}])",
       "!invalid value: integer `-7`, expected u64 at line 1 column 33"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.json), c.expected) << c.json;
}

// MessagePack errors have the same wording as the JSON ones but no line and column. The byte
// strings are built with an explicit length because they contain a zero byte, at which a plain C
// string would end.
TEST(SimulationTimeCodec, MsgpackErrorsCarryTheMessageAlone) {
  // [0, nil, "Simulation"]
  const std::string unit_variant = std::string("\x93\x00\xc0\xaa", 4) + "Simulation";
  const auto time = ks::from_msgpack<SimulationTime>(unit_variant);
  ASSERT_FALSE(time);
  EXPECT_EQ(time.error().text(), "invalid type: unit variant, expected newtype variant");
  // [0, nil]
  const auto short_array = ks::from_msgpack<SimulationTime>(std::string("\x92\x00\xc0", 3));
  // An array of two elements is refused although the absent third one is the provider and
  // stop_block is present: the length is what gets reported.
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().text(), "invalid length 2, expected struct SimulationTime with 3 elements");
}

// These texts are what the reader table above compares with, so a change in them shows up there as
// well.
TEST(SimulationTimeCodec, DebugTexts) {
  EXPECT_EQ(debug_string(kSimulated17To300),
            "SimulationTime { start_block: 17, stop_block: Some(300), block_provider: "
            "Simulation(SimulationBlockProvider) }");
  EXPECT_EQ(debug_string(kEmptyList5To9),
            "SimulationTime { start_block: 5, stop_block: Some(9), block_provider: Tessarul(TessarulBlockProvider { "
            "cache: [] }) }");
  // Printed on its own, the provider lacks the Tessarul(...) wrapper that it has inside a clock.
  // Instants appear as RFC 3339 text without quotes.
  EXPECT_EQ(
      debug_string(std::get<TessarulBlockProvider>(kListed.block_provider)),
      "TessarulBlockProvider { cache: [(16999999, 2023-04-13T22:46:23Z), (17000000, 2023-04-13T22:46:35.250Z)] }");
}

}  // namespace
