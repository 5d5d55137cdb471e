#include "kvq/uniswap_v3/pool_field.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fields/parse_text.hpp"
#include "kvq/fields/agent_any_protocol_field.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/pool_field_registration.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::fields::DynField;
using kvq::fields::FieldParser;
using kvq::fields::WhitelistIndex;
using kvq::uniswap_v3::FieldUniswapV3;
using kvq::uniswap_v3::UniswapV3Parser;
using Kind = FieldUniswapV3::Kind;

[[maybe_unused]] const bool registered = (kvq::uniswap_v3::register_pool_fields(), true);

UniswapV3Parser weth_usdc() {
  UniswapV3Parser p;
  EXPECT_TRUE(p.whitelist.add_texts(std::vector<std::string_view>{"WETH", "USDC"}));
  return p;
}

// The field part of my_pool.<text>, as the registry hands it over.
std::expected<DynField, std::string> parse(const FieldParser& p, const std::string& text) {
  return kvq::fields::testing::parse_text(p, "my_pool." + text);
}

FieldUniswapV3 field(Kind kind, std::optional<std::uint64_t> token = std::nullopt) {
  return FieldUniswapV3(kind, token ? std::optional(WhitelistIndex{*token}) : std::nullopt);
}

// Every field the parser can produce over a two-token whitelist.
std::vector<FieldUniswapV3> every_field() {
  std::vector<FieldUniswapV3> all;
  for (std::size_t k = 0; k < FieldUniswapV3::kKinds; ++k) {
    const auto kind = static_cast<Kind>(k);
    const auto use = FieldUniswapV3::token_use(kind);
    if (use != kvq::uniswap_v3::TokenUse::Required) all.push_back(field(kind));
    if (use != kvq::uniswap_v3::TokenUse::None)
      for (std::uint64_t t : {0, 1}) all.push_back(field(kind, t));
  }
  return all;
}

TEST(PoolField, NamesParseToTheirVariantAndRenderCanonically) {
  const auto p = weth_usdc();
  struct Case {
    std::string text;
    FieldUniswapV3 field;
    std::string canonical;
  };
  const std::vector<Case> cases = {
      {"dex_spot", field(Kind::DexSpot), "dex_spot"},
      {"liquidity", field(Kind::Liquidity), "liquidity"},
      {"total_volume_numeraire", field(Kind::TotalVolumeNumeraire), "total_volume_numeraire"},
      {R"(total_volume:{token="WETH"})", field(Kind::TotalVolume, 0), R"(total_volume:{token="WETH"})"},
      {R"(total_holdings:{"USDC"})", field(Kind::TotalHoldings, 1), R"(total_holdings:{token="USDC"})"},
      {"total_fees", field(Kind::TotalFees), "total_fees"},
      {R"(total_fees:{"WETH"})", field(Kind::TotalFees, 0), R"(total_fees:{token="WETH"})"},
      {R"(total_fees:{token="WETH"})", field(Kind::TotalFees, 0), R"(total_fees:{token="WETH"})"},
      {"total_value_locked", field(Kind::TotalValueLocked), "total_value_locked"},
      {"current_tick:{}", field(Kind::CurrentTick), "current_tick"},
      // A repeated named option keeps its last value, even after a refused one.
      {R"(total_volume:{token="A", token="USDC"})", field(Kind::TotalVolume, 1), R"(total_volume:{token="USDC"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse(p, c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    const auto* held = parsed->get().as<FieldUniswapV3>();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, c.field);
    EXPECT_EQ(p.to_text(*parsed), c.canonical);
  }
}

TEST(PoolField, ParseErrorsInPrecedenceOrder) {
  const auto p = weth_usdc();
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
    auto parsed = parse(p, c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  // Names are matched whole: a trailing blank or an empty name is no field.
  for (std::string_view bad : {"dex_spot ", ""}) {
    kvq::core::ComposedIdentifier name;
    auto parsed = p.parse(bad, name);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().to_string(), "Unknown field " + std::string(bad));
  }
}

TEST(PoolField, EveryFieldRoundTripsThroughItsTextAndDocuments) {
  const auto p = weth_usdc();
  for (const FieldUniswapV3& f : every_field()) {
    const DynField held = DynField::make<FieldUniswapV3>(f);
    const std::string text = p.to_text(held);
    SCOPED_TRACE(text);
    auto back = parse(p, text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, held);
    for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
      auto json = ks::from_json<DynField>(*ks::to_json(held, ks::JsonStyle::Compact, ks::WriteContext{form}));
      ASSERT_TRUE(json) << json.error().text();
      EXPECT_EQ(*json, held);
      auto packed = ks::from_msgpack<DynField>(*ks::to_msgpack(held, form));
      ASSERT_TRUE(packed) << packed.error().text();
      EXPECT_EQ(*packed, held);
    }
    // The pickled metric name.
    const kvq::fields::SimulationField metric =
        kvq::fields::ProtocolField{held, *kvq::core::IdentifierOrAddr::from_str("my_pool")};
    auto pickled = kvq::fields::simulation_field_from_msgpack(*kvq::fields::simulation_field_to_msgpack(metric));
    ASSERT_TRUE(pickled) << pickled.error().text();
    EXPECT_EQ(*pickled, metric);
  }
}

