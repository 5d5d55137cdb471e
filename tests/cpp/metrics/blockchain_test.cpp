/*
 * Checks that parsing a chain name accepts the exact spelling and refuses other text with an error
 * that quotes it.
 */
#include <gtest/gtest.h>

#include "kvq/metrics/blockchain.hpp"

namespace kvq::metrics {
namespace {

TEST(Blockchain, ParsesOnlyTheExactName) {
  auto chain = parse_blockchain("Ethereum");
  ASSERT_TRUE(chain.has_value());
  EXPECT_EQ(to_string(*chain), "Ethereum");
  // Another case, a trailing space and empty text are each refused.
  for (const char* text : {"ethereum", "Ethereum ", ""}) {
    auto wrong = parse_blockchain(text);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().message(), std::string("Cannot convert string '") + text + "' into Blockchain id");
  }
}

}  // namespace
}  // namespace kvq::metrics
