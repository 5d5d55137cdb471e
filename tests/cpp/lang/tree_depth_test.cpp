#include "kvq/lang/detail/tree_depth.hpp"

#include <gtest/gtest.h>

#include "kvq/fields/global_field.hpp"
#include "kvq/lang/grammar.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::lang;

// Arrays and objects open at once in a JSON text (strings hold no brackets here).
std::uint32_t nesting(const std::string& json) {
  std::uint32_t depth = 0, deepest = 0;
  for (char c : json) {
    if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

template <class T>
std::uint32_t written_depth(const T& tree) {
  return nesting(*ks::to_json(tree));
}

NumExpr parsed_left(std::string_view text) {
  auto tree = grammar::condition(text);
  EXPECT_TRUE(tree) << text;
  return *std::get<BoolExpr::Eq>(tree->node).left;
}

// The grammar charges each node what its document form nests.
TEST(TreeDepth, NodeCostsMatchTheDocumentForm) {
  EXPECT_EQ(written_depth(parsed_left("1 = 1")), kLiteralDepth);
  EXPECT_EQ(written_depth(parsed_left("1 + 1 = 1")), kOperatorLevels + kLiteralDepth);
  EXPECT_EQ(written_depth(parsed_left("f() = 1")), kCallLevels);
  EXPECT_EQ(written_depth(parsed_left("f(1) = 1")), kCallLevels + kLiteralDepth);
  auto negated = grammar::condition("NOT true");
  EXPECT_EQ(written_depth(*negated), kNotLevels + kLiteralDepth);
  EXPECT_EQ(written_depth(*grammar::condition("1 = 1")), kOperatorLevels + kLiteralDepth);
}

// Names are charged for their deepest form, written or bound.
TEST(TreeDepth, IdentifiersAreChargedTheirDeepestForm) {
  EXPECT_LE(written_depth(parsed_left(R"(a.b:{k="v", w} = 1)")), kIdentifierDepth);
  using kvq::fields::GlobalField;
  const NumExpr bound{NumExpr::Identifier{Identifier{Identifier::Field{kvq::fields::SimulationField(
      kvq::fields::AgentProtocolField{kvq::fields::DynField::make<GlobalField>(GlobalField::Kind::LastUpdate),
                                      *kvq::core::IdentifierOrAddr::from_str("all"), kvq::core::ArcStr("alice")})}}}};
  EXPECT_LE(written_depth(bound), kIdentifierDepth);
  // A field object nesting 6 levels below its scope, the deepest family's form.
  EXPECT_EQ(written_depth(bound) - 1 + 6, kIdentifierDepth);
  EXPECT_LE(written_depth(parsed_left("m of a.b:{k=v} between t=t-days(1) and t=1.5 = 1")), kAggregationDepth);
}

TEST(TreeDepth, TheLimitLeavesRoomForTheSavedSimulator) {
  EXPECT_EQ(kMaxTreeDepth + kLevelsAroundCondition, kSavedDocumentDepth);
  // Identifier leaves: x = 1 + ... + 1 costs 2 + max(10, 1 + 2k).
  EXPECT_TRUE(grammar::condition("x = " + std::string("1 + ") + "1"));
  std::string sum = "1";
  for (int k = 0; k < 55; ++k) sum = "1 + " + sum;
  EXPECT_TRUE(grammar::condition("x = " + sum));
  EXPECT_FALSE(grammar::condition("x = 1 + " + sum));
}

}  // namespace
