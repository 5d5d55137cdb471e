/*
 * Checks how field names with options are rendered, how unwanted options are refused and how a
 * single required option is read. Each test runs a table of cases through one function and
 * compares the exact text, so wording and the choice among several faults are both fixed. Reading
 * is tried with a toy conversion, which keeps the rules about options apart from those of real
 * value types.
 */
#include <gtest/gtest.h>

#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "kvq/fields/field_options.hpp"

namespace {

using kvq::fields::RenderedOption;

// Takes the options by value, so the case tables stay as written whatever rendering does with its
// list.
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
  // Options without a value are dropped, and the braces go too when none is left. Names sort as
  // text, so a comes before ab. Equal names keep their given order: k="second" stays ahead of
  // k="third", with j moved in front of both.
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
  // Empty braces count as no options. A named option is reported ahead of a positional one, and
  // among names the smallest wins, so ab precedes b. For a repeated name the last value is shown:
  // b=1, b=3 reports 3.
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
  // The value given by name comes first and the positional one second, the order also seen in the
  // duplicate case of the reading test.
  EXPECT_EQ((E{E::DuplicateParameter{ArcStr("pair"), ArcStr("A/B"), ArcStr("C/D"), 0}}).to_string(),
            "Duplicate parameter pair: A/B and C/D at position 0");
  EXPECT_EQ((E{E::UnknownPositionalParameter{1, ArcStr("x")}}).to_string(), "Unknown positional parameter 1: x");
}

// A toy conversion: "bad" fails, anything else is taken as it is.
struct Refused {
  std::string to_string() const { return "refused"; }
};
std::expected<std::string, Refused> convert(std::string_view text) {
  if (text == "bad") return std::unexpected(Refused{});
  return std::string(text);
}

TEST(FieldOptions, OneRequiredOptionReportsFaultsInOrder) {
  // Missing or doubled values are reported first, then a failed conversion, then unknown named
  // options, and unknown positional ones last. Naming pair twice is no fault and the later value
  // C/D is taken, but giving it both by name and by position is refused.
  const std::vector<std::pair<std::string_view, std::string>> cases = {
      {R"(f:{pair="A/B"})", "A/B"},
      {R"(f:{"A/B"})", "A/B"},
      {R"(f:{pair="A/B", pair="C/D"})", "C/D"},
      {"f", "!Missing named positional parameter pair(0)"},
      {"f:{x=1}", "!Missing named positional parameter pair(0)"},
      {R"(f:{"C/D", pair="A/B"})", "!Duplicate parameter pair: A/B and C/D at position 0"},
      // the value is converted before other options are looked at
      {R"(f:{"bad", "x", z=1})", "!Error in option pair:: refused"},
      {R"(f:{"A/B", "x", "y"})", "!Unknown positional parameter 1: x"},
      {R"(f:{pair="A/B", b=1, a=2, a=3})", "!Unknown named parameter a: 3"},
      {R"(f:{"A/B", "x", b=1})", "!Unknown named parameter b: 1"},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    auto name = kvq::core::parse_composed_identifier(text);
    ASSERT_TRUE(name);
    auto value = kvq::fields::read_one_option(*name, "pair", convert);
    // "!" marks an error, so a refused option cannot pass for a converted value.
    EXPECT_EQ(value ? *value : "!" + value.error().alternate(), expected);
  }
}

}  // namespace
