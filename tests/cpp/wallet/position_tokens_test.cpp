/*
 * Checks how a wallet hands out derived ids for its ERC721 positions, finds and replaces positions
 * by id, and judges their liquidity. Each test builds its own wallet with alice_wallet and mints
 * what it needs, so no state passes between tests. Failed lookups are compared by their full error
 * text, which names the token, the agent and the action; an absent action prints as None.
 */
#include <gtest/gtest.h>

#include "kvq/wallet/wallet.hpp"
#include "wallet/wallet_fixtures.hpp"

namespace kvq::wallet {
namespace {

using namespace testing;

TEST(PositionTokens, DerivedIdsCountPerTokenAndPool) {
  Wallet w = alice_wallet();
  w.mint_erc721(position("7", "P"));
  w.mint_erc721(position("7", "Q"));
  w.mint_erc721(position("9", "Q"));
  // The count belongs to the pair of token and pool: 7 in P reaches #2, 7 in Q starts at #1, and 7
  // in P then goes on to #3.
  EXPECT_EQ(*w.get_next_token_id("7", "P"), "7_#1");
  EXPECT_EQ(*w.get_next_token_id("7", "P"), "7_#2");
  EXPECT_EQ(*w.get_next_token_id("7", "Q"), "7_#1");
  EXPECT_EQ(*w.get_next_token_id("7", "P"), "7_#3");
  EXPECT_EQ(*w.mapping_token_ids.find({"7", "P"}), (std::vector<std::string>{"7_#1", "7_#2", "7_#3"}));
  EXPECT_EQ(w.erc721_tokens.size(), 3u);  // handing out an id creates no token

  auto missing = w.get_next_token_id("9", "P");  // 9 exists only in Q
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Missing ERC721 token 9 for agent alice action None");
  // The failed call must not leave an empty entry behind for the pair.
  EXPECT_FALSE(w.mapping_token_ids.contains({"9", "P"}));
}

TEST(PositionTokens, LookupsActOnTheFirstOfDuplicates) {
  Wallet w = alice_wallet();
  w.mint_erc721(position("1", "P", -60, 120));
  w.mint_erc721(position("1", "Q", 0, 10));
  w.mint_erc721(position("2", "Q", 5, 15));
  EXPECT_EQ(w.get_erc721_token("1", {})->pool_name, "P");
  EXPECT_EQ(*w.get_token_id_tick_range("1", {}), (std::vector<std::int32_t>{-60, 120}));
  EXPECT_EQ(w.get_erc721_tokens_for_pool_name("Q").size(), 2u);
  EXPECT_EQ(w.get_erc721_token("3", "burn").error().to_string(),
            "Missing ERC721 token 3 for agent alice action Some(\"burn\")");
  EXPECT_EQ(w.get_token_id_tick_range("3", {}).error().to_string(),
            "Missing ERC721 token 3 for agent alice action None");

  // Only the first token with id 1 is replaced, at its own place: slot 0 goes from pool P to R
  // while the duplicate in slot 1 stays in Q.
  w.replace_erc721_token(position("1", "R", 1, 2));
  EXPECT_EQ(w.erc721_tokens[0].pool_name, "R");
  EXPECT_EQ(w.erc721_tokens[1].pool_name, "Q");
  const auto before = w.erc721_tokens;
  w.replace_erc721_token(position("42", "R"));  // unknown id: dropped
  EXPECT_EQ(w.erc721_tokens, before);
}

TEST(PositionTokens, LiquidityCheck) {
  Wallet w = alice_wallet();
  // A double could not tell 2^200 from 2^200 + 1, so the last two cases need an exact comparison
  // of big integers.
  const BigInt big = BigInt(1) << 200;
  const struct {
    BigInt liquidity;
    BigInt amount;
    bool enough;
  } cases[] = {
      {1000, 1000, true}, {1000, 1001, false}, {0, 0, true},          {0, -5, true},
      {0, 1, false},      {big, big, true},    {big, big + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.amount.str());
    auto result = w.has_enough_liquidity(position("7", "P", 0, 1, c.liquidity), c.amount, "burn");
    EXPECT_EQ(result.has_value(), c.enough);
    if (!result) {
      EXPECT_EQ(result.error().to_string(),
                "Insufficient liquidity for token 7 owned by agent alice action Some(\"burn\")");
    }
  }
}

}  // namespace
}  // namespace kvq::wallet
