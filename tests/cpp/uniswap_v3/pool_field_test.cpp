/*
 * Takes pool fields through each of their forms: parsed from text, rendered to canonical text, and
 * written to and read from documents. A field holds its kind and, for some kinds, a position in
 * the parser's whitelist rather than a token symbol, so the same field means something only
 * together with the whitelist that made it. The parser turns symbols into positions and rendering
 * turns them back. Most tests use a whitelist of WETH at 0 and USDC at 1, and the list of all
 * producible fields feeds the round-trip and identity checks.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fields/parse_text.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/fields/pool_field.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"
#include "uniswap_v3/field_checks.hpp"
#include "uniswap_v3/registered_pool_fields.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::fields::DynField;
using kvq::fields::FieldParser;
using kvq::fields::WhitelistIndex;
using kvq::uniswap_v3::FieldUniswapV3;
using kvq::uniswap_v3::UniswapV3Parser;
using PoolKind = FieldUniswapV3::Kind;

UniswapV3Parser weth_usdc_parser() { return kvq::uniswap_v3::testing::weth_usdc<UniswapV3Parser>(); }

// The field part of my_pool.<text>, as the registry hands it over.
std::expected<DynField, std::string> parse_pool_field(const FieldParser& p, const std::string& text) {
  return kvq::fields::testing::parse_text(p, "my_pool." + text);
}

// `token` is the whitelist position, and leaving it out makes a field without a token, which is
// not the same as position 0.
FieldUniswapV3 field(PoolKind kind, std::optional<std::uint64_t> token = std::nullopt) {
  return FieldUniswapV3(kind, token ? std::optional(WhitelistIndex{*token}) : std::nullopt);
}
DynField held(PoolKind kind, std::optional<std::uint64_t> token = std::nullopt) {
  return DynField::make<FieldUniswapV3>(field(kind, token));
}

// Every field the parser can produce over a two-token whitelist.
std::vector<FieldUniswapV3> every_pool_field() {
  std::vector<FieldUniswapV3> all;
  for (std::size_t k = 0; k < FieldUniswapV3::kKinds; ++k) {
    // Relies on the kinds being numbered from 0 to kKinds - 1 without gaps.
    const auto kind = static_cast<PoolKind>(k);
    const auto use = FieldUniswapV3::token_use(kind);
    // The two conditions overlap for a kind whose token is optional: total_fees yields three
    // fields, one bare and one for each token. A kind that needs a token yields no bare field, and
    // one that takes none yields only that.
    if (use != kvq::uniswap_v3::TokenUse::Required) all.push_back(field(kind));
    if (use != kvq::uniswap_v3::TokenUse::None)
      for (std::uint64_t t : {0, 1}) all.push_back(field(kind, t));
  }
  return all;
}

TEST(PoolField, NamesParseToTheirVariantAndRenderCanonically) {
  const auto p = weth_usdc_parser();
  struct Case {
    std::string text;
    FieldUniswapV3 field;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"dex_spot", field(PoolKind::DexSpot), "dex_spot"},
      {"liquidity", field(PoolKind::Liquidity), "liquidity"},
      {"total_volume_numeraire", field(PoolKind::TotalVolumeNumeraire), "total_volume_numeraire"},
      {R"(total_volume:{token="WETH"})", field(PoolKind::TotalVolume, 0), R"(total_volume:{token="WETH"})"},
      {R"(total_holdings:{"USDC"})", field(PoolKind::TotalHoldings, 1), R"(total_holdings:{token="USDC"})"},
      {"total_fees", field(PoolKind::TotalFees), "total_fees"},
      {R"(total_fees:{"WETH"})", field(PoolKind::TotalFees, 0), R"(total_fees:{token="WETH"})"},
      {R"(total_fees:{token="WETH"})", field(PoolKind::TotalFees, 0), R"(total_fees:{token="WETH"})"},
      {"total_value_locked", field(PoolKind::TotalValueLocked), "total_value_locked"},
      {"current_tick:{}", field(PoolKind::CurrentTick), "current_tick"},
      // A repeated named option keeps its last value, even after a refused one.
      {R"(total_volume:{token="A", token="USDC"})", field(PoolKind::TotalVolume, 1), R"(total_volume:{token="USDC"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_pool_field(p, c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    const auto* held = parsed->get().as<FieldUniswapV3>();
    // The cast gives null when the parser produced another field type, so this must stop the test
    // before the dereference below.
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, c.field);
    EXPECT_EQ(p.to_text(*parsed), c.canonical);
  }
}

// A duplicate token is reported first, then a missing or refused token, then the leftover options.
// Among leftovers the named ones come before the positional ones, in alphabetical order: with "x",
// zeta and alpha left over, alpha is named. A token given both ways is a duplicate even when both
// values agree.
TEST(PoolField, ParseErrorsInPrecedenceOrder) {
  const auto p = weth_usdc_parser();
  // The causes are taken from TokenSymbol itself, so rewording its messages doesn't break the
  // cases here.
  const std::string empty_symbol = kvq::core::TokenSymbol::create("").error().to_string();
  const std::string slash_symbol = kvq::core::TokenSymbol::create("A/B").error().to_string();
  struct Case {
    std::string text;
    std::string error;  // the outermost message, then ": " and each cause
  };
  const std::vector<Case> cases = {
      {"Dex_Spot", "Unknown field Dex_Spot"},
      {"dex_spot:{token=\"WETH\"}", "Unknown named parameter token: WETH"},
      {"current_tick:{\"WETH\"}", "Unknown positional parameter 0: WETH"},
      {"liquidity:{\"x\", zeta=\"1\", alpha=\"2\"}", "Unknown named parameter alpha: 2"},
      {"total_volume", "Missing named positional parameter token(0)"},
      // Keys are case-sensitive, and the missing token comes before the leftovers.
      {"total_volume:{Token=\"WETH\"}", "Missing named positional parameter token(0)"},
      {"total_volume:{\"USDC\", token=\"WETH\"}", "Duplicate parameter token: WETH and USDC at position 0"},
      {"total_fees:{\"WETH\", token=\"WETH\"}", "Duplicate parameter token: WETH and WETH at position 0"},
      {"total_holdings:{\"WETH\", \"USDC\"}", "Unknown positional parameter 1: USDC"},
      {"total_volume:{token=\"weth\"}", "Error in option token:: Symbol weth is not allowed here"},
      {"total_fees:{\"DAI\", \"x\", z=\"1\"}", "Error in option token:: Symbol DAI is not allowed here"},
      {"total_volume:{token=\"\"}", "Error in option token:: " + empty_symbol},
      {"total_holdings:{token=\"A/B\"}", "Error in option token:: " + slash_symbol},
      {"total_fees:{\"WETH\", \"x\", z=\"1\", a=\"2\"}", "Unknown named parameter a: 2"},
      {"total_fees:{zeta=\"1\", alpha=\"2\"}", "Unknown named parameter alpha: 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_pool_field(p, c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  // Names are matched whole: a trailing blank or an empty name is no field.
  for (std::string_view bad : {"dex_spot ", ""}) {
    // Calls the parser directly, with no pool prefix or text splitting in between, so the blank
    // and the empty name reach it unchanged.
    kvq::core::ComposedIdentifier name;
    auto parsed = p.parse(bad, name);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().to_string(), "Unknown field " + std::string(bad));
  }
}

TEST(PoolField, EveryFieldRoundTripsThroughItsTextAndDocuments) {
  const auto p = weth_usdc_parser();
  const auto pool = *kvq::core::IdentifierOrAddr::from_str("my_pool");
  for (const FieldUniswapV3& f : every_pool_field())
    kvq::uniswap_v3::testing::expect_round_trips(p, "my_pool.",
                                                 kvq::fields::ProtocolField{DynField::make<FieldUniswapV3>(f), pool});
}

TEST(PoolField, IdentityIsVariantAndToken) {
  kvq::uniswap_v3::testing::expect_identity_by_value(every_pool_field());
  // Comparing with a field of another type must give false and not fail, since both are held
  // behind the same DynField.
  const DynField other =
      DynField::make<kvq::fields::AgentAnyProtocolField>(kvq::fields::AgentAnyProtocolField::wallet_holdings({0}));
  EXPECT_FALSE(held(PoolKind::DexSpot) == other);
}

// A variant with a token is written with named members in the first form and as a bare array in
// the second. Total fees without a token still write an explicit null, which keeps the array at
// one element.
TEST(PoolField, DocumentForms) {
  kvq::uniswap_v3::testing::expect_forms({
      {held(PoolKind::DexSpot), R"({"FieldUniswapV3":"DexSpot"})", R"({"FieldUniswapV3":"DexSpot"})", "DexSpot"},
      {held(PoolKind::TotalVolume, 1), R"({"FieldUniswapV3":{"TotalVolume":{"token":[1,null]}}})",
       R"({"FieldUniswapV3":{"TotalVolume":[[1,null]]}})", "TotalVolume { token: 1 }"},
      {held(PoolKind::TotalFees), R"({"FieldUniswapV3":{"TotalFees":{"token":null}}})",
       R"({"FieldUniswapV3":{"TotalFees":[null]}})", "TotalFees { token: None }"},
      {held(PoolKind::TotalFees, 0), R"({"FieldUniswapV3":{"TotalFees":{"token":[0,null]}}})",
       R"({"FieldUniswapV3":{"TotalFees":[[0,null]]}})", "TotalFees { token: Some(0) }"},
  });
  kvq::uniswap_v3::testing::expect_parser_forms(weth_usdc_parser(),
                                                R"({"UniswapV3Parser":{"whitelist":["WETH","USDC"]}})",
                                                R"(UniswapV3Parser { whitelist: ["WETH", "USDC"] })");
}

// Only total fees may leave the token out: an empty object reads as no token there, but is a
// missing field for total volume. The array form is stricter, and an empty one is refused even for
// total fees. Unknown members are ignored, while variant names must match in case.
TEST(PoolField, DocumentReading) {
  kvq::uniswap_v3::testing::expect_reads({
      {R"({"FieldUniswapV3":{"TotalFees":{"token":null}}})", held(PoolKind::TotalFees), ""},
      {R"({"FieldUniswapV3":{"TotalFees":{}}})", held(PoolKind::TotalFees), ""},
      {R"({"FieldUniswapV3":{"TotalHoldings":{"token":[1,null],"extra":5}}})", held(PoolKind::TotalHoldings, 1), ""},
      {R"({"FieldUniswapV3":{"CurrentTick":null}})", held(PoolKind::CurrentTick), ""},
      {R"({"FieldUniswapV3":"dexSpot"})", std::nullopt,
       "unknown variant `dexSpot`, expected one of `DexSpot`, `Liquidity`, `TotalVolumeNumeraire`, `TotalVolume`, "
       "`TotalHoldings`, `TotalFees`, `TotalValueLocked`, `CurrentTick` at line 1 column 27"},
      {R"({"FieldUniswapV3":{"TotalVolume":[]}})", std::nullopt,
       "invalid length 0, expected struct variant FieldUniswapV3::TotalVolume with 1 element at line 1 column 35"},
      {R"({"FieldUniswapV3":{"TotalHoldings":[]}})", std::nullopt,
       "invalid length 0, expected struct variant FieldUniswapV3::TotalHoldings with 1 element at line 1 column 37"},
      {R"({"FieldUniswapV3":{"TotalFees":[]}})", std::nullopt,
       "invalid length 0, expected struct variant FieldUniswapV3::TotalFees with 1 element at line 1 column 33"},
      {R"({"FieldUniswapV3":{"TotalVolume":{}}})", std::nullopt, "missing field `token` at line 1 column 35"},
      {R"({"FieldUniswapV3":{"TotalVolume":{"token":null}}})", std::nullopt, ""},
      {R"({"FieldUniswapV3":"TotalVolume"})", std::nullopt, "invalid type: unit variant, expected struct variant"},
  });
  // A variant may be named by its number: {"FieldUniswapV3": {5: [null]}}.
  const std::string numbered =
      "\x81\xae"
      "FieldUniswapV3"
      "\x81\x05\x91\xc0";
  // Number 5 is the sixth variant, counting from 0 in the order the unknown-variant error lists
  // them. That order is thus part of the stored format: moving a variant would change what
  // existing numbers mean. In the bytes, the name is a literal of its own because its leading F
  // would otherwise be read as part of the hex escape before it.
  auto by_number = ks::from_msgpack<DynField>(numbered);
  ASSERT_TRUE(by_number) << by_number.error().text();
  EXPECT_EQ(*by_number, held(PoolKind::TotalFees));
  auto parser = ks::from_json<std::unique_ptr<FieldParser>>(R"({"UniswapV3Parser":[]})");
  ASSERT_FALSE(parser);
  EXPECT_EQ(parser.error().text(),
            "invalid length 0, expected struct UniswapV3Parser with 1 element at line 1 column 21");
}

TEST(PoolField, RenderingRefusesWhatItCannotName) {
  const auto p = weth_usdc_parser();
  // Shared by both calls, so the check at the end shows that neither left partial text behind when
  // it failed.
  std::string out;
  auto foreign = p.render(out, DynField::make<kvq::fields::AgentAnyProtocolField>(
                                   kvq::fields::AgentAnyProtocolField::wallet_holdings({0})));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "Parser was switched during runtime");
  // A field read back together with a shorter whitelist than the one that made it.
  auto past = p.render(out, held(PoolKind::TotalHoldings, 2));
  // Positions 0 and 1 exist, so 2 is the first one outside. It must be refused by a range check,
  // as the field alone can't tell how long the whitelist is.
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "Token position 2 is outside the whitelist of 2 tokens");
  EXPECT_TRUE(out.empty());
}

}  // namespace
