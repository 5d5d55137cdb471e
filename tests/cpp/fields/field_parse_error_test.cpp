/*
 * Checks how a parse error presents its stack of messages and how the typed error underneath is
 * recovered, with each context call putting a new outermost message in front of the earlier ones.
 */
#include <gtest/gtest.h>

#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/field_parse_error.hpp"

namespace {

using kvq::core::ArcStr;
using kvq::fields::FieldParameterError;
using kvq::fields::FieldParseError;
using kvq::fields::UnknownField;

TEST(FieldParseError, PlainTextIsTheOutermostMessage) {
  FieldParseError bare = UnknownField{ArcStr("pnl")};
  EXPECT_EQ(bare.to_string(), "Unknown field pnl");
  EXPECT_EQ(bare.alternate(), "Unknown field pnl");
  EXPECT_TRUE(bare.causes().empty());

  FieldParseError wrapped =
      FieldParseError(FieldParameterError{FieldParameterError::UnknownNamedParameter{ArcStr("x"), ArcStr("1")}})
          .context("Error in option pair:")
          .context("outer");
  // The newest context is the whole plain text. The causes run from the outside in, and the
  // alternate form joins everything with ": ", so a context that itself ends in a colon gives
  // "::".
  EXPECT_EQ(wrapped.to_string(), "outer");
  EXPECT_EQ(wrapped.causes(), (std::vector<std::string>{"Error in option pair:", "Unknown named parameter x: 1"}));
  EXPECT_EQ(wrapped.alternate(), "outer: Error in option pair:: Unknown named parameter x: 1");
}

TEST(FieldParseError, DowncastsToItsKindOnly) {
  const FieldParseError e = FieldParseError(UnknownField{ArcStr("pnl")}).context("ctx");
  // The typed error stays reachable under an added context, and asking for the other kind gives
  // null.
  ASSERT_NE(e.downcast<UnknownField>(), nullptr);
  EXPECT_EQ(e.downcast<UnknownField>()->name.as_str(), "pnl");
  EXPECT_EQ(e.downcast<FieldParameterError>(), nullptr);
}

}  // namespace
