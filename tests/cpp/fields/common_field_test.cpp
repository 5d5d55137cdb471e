/*
 * Tests the market spot field, which stores a token pair as two positions in its parser's
 * whitelist instead of as symbols. spot_parser_of builds a parser with a given whitelist, and
 * parse_common splits a text name and hands it to that parser. Because a field holds positions
 * only, its rendering depends on the whitelist of the parser that renders it, and the tests check
 * what happens when that whitelist grows or is too short. The rest covers equality, hashing and
 * the document forms of field and parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvq/core/siphash.hpp"
#include "kvq/fields/common_field.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;

// The order of the symbols fixes their positions: with WETH, USDC, DAI a pair DAI/USDC is stored
// as base 2, quote 1.
CommonFieldParser spot_parser_of(std::vector<std::string_view> symbols) {
  CommonFieldParser parser;
  EXPECT_TRUE(parser.whitelist.add_texts(symbols));
  return parser;
}

// The parser gets the last component as the field to look up and the full name besides, so
// "common.market_spot" and "market_spot" reach the same field. The text must be a well-formed
// composed name, since the result is dereferenced right after the check.
std::expected<DynField, FieldParseError> parse_common(const FieldParser& parser, std::string_view text) {
  auto name = kvq::core::parse_composed_identifier(text);
  EXPECT_TRUE(name) << text;
  return parser.parse(name->components.back(), *name);
}

// Starts a fresh hasher for each field, so two results can be compared directly.
std::uint64_t hash_of(const DynField& f) {
  kvq::core::SipHasher13 h;
  f->hash(h);
  return h.finish();
}

TEST(CommonFieldParser, ParsesAndRendersMarketSpot) {
  const CommonFieldParser parser = spot_parser_of({"WETH", "USDC", "DAI"});
  // text → rendering, or "!" and the error's plain and alternate texts
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {R"(common.market_spot:{pair="WETH/USDC"})", R"(market_spot:{pair="WETH/USDC"})"},
      {R"(common.market_spot:{"USDC/WETH"})", R"(market_spot:{pair="USDC/WETH"})"},
      {R"(market_spot:{pair="DAI/USDC", pair="WETH/USDC"})", R"(market_spot:{pair="WETH/USDC"})"},
      {"market_spot", "!Missing named positional parameter pair(0)"},
      {R"(market_spot:{"DAI/WETH", pair="WETH/USDC"})",
       "!Duplicate parameter pair: WETH/USDC and DAI/WETH at position 0"},
      {R"(market_spot:{"WETH/USDC", "x"})", "!Unknown positional parameter 1: x"},
      {R"(market_spot:{pair="WETH/USDC", b="1", a="2"})", "!Unknown named parameter a: 2"},
      {R"(market_spot:{pair="WETH/BTC", a="1"})", "!Error in option pair:: Symbol BTC is not allowed here"},
      {R"(market_spot:{pair="BTC/ETH"})", "!Error in option pair:: Symbol BTC is not allowed here"},
      {R"(market_spot:{pair="WETH"})", "!Error in option pair:: WETH is not a valid token pair"},
      {R"(market_spot:{pair="WETH/WETH"})",
       "!Error in option pair:: Tokens in token pair WETH/WETH cannot be the same"},
      {"Market_spot", "!Unknown field Market_spot"},
      {"current_time", "!Unknown field current_time"},
  };
  // The cases fix several rules. A repeated named option keeps the last value, but a positional
  // and a named value for the same option clash. Of the unknown names b and a, the one reported is
  // a. A bad pair is reported ahead of an unknown option, and for BTC/ETH the first symbol is the
  // one named.
  for (const auto& [text, expected] : cases) {
    auto field = parse_common(parser, text);
    // The alternate text appends the cause after ": ". The outer message already ends in a colon,
    // which is why the expected texts show two.
    EXPECT_EQ(field ? parser.to_text(*field) : "!" + field.error().alternate(), expected) << text;
  }
  auto failed = parse_common(parser, R"(market_spot:{pair="WETH/BTC"})");
  // The plain text stops at the outer message, so the reason is found only in the alternate form.
  EXPECT_EQ(failed.error().to_string(), "Error in option pair:");
}

TEST(CommonFieldParser, IdentityFollowsThePositions) {
  const CommonFieldParser parser = spot_parser_of({"WETH", "USDC"});
  const DynField a = *parse_common(parser, R"(market_spot:{"WETH/USDC"})"),
                 b = *parse_common(parser, R"(market_spot:{"WETH/USDC"})");
  const DynField reversed = *parse_common(parser, R"(market_spot:{"USDC/WETH"})");
  // Proves that the two parses made separate objects, so the equality below has to come from
  // comparing values.
  EXPECT_FALSE(a.same_object(b));
  EXPECT_TRUE(a == b);
  EXPECT_EQ(hash_of(a), hash_of(b));
  EXPECT_FALSE(a == reversed);
  // Both fields hold positions 0 and 1, so the hash must depend on which is the base and which the
  // quote.
  EXPECT_NE(hash_of(a), hash_of(reversed));
  EXPECT_FALSE(a == DynField::make<GlobalField>(GlobalField::Kind::CurrentTime));
  EXPECT_EQ(a->debug_text(), "MarketSpot { pair: TokenIdPair { base: 0, quote: 1 } }");
}

TEST(CommonFieldParser, RenderingNeverReadsPastTheWhitelist) {
  CommonFieldParser parser = spot_parser_of({"WETH", "USDC"});
  const DynField before = *parse_common(parser, R"(market_spot:{"USDC/WETH"})");
  // WETH is already listed, so only DAI is added and the whitelist grows from two to three.
  // Positions already given out must not move, or fields parsed earlier would render as other
  // tokens.
  ASSERT_TRUE(parser.whitelist.add_texts(std::vector<std::string_view>{"DAI", "WETH"}));
  EXPECT_EQ(parser.to_text(before), R"(market_spot:{pair="USDC/WETH"})");

  std::string out;
  // Position 0 is valid and 99 is not, so a renderer that wrote as it went would leave half a name
  // behind.
  auto far = parser.render(out, DynField::make<CommonField>(TokenIdPair{{0}, {99}}));
  ASSERT_FALSE(far);
  EXPECT_EQ(far.error().to_string(), "Token position 99 is outside the whitelist of 3 tokens");
  auto other = parser.render(out, DynField::make<GlobalField>(GlobalField::Kind::CurrentTime));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().to_string(), "Parser was switched during runtime");
  // Covers both refusals above: neither may append anything to the caller's text.
  EXPECT_EQ(out, "");
}

TEST(CommonField, DocumentForms) {
  const DynField spot = DynField::make<CommonField>(TokenIdPair{{0}, {1}});
  EXPECT_EQ(*ks::to_json(spot), R"({"CommonField":{"MarketSpot":{"pair":{"base":[0,null],"quote":[1,null]}}}})");
  // Record keys may come in either order, an unknown key is ignored, and an array may stand for
  // the record. A pair with the same position twice is refused on reading, just as WETH/WETH is
  // refused in text.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"CommonField":{"MarketSpot":{"pair":{"quote":[1,null],"base":[0,null]},"x":1}}})", "ok"},
      {R"({"CommonField":{"MarketSpot":[{"base":[0,null],"quote":[1,null]}]}})", "ok"},
      {R"({"CommonField":{"MarketSpot":[]}})",
       "invalid length 0, expected struct variant CommonField::MarketSpot with 1 element at line 1 column 31"},
      {R"({"CommonField":{"MarketSpot":{}}})", "missing field `pair` at line 1 column 31"},
      {R"({"CommonField":"MarketSpot"})", "invalid type: unit variant, expected struct variant"},
      {R"({"CommonField":{"Spot":{}}})", "unknown variant `Spot`, expected `MarketSpot` at line 1 column 22"},
      {R"({"CommonField":{"MarketSpot":{"pair":{"base":[1,null],"quote":[1,null]}}}})",
       "a market spot pair needs two different tokens, found position 1 twice at line 1 column 73"},
  };
  for (const auto& [json, expected] : cases) {
    auto field = ks::from_json<DynField>(json);
    // "other" marks a document that was read but gave a different field, so it cannot pass for a
    // success.
    EXPECT_EQ(field ? (*field == spot ? "ok" : "other") : field.error().text(), expected) << json;
  }
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<DynField>(*ks::to_msgpack(spot, form));
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(*back == spot);
  }
}

TEST(CommonFieldParser, DocumentForms) {
  std::unique_ptr<FieldParser> parser = std::make_unique<CommonFieldParser>(spot_parser_of({"WETH", "USDC"}));
  EXPECT_EQ(*ks::to_json(parser), R"({"CommonFieldParser":{"whitelist":["WETH","USDC"]}})");
  // Reading keeps a repeated symbol, so WETH, USDC, WETH stays three entries, unlike add_texts,
  // which skips symbols already present. Dropping the repeat here would shift the positions that
  // follow it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"CommonFieldParser":{"whitelist":["WETH","USDC"]}})", "WETH,USDC"},
      {R"({"CommonFieldParser":[["WETH","USDC","WETH"]]})", "WETH,USDC,WETH"},
      {R"({"CommonFieldParser":{}})", "!missing field `whitelist` at line 1 column 23"},
      {R"({"CommonFieldParser":[]})",
       "!invalid length 0, expected struct CommonFieldParser with 1 element at line 1 column 23"},
      {R"({"CommonFieldParser":{"whitelist":["A/B"]}})", "!"},
  };
  for (const auto& [json, expected] : cases) {
    auto read = deserialize_field_parser(json);
    std::string got;
    if (read) {
      for (const auto& symbol : (*read)->as<CommonFieldParser>()->whitelist.symbols())
        got += (got.empty() ? "" : ",") + std::string(symbol.as_str());
    } else {
      got = "!" + read.error().text();
    }
    // A lone "!" accepts any error, for the case whose exact wording is not fixed here.
    if (expected == "!") {
      EXPECT_TRUE(got.starts_with("!")) << json;
    } else {
      EXPECT_EQ(got, expected) << json;
    }
  }
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<std::unique_ptr<FieldParser>>(*ks::to_msgpack(parser, form));
    ASSERT_TRUE(back) << back.error().text();
    // The concrete parsers' whitelists are compared, so the order of symbols has to survive
    // packing too.
    EXPECT_EQ((*back)->as<CommonFieldParser>()->whitelist, parser->as<CommonFieldParser>()->whitelist);
  }
}

}  // namespace