TEST(PoolField, IdentityIsVariantAndToken) {
  const auto all = every_field();
  const auto hash = [](const FieldUniswapV3& f) {
    kvq::core::SipHasher13 h;
    f.hash(h);
    return h.finish();
  };
  for (std::size_t i = 0; i < all.size(); ++i)
    for (std::size_t j = 0; j < all.size(); ++j) {
      const bool same = i == j;
      EXPECT_EQ(DynField::make<FieldUniswapV3>(all[i]) == DynField::make<FieldUniswapV3>(all[j]), same)
          << all[i].debug_text() << " vs " << all[j].debug_text();
      if (!same) {
        EXPECT_NE(hash(all[i]), hash(all[j])) << all[i].debug_text() << " vs " << all[j].debug_text();
      }
    }
  EXPECT_EQ(hash(field(Kind::TotalFees, 1)), hash(field(Kind::TotalFees, 1)));
  const DynField other =
      DynField::make<kvq::fields::AgentAnyProtocolField>(kvq::fields::AgentAnyProtocolField::wallet_holdings({0}));
  EXPECT_FALSE(DynField::make<FieldUniswapV3>(field(Kind::DexSpot)) == other);
}

TEST(PoolField, DocumentForms) {
  struct Case {
    FieldUniswapV3 field;
    std::string json;
    std::string positional;
    std::string debug;
  };
  const std::vector<Case> cases = {
      {field(Kind::DexSpot), R"({"FieldUniswapV3":"DexSpot"})", R"({"FieldUniswapV3":"DexSpot"})", "DexSpot"},
      {field(Kind::TotalVolume, 1), R"({"FieldUniswapV3":{"TotalVolume":{"token":[1,null]}}})",
       R"({"FieldUniswapV3":{"TotalVolume":[[1,null]]}})", "TotalVolume { token: 1 }"},
      {field(Kind::TotalFees), R"({"FieldUniswapV3":{"TotalFees":{"token":null}}})",
       R"({"FieldUniswapV3":{"TotalFees":[null]}})", "TotalFees { token: None }"},
      {field(Kind::TotalFees, 0), R"({"FieldUniswapV3":{"TotalFees":{"token":[0,null]}}})",
       R"({"FieldUniswapV3":{"TotalFees":[[0,null]]}})", "TotalFees { token: Some(0) }"},
  };
  for (const Case& c : cases) {
    const DynField held = DynField::make<FieldUniswapV3>(c.field);
    EXPECT_EQ(*ks::to_json(held), c.json);
    EXPECT_EQ(*ks::to_json(held, ks::JsonStyle::Compact, ks::WriteContext{ks::RecordForm::FieldArray}), c.positional);
    EXPECT_EQ(held->debug_text(), c.debug);
  }
  const std::unique_ptr<FieldParser> parser = std::make_unique<UniswapV3Parser>(weth_usdc());
  EXPECT_EQ(*ks::to_json(parser), R"({"UniswapV3Parser":{"whitelist":["WETH","USDC"]}})");
  EXPECT_EQ(parser->debug_text(), R"(UniswapV3Parser { whitelist: ["WETH", "USDC"] })");
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<std::unique_ptr<FieldParser>>(*ks::to_msgpack(parser, form));
    ASSERT_TRUE(back) << back.error().text();
    const auto* read = (*back)->as<UniswapV3Parser>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->whitelist, parser->as<UniswapV3Parser>()->whitelist);
  }
}

TEST(PoolField, DocumentReading) {
  struct Case {
    std::string json;
    std::optional<FieldUniswapV3> field;  // none: refused with `error`
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"FieldUniswapV3":{"TotalFees":{"token":null}}})", field(Kind::TotalFees), ""},
      {R"({"FieldUniswapV3":{"TotalFees":{}}})", field(Kind::TotalFees), ""},
      {R"({"FieldUniswapV3":{"TotalHoldings":{"token":[1,null],"extra":5}}})", field(Kind::TotalHoldings, 1), ""},
      {R"({"FieldUniswapV3":{"CurrentTick":null}})", field(Kind::CurrentTick), ""},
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto read = ks::from_json<DynField>(c.json);
    if (c.field) {
      ASSERT_TRUE(read) << read.error().text();
      EXPECT_EQ(*read, DynField::make<FieldUniswapV3>(*c.field));
    } else {
      ASSERT_FALSE(read);
      if (!c.error.empty()) {
        EXPECT_EQ(read.error().text(), c.error);
      }
    }
  }
  // A variant may be named by its number: {"FieldUniswapV3": {5: [null]}}.
  const std::string numbered =
      "\x81\xae"
      "FieldUniswapV3"
      "\x81\x05\x91\xc0";
  auto by_number = ks::from_msgpack<DynField>(numbered);
  ASSERT_TRUE(by_number) << by_number.error().text();
  EXPECT_EQ(*by_number, DynField::make<FieldUniswapV3>(field(Kind::TotalFees)));
  auto parser = ks::from_json<std::unique_ptr<FieldParser>>(R"({"UniswapV3Parser":[]})");
  ASSERT_FALSE(parser);
  EXPECT_EQ(parser.error().text(),
            "invalid length 0, expected struct UniswapV3Parser with 1 element at line 1 column 21");
}

TEST(PoolField, RenderingRefusesWhatItCannotName) {
  const auto p = weth_usdc();
  std::string out;
  auto foreign = p.render(out, DynField::make<kvq::fields::AgentAnyProtocolField>(
                                   kvq::fields::AgentAnyProtocolField::wallet_holdings({0})));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "Parser was switched during runtime");
  // A field read back together with a shorter whitelist than the one that made it.
  auto past = p.render(out, DynField::make<FieldUniswapV3>(field(Kind::TotalHoldings, 2)));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "Token position 2 is outside the whitelist of 2 tokens");
  EXPECT_TRUE(out.empty());
}

}  // namespace
