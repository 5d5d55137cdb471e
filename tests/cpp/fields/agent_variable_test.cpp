/*
 * Checks agent variable fields from several sides: text names parsed and rendered back, value
 * identity and hashing, and the JSON and MessagePack forms of both the field and its parser.
 * Parsers holding declarations are built by wrapping a JSON map of agents to names in a parser
 * document, so most tests also pass through the document reader. Text then goes through parse_text
 * to a field, and to_text turns the field back into a name. Error cases compare full messages,
 * including the reported line and column.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq/fields/agent_variable.hpp"
#include "kvq/fields/field_tags.hpp"
#include "kvq/fields/global_field.hpp"
#include "kvq/serial/io.hpp"
#include "parse_text.hpp"

namespace {

namespace ks = kvq::serial;
using namespace kvq::fields;
using kvq::fields::testing::parse_text;

// Declarations reach the parser only through its document form.
std::unique_ptr<FieldParser> declared(std::string_view variables_json) {
  // Splices the map into the tagged parser document: {"bob":["z"]} becomes
  // {"AgentVariableParser":{"variables":{"bob":["z"]}}}.
  auto p = ks::from_json<std::unique_ptr<FieldParser>>(R"({"AgentVariableParser":{"variables":)" +
                                                       std::string(variables_json) + "}}");
  EXPECT_TRUE(p) << p.error().text();
  // A refused document is recorded as a failure above, and an empty parser is returned so that
  // callers can still dereference the result.
  return p ? std::move(*p) : std::make_unique<AgentVariableParser>();
}

TEST(AgentVariable, ParsesDeclaredNamesOnly) {
  const auto p = declared(R"({"alice":["x","y","x"],"bob":["z"]})");
  const AgentVariableParser empty;
  struct Case {
    // Borrowed pointer: p and empty are declared before the case list and so outlive it.
    const FieldParser* parser;
    std::string text;
    std::string result;  // the rendering, or the error
  };
  const std::vector<Case> cases = {
      {p.get(), "alice.variables.x", "x"},
      {p.get(), "bob.variables.z", "z"},
      {p.get(), "alice.variables.z", "Agent alice doesn't possess variable z"},
      {p.get(), "carol.variables.x", "Agent carol doesn't possess variable x"},
      {&empty, "alice.variables.x", "Agent alice doesn't possess variable x"},
      // options are refused before the declarations are consulted
      {p.get(), "carol.variables.x:{x=\"1\"}", "Unknown named parameter x: 1"},
      {p.get(), "alice.variables.x:{\"1\"}", "Unknown positional parameter 0: 1"},
      {p.get(), "alice.vars.x", "Agent variable parser only supports three-part identifiers: <agent>.variables.<name>"},
      {p.get(), "variables.x", "Agent variable parser only supports three-part identifiers: <agent>.variables.<name>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto field = parse_text(*c.parser, c.text);
    // One column serves both outcomes, so a case that parses when it should be refused shows its
    // rendering in the failure output.
    EXPECT_EQ(field ? c.parser->to_text(*field) : field.error(), c.result);
  }
  // Index 0 is alice, declared with x, y, x; the repeated x leaves two names.
  EXPECT_EQ(p->as<AgentVariableParser>()->variables()[0].second.size(), 2u);  // repeated names collapse
}

TEST(AgentVariable, IdentityAndForms) {
  const auto x = DynField::make<AgentVariable>(*kvq::core::Identifier::create("x"));
  const auto other_x = DynField::make<AgentVariable>(*kvq::core::Identifier::create("x"));
  // Two separately made fields must compare equal by name, and the next check shows that letter
  // case counts.
  EXPECT_EQ(x, other_x);
  EXPECT_FALSE(x == DynField::make<AgentVariable>(*kvq::core::Identifier::create("X")));
  kvq::core::SipHasher13 h;
  x->hash(h);
  // The hashed input is the name's bytes followed by one 0xff byte, so "x" feeds 78 ff to the
  // hasher. Changing what is fed changes every stored or compared hash.
  EXPECT_EQ(h.finish(), kvq::core::siphash13("x\xff"));
  EXPECT_EQ(x->debug_text(), R"(AgentVariable(Identifier(ArcStr("x"))))");
  EXPECT_EQ(*ks::to_json(x), R"({"AgentVariable":"x"})");
  // The writer gives the bare string, but the reader must also take the name wrapped in a
  // one-element array.
  for (std::string_view json : {R"({"AgentVariable":"x"})", R"({"AgentVariable":["x"]})"}) {
    auto back = ks::from_json<DynField>(json);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, x);
  }
  auto unpacked = ks::from_msgpack<DynField>(*ks::to_msgpack(x, ks::RecordForm::FieldArray));
  ASSERT_TRUE(unpacked);
  EXPECT_EQ(*unpacked, x);

  // A field of another family handed to the parser.
  std::string out;
  auto switched = AgentVariableParser().render(out, DynField::make<GlobalField>(GlobalField::Kind::CurrentTime));
  ASSERT_FALSE(switched);
  EXPECT_EQ(switched.error().message, "Parser has been changed during runtime");
}

TEST(AgentVariable, ParserDocuments) {
  const auto p = declared(R"({"alice":["x","y"],"bob":[]})");
  EXPECT_EQ(*ks::to_json(p), R"({"AgentVariableParser":{"variables":{"alice":["x","y"],"bob":[]}}})");
  EXPECT_EQ(p->debug_text(), R"(AgentVariableParser { variables: {"alice": {"x", "y"}, "bob": {}} })");
  for (auto form : {ks::RecordForm::FieldMap, ks::RecordForm::FieldArray}) {
    auto back = ks::from_msgpack<std::unique_ptr<FieldParser>>(*ks::to_msgpack(p, form));
    ASSERT_TRUE(back) << back.error().text();
    // The reread parser is compared through its JSON text, which covers both the agents and their
    // names in order.
    EXPECT_EQ(*ks::to_json(*back), *ks::to_json(p));
  }
  struct Case {
    std::string json;
    std::string error;
  };
  // Columns point at the character where reading stopped. In the first case the prefix up to the
  // colon takes 23 characters, the inner braces are columns 24 and 25, and the missing field is
  // noticed at the closing one.
  const std::vector<Case> cases = {
      {R"({"AgentVariableParser":{}})", "missing field `variables` at line 1 column 25"},
      {R"({"AgentVariableParser":[]})",
       "invalid length 0, expected struct AgentVariableParser with 1 element at line 1 column 25"},
      {R"({"AgentVariableParser":{"variables":{"1a":[]}}})",
       kvq::core::Identifier::create("1a").error().to_string() + " at line 1 column 41"},
      {R"({"AgentVariableParser":{"variables":{"a":["x-y"]}}})",
       kvq::core::Identifier::create("x-y").error().to_string() + " at line 1 column 47"},
      {R"({"AgentVariable":[]})",
       "invalid length 0, expected tuple struct AgentVariable with 1 element at line 1 column 19"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // The closing quote and colon in the prefix matter: without them the parser documents, whose
    // tag begins with the same letters, would be read as fields.
    auto error = c.json.starts_with(R"({"AgentVariable":)")
                     ? ks::from_json<DynField>(c.json).error().text()
                     : ks::from_json<std::unique_ptr<FieldParser>>(c.json).error().text();
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
