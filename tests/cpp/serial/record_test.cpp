// Typed reading of records in the three formats: every text of the generic
// reader, with the position suffix where the format has positions.
#include <gtest/gtest.h>

#include "format_helpers.hpp"
#include "toy_records.hpp"

namespace {

using serial_test::Case;
using serial_test::check;
using serial_test::Format;
using serial_test::outcome;

// Meta reads from an object with its keys in any order, or from an array in the fixed order name,
// symbol, decimals. The decimals field is a u8, so 300 and -1 are refused for their value, while
// 1.5 and a quoted 6 are refused for their type. No number is rounded, wrapped or parsed out of
// text to make it fit.
TEST(Record, MetaInEveryForm) {
  // A row holds a document, then its outcome in JSON, YAML and MessagePack. For a bad scalar, JSON
  // gives the column of its last character and YAML that of its first: 300 fills columns 37 to 39,
  // so JSON reports 39 and YAML 37. JSON refuses a list or map before consuming its bracket, so an
  // empty list as the name is reported at column 8, the colon, and by YAML at 9. MessagePack
  // errors carry no position.
  const Case cases[] = {
      {R"({"name":"USD Coin","symbol":"USDC","decimals":6})", "ok", "ok", "ok"},
      {R"({"decimals":6,"symbol":"USDC","name":"USD Coin"})", "ok", "ok", "ok"},
      {R"(["USD Coin","USDC",6])", "ok", "ok", "ok"},
      // Unknown keys are skipped, whatever their value.
      {R"({"name":"a","x":[1,{"y":null}],"symbol":"b","decimals":0})", "ok", "ok", "ok"},
      {R"({"name":"a","symbol":"b"})", "missing field `decimals` at line 1 column 25",
       "missing field `decimals` at line 1 column 1", "missing field `decimals`"},
      {R"({"name":"a","name":"b","symbol":"c","decimals":1})", "duplicate field `name` at line 1 column 18",
       "duplicate field `name` at line 1 column 13", "duplicate field `name`"},
      {R"(["a","b"])", "invalid length 2, expected struct Meta with 3 elements at line 1 column 9",
       "invalid length 2, expected struct Meta with 3 elements at line 1 column 1",
       "invalid length 2, expected struct Meta with 3 elements"},
      {R"(["a","b",1,2])", "trailing characters at line 1 column 12",
       "invalid length 4, expected fewer elements in sequence at line 1 column 1",
       "array had incorrect length, expected 3"},
      {R"("Meta")", "invalid type: string \"Meta\", expected struct Meta at line 1 column 6",
       "invalid type: string \"Meta\", expected struct Meta at line 1 column 1",
       "invalid type: string \"Meta\", expected struct Meta"},
      {R"({"name":"a","symbol":"b","decimals":300})", "invalid value: integer `300`, expected u8 at line 1 column 39",
       "invalid value: integer `300`, expected u8 at line 1 column 37", "invalid value: integer `300`, expected u8"},
      {R"({"name":"a","symbol":"b","decimals":-1})", "invalid value: integer `-1`, expected u8 at line 1 column 38",
       "invalid value: integer `-1`, expected u8 at line 1 column 37", "invalid value: integer `-1`, expected u8"},
      {R"({"name":"a","symbol":"b","decimals":1.5})",
       "invalid type: floating point `1.5`, expected u8 at line 1 column 39",
       "invalid type: floating point `1.5`, expected u8 at line 1 column 37",
       "invalid type: floating point `1.5`, expected u8"},
      {R"({"name":"a","symbol":"b","decimals":"6"})", "invalid type: string \"6\", expected u8 at line 1 column 39",
       "invalid type: string \"6\", expected u8 at line 1 column 37", "wrong msgpack marker FixStr(1)"},
      {R"({"name":null,"symbol":"b","decimals":1})", "invalid type: null, expected a string at line 1 column 12",
       "invalid type: null, expected a string at line 1 column 9", "invalid type: unit value, expected a string"},
      {R"({"name":true,"symbol":"b","decimals":1})",
       "invalid type: boolean `true`, expected a string at line 1 column 12",
       // Where text is expected, a plain YAML scalar is its text.
       "ok", "invalid type: boolean `true`, expected a string"},
      {R"({"name":[],"symbol":"b","decimals":1})", "invalid type: sequence, expected a string at line 1 column 8",
       "invalid type: sequence, expected a string at line 1 column 9", "invalid type: sequence, expected a string"},
      {R"({"name":{},"symbol":"b","decimals":1})", "invalid type: map, expected a string at line 1 column 8",
       "invalid type: map, expected a string at line 1 column 9", "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) check<toy::Meta>(c);
}

// The second row holds the lowest and highest i32, and the third goes one below the lowest. The
// value 4294967296 is 2^32, one above the highest u32, and is refused inside the list at its own
// column. The fee is an f64 that also takes whole numbers, but neither a boolean nor a quoted
// number.
TEST(Record, PositionAndFloatFields) {
  // Null stands for NaN in JSON and YAML only. MessagePack can store a NaN as a float, so there
  // null stays a type error.
  const Case cases[] = {
      {R"({"token_id":"1","tick_lower":-887272,"tick_upper":887272,"fee":1,"liquidity":[5,0,0]})", "ok", "ok", "ok"},
      {R"(["1",-2147483648,2147483647,0.5,[]])", "ok", "ok", "ok"},
      {R"(["1",-2147483649,0,0.5,[]])", "invalid value: integer `-2147483649`, expected i32 at line 1 column 16",
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 6",
       "invalid value: integer `-2147483649`, expected i32"},
      // A NaN is written as null in text documents and reads back as NaN.
      {R"(["1",0,0,null,[]])", "ok", "ok", "invalid type: unit value, expected f64"},
      {R"(["1",0,0,true,[]])", "invalid type: boolean `true`, expected f64 at line 1 column 13",
       "invalid type: boolean `true`, expected f64 at line 1 column 10", "invalid type: boolean `true`, expected f64"},
      {R"(["1",0,0,"0.3",[]])", "invalid type: string \"0.3\", expected f64 at line 1 column 14",
       "invalid type: string \"0.3\", expected f64 at line 1 column 10", "wrong msgpack marker FixStr(3)"},
      {R"(["1",0,0,0,[4294967296]])", "invalid value: integer `4294967296`, expected u32 at line 1 column 22",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 13",
       "invalid value: integer `4294967296`, expected u32"},
  };
  for (const Case& c : cases) check<toy::Position>(c);
}

// An object may leave out both limit and tags. An array may only stop short of tags, the last
// field, because dropping limit would leave its position unfilled. With several fields missing,
// the first in declaration order is named, so an empty object complains about name.
TEST(Record, OptionalAndDefaultFields) {
  const Case cases[] = {
      {R"({"name":"a"})", "ok", "ok", "ok"},
      {R"({"name":"a","limit":null,"tags":[]})", "ok", "ok", "ok"},
      // The positional form needs the optional field but not the defaulted one.
      {R"(["a",null])", "ok", "ok", "ok"},
      {R"(["a"])", "invalid length 1, expected struct Settings with 3 elements at line 1 column 5",
       "invalid length 1, expected struct Settings with 3 elements at line 1 column 1",
       "invalid length 1, expected struct Settings with 3 elements"},
      {R"({})", "missing field `name` at line 1 column 2", "missing field `name` at line 1 column 1",
       "missing field `name`"},
  };
  for (const Case& c : cases) check<toy::Settings>(c);
  // Two elements fill name and limit, and the absent third takes its default, an empty list. The
  // table above shows only that such a short array is accepted; this checks the values it gives.
  auto s = kvq::serial::from_json<toy::Settings>(R"(["a",7])");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->limit, 7u);
  EXPECT_TRUE(s->tags.empty());
}

// Strict turns an unknown key into an error where the other records skip it. The refusal comes at
// the key itself, before its value is read: the key c fills columns 8 to 10, so JSON reports 10
// and YAML 8.
TEST(Record, UnknownFieldsRefused) {
  const Case cases[] = {
      {R"({"a":-1,"b":true})", "ok", "ok", "ok"},
      {R"({"a":1,"c":2,"b":true})", "unknown field `c`, expected `a` or `b` at line 1 column 10",
       "unknown field `c`, expected `a` or `b` at line 1 column 8", "unknown field `c`, expected `a` or `b`"},
  };
  for (const Case& c : cases) check<toy::Strict>(c);
}

TEST(Record, OneElementExpectationIsSingular) {
  // Pool has a single field, so the message must say "1 element" and not "1 elements". Column 2 is
  // the closing bracket, where the reader learns that the array is empty.
  EXPECT_EQ(outcome<toy::Pool>(Format::Json, "[]"),
            "invalid length 0, expected struct Pool with 1 element at line 1 column 2");
}

TEST(Record, ErrorsInsideNestedRecordsKeepTheirPosition) {
  // The line breaks are part of the test. The bad -1 sits in a list, inside a record, inside a
  // list, and ends at column 32 of the third line. The position must count from the start of the
  // whole document, not from the start of the nested record.
  const char* doc =
      "{\"tx\": [\n  {\"token_id\": \"1\", \"tick_lower\": 0, \"tick_upper\": 0,\n"
      "   \"fee\": 0, \"liquidity\": [1, -1]}]}";
  EXPECT_EQ(outcome<toy::Pool>(Format::Json, doc), "invalid value: integer `-1`, expected u32 at line 3 column 32");
}

TEST(Record, FlattenedMemberGetsTheUnknownKeysInOrder) {
  // The declared key id stands between two unknown keys, so the reader has to pick it out and
  // still gather z and a from both sides of it.
  auto o = kvq::serial::from_json<toy::Outer>(R"({"z":1,"id":"x","a":[true]})");
  ASSERT_TRUE(o) << o.error().text();
  EXPECT_EQ(o->id, "x");
  // The gathered keys come out sorted, a before z, although the document had z first.
  EXPECT_EQ(*kvq::serial::write_json(o->extra), R"({"a":[true],"z":1})");
  // Writing puts the gathered keys beside id, with no member called extra around them. The
  // declared field comes first here, so the result is not sorted as a whole.
  EXPECT_EQ(*kvq::serial::to_json(*o), R"({"id":"x","a":[true],"z":1})");
  // The flattened form has no positional reading.
  EXPECT_EQ(outcome<toy::Outer>(Format::Json, R"(["x"])"),
            "invalid type: sequence, expected struct Outer at line 1 column 0");
}

TEST(Record, MessagePackMapKeysByPositionAndBytes) {
  namespace ks = kvq::serial;
  using serial_test::unhex;
  // {0:"a", 1:"b", 2:6, 3:"skipped"} — integer keys select fields by position.
  auto m = ks::from_msgpack<toy::Meta>(unhex("84 00a161 01a162 0206 03a3786979"));
  ASSERT_TRUE(m) << m.error().text();
  // Positions 0 to 2 cover the three fields. Key 3 is past the last one, so its value is skipped
  // just as an unknown name would be.
  EXPECT_EQ(*m, (toy::Meta{"a", "b", 6}));
  // A bin key is compared byte for byte with the field names.
  m = ks::from_msgpack<toy::Meta>(unhex("83 c4046e616d65a161 a673796d626f6ca162 a8646563696d616c7306"));
  ASSERT_TRUE(m) << m.error().text();
  // Keys that are not field identifiers.
  EXPECT_EQ(ks::from_msgpack<toy::Meta>(unhex("81 ffa161")).error().text(),
            "invalid type: integer `-1`, expected field identifier");
  // A nil key is refused as a unit value. It does not count as an unknown key to be skipped.
  EXPECT_EQ(ks::from_msgpack<toy::Meta>(unhex("81 c0a161")).error().text(),
            "invalid type: unit value, expected field identifier");
  // A position written in a signed form (int 8 to int 64), whatever its value.
  for (const auto& [key, shown] :
       {std::pair{"d000", "0"}, {"d10001", "1"}, {"d200000002", "2"}, {"d30000000000000000", "0"}})
    EXPECT_EQ(ks::from_msgpack<toy::Meta>(unhex(std::string("81 ") + key + " a161")).error().text(),
              std::string("invalid type: integer `") + shown + "`, expected field identifier")
        << key;
  // A bin where a record is expected is read as the array of its bytes.
  EXPECT_EQ(ks::from_msgpack<toy::Meta>(unhex("c400")).error().text(),
            "invalid length 0, expected struct Meta with 3 elements");
  // The single byte becomes the element for name and arrives as the integer 1, so the type error
  // comes before the missing elements are noticed. The empty bin above has no first element and
  // fails on its length instead.
  EXPECT_EQ(ks::from_msgpack<toy::Meta>(unhex("c40101")).error().text(),
            "invalid type: integer `1`, expected a string");
  // Text that is not UTF-8 where text is required.
  EXPECT_EQ(ks::from_msgpack<toy::Meta>(unhex("93 a1ff a162 06")).error().text(),
            "string found to be invalid utf8: invalid utf-8 sequence of 1 bytes from index 0");
  // Bytes after the record are ignored.
  EXPECT_TRUE(ks::from_msgpack<toy::Meta>(unhex("93 a161 a162 06 c1c1c1")));
}

TEST(Record, WritesBothForms) {
  namespace ks = kvq::serial;
  toy::Settings s{"n", 5, {"x"}};
  EXPECT_EQ(*ks::to_json(s), R"({"name":"n","limit":5,"tags":["x"]})");
  // The array form drops the names and relies on declaration order, the same order in which the
  // positional reading assigns elements to fields.
  EXPECT_EQ(*ks::write_json(ks::write_value(s, {ks::RecordForm::FieldArray})), R"(["n",5,["x"]])");
  // An empty optional is written as null and an empty list as [], although reading accepts an
  // object without either key.
  EXPECT_EQ(*ks::to_json(toy::Settings{"n", std::nullopt, {}}), R"({"name":"n","limit":null,"tags":[]})");
  // The pretty style indents by two spaces per level, puts a space after each colon and ends
  // without a line break.
  EXPECT_EQ(*ks::to_json(s, ks::JsonStyle::Pretty),
            "{\n  \"name\": \"n\",\n  \"limit\": 5,\n  \"tags\": [\n    \"x\"\n  ]\n}");
}

// The document is first read into a Value and only then into a record. The message therefore has
// no line and column, and it names symbol, the first missing field, not decimals.
TEST(Record, HeldBackValuesReadWithoutPlaces) {
  auto v = kvq::serial::read_json(R"({"name":"a"})");
  auto r = kvq::serial::from_value<toy::Meta>(*v);
  EXPECT_EQ(r.error().text(), "missing field `symbol`");
}

// Elements left over after a positional record: a value held back while its
// document is read words them as that document's reader does; a value parsed
// on its own and read afterwards names the array's length, at any depth.
TEST(Record, LeftoverElementsOfHeldAndParsedValues) {
  namespace ks = kvq::serial;
  // The three rows place the surplus differently: a fourth element for Meta's three fields, a
  // sixth for the five fields of a Position nested in Pool, and a second for Pool's only field.
  const struct {
    const char* json;
    // Expected from from_value, which gives no length.
    const char* held;
    // Expected from from_parsed_value, whose length counts the whole array, surplus included: the
    // nested row has five fields and one extra element, so it says 6.
    const char* parsed;
  } cases[] = {
      {R"(["a","b",1,2])", "trailing characters", "invalid length 4, expected fewer elements in array"},
      {R"({"tx":[["a",1,2,0.5,[],9]]})", "trailing characters", "invalid length 6, expected fewer elements in array"},
      {R"([[],null])", "trailing characters", "invalid length 2, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto v = ks::read_json(c.json);
    ASSERT_TRUE(v) << c.json;
    // The row's opening characters choose the target type: rows starting with the element "a" are
    // read as Meta, the others as Pool. A new row for another type needs its own branch here.
    const bool meta = std::string_view(c.json).starts_with(R"(["a")");
    // Both readings start from the same Value, so a difference in wording can come only from the
    // function called.
    const auto held = meta ? ks::from_value<toy::Meta>(*v).error() : ks::from_value<toy::Pool>(*v).error();
    const auto parsed = meta ? ks::from_parsed_value<toy::Meta>(*v, ks::Secrets::none()).error()
                             : ks::from_parsed_value<toy::Pool>(*v, ks::Secrets::none()).error();
    EXPECT_EQ(held.text(), c.held) << c.json;
    EXPECT_EQ(parsed.text(), c.parsed) << c.json;
  }
  // A flattened member's held-back keys are read with the same wording.
  auto outer = ks::read_json(R"({"id":"x","z":1})");
  // The key z belongs to no declared field and must still reach the flattened member by this route
  // without an error.
  EXPECT_TRUE(ks::from_parsed_value<toy::Outer>(*outer, ks::Secrets::none()));
}

}  // namespace
