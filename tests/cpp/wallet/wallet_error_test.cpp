/*
 * Pins the two texts of each wallet error, the message from to_string and the structural form from
 * debug_string, by building errors directly and comparing whole strings. The message drops details
 * that the debug form keeps, such as the kind of a failed conversion or the name of a missing
 * token.
 */
#include <gtest/gtest.h>

#include "kvq/wallet/wallet_error.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

TEST(WalletError, DisplayTexts) {
  using E = WalletError;
  // Amounts print without an exponent, so 1e21 becomes 1 and 21 zeros, and a whole number gets no
  // decimal point. The optional action prints as None or as Some with a quoted text, in which
  // quotes, backslashes and newlines are escaped.
  const struct {
    WalletError error;
    std::string text;
  } cases[] = {
      {{E::InsufficientBalances{1.5, sym("USDC"), 0.25, ident("alice"), std::nullopt}},
       "Insufficient balance: 1.5 USDC required, 0.25 available for agent alice action None"},
      {{E::InsufficientBalances{1000000, sym("USDC"), 0.000001, ident("alice"), "swap"}},
       "Insufficient balance: 1000000 USDC required, 0.000001 available for agent alice action Some(\"swap\")"},
      {{E::InsufficientBalances{1e21, sym("WETH"), 0, ident("bob"), "say \"hi\"\\\n"}},
       "Insufficient balance: 1000000000000000000000 WETH required, 0 available for agent bob action "
       "Some(\"say \\\"hi\\\"\\\\\\n\")"},
      {{E::InsufficientLiquidity{"7", ident("alice"), std::nullopt}},
       "Insufficient liquidity for token 7 owned by agent alice action None"},
      {{E::MissingERC721{"7_#1", ident("alice"), "burn"}},
       "Missing ERC721 token 7_#1 for agent alice action Some(\"burn\")"},
      {{E::Conversion{E::ConversionKind::Negative}}, "Failed to convert value"},
      {{E::MissingToken{"USDC"}}, "Missing token id"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

TEST(WalletError, DebugTexts) {
  using E = WalletError;
  // Here a whole amount keeps its fraction, 1.0. The extra parentheses are needed because the
  // preprocessor would split the macro argument at the commas inside the braces.
  EXPECT_EQ((WalletError{E::InsufficientBalances{1.0, sym("USDC"), 0.25, ident("alice"), "swap"}}.debug_string()),
            "InsufficientBalances { amount: 1.0, token: TokenSymbol(\"USDC\"), available: 0.25, "
            "agent_name: Identifier(\"alice\"), action_name: Some(\"swap\") }");
  EXPECT_EQ((WalletError{E::MissingERC721{"7", ident("a"), std::nullopt}}.debug_string()),
            "MissingERC721 { token_id: \"7\", agent_name: Identifier(\"a\"), action_name: None }");
  EXPECT_EQ((WalletError{E::Conversion{E::ConversionKind::Overflow}}.debug_string()), "Conversion(Overflow)");
  EXPECT_EQ((WalletError{E::MissingToken{"x"}}.debug_string()), "MissingToken { token_name: \"x\" }");
}

}  // namespace
}  // namespace kvq::wallet
