/*
 * Checks how syntax trees are written and read back as JSON, MessagePack and YAML. Some trees are
 * compared with their exact JSON text, and one large hand-built function goes through each format
 * and must come back equal. A fixture file then drives the readers by type name, covering both
 * canonical rewriting and error messages.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "kvq/core/raw_identifier_codec.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/fields/simulation_field_codec.hpp"
#include "kvq/lang/aggregation_kind.hpp"
#include "kvq/lang/grammar.hpp"
#include "kvq/lang/syntax_tree_codec.hpp"
#include "kvq/serial/io.hpp"
#include "lang/fixture_text.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::lang;
using kvq::decimal::Decimal;

using kvq::lang::testing::fixture;

// Reads `json` as T and writes it back: the canonical form, or "!" and the error.
template <class T>
std::string reread(std::string_view json) {
  auto value = ks::from_json<T>(json);
  if (!value) return "!" + value.error().text();
  return *ks::to_json(*value);
}

// The fixture names its types as text, so this table picks the matching instantiation of `reread`
// at run time. It is built on the first call and shared after that. A type newly used in the
// fixture needs an entry here, or ReaderTable stops at its first case.
const std::map<std::string, std::function<std::string(std::string_view)>>& readers() {
  static const std::map<std::string, std::function<std::string(std::string_view)>> table{
      {"NumExpr", reread<NumExpr>},
      {"BoolExpr", reread<BoolExpr>},
      {"VecExpr", reread<VecExpr>},
      {"Identifier", reread<Identifier>},
      {"BoundExpr", reread<BoundExpr>},
      {"TimeExpr", reread<TimeExpr>},
      {"Window", reread<Window>},
      {"Statement", reread<Statement>},
      {"CustomFunction", reread<CustomFunction>},
      {"AggregationKind", reread<AggregationKind>},
      {"RawIdentifier", reread<kvq::core::RawIdentifier>},
  };
  return table;
}

// A name as the parser leaves it, not yet resolved to a field or a local, here without options.
Identifier raw(std::string name, std::uint64_t position) {
  return Identifier{Identifier::Unchecked{kvq::core::RawIdentifier{std::move(name), {}, position}}};
}

// A name already bound to a field. The global field sits in a BaseField, so its form carries no
// scope.
Identifier current_time() {
  using kvq::fields::GlobalField;
  return Identifier{Identifier::Field{kvq::fields::SimulationField(
      kvq::fields::BaseField{kvq::fields::DynField::make<GlobalField>(GlobalField::Kind::CurrentTime)})}};
}

// Parsing from text keeps trailing zeros, as in "0.000", which an integer or double could not
// express.
NumExpr literal_text(std::string_view text) { return NumExpr{NumExpr::Literal{*Decimal::from_str(text)}}; }
NumExpr num(const Identifier& id) { return NumExpr{NumExpr::Identifier{id}}; }

// A function using every variant of every tree type, including those the
// grammar never builds.
CustomFunction every_variant() {
  // The negative count and the trailing zero of 1.50 must both survive writing and reading.
  const Window window{BoundExpr{BoundExpr::DelayedCurrentTime{TimeExpr{TimeExpr::Unit::Weeks, -3}}},
                      BoundExpr{BoundExpr::ExactTime{*Decimal::from_str("1.50")}}};
  // Holds the two bound kinds that `window` lacks. Its end, the current time, is used again for
  // the windows in the loop below.
  const Window other{BoundExpr{BoundExpr::LastUpdate{}}, BoundExpr{BoundExpr::CurrentTime{}}};
  // The two aggregations cover both shapes of a series: a function applied to an identifier, and a
  // bare identifier.
  NumExpr aggregated{NumExpr::Aggregation{"sharpe", VecExpr{VecExpr::Call1{"abs", current_time()}}, window}};
  NumExpr series{NumExpr::Aggregation{"mean", VecExpr{VecExpr::Identifier{raw("a.b", 3)}}, other}};
  // All five arithmetic operators in one tree, with a NaN literal, which JSON carries as the text
  // "NaN".
  NumExpr arithmetic{NumExpr::Add{
      NumExpr{NumExpr::Sub{literal_text("1"), NumExpr{NumExpr::Literal{Decimal::nan()}}}},
      NumExpr{NumExpr::Mul{NumExpr{NumExpr::Div{num(current_time()), literal_text("-2.5")}},
                           NumExpr{NumExpr::Pow{num(Identifier{Identifier::Local{"x"}}), literal_text("0")}}}}}};
  // The inner call has no arguments, so an empty argument list is covered too.
  NumExpr call{NumExpr::Call{"f", {arithmetic, NumExpr{NumExpr::Call{"g", {}}}, aggregated, series}}};
  // The option texts hold quotes, a line break and a non-ASCII letter, which test escaping and
  // UTF-8. The position is the largest 64-bit unsigned value, 2^64 - 1, which neither a signed
  // 64-bit integer nor a double can hold exactly.
  kvq::core::RawIdentifier with_options{
      "pool.fees",
      {{kvq::core::OptionName::named("k"), {"v \"w\"\n"}}, {kvq::core::OptionName::positional(), {"é"}}},
      18446744073709551615u};
  // Places all six comparisons under And, Or and Not, with the call on the left of one and on the
  // right of another.
  BoolExpr comparisons{BoolExpr::And{
      BoolExpr{BoolExpr::Or{BoolExpr{BoolExpr::Eq{call, literal_text("1")}},
                            BoolExpr{BoolExpr::Ne{literal_text("1"), call}}}},
      BoolExpr{BoolExpr::Or{
          BoolExpr{BoolExpr::And{
              BoolExpr{BoolExpr::Lt{literal_text("1"), num(Identifier{Identifier::Unchecked{with_options}})}},
              BoolExpr{BoolExpr::Le{literal_text("1"), literal_text("2")}}}},
          BoolExpr{
              BoolExpr::Not{BoolExpr{BoolExpr::And{BoolExpr{BoolExpr::Gt{literal_text("1"), literal_text("2")}},
                                                   BoolExpr{BoolExpr::Ge{literal_text("1"), literal_text("2")}}}}}}}}}};
  std::vector<Statement> then_branch{Statement{Statement::Assign{"y", literal_text("2")}},
                                     Statement{Statement::Return{num(Identifier{Identifier::Local{"y"}})}}};
  // Both branches of this inner statement are empty, so empty statement lists are written and read
  // as well.
  std::vector<Statement> else_branch{Statement{Statement::IfElse{BoolExpr{BoolExpr::Literal{false}}, {}, {}}}};
  Statement branch{Statement::IfElse{comparisons, then_branch, else_branch}};
  std::vector<Statement> statements{branch, Statement{Statement::Return{literal_text("0.000")}}};
  // Weeks is used in `window` above, and these are the other three units. The assignments follow a
  // return, which does not matter because the tree is only encoded and compared, not run.
  for (auto unit : {TimeExpr::Unit::Days, TimeExpr::Unit::Hours, TimeExpr::Unit::Minutes}) {
    const Window w{BoundExpr{BoundExpr::DelayedCurrentTime{TimeExpr{unit, 7}}}, other.end};
    statements.push_back(Statement{
        Statement::Assign{"z", NumExpr{NumExpr::Aggregation{"max", VecExpr{VecExpr::Identifier{raw("c.d", 0)}}, w}}}});
  }
  return CustomFunction{"every", {"x", "y"}, std::move(statements)};
}

TEST(SyntaxTreeCodec, ConditionTreeIsWrittenExactly) {
  // Positions are offsets into this text: x stands at 0 and y at 10.
  auto tree = grammar::condition("x > 1 AND y < 2");
  ASSERT_TRUE(tree);
  EXPECT_EQ(*ks::to_json(*tree),
            R"({"And":[{"Gt":[{"Identifier":{"Unchecked":{"name":"x","options":[],"position":0}}},{"Literal":"1"}]},)"
            R"({"Lt":[{"Identifier":{"Unchecked":{"name":"y","options":[],"position":10}}},{"Literal":"2"}]}]})");
}

TEST(SyntaxTreeCodec, LeafFormsAreWrittenExactly) {
  EXPECT_EQ(*ks::to_json(num(current_time())),
            R"({"Identifier":{"Field":{"BaseField":{"field":{"GlobalField":"CurrentTime"}}}}})");
  EXPECT_EQ(*ks::to_json(num(Identifier{Identifier::Local{"a"}})), R"({"Identifier":{"Local":"a"}})");
  EXPECT_EQ(*ks::to_json(NumExpr{NumExpr::Literal{Decimal::nan()}}), R"({"Literal":"NaN"})");
  // One option has a name and the other does not, so the second is written as "Positional". Its
  // bare w becomes a string just like the quoted "v".
  auto options = grammar::condition(R"(a.b:{k="v", w} = 1)");
  ASSERT_TRUE(options);
  const auto& eq = std::get<BoolExpr::Eq>(options->node);
  EXPECT_EQ(*ks::to_json(*eq.left),
            R"({"Identifier":{"Unchecked":{"name":"a.b","options":[[{"Named":"k"},{"String":"v"}],)"
            R"(["Positional",{"String":"w"}]],"position":0}}})");
  EXPECT_EQ(*ks::to_json(AggregationKind::Sum), R"("Sum")");
}

TEST(SyntaxTreeCodec, EveryVariantRoundTripsInBothRecordFormsAndEveryFormat) {
  const CustomFunction function = every_variant();
  // The reader is not told which record form was used, so it must accept both from the document
  // alone.
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto json = ks::to_json(function, ks::JsonStyle::Compact, ks::WriteContext{form});
    ASSERT_TRUE(json);
    auto back = ks::from_json<CustomFunction>(*json);
    ASSERT_TRUE(back) << back.error().text() << "\n" << *json;
    EXPECT_EQ(*back, function);
    // Writing the value again also catches a difference in the text that the equality above would
    // not see.
    EXPECT_EQ(*ks::to_json(*back, ks::JsonStyle::Compact, ks::WriteContext{form}), *json);
    auto unpacked = ks::from_msgpack<CustomFunction>(*ks::to_msgpack(function, form));
    ASSERT_TRUE(unpacked) << unpacked.error().text();
    EXPECT_EQ(*unpacked, function);
    // JSON text is YAML flow text.
    auto from_yaml = ks::from_yaml<CustomFunction>(*json);
    ASSERT_TRUE(from_yaml) << from_yaml.error().text();
    EXPECT_EQ(*from_yaml, function);
  }
  const CustomFunction copy = function;  // deep: the copy outlives nothing it shares
  EXPECT_EQ(copy, function);
}

// Where text is expected, a plain YAML scalar is its text, whatever it looks like.
TEST(SyntaxTreeCodec, YamlPlainScalarsAreTextWhereTextIsExpected) {
  // Here true, 1e3 and 5 stand where a name is expected, so they stay text and are not turned into
  // a boolean or numbers.
  auto statement = ks::from_yaml<Statement>("Assign: [true, {Call: [1e3, [{Identifier: {Local: 5}}, {Literal: 2}]]}]");
  ASSERT_TRUE(statement) << statement.error().text();
  EXPECT_EQ(*ks::to_json(*statement),
            R"({"Assign":["true",{"Call":["1e3",[{"Identifier":{"Local":"5"}},{"Literal":"2"}]]}]})");
  // A sequence is not a scalar and has no text to take. Column 10 is the inner opening bracket.
  auto not_text = ks::from_yaml<Statement>("Assign: [[x], {Literal: 2}]");
  ASSERT_FALSE(not_text);
  EXPECT_EQ(not_text.error().text(), "invalid type: sequence, expected a string at line 1 column 10");
}

// Each case: [type, JSON text, the form written back after reading, or "!" and
// the reader's error].
TEST(SyntaxTreeCodec, ReaderTable) {
  auto cases = ks::read_json(fixture("tree_reader_cases.json"));
  ASSERT_TRUE(cases) << cases.error().text();
  for (const ks::Value& c : cases->items()) {
    const std::string type(c.items()[0].as_text());
    const std::string json(c.items()[1].as_text());
    SCOPED_TRACE(type + " " + json);
    // Stops with a clear failure on an unlisted type, where `at` below would throw.
    ASSERT_TRUE(readers().contains(type));
    EXPECT_EQ(readers().at(type)(json), c.items()[2].as_text());
  }
}

}  // namespace
