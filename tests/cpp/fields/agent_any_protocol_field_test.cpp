/*
 * Checks a field that holds one of five figures about an agent, from its query text through to its
 * saved documents. A parser's whitelist turns a token symbol into a position, and the field keeps
 * that position instead of the symbol. Turning a field back into text therefore needs a whitelist
 * in the same order, while equality, hashing and document reading work on the field alone.
 * Documents are written and read through DynField and the FieldParser base pointer, so the
 * concrete type's name travels in the document and selects what to rebuild.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/serial/io.hpp"
#include "parse_text.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;
using Kind = AgentAnyProtocolField::Kind;

// The order of the tokens matters: {"WETH", "USDC"} puts WETH at position 0 and USDC at 1, and the
// expected fields below are written with those numbers.
AgentAnyProtocolFieldParser figure_parser_of(std::vector<std::string_view> tokens) {
  AgentAnyProtocolFieldParser p;
  EXPECT_TRUE(p.whitelist.add_texts(tokens));
  return p;
}

// The field part of alice.all.<text>, as the registry hands it over.
std::expected<DynField, std::string> parse_figure(const FieldParser& p, const std::string& text) {
  return kvq::fields::testing::parse_text(p, "alice.all." + text);
}

TEST(AgentAnyProtocolField, EachNameParsesToItsVariantAndRendersBack) {
  const auto p = figure_parser_of({"WETH", "USDC"});
  struct Case {
    std::string text;
    AgentAnyProtocolField field;
    std::string canonical;
  };
  // The token may be given by name or as the first positional argument, but the canonical text has
  // it by name, so {"WETH"} renders as {token="WETH"}.
  const std::vector<Case> cases = {
      {R"(wallet_holdings:{token="USDC"})", AgentAnyProtocolField::wallet_holdings({1}),
       R"(wallet_holdings:{token="USDC"})"},
      {R"(wallet_holdings:{"WETH"})", AgentAnyProtocolField::wallet_holdings({0}), R"(wallet_holdings:{token="WETH"})"},
      {R"(wallet_holdings:{token="WETH", token="USDC"})", AgentAnyProtocolField::wallet_holdings({1}),
       R"(wallet_holdings:{token="USDC"})"},  // the last occurrence counts
      {"net_position", AgentAnyProtocolField::figure(Kind::NetPosition), "net_position"},
      {"total_holding", AgentAnyProtocolField::figure(Kind::TotalHolding), "total_holding"},
      {"pnl", AgentAnyProtocolField::figure(Kind::Pnl), "pnl"},
      {"total_fees", AgentAnyProtocolField::figure(Kind::TotalFees), "total_fees"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = parse_figure(p, c.text);
    ASSERT_TRUE(field) << field.error();
    const auto* held = field->get().as<AgentAnyProtocolField>();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, c.field);
    EXPECT_EQ(p.to_text(*field), c.canonical);
  }
}

TEST(AgentAnyProtocolField, ParseErrorsInPrecedenceOrder) {
  const auto p = figure_parser_of({"WETH", "USDC"});
  // Taken from TokenSymbol itself, so the expected text follows any rewording of the symbol rule.
  const std::string bad_symbol = kvq::core::TokenSymbol::create("A/B").error().to_string();
  struct Case {
    std::string text;
    std::string error;  // the outermost message, then ": " and each cause
  };
  // The token is settled before surplus parameters are looked at: missing, then given both ways,
  // then not accepted. So {"DAI", "x", z="1"} reports DAI. Once the token is good, a surplus named
  // parameter comes before a positional one, the alphabetically first name winning (a before z),
  // and then the lowest position, so "x" at 1 is reported and "y" at 2 is not. Names and symbols
  // are case-sensitive, as Net_Position and weth show.
  const std::vector<Case> cases = {
      {"Net_Position", "Unknown field Net_Position"},
      {"holdings:{token=\"WETH\"}", "Unknown field holdings"},
      {"total_fees:{token=\"WETH\"}", "Unknown named parameter token: WETH"},
      {"pnl:{\"WETH\"}", "Unknown positional parameter 0: WETH"},
      {"pnl:{\"WETH\", b=\"1\", a=\"2\"}", "Unknown named parameter a: 2"},  // named before positional
      {"wallet_holdings", "Missing named positional parameter token(0)"},
      {"wallet_holdings:{x=\"1\"}", "Missing named positional parameter token(0)"},
      {"wallet_holdings:{\"WETH\", token=\"USDC\"}", "Duplicate parameter token: USDC and WETH at position 0"},
      {"wallet_holdings:{\"DAI\", \"x\", z=\"1\"}", "Error in option token:: Symbol DAI is not allowed here"},
      {"wallet_holdings:{\"weth\"}", "Error in option token:: Symbol weth is not allowed here"},
      {"wallet_holdings:{token=\"A/B\"}", "Error in option token:: " + bad_symbol},
      {"wallet_holdings:{\"WETH\", \"x\", z=\"1\", a=\"2\"}", "Unknown named parameter a: 2"},
      {"wallet_holdings:{\"WETH\", \"x\", \"y\"}", "Unknown positional parameter 1: x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = parse_figure(p, c.text);
    ASSERT_FALSE(field);
    EXPECT_EQ(field.error(), c.error);
  }
}

// Equality and hash must agree on the same two parts. The exact hash input is pinned as well, so
// reordering the variants or changing the width of a part fails here.
TEST(AgentAnyProtocolField, IdentityIsVariantAndTokenPosition) {
  const auto holdings = [](std::uint64_t i) {
    return DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings({i}));
  };
  const auto figure = [](Kind k) { return DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(k)); };
  const auto hash = [](const DynField& f) {
    kvq::core::SipHasher13 h;
    f->hash(h);
    return h.finish();
  };
  EXPECT_EQ(holdings(1), holdings(1));
  EXPECT_EQ(hash(holdings(1)), hash(holdings(1)));
  EXPECT_FALSE(holdings(0) == holdings(1));
  EXPECT_FALSE(figure(Kind::NetPosition) == figure(Kind::TotalHolding));
  EXPECT_FALSE(holdings(0) == figure(Kind::NetPosition));  // variant number 0 vs 1, same zero token
  // The variant number, 8 bytes, then the token position, 8 bytes.
  std::string bytes(16, '\0');
  // The first eight bytes stay zero for WalletHoldings, variant number 0. Byte 8 is the lowest
  // byte of the little-endian token position, here 3.
  bytes[8] = 3;
  EXPECT_EQ(hash(holdings(3)), kvq::core::siphash13(bytes));
  // Pnl is variant number 3 and has no token, so only eight bytes are hashed. The explicit length
  // is needed because the literal contains zero bytes and would otherwise end after the first
  // byte.
  EXPECT_EQ(hash(figure(Kind::Pnl)), kvq::core::siphash13(std::string("\3\0\0\0\0\0\0\0", 8)));
}

// Reading a field cannot check its position, since the document holds no whitelist. The check
// happens when a parser renders the field: with two tokens only positions 0 and 1 are valid, so 99
// is an error and not an out-of-range access.
TEST(AgentAnyProtocolField, PositionPastTheWhitelistIsARenderError) {
  const auto p = figure_parser_of({"WETH", "USDC"});
  // As a hand-made document can hold it.
  auto field = ks::from_json<DynField>(R"({"AgentAnyProtocolField":{"WalletHoldings":{"token":[99,null]}}})");
  ASSERT_TRUE(field) << field.error().text();
  std::string out;
  auto rendered = p.render(out, *field);
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().message, "Token position 99 is outside the whitelist of 2 tokens");
  // A figure without a token never consults the whitelist, so the same parser still renders it
  // after the failure.
  auto other = p.render(out, DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(Kind::Pnl)));
  EXPECT_TRUE(other);
}

TEST(AgentAnyProtocolField, DocumentForms) {
  const DynField holdings = DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::wallet_holdings({2}));
  const DynField total = DynField::make<AgentAnyProtocolField>(AgentAnyProtocolField::figure(Kind::TotalFees));
  // The token is saved as a pair whose second part is null here, although the debug text shows the
  // position alone.
  EXPECT_EQ(*ks::to_json(holdings), R"({"AgentAnyProtocolField":{"WalletHoldings":{"token":[2,null]}}})");
  // The array form changes only the variant's body. The type name and variant name remain map
  // keys, because the reader needs them to choose what to build.
  EXPECT_EQ(*ks::to_json(holdings, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}),
            R"({"AgentAnyProtocolField":{"WalletHoldings":[[2,null]]}})");
  EXPECT_EQ(*ks::to_json(total), R"({"AgentAnyProtocolField":"TotalFees"})");
  EXPECT_EQ(holdings->debug_text(), "WalletHoldings { token: 2 }");
  EXPECT_EQ(total->debug_text(), "TotalFees");

  // Held through the base pointer so that the document is tagged with the concrete parser's name,
  // which the read through unique_ptr<FieldParser> below relies on.
  const std::unique_ptr<FieldParser> parser =
      std::make_unique<AgentAnyProtocolFieldParser>(figure_parser_of({"A", "B"}));
  EXPECT_EQ(*ks::to_json(parser), R"({"AgentAnyProtocolFieldParser":{"whitelist":["A","B"]}})");
  EXPECT_EQ(parser->debug_text(), R"(AgentAnyProtocolFieldParser { whitelist: ["A", "B"] })");

  // The readers are not told which form was written; they must recognise a map or an array by
  // themselves, in JSON and in MessagePack.
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    for (const DynField& f : {holdings, total}) {
      auto back = ks::from_json<DynField>(*ks::to_json(f, ks::JsonStyle::Compact, ks::WriteContext{form}));
      ASSERT_TRUE(back) << back.error().text();
      EXPECT_EQ(*back, f);
      auto unpacked = ks::from_msgpack<DynField>(*ks::to_msgpack(f, form));
      ASSERT_TRUE(unpacked) << unpacked.error().text();
      EXPECT_EQ(*unpacked, f);
    }
    auto back = ks::from_msgpack<std::unique_ptr<FieldParser>>(*ks::to_msgpack(parser, form));
    ASSERT_TRUE(back) << back.error().text();
    // The base pointer has to be cast back to the concrete parser before the whitelists can be
    // compared, and a null result would mean that the name tag built another type.
    const auto* read = (*back)->as<AgentAnyProtocolFieldParser>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->whitelist, parser->as<AgentAnyProtocolFieldParser>()->whitelist);
  }
}

TEST(AgentAnyProtocolField, DocumentErrors) {
  struct Case {
    std::string json;
    std::string error;
  };
  // The columns count from 1 and point at the last character read. In the first case the type key
  // takes 25 characters and the variant key 18, so the closing brace of the empty body is at 45.
  // For the unknown variant, 25 plus the ten characters of "Holdings" with its quotes gives 35. A
  // bare "WalletHoldings" is refused without a position, because this variant needs a body.
  const std::vector<Case> fields = {
      {R"({"AgentAnyProtocolField":{"WalletHoldings":{}}})", "missing field `token` at line 1 column 45"},
      {R"({"AgentAnyProtocolField":"WalletHoldings"})", "invalid type: unit variant, expected struct variant"},
      {R"({"AgentAnyProtocolField":"Holdings"})",
       "unknown variant `Holdings`, expected one of `WalletHoldings`, `NetPosition`, `TotalHolding`, `Pnl`, "
       "`TotalFees` at line 1 column 35"},
      {R"({"AgentAnyProtocolField":{"WalletHoldings":[]}})",
       "invalid length 0, expected struct variant AgentAnyProtocolField::WalletHoldings with 1 element at line 1 "
       "column 45"},
  };
  for (const Case& c : fields) {
    SCOPED_TRACE(c.json);
    auto f = ks::from_json<DynField>(c.json);
    ASSERT_FALSE(f);
    EXPECT_EQ(f.error().text(), c.error);
  }
  // Both bodies end at column 33: 31 characters up to and including the colon, then the two
  // brackets. An absent whitelist is an error and is not read as an empty one.
  const std::vector<Case> parsers = {
      {R"({"AgentAnyProtocolFieldParser":{}})", "missing field `whitelist` at line 1 column 33"},
      {R"({"AgentAnyProtocolFieldParser":[]})",
       "invalid length 0, expected struct AgentAnyProtocolFieldParser with 1 element at line 1 column 33"},
  };
  for (const Case& c : parsers) {
    SCOPED_TRACE(c.json);
    auto p = ks::from_json<std::unique_ptr<FieldParser>>(c.json);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error().text(), c.error);
  }
}

}  // namespace
