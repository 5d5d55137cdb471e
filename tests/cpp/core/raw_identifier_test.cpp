/*
 * Checks how a RawIdentifier prints: the bare name without options, otherwise the options in
 * written order between braces, with quotes inside a value left unescaped.
 */
#include <gtest/gtest.h>

#include "kvq/core/raw_identifier.hpp"

namespace kvq::core {
namespace {

TEST(RawIdentifier, TextFormKeepsWrittenOrder) {
  RawIdentifier id{"pool.fees", {}, 4};
  EXPECT_EQ(id.to_string(), "pool.fees");
  id.options.push_back({OptionName::positional(), OptionValue{"x"}});
  id.options.push_back({OptionName::named("k"), OptionValue{"y \"q\""}});
  id.options.push_back({OptionName::named("a"), OptionValue{""}});
  EXPECT_EQ(id.to_string(), "pool.fees:{\"x\", k=\"y \"q\"\", a=\"\"}");
}

}  // namespace
}  // namespace kvq::core
