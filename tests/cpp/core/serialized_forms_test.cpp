/*
 * Checks how the core text types and RawIdentifier are written to documents and read back. Text
 * types are plain strings that pass through their own parsers on reading, so a refusal carries the
 * parser's message; a value of the wrong kind is refused with a type message. RawIdentifier is a
 * record that reads from an object or an array, and its options are pairs of tagged values.
 */
#include <cmath>
#include <unordered_map>

#include <gtest/gtest.h>

#include "core/document_forms.hpp"
#include "kvq/core/raw_identifier_codec.hpp"
#include "kvq/core/text_codecs.hpp"
#include "kvq/serial/io.hpp"

namespace kvq::core {
namespace {

namespace ks = kvq::serial;

using test::json_error;
using test::write_json;

TEST(TextForms, WrittenAsPlainStringsAndReadThroughTheirParsers) {
  EXPECT_EQ(write_json(ArcStr("abc")), "\"abc\"");
  EXPECT_EQ(ks::from_json<ArcStr>("\"abc\"").value(), ArcStr("abc"));
  EXPECT_EQ(json_error<ArcStr>("[1]"), "invalid type: sequence, expected tuple struct ArcStr");

  const std::string mixed = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";
  // The address comes back in its written case, not lowered or checksummed.
  EXPECT_EQ(ks::from_json<EthAddress>("\"" + mixed + "\"")->as_str(), mixed);
  EXPECT_EQ(write_json(*EthAddress::from_str(mixed)), "\"" + mixed + "\"");
  EXPECT_EQ(json_error<EthAddress>("\"0x12\""),
            "The address 0x12 should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");

  EXPECT_EQ(json_error<Identifier>("\"1a\""), "[0]: does not match pattern /^[a-zA-Z_][a-zA-Z0-9_]*$/\n");
  EXPECT_EQ(ks::from_json<IdentifierOrAddr>("\"" + mixed + "\"")->is_address(), true);
  EXPECT_EQ(json_error<IdentifierOrAddr>("\"0x\""),
            "The address 0x should be a valid crypto address (^0x[0-9a-fA-F]{40}$)");

  EXPECT_EQ(write_json(*TokenSymbolPair::from_str("ETH/USDC")), "\"ETH/USDC\"");
  EXPECT_EQ(ks::from_json<TokenSymbolPair>("\"ETH/USDC\"")->quote().as_str(), "USDC");
  EXPECT_EQ(json_error<TokenSymbolPair>("\"ETH\""), "ETH is not a valid token pair");
  // A number is refused for its type, so the message differs from the pair parser's in the line
  // above.
  EXPECT_EQ(json_error<TokenSymbolPair>("7"), "invalid type: integer `7`, expected a string");
}

TEST(TextForms, ErrorsCarryTheDocumentPosition) {
  // The bad name stands on the second line to show that lines are counted: after one blank, its
  // quotes are at columns 2 and 5.
  const auto r = ks::from_json<std::vector<Identifier>>("[\"ok\",\n \"1a\"]");
  ASSERT_FALSE(r);
  // The text is consumed before its parser judges it: the place is its closing quote.
  EXPECT_TRUE(r.error().text().ends_with(" at line 2 column 5")) << r.error().text();
}

TEST(TextForms, TokenSymbolsAsMapKeysAndFromMessagePackBytes) {
  using Holdings = std::unordered_map<TokenSymbol, std::uint64_t>;
  const auto holdings = ks::from_json<Holdings>(R"({"ETH":15,"USDC":7})");
  ASSERT_TRUE(holdings);
  EXPECT_EQ(holdings->at(*TokenSymbol::create("ETH")), 15u);
  EXPECT_EQ(holdings->at(*TokenSymbol::create("USDC")), 7u);
  // The value is wrong too, a string where a count is expected, but the key is judged first and
  // its error is the one reported.
  EXPECT_EQ(json_error<Holdings>(R"({"A/B":"1"})"), "[0]: does not match pattern /^[^/]+$/\n");
  // MessagePack bin 8 holding "ETH", and one holding bytes that are not UTF-8.
  EXPECT_EQ(ks::from_msgpack<TokenSymbol>(std::string("\xc4\x03"
                                                      "ETH",
                                                      5))
                ->as_str(),
            "ETH");
  // The byte 0xff never occurs in UTF-8.
  const auto bad = ks::from_msgpack<TokenSymbol>(std::string("\xc4\x01\xff", 3));
  ASSERT_FALSE(bad);
  // rfind with position 0 tests the beginning only, so the rest of the message is left open.
  EXPECT_EQ(bad.error().message().rfind("invalid value: ", 0), 0u) << bad.error().message();
}

TEST(RawIdentifierForm, ObjectAndArrayForms) {
  const RawIdentifier id{
      "a.b", {{OptionName::named("k"), OptionValue{"v"}}, {OptionName::positional(), OptionValue{"w"}}}, 4};
  // Each option is a pair of name and value. A positional name has no payload and is a bare
  // string, while a named one is an object whose key is the variant.
  const std::string json =
      R"({"name":"a.b","options":[[{"Named":"k"},{"String":"v"}],["Positional",{"String":"w"}]],"position":4})";
  EXPECT_EQ(write_json(id), json);
  EXPECT_EQ(ks::from_json<RawIdentifier>(json).value(), id);
  // The array form has no keys, so the fields must come in the order name, options, position.
  EXPECT_EQ(ks::from_json<RawIdentifier>(R"(["a.b",[[{"Named":"k"},{"String":"v"}],["Positional",{"String":"w"}]],4])")
                .value(),
            id);
  // In the object form the order is free and the unknown field `note` is skipped.
  EXPECT_EQ(ks::from_json<RawIdentifier>(R"({"position":4,"note":0,"options":[],"name":"x"})")->name, "x");
}

TEST(RawIdentifierForm, RejectionTexts) {
  struct Case {
    std::string_view json, message;
  };
  // The cases cover numbers out of range or of the wrong kind, missing and repeated fields, short
  // arrays and wrong variants. A bare string such as "String" or "Named" names a variant without a
  // payload, so it is refused where one is required, while "v" and "Other" are refused as unknown
  // names with the accepted ones listed.
  const Case cases[] = {
      {R"({"name":"x","options":[],"position":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"name":"x","options":[],"position":1.5})", "invalid type: floating point `1.5`, expected usize"},
      {R"({"position":0})", "missing field `name`"},
      {R"({"name":"x","position":0})", "missing field `options`"},
      {R"({"name":"x","name":"y","options":[],"position":0})", "duplicate field `name`"},
      {R"(["x",[]])", "invalid length 2, expected struct RawIdentifier with 3 elements"},
      {R"({"name":"x","options":[["Positional","v"]],"position":0})", "unknown variant `v`, expected `String`"},
      {R"({"name":"x","options":[["Positional","String"]],"position":0})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"name":"x","options":[["Named",{"String":"v"}]],"position":0})",
       "invalid type: unit variant, expected newtype variant"},
      {R"({"name":"x","options":[["Other",{"String":"v"}]],"position":0})",
       "unknown variant `Other`, expected `Positional` or `Named`"},
      {R"({"name":"x","options":[["Positional"]],"position":0})", "invalid length 1, expected a tuple of size 2"},
      {R"(7)", "invalid type: integer `7`, expected struct RawIdentifier"},
  };
  // json_error records a failure of its own when a document is read after all, and then returns an
  // empty text.
  for (const Case& c : cases) EXPECT_EQ(json_error<RawIdentifier>(c.json), c.message) << c.json;
}

}  // namespace
}  // namespace kvq::core
