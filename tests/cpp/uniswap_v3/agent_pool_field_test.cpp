/*
 * Checks how agent-level fields of a Uniswap V3 pool are parsed, rendered, compared and stored. A
 * name with its options goes through a parser over the whitelist WETH, USDC and becomes a
 * type-erased DynField, which holds a variant, an optional token index and an optional position
 * label; rendering goes the other way. The helpers field and held build expected values without
 * the parser, so a comparison does not test the parser against itself. An exhaustive list of
 * fields feeds the round-trip and identity tests, while tables of cases pin exact texts, error
 * messages and their precedence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fields/parse_text.hpp"
#include "kvq/serial/io.hpp"
#include "kvq/uniswap_v3/fields/agent_pool_field.hpp"
#include "kvq/uniswap_v3/fields/detail/pool_field_names.hpp"
#include "kvq/uniswap_v3/fields/pool_field_registration.hpp"
#include "uniswap_v3/field_checks.hpp"
#include "uniswap_v3/registered_pool_fields.hpp"

namespace {

namespace ks = kvq::serial;
using kvq::core::ArcStr;
using kvq::fields::DynField;
using kvq::fields::FieldParser;
using kvq::fields::WhitelistIndex;
using kvq::uniswap_v3::AgentUniswapV3Parser;
using kvq::uniswap_v3::FieldAgentUniswapV3;
using kvq::uniswap_v3::TokenUse;
using AgentKind = FieldAgentUniswapV3::Kind;

AgentUniswapV3Parser agent_weth_usdc_parser() { return kvq::uniswap_v3::testing::weth_usdc<AgentUniswapV3Parser>(); }

// The field part of alice.my_pool.<text>, as the registry hands it over.
std::expected<DynField, std::string> parse_agent_field(const FieldParser& p, const std::string& text) {
  return kvq::fields::testing::parse_text(p, "alice.my_pool." + text);
}

// Tokens are given as whitelist positions, not symbols: 0 is WETH and 1 is USDC. Passing {} or
// leaving an argument out gives an empty optional, meaning that the field was written without that
// parameter.
FieldAgentUniswapV3 field(AgentKind kind, std::optional<std::uint64_t> token = std::nullopt,
                          std::optional<std::string_view> position = std::nullopt) {
  return FieldAgentUniswapV3(kind, token ? std::optional(WhitelistIndex{*token}) : std::nullopt,
                             position ? std::optional(ArcStr(*position)) : std::nullopt);
}
// Takes the same arguments as field but wraps the result in the holder that the parser and the
// document readers return, so a whole result can be compared with == without unwrapping it.
DynField held(AgentKind kind, std::optional<std::uint64_t> token = std::nullopt,
              std::optional<std::string_view> position = std::nullopt) {
  return DynField::make<FieldAgentUniswapV3>(field(kind, token, position));
}

// Every shape of every variant over a two-token whitelist, with labels that
// need care: empty, blank, dotted, non-ASCII.
std::vector<FieldAgentUniswapV3> every_agent_field() {
  std::vector<FieldAgentUniswapV3> all;
  // The nullopt entry means no position at all and is filtered out below for variants that need
  // one. A label such as a b.c matters because the dot also separates the parts of alice.my_pool.
  const std::vector<std::optional<std::string_view>> positions = {std::nullopt, "p1", "", "a b.c", "\xc3\xa9t\xc3\xa9"};
  for (std::size_t k = 0; k < FieldAgentUniswapV3::kKinds; ++k) {
    const auto kind = static_cast<AgentKind>(k);
    std::vector<std::optional<std::uint64_t>> tokens;
    const auto use = FieldAgentUniswapV3::token_use(kind);
    // These two conditions overlap on purpose: a variant without a token gets only nullopt, one
    // that requires a token gets 0 and 1, and one where it is optional gets all three.
    if (use != TokenUse::Required) tokens.push_back(std::nullopt);
    if (use != TokenUse::None) tokens.insert(tokens.end(), {0, 1});
    // TokenAmount needs a token but no position, so it yields 2 x 5 = 10 fields. Liquidity takes
    // no token but needs a position, so it yields 1 x 4 = 4.
    for (const auto& token : tokens)
      for (const auto& position : positions)
        if (position || !FieldAgentUniswapV3::position_required(kind)) all.push_back(field(kind, token, position));
  }
  return all;
}

TEST(AgentPoolField, NamesParseToTheirVariantAndRenderCanonically) {
  const auto p = agent_weth_usdc_parser();
  struct Case {
    std::string text;
    FieldAgentUniswapV3 field;
    std::string canonical;
  };
  // The canonical text always names the token, even if it was given by place, and puts position
  // before token: {"WETH", position="p1"} becomes {position="p1", token="WETH"}. Without
  // parameters the braces and the colon disappear too.
  const std::vector<Case> cases = {
      {"active_liquidity", field(AgentKind::ActiveLiquidity), "active_liquidity"},
      {R"(liquidity:{position="p1"})", field(AgentKind::Liquidity, {}, "p1"), R"(liquidity:{position="p1"})"},
      {R"(token_amount:{"WETH", position="p1"})", field(AgentKind::TokenAmount, 0, "p1"),
       R"(token_amount:{position="p1", token="WETH"})"},
      {R"(token_amount:{token="USDC"})", field(AgentKind::TokenAmount, 1), R"(token_amount:{token="USDC"})"},
      {"net_position", field(AgentKind::NetPosition), "net_position"},
      {"total_fees", field(AgentKind::TotalFees), "total_fees"},
      {"fees_not_collected", field(AgentKind::FeesNotCollected), "fees_not_collected"},
      {R"(fees_not_collected:{position="lp"})", field(AgentKind::FeesNotCollected, {}, "lp"),
       R"(fees_not_collected:{position="lp"})"},
      {"fees_collected", field(AgentKind::FeesCollected), "fees_collected"},
      {R"(fees_collected:{"USDC"})", field(AgentKind::FeesCollected, 1), R"(fees_collected:{token="USDC"})"},
      {R"(abs_impermanent_loss:{position="p"})", field(AgentKind::AbsImpermanentLoss, {}, "p"),
       R"(abs_impermanent_loss:{position="p"})"},
      {"perc_impermanent_loss", field(AgentKind::PercImpermanentLoss), "perc_impermanent_loss"},
      {"static_ptf_value", field(AgentKind::StaticPtfValue), "static_ptf_value"},
      {"permanent_loss", field(AgentKind::PermanentLoss), "permanent_loss"},
      {"loss_versus_rebalancing", field(AgentKind::LossVersusRebalancing), "loss_versus_rebalancing"},
      {R"(total_fees_relative_to_lvr:{position=""})", field(AgentKind::TotalFeesRelativeToLvr, {}, ""),
       R"(total_fees_relative_to_lvr:{position=""})"},
      {R"(lower_bound_price:{position="p1"})", field(AgentKind::LowerBoundPrice, {}, "p1"),
       R"(lower_bound_price:{position="p1"})"},
      {R"(upper_bound_price:{position="p1", position="p2"})", field(AgentKind::UpperBoundPrice, {}, "p2"),
       R"(upper_bound_price:{position="p2"})"},  // the last occurrence counts
  };
  // Fifteen variants plus three second rows, for token_amount, fees_not_collected and
  // fees_collected, make 18. A variant added to the enum fails here until it gets a row of its
  // own.
  ASSERT_EQ(cases.size(), FieldAgentUniswapV3::kKinds + 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_agent_field(p, c.text);
    ASSERT_TRUE(parsed) << parsed.error();
    // Within this loop the name held hides the helper function above. The cast result is checked
    // for null before it is dereferenced, since a field of another type would not convert.
    const auto* held = parsed->get().as<FieldAgentUniswapV3>();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(*held, c.field);
    EXPECT_EQ(p.to_text(*parsed), c.canonical);
  }
}

TEST(AgentPoolField, ParseErrorsInPrecedenceOrder) {
  const auto p = agent_weth_usdc_parser();
  // The symbol type supplies its own error text, so the table below pins only the prefix put in
  // front of it and not the wording of the symbol rules.
  const std::string slash_symbol = kvq::core::TokenSymbol::create("A/B").error().to_string();
  struct Case {
    std::string text;
    std::string error;  // the outermost message, then ": " and each cause
  };
  // The rows with two mistakes fix the order of checks: a bad token or a missing parameter is
  // reported first, then leftover named parameters, then leftover positional ones. Leftover names
  // are reported in sorted order, not as written, so zeta, alpha complains about alpha and ab, a
  // about a. A token consumed at place 0 does not renumber the rest: the extra "x" after "USDC" is
  // still parameter 1. Names and symbols are case-sensitive, as LIQUIDITY, weth and Position show.
  const std::vector<Case> cases = {
      {"LIQUIDITY", "Unknown field LIQUIDITY"},
      {"liquidity", "Missing named parameter position"},
      // The missing position comes before the options the field does not take.
      {"lower_bound_price:{\"x\", a=\"1\"}", "Missing named parameter position"},
      {"upper_bound_price:{position=\"p\", \"x\"}", "Unknown positional parameter 0: x"},
      {"net_position:{\"WETH\"}", "Unknown positional parameter 0: WETH"},
      {"total_fees:{token=\"WETH\"}", "Unknown named parameter token: WETH"},
      {"active_liquidity:{zeta=\"1\", alpha=\"2\"}", "Unknown named parameter alpha: 2"},
      {"net_position:{\"x\", z=\"1\"}", "Unknown named parameter z: 1"},  // named before positional
      {"token_amount", "Missing named positional parameter token(0)"},
      {"token_amount:{position=\"p1\"}", "Missing named positional parameter token(0)"},
      {"token_amount:{\"WETH\", token=\"WETH\"}", "Duplicate parameter token: WETH and WETH at position 0"},
      {"fees_collected:{\"USDC\", token=\"WETH\"}", "Duplicate parameter token: WETH and USDC at position 0"},
      {"fees_not_collected:{\"weth\"}", "Error in option token:: Symbol weth is not allowed here"},
      {"token_amount:{token=\"A/B\", zz=\"1\"}", "Error in option token:: " + slash_symbol},
      {"fees_collected:{\"USDC\", \"x\"}", "Unknown positional parameter 1: x"},
      {"token_amount:{\"USDC\", \"x\", ab=\"1\", a=\"2\"}", "Unknown named parameter a: 2"},
      {"fees_collected:{Position=\"p\"}", "Unknown named parameter Position: p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_agent_field(p, c.text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error(), c.error);
  }
  // This case calls parse directly with a default-constructed set of parameters, so it checks the
  // parser's own error object instead of the string that the text helper returns.
  kvq::core::ComposedIdentifier none;
  auto empty = p.parse("", none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().to_string(), "Unknown field ");
}

TEST(AgentPoolField, EveryFieldRoundTripsThroughItsTextAndDocuments) {
  const auto p = agent_weth_usdc_parser();
  const auto pool = *kvq::core::IdentifierOrAddr::from_str("my_pool");
  // The prefix has to name the same agent and pool as the wrapped field, here alice and my_pool,
  // because the text is compared as a whole path and not just as its last part.
  for (const FieldAgentUniswapV3& f : every_agent_field())
    kvq::uniswap_v3::testing::expect_round_trips(
        p, "alice.my_pool.",
        kvq::fields::AgentProtocolField{DynField::make<FieldAgentUniswapV3>(f), pool, ArcStr("alice")});
}

TEST(AgentPoolField, IdentityIsVariantTokenAndPosition) {
  // The list holds each combination of variant, token and position once, so two different entries
  // are never equal and any pair that compares equal points to a part left out of the comparison.
  kvq::uniswap_v3::testing::expect_identity_by_value(every_agent_field());
  // Equal labels held in different texts are one field.
  const auto hash = [](const DynField& f) {
    // A fresh hasher for each call keeps earlier input out of the digest, so two results can be
    // compared.
    kvq::core::SipHasher13 h;
    f->hash(h);
    return h.finish();
  };
  const DynField a = held(AgentKind::TokenAmount, 0, std::string("p1"));
  const DynField b = held(AgentKind::TokenAmount, 0, "p1");
  EXPECT_EQ(a, b);
  // Equal fields must also hash alike, otherwise a hashed container could keep both as separate
  // keys.
  EXPECT_EQ(hash(a), hash(b));
}

TEST(AgentPoolField, DocumentForms) {
  // Each row gives a field, its document with named members, the same document with members by
  // place, and its debug text. A token is written as a pair such as [1,null] in documents but as a
  // bare 1 in debug text. A required position prints as "p1", an optional one as Some("p") or
  // None, and absent values are written as null rather than dropped.
  kvq::uniswap_v3::testing::expect_forms({
      {held(AgentKind::Liquidity, {}, "p1"), R"({"FieldAgentUniswapV3":{"Liquidity":{"position":"p1"}}})",
       R"({"FieldAgentUniswapV3":{"Liquidity":["p1"]}})", R"(Liquidity { position: "p1" })"},
      {held(AgentKind::NetPosition), R"({"FieldAgentUniswapV3":{"NetPosition":{"position":null}}})",
       R"({"FieldAgentUniswapV3":{"NetPosition":[null]}})", "NetPosition { position: None }"},
      {held(AgentKind::TokenAmount, 1, "p"),
       R"({"FieldAgentUniswapV3":{"TokenAmount":{"token":[1,null],"position":"p"}}})",
       R"({"FieldAgentUniswapV3":{"TokenAmount":[[1,null],"p"]}})", R"(TokenAmount { token: 1, position: Some("p") })"},
      {held(AgentKind::FeesCollected), R"({"FieldAgentUniswapV3":{"FeesCollected":{"token":null,"position":null}}})",
       R"({"FieldAgentUniswapV3":{"FeesCollected":[null,null]}})", "FeesCollected { token: None, position: None }"},
  });
  // The whitelist is stored as symbols in order. That order carries meaning, since fields keep
  // only an index: swapping the two entries would turn every stored token 1 from USDC into WETH.
  kvq::uniswap_v3::testing::expect_parser_forms(agent_weth_usdc_parser(),
                                                R"({"AgentUniswapV3Parser":{"whitelist":["WETH","USDC"]}})",
                                                R"(AgentUniswapV3Parser { whitelist: ["WETH", "USDC"] })");
}

TEST(AgentPoolField, DocumentReading) {
  // A row with nullopt must be refused. Optional members may be left out and unknown ones are
  // skipped, but a required position may be neither missing nor null. Columns count from 1 and
  // point at the last character read: the closing brace of an incomplete body, as in column 38 for
  // Liquidity, or the closing quote of an unknown variant name.
  kvq::uniswap_v3::testing::expect_reads({
      {R"({"FieldAgentUniswapV3":{"TotalFees":{}}})", held(AgentKind::TotalFees), ""},
      {R"({"FieldAgentUniswapV3":{"FeesNotCollected":{"position":"p","x":[1,2]}}})",
       held(AgentKind::FeesNotCollected, {}, "p"), ""},
      {R"({"FieldAgentUniswapV3":{"UpperBoundPrice":["q"]}})", held(AgentKind::UpperBoundPrice, {}, "q"), ""},
      {R"({"FieldAgentUniswapV3":{"Liquidity":{}}})", std::nullopt, "missing field `position` at line 1 column 38"},
      {R"({"FieldAgentUniswapV3":{"Liquidity":{"position":null}}})", std::nullopt, ""},
      {R"({"FieldAgentUniswapV3":{"TokenAmount":{"position":"p"}}})", std::nullopt,
       "missing field `token` at line 1 column 54"},
      {R"({"FieldAgentUniswapV3":"NetPosition"})", std::nullopt, "invalid type: unit variant, expected struct variant"},
      {R"({"FieldAgentUniswapV3":{"netPosition":{}}})", std::nullopt,
       "unknown variant `netPosition`, expected one of `ActiveLiquidity`, `Liquidity`, `TokenAmount`, `NetPosition`, "
       "`TotalFees`, `FeesNotCollected`, `FeesCollected`, `AbsImpermanentLoss`, `PercImpermanentLoss`, "
       "`StaticPtfValue`, `PermanentLoss`, `LossVersusRebalancing`, `TotalFeesRelativeToLvr`, `LowerBoundPrice`, "
       "`UpperBoundPrice` at line 1 column 37"},
  });
  // Too short a positional body names what was expected, per variant.
  for (std::size_t k = 0; k < FieldAgentUniswapV3::kKinds; ++k) {
    // The name is looked up by the numeric value of the kind, so the table of names has to keep
    // the order of the enum.
    const std::string name(kvq::uniswap_v3::detail::kAgentPoolFieldVariants[k]);
    // A variant that can take a token has two members, token and position, even where both are
    // optional; the others have position alone.
    const bool two = FieldAgentUniswapV3::token_use(static_cast<AgentKind>(k)) != TokenUse::None;
    const std::string json = R"({"FieldAgentUniswapV3":{")" + name + R"(":[]}})";
    SCOPED_TRACE(json);
    auto read = ks::from_json<DynField>(json);
    ASSERT_FALSE(read);
    // The column is that of the closing bracket. The text before the variant name takes 25
    // characters with its opening quote, and the closing quote, colon and two brackets add 4,
    // hence 29 plus the name: Liquidity has 9 letters and gives 38.
    EXPECT_EQ(read.error().text(), "invalid length 0, expected struct variant FieldAgentUniswapV3::" + name +
                                       (two ? " with 2 elements" : " with 1 element") + " at line 1 column " +
                                       std::to_string(29 + name.size()));
  }
  // A variant may be named by its number: {"FieldAgentUniswapV3": {14: ["p"]}}.
  const std::string numbered =
      "\x81\xb3"
      "FieldAgentUniswapV3"
      "\x81\x0e\x91\xa1p";
  // Numbers count from 0, so 14 is the last of the fifteen variants. The literal above is split
  // before the name because its first letter, F, is a hex digit and would otherwise be read as
  // part of the preceding escape.
  auto by_number = ks::from_msgpack<DynField>(numbered);
  ASSERT_TRUE(by_number) << by_number.error().text();
  EXPECT_EQ(*by_number, held(AgentKind::UpperBoundPrice, {}, "p"));
  auto parser = ks::from_json<std::unique_ptr<FieldParser>>(R"({"AgentUniswapV3Parser":[]})");
  ASSERT_FALSE(parser);
  EXPECT_EQ(parser.error().text(),
            "invalid length 0, expected struct AgentUniswapV3Parser with 1 element at line 1 column 26");
}

TEST(AgentPoolField, RenderingRefusesWhatItCannotName) {
  const auto p = agent_weth_usdc_parser();
  std::string out;
  // A pool field without an agent is a different type behind the same holder, so this parser has
  // no name for it and must return an error rather than misread its contents.
  auto foreign = p.render(out, DynField::make<kvq::uniswap_v3::FieldUniswapV3>(
                                   kvq::uniswap_v3::FieldUniswapV3(kvq::uniswap_v3::FieldUniswapV3::Kind::DexSpot)));
  ASSERT_FALSE(foreign);
  EXPECT_EQ(foreign.error().message, "Parser was switched during runtime");
  // Building a field checks nothing against a whitelist, so index 5 gets as far as render, where
  // only 0 and 1 have a symbol.
  auto past = p.render(out, held(AgentKind::FeesCollected, 5, "p"));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().message, "Token position 5 is outside the whitelist of 2 tokens");
}

}  // namespace
