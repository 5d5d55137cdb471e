/*
 * Pins the text and the causes of the query language's field parse errors. A table compares one
 * message per row. Errors that wrap a lower layer's error must take over its text and list the
 * detail beneath it as causes, and a contextual error puts the place after the message.
 */
#include <gtest/gtest.h>

#include "kvq/fields/field_errors.hpp"
#include "kvq/lang/field_parse_error.hpp"

namespace {

using kvq::lang::ContextualFieldParseError;
using kvq::lang::FieldParseError;
using E = FieldParseError;

TEST(FieldParseError, VariantTexts) {
  // The rows fix the argument order too: InvalidMetric takes the metric first and prints it last.
  // MissingOption and UnusedOptions print their payload bare, so the braces in `y {z}` come
  // through untouched.
  const std::vector<std::pair<FieldParseError, std::string>> cases = {
      {{E::InvalidSyntax{"a..b", "bad"}}, "Invalid metric syntax while parsing 'a..b': bad"},
      {{E::InvalidMetric{"total", "agent"}}, "Invalid agent metric 'total'"},
      {{E::InvalidTimeseries{}}, "Requires a timeseries got a scalar"},
      {{E::InvalidTokenPair{"A/A"}}, "Invalid token pair 'A/A'"},
      {{E::InvalidToken{"X"}}, "Invalid token 'X'"},
      {{E::MissingOption{"x"}}, "x"},
      {{E::UnusedOptions{"y {z}"}}, "y {z}"},
      {{E::DuplicatedOption{"pair"}}, "Duplicated option pair"},
      {{E::NoAgentSupport{"pool"}}, "Agent doesn't support protocol 'pool'"},
      {{E::NotComposedMetric{"v"}}, "Undefined local (non-composite) variable v"},
      {{E::InvalidAgentMetricFormat{"m", "alice"}}, "Expected 'alice.(all|variables|<protocol_name>).<metric>' format"},
      {{E::UnknownAgentProtocol{"p"}}, "Unknown agent protocol 'p'"},
      {{E::UnknownAgentOrProtocol{"q"}}, "Unknown agent or protocol 'q'"},
      {{E::UnsupportedAgentVariableOption{"o"}}, "Agent variables can't take option 'o'"},
      {{E::InvalidAgentVariable{"v", "bob"}}, "Invalid agent variable 'v' for agent 'bob'"},
      {{E::BadIdentifier{{kvq::fields::RegistryError::UnknownAgent{"bob"}}}}, "Unknown agent bob"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.to_string(), text);
    // BadIdentifier wraps a registry error and may pass on causes from it, so it is left out here;
    // the next test looks at those.
    if (!std::holds_alternative<E::BadIdentifier>(error.error)) {
      EXPECT_TRUE(error.causes().empty()) << text;
    }
  }
}

TEST(FieldParseError, WrappedErrorsKeepTheirCauses) {
  auto syntax = kvq::core::parse_composed_identifier("a.");
  ASSERT_FALSE(syntax);
  const FieldParseError invalid{E::InvalidIdentifier{syntax.error()}};
  EXPECT_EQ(invalid.to_string(), syntax.error().to_string());
  ASSERT_EQ(invalid.causes().size(), 1u);
  // std::get throws on any other alternative, so this also fixes that `a.` is classed as a Syntax
  // error.
  EXPECT_EQ(invalid.causes()[0],
            std::get<kvq::core::ComposedIdentifierError::Syntax>(syntax.error().error).error.to_string());

  const FieldParseError parse{E::InvalidIdentifier{{kvq::core::ComposedIdentifierError::Parse{"no"}}}};
  EXPECT_TRUE(parse.causes().empty());

  // Two types named FieldParseError meet here: the kvq::fields one sits in a registry error inside
  // the kvq::lang one. The text carries the registry's prefix, the cause just the innermost
  // message.
  const FieldParseError bad{E::BadIdentifier{{kvq::fields::RegistryError::ParseError{
      kvq::fields::FieldParseError(kvq::fields::UnknownField{kvq::core::ArcStr("pnl")})}}}};
  EXPECT_EQ(bad.to_string(), "Error parsing field: Unknown field pnl");
  EXPECT_EQ(bad.causes(), std::vector<std::string>{"Unknown field pnl"});
}

TEST(ContextualFieldParseError, ErrorFirstThenContext) {
  const ContextualFieldParseError e{"'alice.p.x' starting at position 4", {E::UnknownAgentProtocol{"p"}}};
  EXPECT_EQ(e.to_string(), "Unknown agent protocol 'p' in 'alice.p.x' starting at position 4");
}

}  // namespace
