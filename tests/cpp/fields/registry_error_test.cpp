/*
 * Checks the message text of the RegistryError alternatives and the chain of causes they report,
 * including a parser error wrapped inside one.
 */
#include <gtest/gtest.h>

#include "kvq/fields/field_errors.hpp"
#include "kvq/fields/registry_error.hpp"

namespace {

using kvq::fields::RegistryError;

TEST(RegistryError, TextsAndCauses) {
  EXPECT_EQ((RegistryError{RegistryError::UnknownProtocol{"0xab"}}).to_string(), "Unknown protocol 0xab");
  EXPECT_EQ((RegistryError{RegistryError::UnknownAgent{"bob"}}).to_string(), "Unknown agent bob");
  EXPECT_EQ((RegistryError{RegistryError::InvalidIdentifier{"a.b.c.d"}}).to_string(), "Invalid identifier a.b.c.d");
  EXPECT_TRUE((RegistryError{RegistryError::UnknownAgent{"bob"}}).causes().empty());

  // The parser's error shows in its plain form and is the first cause.
  const RegistryError parse{
      RegistryError::ParseError{kvq::fields::FieldParseError(kvq::fields::UnknownField{kvq::core::ArcStr("x")})
                                    .context("Error in option pair:")}};
  // The message carries only the outermost context; the reason beneath it, the unknown field x, is
  // reached through causes(), listed from the outside in.
  EXPECT_EQ(parse.to_string(), "Error parsing field: Error in option pair:");
  EXPECT_EQ(parse.causes(), (std::vector<std::string>{"Error in option pair:", "Unknown field x"}));
}

}  // namespace
