// Dated values to Unix pairs: whole seconds rounded down on both sides of the epoch,
// absent values as NaN, one pair per position both lists have.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kvq/engine/series/unix_pairs.hpp"

namespace kvq::engine {
namespace {

using std::chrono::milliseconds;

TEST(UnixPairs, WholeSecondsRoundDownAndAbsentValuesAreNaN) {
  const std::vector<sim::UtcTime> times{sim::UtcTime{milliseconds(86'401'500)}, sim::UtcTime{milliseconds(-500)},
                                        sim::UtcTime{milliseconds(0)}};
  const std::vector<decimal::Decimal> values{*decimal::Decimal::from_str("2.5"), decimal::Decimal::from_f64(NAN)};
  const auto pairs = dated_values_to_unix_pairs(times, values);
  ASSERT_EQ(pairs.size(), 2U);
  EXPECT_EQ(pairs[0], (UnixPair{86'401, 2.5}));
  EXPECT_EQ(pairs[1].seconds, -1);
  EXPECT_TRUE(std::isnan(pairs[1].value));
}

}  // namespace
}  // namespace kvq::engine
