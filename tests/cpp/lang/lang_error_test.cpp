/*
 * Checks that LangError gives one uniform text and list of causes while keeping the typed error it
 * was built from. get<T>() returns a pointer to that error, or null when the LangError holds plain
 * text or another type.
 */
#include <gtest/gtest.h>

#include "kvq/lang/lang_error.hpp"

namespace {

using kvq::lang::ContextualFieldParseError;
using kvq::lang::FieldParseError;
using kvq::lang::LangError;

TEST(LangError, MessagesKeepTheirTextAndCauses) {
  const LangError fixed("Invalid parameter signature; parameters could be corrupted");
  EXPECT_EQ(fixed.text(), "Invalid parameter signature; parameters could be corrupted");
  EXPECT_TRUE(fixed.causes().empty());
  // Plain text must not pass for a typed error, or callers that branch on get<T>() would take the
  // wrong path.
  EXPECT_EQ(fixed.get<ContextualFieldParseError>(), nullptr);
  EXPECT_EQ(fixed.get<kvq::core::GrammarError>(), nullptr);

  const LangError literal("while parsing float number '1e30'", {"too large"});
  EXPECT_EQ(literal.causes(), std::vector<std::string>{"too large"});
}

TEST(LangError, TypedErrorsAreRecoveredByType) {
  const ContextualFieldParseError contextual{
      "'bob.all.pnl' starting at position 4",
      {FieldParseError::BadIdentifier{{kvq::fields::RegistryError::UnknownAgent{"bob"}}}}};
  const LangError field(contextual);
  EXPECT_EQ(field.text(), "Unknown agent bob in 'bob.all.pnl' starting at position 4");
  ASSERT_NE(field.get<ContextualFieldParseError>(), nullptr);
  // The context is compared on its own because text() has already merged it with the message.
  EXPECT_EQ(field.get<ContextualFieldParseError>()->context, contextual.context);
  EXPECT_EQ(field.get<kvq::core::GrammarError>(), nullptr);

  const kvq::core::GrammarError grammar{kvq::core::TextLocation{1, 4, 3}, {"expression"}};
  const LangError syntax(grammar);
  EXPECT_EQ(syntax.text(), "error at 1:4: expected expression");
  ASSERT_NE(syntax.get<kvq::core::GrammarError>(), nullptr);
  EXPECT_EQ(*syntax.get<kvq::core::GrammarError>(), grammar);
}

}  // namespace
