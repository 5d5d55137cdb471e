/*
 * Runs texts through the parsers for composed identifiers, aggregation fields and mappings, and
 * compares each outcome as a single string. A success is flattened by describe or printed by
 * to_string; a failure shows its message with line and column. The last test builds error values
 * directly to pin down how they print and how a byte offset becomes a place.
 */
#include <gtest/gtest.h>

#include "kvq/core/composed_identifier.hpp"

namespace kvq::core {
namespace {

// Begins with a digit, which an ordinary component may not, so it is accepted only as a whole
// address.
const std::string kMixedCaseAddress = "0x5aAeb6053F3E94C9b9A09f33669435E7Ef1BeAed";

// A parse result as one line: components|positional|name=value,…, or the error.
template <class Result>
std::string describe(const Result& r) {
  if (!r) return r.error().to_string();
  std::string out;
  // Every item is followed by its own semicolon, so an empty list shows as nothing between the
  // bars: "a.b" gives "a;b;||".
  for (auto c : r->components) out += std::string(c) + ";";
  out += "|";
  for (auto v : r->positional) out += std::string(v) + ";";
  out += "|";
  for (auto [n, v] : r->named) out += std::string(n) + "=" + std::string(v) + ";";
  return out;
}

TEST(ComposedIdentifier, TreesAndErrors) {
  struct Case {
    std::string text, outcome;
  };
  // Errors point at the first character that could not be used. In "a..b" that is the first dot,
  // since a dot counts only together with the component after it. In "a:{01}" the 0 is a complete
  // number, so the 1 at column 5 is out of place. Columns count characters, not bytes: in the case
  // with é and ü the error is at column 8, though é takes two bytes.
  const Case cases[] = {
      {"a", "a;||"},
      {"alice.pool.fees", "alice;pool;fees;||"},
      {"@a.b", "a;b;||"},
      {kMixedCaseAddress + ".balance", kMixedCaseAddress + ";balance;||"},
      {"p.m:{ 7 }", "p;m;|7;|"},
      {"p.m:{token=\"USDC/ETH\", 1.5e-3, x,k = v}", "p;m;|1.5e-3;x;|token=USDC/ETH;k=v;"},
      {"p.m:{\n\tk=\"a b,}é\" }", "p;m;||k=a b,}é;"},
      {"a:{}", "a;||"},
      {"a:{ }", "a;||"},
      {"a:{k=1,k=2}", "a;||k=1;k=2;"},
      {"a:{1.}", "a;|1.;|"},
      {"a:{-0}", "a;|-0;|"},
      {"", "Syntax Error: error at 1:1: expected composed identifier"},
      {"1a", "Syntax Error: error at 1:1: expected composed identifier"},
      {"@", "Syntax Error: error at 1:2: expected composed identifier"},
      {"a..b", "Syntax Error: error at 1:2: expected one of \":{\", EOF, metric options"},
      {"a.@b", "Syntax Error: error at 1:2: expected one of \":{\", EOF, metric options"},
      {"a:{x y}", "Syntax Error: error at 1:6: expected one of end of option '}', option separator ','"},
      {"a:{x,}", "Syntax Error: error at 1:6: expected metric option"},
      {" a", "Syntax Error: error at 1:1: expected composed identifier"},
      {"a ", "Syntax Error: error at 1:2: expected one of \":{\", EOF, metric options"},
      {"a :{x}", "Syntax Error: error at 1:2: expected one of \":{\", EOF, metric options"},
      {"a:{01}", "Syntax Error: error at 1:5: expected one of end of option '}', option separator ','"},
      {"a:{1e}", "Syntax Error: error at 1:5: expected one of end of option '}', option separator ','"},
      {"a:{\"x\\\"y\"}", "Syntax Error: error at 1:8: expected one of end of option '}', option separator ','"},
      {"a:{\"open}", "Syntax Error: error at 1:4: expected one of end of option '}', metric option"},
      {"*.all.total_fees", "Syntax Error: error at 1:1: expected composed identifier"},
      {"0x" + std::string(39, 'a') + ".b", "Syntax Error: error at 1:1: expected composed identifier"},
      {"0x" + std::string(41, 'a') + ".b", "Syntax Error: error at 1:43: expected one of \":{\", EOF, metric options"},
      {"a.b:{x}\n:{y", "Syntax Error: error at 1:8: expected EOF"},
      {"é.b", "Syntax Error: error at 1:1: expected composed identifier"},
      {"a:{\"é\" ü}", "Syntax Error: error at 1:8: expected one of end of option '}', option separator ','"},
      {"a:{x\n, y z}", "Syntax Error: error at 2:5: expected one of end of option '}', option separator ','"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(parse_composed_identifier(c.text)), c.outcome) << c.text;
}

// The wildcard stands for a whole component. In "a.**" the first star is taken and the second, at
// column 4, is left over. The plain parser refuses "*.all.total_fees" outright.
TEST(ComposedIdentifier, AggregationFieldsAllowWildcards) {
  EXPECT_EQ(describe(parse_aggregation_field("*.all.total_fees")), "*;all;total_fees;||");
  EXPECT_EQ(describe(parse_aggregation_field("a.*:{USDC}")), "a;*;|USDC;|");
  EXPECT_EQ(describe(parse_aggregation_field("a.**")),
            "Syntax Error: error at 1:4: expected one of \":{\", EOF, metric options");
}

TEST(ComposedIdentifier, Mappings) {
  // Prints both sides again, so the expected texts show the normal form and not the input.
  const auto describe_pair = [](std::string_view text) {
    const auto r = parse_aggregation_field_mapping(text);
    return r ? r->first.to_string() + " => " + r->second.to_string() : r.error().to_string();
  };
  EXPECT_EQ(describe_pair("*.pool.fees -> *.all.fees"), "*.pool.fees => *.all.fees");
  // Spaces around the arrow are optional, and the unquoted x comes back in quotes.
  EXPECT_EQ(describe_pair("a->b:{x}"), "a => b:{\"x\"}");
  // Blanks before the arrow are skipped, but the arrow itself may not be split, so the error is at
  // the dash in column 3.
  EXPECT_EQ(describe_pair("a - > b"), "Syntax Error: error at 1:3: expected \"->\"");
  EXPECT_EQ(describe_pair(""),
            "Syntax Error: error at 1:1: expected one of composed identifier, composed identifier mapping");
  EXPECT_EQ(describe_pair("a -> "), "Syntax Error: error at 1:6: expected composed identifier");
}

TEST(ComposedIdentifier, PrintsPositionalThenNamedSortedByName) {
  // Dereferences the result unchecked, so use it only with texts that parse.
  const auto print = [](std::string_view text) { return parse_composed_identifier(text)->to_string(); };
  EXPECT_EQ(print("a.b:{1, z=x, k=y}"), "a.b:{\"1\", k=\"y\", z=\"x\"}");
  // Sorting goes by name alone: the two k options keep their written order, y before a.
  EXPECT_EQ(print("a.b:{z=x, 1, k=y, k=a}"), "a.b:{\"1\", k=\"y\", k=\"a\", z=\"x\"}");
  EXPECT_EQ(print("a:{ 7 }"), "a:{\"7\"}");
  // An empty option block leaves no trace in the printed form, and neither does the leading @
  // below.
  EXPECT_EQ(print("a.b:{ }"), "a.b");
  EXPECT_EQ(print("@a.b"), "a.b");
}

TEST(GrammarError, LabelSetForms) {
  EXPECT_EQ((GrammarError{{1, 1, 0}, {}}).to_string(), "error at 1:1: expected <unreported>");
  // The labels are given as b, a and printed in sorted order.
  EXPECT_EQ((GrammarError{{2, 3, 9}, {"b", "a"}}).to_string(), "error at 2:3: expected one of a, b");
  EXPECT_EQ((ComposedIdentifierError{ComposedIdentifierError::Parse{"bad"}}).to_string(), "Parse Error: bad");
  // Offset 7 is the end of the text, as é takes two bytes. The column counts characters after the
  // line feed, c, d and é, and so comes to 4.
  EXPECT_EQ(locate("ab\ncdé", 7), (TextLocation{2, 4, 7}));
}

}  // namespace
}  // namespace kvq::core
