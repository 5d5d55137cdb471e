#include "kvq/fields/field_options.hpp"

#include <gtest/gtest.h>

namespace {

using kvq::fields::RenderedOption;

std::string rendered(std::vector<std::string_view> components, std::vector<RenderedOption> options) {
  std::string out;
  kvq::fields::render_field_name(out, components, options);
  return out;
}

TEST(FieldOptions, RenderingSortsValuedOptionsByName) {
  struct Case {
    std::vector<std::string_view> components;
    std::vector<RenderedOption> options;
    std::string text;
  };
  const std::vector<Case> cases = {
      {{"current_time"}, {}, "current_time"},
      {{"market_spot"}, {{"pair", "WETH/USDC"}}, R"(market_spot:{pair="WETH/USDC"})"},
      {{"x"}, {{"b", "2"}, {"a", "1"}}, R"(x:{a="1", b="2"})"},
      {{"x"}, {{"ab", "2"}, {"a", "1"}}, R"(x:{a="1", ab="2"})"},
      {{"x"}, {{"a", std::nullopt}, {"b", std::nullopt}}, "x"},
      {{"x"}, {{"b", std::nullopt}, {"c", "3"}}, R"(x:{c="3"})"},
      {{"x"}, {{"k", "second"}, {"j", "j"}, {"k", "third"}}, R"(x:{j="j", k="second", k="third"})"},
      {{"alice", "all", "wallet_holdings"}, {{"token", "a\"b"}}, R"(alice.all.wallet_holdings:{token="a"b"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(rendered(c.components, c.options), c.text);
}

TEST(FieldOptions, AFieldWithoutOptionsRefusesTheSmallestNameFirst) {
  struct Case {
    std::string_view name;
    std::string error;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {"current_time", ""},
      {"current_time:{}", ""},
      {"current_time:{x=1}", "Unknown named parameter x: 1"},
      {R"(current_time:{"v"})", "Unknown positional parameter 0: v"},
      {R"(current_time:{"v", x=1})", "Unknown named parameter x: 1"},
      {"current_time:{b=1, ab=2, b=3}", "Unknown named parameter ab: 2"},
      {"current_time:{b=1, b=3}", "Unknown named parameter b: 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto name = kvq::core::parse_composed_identifier(c.name);
    ASSERT_TRUE(name);
    auto r = kvq::fields::expect_no_options(*name);
    if (c.error.empty()) {
      EXPECT_TRUE(r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().to_string(), c.error);
    }
  }
}

TEST(FieldOptions, ParameterErrorTexts) {
  using E = kvq::fields::FieldParameterError;
  using kvq::core::ArcStr;
  EXPECT_EQ((E{E::MissingNamedParameter{ArcStr("pair")}}).to_string(), "Missing named parameter pair");
  EXPECT_EQ((E{E::MissingNamedPosParameter{ArcStr("pair"), 0}}).to_string(),
            "Missing named positional parameter pair(0)");
  EXPECT_EQ((E{E::DuplicateParameter{ArcStr("pair"), ArcStr("A/B"), ArcStr("C/D"), 0}}).to_string(),
            "Duplicate parameter pair: A/B and C/D at position 0");
  EXPECT_EQ((E{E::UnknownPositionalParameter{1, ArcStr("x")}}).to_string(), "Unknown positional parameter 1: x");
}

}  // namespace
